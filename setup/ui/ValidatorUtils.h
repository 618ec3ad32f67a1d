// The checks that decide whether a dialog may be left. Older-style dialogs: the
// declaration's validators, run from validator libraries in the UI binary folder, the
// built-in check that every required write property has a value, and the bank that runs
// them all. Newer-style dialogs: the validator references of the dialog's reference or
// declaration, each run through the validator function its declaration names.
#pragma once

#include "InstallModelImpl/IDialogRef2.h"
#include "InstallModelImpl/IValidatorData.h"
#include "InstallModelImpl/IValidatorDeclaration.h"
#include "InstallModelImpl/IValidatorRef.h"
#include "InstallModelImpl/SeedTypes.h"
#include "model/IProduct.h"
#include "ui/ValidatorEntryPoint.h"

#include <boost/shared_ptr.hpp>
#include <functional>
#include <map>
#include <string>
#include <vector>

class DialogPropertyBankView;
class IArgProvider;
class IPropertyProvider;
class IPropertyResolver;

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

    /// False when a required id has the value "", after a Warn line naming each such id
    /// ("Required property without a value: " and the id); true when all have values or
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

// ---- Validator references of newer-style dialogs.

/// The product's newer-style dialog declarations by dialog id, and its validator
/// declarations by validator id (both compared exactly).
typedef InstallModel::IProduct::DialogDeclaration2Map DialogDeclaration2Map;
typedef InstallModel::IProduct::ValidatorDeclarationMap ValidatorDeclarationMap;
/// One result per validator reference run, in run order.
typedef std::vector<ValidatorResult> ValidatorResultList;
/// Argument name -> raw value text; names compare exactly.
typedef std::map<std::wstring, std::wstring> ValidatorArgumentMap;

/// The context a validator function reads its arguments through: raw values from an
/// argument provider, their "[" ids "]" expanded at product scope from a property
/// source. Immutable.
class ValidatorContext final : public IValidatorContext
{
  public:
    /// None may be null (assertions).
    ValidatorContext(const boost::shared_ptr<IArgProvider>& argProvider,
                     const boost::shared_ptr<IPropertyProvider>& properties,
                     const boost::shared_ptr<IPropertyResolver>& resolver);
    ~ValidatorContext() = default;

    /// An argument the provider does not have logs "Attempting to read argument that does
    /// not exist: <name>" and reads "".
    boost::shared_ptr<std::wstring> GetArgument(const std::wstring& name) override;

  private:
    boost::shared_ptr<IArgProvider> m_argProvider;
    boost::shared_ptr<IPropertyProvider> m_properties;
    boost::shared_ptr<IPropertyResolver> m_resolver;
};

/// The validator references that check a run of the dialog: none when the reference's
/// "validate" is exactly "false"; else the reference's own when it has any; else its
/// declaration's, looked up in the table by the reference's dialog id (none when the
/// table has no such declaration: the callers check that before showing the dialog).
/// Always a new list. A null reference fails an assertion.
InstallModel::ElementListPtr<InstallModel::IValidatorRef> GetDialogValidatorRefs(
    const boost::shared_ptr<InstallModel::IDialogRef2>& dialogRef,
    const boost::shared_ptr<DialogDeclaration2Map>& dialogTable);

/// Runs the references in order with RunValidatorRef and stops after the first result
/// whose status is Failed and severity exactly "block", which is then the list's last. A
/// null list runs nothing.
boost::shared_ptr<ValidatorResultList> RunValidatorRefsUntilBlocked(
    const InstallModel::ElementListPtr<InstallModel::IValidatorRef>& validatorRefs,
    const boost::shared_ptr<ValidatorDeclarationMap>& validatorTable,
    const boost::shared_ptr<IPropertyProvider>& properties,
    const boost::shared_ptr<IPropertyResolver>& resolver);

/// Shows the failures of a list that RunValidatorRefsUntilBlocked answered, through the
/// showing functions of the dialog's layer (each resolves the messages in its own way):
/// when the last result blocks (status Failed, severity exactly "block"), showBlocking
/// with it alone; otherwise showWarning with each failed result in order, until one call
/// answers true. Answers true when the user is to stay on the dialog: showBlocking's
/// answer, or a showWarning call that answered true; false for a list without failures.
bool ShowValidatorFailures(const ValidatorResultList& results,
                           const std::function<bool(const ValidatorResult&)>& showBlocking,
                           const std::function<bool(const ValidatorResult&)>& showWarning);

/// Runs every reference in order with RunValidatorRef, whatever the results.
boost::shared_ptr<ValidatorResultList> RunAllValidatorRefs(
    const InstallModel::ElementListPtr<InstallModel::IValidatorRef>& validatorRefs,
    const boost::shared_ptr<ValidatorDeclarationMap>& validatorTable,
    const boost::shared_ptr<IPropertyProvider>& properties,
    const boost::shared_ptr<IPropertyResolver>& resolver);

/// Runs one validator reference: its declaration from the table (a null table is an
/// empty one), its arguments (ResolveValidatorArguments) through a ValidatorContext whose
/// provider also answers "$internal.contextType" ("ProductContext") and other "$" names
/// (the engine property of that name), then RunValidatorFunction.
///
/// A reference whose declaration is missing logs "Can not find validator declaration for
/// <id>", shows the message box "Can not find the validator declaration for <id>"
/// (caption "validatorRef Error", an OK button) on the calling thread, and passes (a
/// default result) once the box is closed; a silent run's box answers at once.
ValidatorResult RunValidatorRef(const boost::shared_ptr<InstallModel::IValidatorRef>& validatorRef,
                                const boost::shared_ptr<ValidatorDeclarationMap>& validatorTable,
                                const boost::shared_ptr<IPropertyProvider>& properties,
                                const boost::shared_ptr<IPropertyResolver>& resolver);

/// The reference's arguments, completed and checked against the declaration's parameters
/// as a dialog's are (the first three steps of ResolveDialogArguments, with their lines
/// "No value or default for argument: " and "Extra arg found: "); nothing else is added.
boost::shared_ptr<ValidatorArgumentMap> ResolveValidatorArguments(
    const boost::shared_ptr<InstallModel::IValidatorRef>& validatorRef,
    const boost::shared_ptr<InstallModel::IValidatorDeclaration>& declaration);

/// Calls the declaration's validator function, the execute entry point of the library
/// "<$ui.binary.dir of properties>/<source name>", with the context, and answers its
/// result; a failure (status Failed) without a message or severity gets the reference's,
/// else the declaration's. Other results are answered as the function gave them.
///
/// A validator that cannot be run (a source type other than "sharedlib", no
/// "$ui.binary.dir", a library name holding "/", "\" or NUL, no entry point, a library or
/// entry point that does not load) never lets the dialog's input through: after the Error
/// line "Cannot run validator <id>: <reason>" it fails with severity "block" and the
/// declaration's message.
ValidatorResult RunValidatorFunction(
    const boost::shared_ptr<InstallModel::IValidatorRef>& validatorRef,
    const boost::shared_ptr<InstallModel::IValidatorDeclaration>& declaration,
    const boost::shared_ptr<IValidatorContext>& context,
    const boost::shared_ptr<IPropertyProvider>& properties);

/// The message as the user sees it: each backslash followed by "n" becomes a carriage
/// return and line feed; then, when there are outputs, each "[$validator.output]" becomes
/// the first output (without outputs the marker stays as written).
std::wstring FormatValidatorMessage(const std::wstring& message, const std::vector<std::wstring>& outputs);
