/*
 * Builds an older-style dialog declaration that is independent of the containers passed in. The
 * constructor tests every pointer, then copies the three maps and the validator list, sharing the
 * values inside them. The getters return the held containers without a further copy, so a change
 * made through a returned pointer would alter the declaration itself.
 */
#include "InstallModelImpl/DialogDeclaration.h"

#include "InstallModelImpl/SeedArena.h"
#include "setuplib/Assert.h"

namespace InstallModel
{
DialogDeclaration::DialogDeclaration(const boost::shared_ptr<RevisionedID>& sourceDU,
                                     const WStringPtr& identifier, bool allProperties,
                                     const ReadPropertyMapPtr& readProperties,
                                     const WritePropertyMapPtr& writeProperties,
                                     const ElementListPtr<IValidatorData>& validators,
                                     const LayoutDataMapPtr& layoutData)
    : DUSeedElement(sourceDU), m_allProperties(allProperties)
{
    // Every container is copied, so every one is tested before the first copy: a null
    // input must end in its assertion, never in a null dereference.
    VELMORA_ASSERT(identifier.get() != NULL);
    // The tests do not follow the parameter order: with both layoutData and validators null, the
    // layoutData assertion is the one that fails.
    VELMORA_ASSERT(layoutData.get() != NULL);
    VELMORA_ASSERT(readProperties.get() != NULL);
    VELMORA_ASSERT(writeProperties.get() != NULL);
    VELMORA_ASSERT(validators.get() != NULL);
    m_identifier = identifier;
    // Copies the keys and the value pointers into a new map. If the caller passes two entries and
    // later adds a third, this map still has two, but both maps point at the same value objects.
    m_readProperties.reset(new ReadPropertyMap(*readProperties));
    m_writeProperties.reset(new WritePropertyMap(*writeProperties));
    m_validators = SeedArena::KeepElementList(validators);
    m_layoutData.reset(new LayoutDataMap(*layoutData));
}

bool DialogDeclaration::GetAllProperties() const
{
    return m_allProperties;
}

ReadPropertyMapPtr DialogDeclaration::GetReadProperties() const
{
    return m_readProperties;
}

WritePropertyMapPtr DialogDeclaration::GetWriteProperties() const
{
    return m_writeProperties;
}

WStringPtr DialogDeclaration::GetIdentifier() const
{
    return m_identifier;
}

ElementListPtr<IValidatorData> DialogDeclaration::GetValidatorDataList() const
{
    return m_validators;
}

LayoutDataMapPtr DialogDeclaration::GetLayoutData() const
{
    return m_layoutData;
}
} // namespace InstallModel
