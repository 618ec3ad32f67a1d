// The declaration of an older-style dialog.
#pragma once

#include "InstallModelImpl/IDUSeedElement.h"
#include "InstallModelImpl/ILayoutData.h"
#include "InstallModelImpl/IValidatorData.h"
#include "InstallModelImpl/IWritePropertyData.h"
#include "InstallModelImpl/SeedTypes.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>

namespace InstallModel
{
/// Property id to value text (the value may be null).
typedef std::map<std::wstring, WStringPtr> ReadPropertyMap;
typedef boost::shared_ptr<ReadPropertyMap> ReadPropertyMapPtr;
/// Property id to what the dialog writes to it.
typedef std::map<std::wstring, boost::shared_ptr<IWritePropertyData>> WritePropertyMap;
typedef boost::shared_ptr<WritePropertyMap> WritePropertyMapPtr;
/// Layout type to the layout function of that type.
typedef std::map<std::wstring, boost::shared_ptr<ILayoutData>> LayoutDataMap;
typedef boost::shared_ptr<LayoutDataMap> LayoutDataMapPtr;

/// An older-style dialog: which properties it reads and writes, its validators and its
/// layout functions. Note the slot order: the flag first, the identifier fourth. The
/// containers handed out are the declaration's own copies; callers only read them.
class IDialogDeclaration : public virtual IDUSeedElement
{
  public:
    SeedElementType GetType() const final
    {
        return SeedElementType::DialogDeclaration;
    }

    virtual bool GetAllProperties() const = 0;
    virtual ReadPropertyMapPtr GetReadProperties() const = 0;
    virtual WritePropertyMapPtr GetWriteProperties() const = 0;
    virtual WStringPtr GetIdentifier() const = 0;
    virtual ElementListPtr<IValidatorData> GetValidatorDataList() const = 0;
    virtual LayoutDataMapPtr GetLayoutData() const = 0;
};
} // namespace InstallModel
