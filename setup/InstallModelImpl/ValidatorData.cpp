/*
 * Keeps six validator texts, every one of them required, and returns them as shared pointers, so
 * callers may dereference what the getters give without a null test.
 */
#include "InstallModelImpl/ValidatorData.h"

#include "setuplib/Assert.h"

namespace InstallModel
{
ValidatorData::ValidatorData(const WStringPtr& function, const WStringPtr& library,
                             const WStringPtr& checkingProperty, const WStringPtr& arguments,
                             const WStringPtr& severity, const WStringPtr& errormsg)
    : m_function(function), m_library(library), m_checkingProperty(checkingProperty), m_arguments(arguments),
      m_severity(severity), m_errorMsg(errormsg)
{
    // The order of these checks decides which assertion reports when several texts are null: with
    // library and severity both null, library fails. Keep it in step with the parameter order.
    // Only null is refused, so an attribute present but empty passes.
    VELMORA_ASSERT(function.get() != NULL);
    VELMORA_ASSERT(library.get() != NULL);
    VELMORA_ASSERT(checkingProperty.get() != NULL);
    VELMORA_ASSERT(arguments.get() != NULL);
    VELMORA_ASSERT(severity.get() != NULL);
    VELMORA_ASSERT(errormsg.get() != NULL);
}

WStringPtr ValidatorData::GetFunction() const
{
    return m_function;
}

WStringPtr ValidatorData::GetLibrary() const
{
    return m_library;
}

WStringPtr ValidatorData::GetCheckingProperty() const
{
    return m_checkingProperty;
}

WStringPtr ValidatorData::GetArguments() const
{
    return m_arguments;
}

WStringPtr ValidatorData::GetSeverity() const
{
    return m_severity;
}

WStringPtr ValidatorData::GetErrorMsg() const
{
    return m_errorMsg;
}
} // namespace InstallModel
