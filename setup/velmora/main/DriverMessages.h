// The messages through which the driver shows its errors: a title and a text, one Ok
// button, through the run's message dialog provider and string resolver.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

class InstallData;

/// Shows the message (a UI string id or a text) under the title "#InternalError.title#"
/// as an error with one Ok button, through the run's message dialog provider and string
/// resolver; the answer is ignored. A silent run only logs it. A null run context fails
/// an assertion.
void ShowInternalErrorMessage(const boost::shared_ptr<InstallData>& installData, std::wstring messageId);

/// As ShowInternalErrorMessage under the title "#FatalError#".
void ShowFatalMessage(const boost::shared_ptr<InstallData>& installData, std::wstring messageId);

/// As ShowInternalErrorMessage under the title given (a UI string id or a text).
void ShowTitledErrorMessage(const boost::shared_ptr<InstallData>& installData, std::wstring titleId,
                            std::wstring messageId);
