// The checks that decide whether an older-style dialog may be left: the declaration's
// validators, run from validator libraries in the UI binary folder, the built-in check
// that every required write property has a value, and the bank that runs them all.
#pragma once

#include "InstallModelImpl/IValidatorData.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>
#include <vector>

class DialogPropertyBankView;
class IPropertyProvider;

/// How a failed check counts; also the result kind of a ValidationResults entry, where
/// 0 marks a check that passed.
enum ValidatorSeverity : int
{
    ValidatorSeverityNone = 0,
    ValidatorSeverityWarning = 1,
    ValidatorSeverityBlocking = 2
};

/// One check of a dialog run. The slot order (validate, GetSeverity, GetMessage) is
/// fixed; there is no destructor slot: instances are released through the shared
/// pointer they were made with, of their concrete class.
class IValidator
{
  public:
    /// True when the check passes. `optionalWriteIds` are the dialog's write properties
    /// that may stay empty.
    virtual bool validate(const std::vector<std::wstring>& optionalWriteIds) = 0;
    /// A ValidatorSeverity value.
    virtual int GetSeverity() = 0;
    /// The text to show when the check fails.
    virtual std::wstring GetMessage() = 0;

  protected:
    IValidator() = default;
    IValidator(const IValidator&) = default;
    IValidator& operator=(const IValidator&) = default;
    ~IValidator() = default;
};

/// A validator entry of a dialog declaration: the function `GetFunction` of the library
/// `GetLibrary` in the folder "$ui.binary.dir", reached through its "ValidatorsDispatch"
/// entry point, checks the property `GetCheckingProperty`.
///
/// Every failure (no UI binary folder, a library name that is not a plain file name, a
/// library or entry point that cannot be loaded, a failed, crashed or unknown check) is
/// logged and makes the check fail; nothing is thrown. A failed check whose property is
/// an optional write property with an empty value (blanks " " trimmed) passes.
///
/// The severity is fixed at construction: "block" 2, "warn" 1, any other text 0 (which
/// the bank counts as a warning). The library's output text is kept between calls and
/// shown in the message. Used on the UI thread only.
class Validator final : public IValidator
{
  public:
    /// A null entry or property source fails an assertion.
    Validator(const boost::shared_ptr<InstallModel::IValidatorData>& entry,
              const boost::shared_ptr<IPropertyProvider>& properties);

    bool validate(const std::vector<std::wstring>& optionalWriteIds) override;
    int GetSeverity() override;
    /// The entry's error message with every "[$validator.output]" replaced by the output
    /// the library left at its last call (removed while there is none).
    std::wstring GetMessage() override;

  private:
    boost::shared_ptr<InstallModel::IValidatorData> m_entry;
    boost::shared_ptr<IPropertyProvider> m_properties;
    int m_severity;
    std::wstring m_output;
};

/// The built-in check of a dialog run: every required write property has a value, read
/// through the dialog's view (so an id is read as the view resolves it). Blocking.
class RequiredPropertyValidator final : public IValidator
{
  public:
    /// A null view fails an assertion.
    RequiredPropertyValidator(const boost::shared_ptr<DialogPropertyBankView>& view,
                              const std::vector<std::wstring>& requiredIds, const std::wstring& message);

    /// False at the first required id whose value is ""; true when all have values or
    /// there are none. The argument is not used.
    bool validate(const std::vector<std::wstring>& optionalWriteIds) override;
    /// Always ValidatorSeverityBlocking.
    int GetSeverity() override;
    /// The message given at construction.
    std::wstring GetMessage() override;

  private:
    boost::shared_ptr<DialogPropertyBankView> m_view;
    std::vector<std::wstring> m_requiredIds;
    std::wstring m_message;
};

/// The outcome of one run of a ValidatorBank.
struct ValidationResults
{
    /// True when every check passed (also when there were none).
    bool allValid = true;
    /// One entry per check run: (0, "") when it passed, else (1 or 2, its message) by
    /// severity 2 or not. Entries of one kind keep the order the checks ran in, so the
    /// map lists all passes, then all warnings, then all blocking failures.
    std::multimap<int, std::wstring> results;
};

/// The checks of one dialog run, in the order they were added. Used on the UI thread.
class ValidatorBank
{
  public:
    /// Appends the check and answers true; a null one is not added and answers false.
    bool Add(const boost::shared_ptr<IValidator>& validator);
    /// Runs every check in order, also after a blocking failure, and answers a new
    /// record of the outcome.
    boost::shared_ptr<ValidationResults> Validate(const std::vector<std::wstring>& optionalWriteIds);

    /// The checks, in the order they were added.
    const std::vector<boost::shared_ptr<IValidator>>& GetValidators() const
    {
        return m_validators;
    }

  private:
    std::vector<boost::shared_ptr<IValidator>> m_validators;
};
