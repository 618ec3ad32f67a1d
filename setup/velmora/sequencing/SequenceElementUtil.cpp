/*
 * Applying a property element takes one scope, the element's source DU, for both the references in
 * its value and its own id, and reads and writes the same bank.
 */
#include "velmora/sequencing/SequenceElementUtil.h"

#include "InstallModelImpl/IActionDeclaration.h"
#include "InstallModelImpl/IPropertyElement.h"
#include "InstallModelImpl/SeedTypes.h"
#include "properties/IPropertyBank.h"
#include "properties/IPropertyResolver.h"
#include "properties/RawArgFormatter.h"
#include "setuplib/Assert.h"
#include "setuplib/DUID.h"

#include <string>

using InstallModel::TextOrEmpty;

bool HasOutputData(const boost::shared_ptr<InstallModel::IActionDeclaration>& actionDeclaration)
{
    VELMORA_ASSERT(actionDeclaration);
    // Presence alone counts: a list that is there but empty gives true.
    return static_cast<bool>(actionDeclaration->GetOutputs());
}

void ApplyPropertyElement(const boost::shared_ptr<InstallModel::IPropertyElement>& element,
                          const boost::shared_ptr<IPropertyBank>& propertyBank,
                          const boost::shared_ptr<IPropertyResolver>& resolver)
{
    VELMORA_ASSERT(element);
    VELMORA_ASSERT(propertyBank);
    VELMORA_ASSERT(resolver);
    const std::wstring scope = element->GetSourceDU()->w_str();
    // The value is expanded in full before the write, so an element whose value refers to its own
    // property reads the old value and can extend it.
    const boost::shared_ptr<std::wstring> expanded =
        RawArgFormatter::Format(TextOrEmpty(element->GetValue()), propertyBank, scope, resolver);
    propertyBank->setValue(resolver->ResolveId(TextOrEmpty(element->GetId()), scope), *expanded);
}
