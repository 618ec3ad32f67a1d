/*
 * Runs one old-style dialog from its reference to a Navigation value. The argument's bracketed ids
 * are expanded twice, once for the log with hidden values masked and once for real, and the real
 * text goes into a bank of arguments from which the dialog's context is built. A runtime is picked
 * from that context and executed in a loop: a plain exit state becomes the answer, while failed
 * write-property checks are sorted by severity, reported through a second runtime for the generic
 * message dialog, and lead to another pass, to Next or to Cancel. A process-wide slot holds the
 * function that serves such requests.
 */
#include "ui/RunDialogOnUIThread.h"

#include "InstallModelImpl/IDialogRef.h"
#include "InstallModelImpl/ILayoutData.h"
#include "PocoWrapper/String.h"
#include "platform/InstallLog.h"
#include "platform/ServiceSlot.h"
#include "properties/BasicPropertyBank.h"
#include "properties/IPropertyAttributeProvider.h"
#include "properties/IPropertyBank.h"
#include "properties/PropertyAttributes.h"
#include "properties/PropertyDeclarationUtil.h"
#include "properties/PropertyUtil.h"
#include "setuplib/Assert.h"
#include "setuplib/StringUtils.h"
#include "ui/UIContext.h"
#include "ui/ValidatorUtils.h"
#include "ui/dialogRuntime.h"
#include "velmora/sequencing/IProductContext.h"
#include "velmora/sequencing/IUILayer.h"

#include <boost/make_shared.hpp>
#include <functional>
#include <vector>

namespace
{
// The mask has a fixed length, so the log does not tell how long the hidden value is.
const wchar_t* const HiddenValueMask = L"********";
const wchar_t* const MessageDialogName = L"ShowMessageDialog.dialog";
// Compared without folding case, so a layout typed "MFC" in the declaration does not match; the
// upper-case form is made later, for the runtime factory.
const wchar_t* const LayoutTypeMFC = L"mfc";
const wchar_t* const ValidationFailedLine = L"Write properties did not pass validation.  Exiting.";

/// The expansion of ExpandDialogArgument with the values that `valueOf` gives.
void Expand(std::wstring& argument, const std::function<std::wstring(const std::wstring&)>& valueOf)
{
    // The result is gathered apart while the argument stays unchanged until the final swap, so
    // positions found in it remain valid and an inserted value is never scanned for brackets. With
    // "a[id]b" and the value "XY", open is 1 and close is 4; "a" and "XY" are appended, position
    // becomes 5, and the tail step adds "b" to give "aXYb".
    std::wstring expanded;
    std::wstring::size_type position = 0;
    while (position < argument.size())
    {
        const std::wstring::size_type open = argument.find(L'[', position);
        if (open == std::wstring::npos)
            break;
        // The first "]" after the bracket ends the id, so brackets do not nest: "[a[b]" looks up
        // the single id "a[b". Leaving the loop here keeps position where the last bracketed id
        // ended, and the tail step then copies the unclosed bracket with the text around it.
        const std::wstring::size_type close = argument.find(L']', open);
        if (close == std::wstring::npos)
            break;
        const std::wstring written = argument.substr(open + 1, close - open - 1);
        std::wstring id = written;
        TrimBlanks(id);
        expanded.append(argument, position, open - position);
        // An id with blanks around it inside the brackets is looked up but left as
        // written; an empty id names no property and is not looked up at all (the run's
        // banks refuse an empty id).
        const std::wstring value = id.empty() ? std::wstring() : valueOf(id);
        // Comparing the untrimmed text with the trimmed id is what keeps "[ id ]" as written
        // although its value was looked up. The else branch copies both brackets: for open 1 and
        // close 4 it takes 4 characters, "[id]".
        if (!value.empty() && written == id)
            expanded += value;
        else
            expanded.append(argument, open, close - open + 1);
        position = close + 1;
    }
    if (position < argument.size())
        expanded.append(argument, position, std::wstring::npos);
    argument.swap(expanded);
}

/// The attributes the run gives, except that "DialogArgument" counts as hidden: used when
/// the expanded argument holds a hidden value, so that no dump of the dialog's
/// properties shows it, not even one that the debug option widens to undeclared ids.
class HiddenArgumentAttributeProvider final : public IPropertyAttributeProvider
{
  public:
    explicit HiddenArgumentAttributeProvider(const boost::shared_ptr<IPropertyAttributeProvider>& attributes)
        : m_attributes(attributes)
    {
    }
    ~HiddenArgumentAttributeProvider() = default;

    boost::shared_ptr<IPropertyAttributes> getAttributes(const std::wstring& id) override
    {
        // Both sides are lower-cased, so "dialogargument" is caught as well. Other ids go to the
        // wrapped provider, or get a null answer when there is none.
        if (ToLowerAscii(id) == ToLowerAscii(DialogArgumentId))
            return CreatePropertyAttributes(id, true, false, boost::shared_ptr<std::wstring>(),
                                            boost::shared_ptr<std::wstring>());
        return m_attributes ? m_attributes->getAttributes(id) : boost::shared_ptr<IPropertyAttributes>();
    }

  private:
    boost::shared_ptr<IPropertyAttributeProvider> m_attributes;
};

// Each call makes a new bank, so the arguments of a message dialog shown during a dialog's run do
// not mix with that dialog's own.
boost::shared_ptr<IPropertyBank> CreateArgumentBank()
{
    return boost::make_shared<BasicPropertyBank>();
}

struct MessageDialogTexts
{
    const wchar_t* title;
    const wchar_t* subtitle;
    const wchar_t* footer;
};

/// By GenericMessage::Type.
const MessageDialogTexts MessageDialogTextsByType[] = {
    {L"#ErrorDialogTitle#", L"#ErrorDialogSubtitle#", L"#ErrorDialogFooter#"},
    {L"#WarnDialogTitle#", L"#WarnDialogSubtitle#", L"#WarnDialogFooter#"},
    {L"#InfoDialogTitle#", L"#InfoDialogSubtitle#", L"#InfoDialogFooter#"},
};

/// Whether the generic message dialog's answer is one its type allows.
bool IsFinalMessageAnswer(int type, int answer)
{
    // An answer refused here makes ShowGenericMessageDialog ask again, so Back ends a warning but
    // not an error. The default case serves Information, since the caller turns away types outside
    // the range first.
    switch (type)
    {
    case GenericMessage::Error:
        return answer == GenericMessage::Ok || answer == GenericMessage::Cancel;
    case GenericMessage::Warning:
        return answer == GenericMessage::Ok || answer == GenericMessage::Back ||
               answer == GenericMessage::Cancel;
    default:
        return answer == GenericMessage::Ok;
    }
}

std::wstring Decimal(int value)
{
    return PocoWrapper::NumberFormatter::format(value);
}
} // namespace

void ExpandDialogArgument(std::wstring& argument, const boost::shared_ptr<IPropertyProvider>& provider)
{
    VELMORA_ASSERT(provider);
    // The lambda holds the provider by reference, which is enough because Expand calls it before
    // returning and does not keep it.
    Expand(argument, [&provider](const std::wstring& id) { return provider->getValue(id); });
}

boost::shared_ptr<dialogRuntime> BuildDialogRuntimeArgs(const UIContextResult& context)
{
    // A null runtime is the signal on which both callers log their own Error line, so nothing is
    // logged here.
    if (!context.uiContext)
        return boost::shared_ptr<dialogRuntime>();

    const boost::shared_ptr<IPropertyBank> bank = context.uiContext->GetPropertyBank();
    const std::wstring resourceFolder = bank->getValue(L"$ui.resources.dir");
    const std::wstring binaryFolder = bank->getValue(L"$ui.binary.dir");

    boost::shared_ptr<InstallModel::ILayoutData> layout;
    if (context.layoutList)
    {
        // The search stops at the first match. An entry without a layout or without a type is
        // passed over rather than dereferenced, and layout stays null when nothing matches.
        for (const InstallModel::LayoutDataMap::value_type& entry : *context.layoutList)
        {
            const InstallModel::WStringPtr type =
                entry.second ? entry.second->GetLayoutType() : InstallModel::WStringPtr();
            if (type && *type == LayoutTypeMFC)
            {
                layout = entry.second;
                break;
            }
        }
    }

    const DialogRuntimeFactory createRuntime = GetDialogRuntimeFactory();
    boost::shared_ptr<dialogRuntime> runtime;
    // Silence is tested before the layout, so a silent run gets its runtime even when no "mfc"
    // layout was found, while any other run without one ends here with null. As the layout's type
    // is exactly "mfc" by now, the upper-cased name handed to the factory is "MFC".
    if (PropertyUtil::IsTrue(bank->getValue(L"$isSilent")))
        runtime = createRuntime(L"SILENT", 0, 0);
    else if (layout)
        runtime = createRuntime(PocoWrapper::toUpper(*layout->GetLayoutType()), 0, 0);
    else
        return runtime;

    // In a silent run without a layout both names stay empty and are still passed to SetDialog.
    std::wstring library;
    std::wstring dialogName;
    if (layout)
    {
        const InstallModel::WStringPtr libraryText = layout->GetLibrary();
        const InstallModel::WStringPtr functionText = layout->GetFunction();
        library = InstallModel::TextOrEmpty(libraryText);
        dialogName = InstallModel::TextOrEmpty(functionText);
    }
    runtime->SetResourceDir(resourceFolder);
    runtime->SetBinaryDir(binaryFolder);
    runtime->SetDialog(library, dialogName);
    runtime->SetUIContext(context.uiContext);
    return runtime;
}

WritePropertiesValidation EvaluateWrittenProperties(const boost::shared_ptr<ValidationResults>& results,
                                                    const boost::shared_ptr<IUIContext>& context)
{
    VELMORA_ASSERT(results);
    WritePropertiesValidation validation;
    // The context is asserted only past this return, so a caller may pass a null one when all
    // checks passed.
    if (results->allValid)
    {
        InstallLog::Debug(L"dialogRuntime::writePropertiesIsValidate() validation is good");
        return validation;
    }
    VELMORA_ASSERT(context);
    // The multimap is ordered by severity and keeps entries of equal severity in the order they
    // were inserted, which fixes the order of the messages within each text. Entries of other
    // severities are dropped. One warning "A" and one blocking failure "B" give isBlocking true,
    // "A" in warningTexts and "B" in blockingTexts, each with its line feed.
    for (const std::multimap<int, std::wstring>::value_type& entry : results->results)
    {
        if (entry.first == ValidatorSeverityWarning)
        {
            validation.warningTexts += context->ResolveString(entry.second) + L"\n";
        }
        else if (entry.first == ValidatorSeverityBlocking)
        {
            validation.isBlocking = true;
            validation.blockingTexts += context->ResolveString(entry.second) + L"\n";
        }
    }
    return validation;
}

int ShowGenericMessageDialog(
    const boost::shared_ptr<IProductContext>& productContext,
    const boost::shared_ptr<InstallModel::IProduct::DialogDeclarationMap>& dialogDeclarations, int type,
    const std::wstring& message, const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider,
    const boost::shared_ptr<IPropertyResolver>& propertyResolver)
{
    // This check must come before the table is indexed: type is used directly as the row number,
    // so the rows have to follow the order of GenericMessage::Type from Error to Information.
    if (type < GenericMessage::Error || type > GenericMessage::Information)
    {
        InstallLog::Error(L"Unknown MessageDialogType detected");
        return DES_UnknownError;
    }

    const MessageDialogTexts& texts = MessageDialogTextsByType[type];
    const boost::shared_ptr<IPropertyBank> arguments = CreateArgumentBank();
    arguments->setValue(L"MSGDLG_TITLE", texts.title);
    arguments->setValue(L"MSGDLG_SUBTITLE", texts.subtitle);
    arguments->setValue(L"MSGDLG_TEXT", message);
    arguments->setValue(L"MSGDLG_FOOTER", texts.footer);

    // An empty list takes the place of the extra object, and the bank passed on holds the four
    // MSGDLG_ values alone, not the arguments of the dialog that led here.
    const UIContextResult context =
        CreateUIContext(productContext, attributeProvider, boost::make_shared<std::vector<std::wstring>>(),
                        MessageDialogName, dialogDeclarations, propertyResolver, arguments);
    const boost::shared_ptr<dialogRuntime> runtime = BuildDialogRuntimeArgs(context);
    if (!runtime)
    {
        InstallLog::Error(L"For generic message dialog, no layout found or passed the condition check in the "
                          L"dialog declaration");
        return DES_UnknownError;
    }

    // The same runtime is executed again after an answer the type does not allow, for example Back
    // on an error, so callers need to deal with just the allowed answers and the DES_UnknownError
    // of the paths above.
    int answer = 0;
    do
    {
        answer = runtime->executeMessageDialog(type, message);
    } while (!IsFinalMessageAnswer(type, answer));
    return answer;
}

int RunDialogOnUIThread(boost::shared_ptr<IProductContext> productContext,
                        boost::shared_ptr<InstallModel::IProduct::DialogDeclarationMap> dialogDeclarations,
                        boost::shared_ptr<InstallModel::IDialogRef> dialogRef, boost::shared_ptr<void> extra,
                        boost::shared_ptr<IPropertyAttributeProvider> attributeProvider,
                        boost::shared_ptr<IPropertyResolver> propertyResolver)
{
    VELMORA_ASSERT(productContext);
    VELMORA_ASSERT(dialogRef);
    const InstallModel::WStringPtr namePointer = dialogRef->GetId();
    VELMORA_ASSERT(namePointer && !namePointer->empty());
    const std::wstring dialogName = *namePointer;

    const boost::shared_ptr<IPropertyBank> arguments = CreateArgumentBank();
    const InstallModel::WStringPtr argumentPointer = dialogRef->GetArgument();
    std::wstring argument = InstallModel::TextOrEmpty(argumentPointer);
    // Starts as the run's provider and is replaced below only when a hidden value went into the
    // argument.
    boost::shared_ptr<IPropertyAttributeProvider> contextAttributes = attributeProvider;
    if (!argument.empty())
    {
        InstallLog::Debug(L"Resolve dialog argument");
        InstallLog::Debug(L"  before: " + argument);
        // The masked copy must be taken from the raw argument, before the real expansion
        // overwrites it. An empty value is passed on unmasked, so its bracketed id stays as
        // written in both texts and the mask does not suggest a value that is not there.
        std::wstring shown = argument;
        Expand(shown, [&](const std::wstring& id) {
            const std::wstring value = productContext->getValue(id);
            return !value.empty() && PropertyUtil::IsHiddenProperty(id, attributeProvider)
                       ? std::wstring(HiddenValueMask)
                       : value;
        });
        ExpandDialogArgument(argument, productContext);
        InstallLog::Debug(L"   after: " + shown);
        // The texts differ when a hidden value went in: "/p=[Pw]" with the hidden value "abc"
        // gives shown "/p=********" and argument "/p=abc". The context then treats the whole
        // argument as hidden, because the value is now part of it; the run's own provider is left
        // as it is.
        if (shown != argument)
            contextAttributes = boost::make_shared<HiddenArgumentAttributeProvider>(attributeProvider);
    }
    // Set even when empty, so the id is in the bank whether or not the reference has an argument.
    arguments->setValue(DialogArgumentId, argument);

    const UIContextResult context = CreateUIContext(productContext, contextAttributes, extra, dialogName,
                                                    dialogDeclarations, propertyResolver, arguments);
    const boost::shared_ptr<dialogRuntime> runtime = BuildDialogRuntimeArgs(context);
    if (!runtime)
    {
        InstallLog::Error(L"For dialog \"" + dialogName +
                          L"\", no layout found or passed the condition check in the dialog declaration");
        return Navigation::Cancel;
    }

    // One context and one runtime serve all passes. A pass either returns or goes on to another
    // execute, and the latter happens solely after failed checks were reported.
    for (;;)
    {
        const DialogExecuteResult result = runtime->execute();
        InstallLog::Debug(L"DialogRuntime exitstate: " + Decimal(result.exitState));
        // One case leaves the switch by break: failed checks with their results at hand. The other
        // states return from inside it.
        switch (result.exitState)
        {
        case DES_Next:
            return Navigation::Next;
        case DES_Back:
            return Navigation::Back;
        case DES_Cancelled:
            InstallLog::Info(L"User has cancelled.  Exiting.");
            return Navigation::Cancel;
        case DES_InvalidDialogName:
            InstallLog::Error(L"Invalid dialog name encountered.  Exiting.");
            return Navigation::Cancel;
        case DES_Crashed:
            InstallLog::Error(L"DialogRuntime has crashed.  Exiting.");
            return Navigation::Cancel;
        case DES_UnknownError:
            InstallLog::Error(L"DialogRuntime has encountered an unknown error.  Exiting.");
            return Navigation::Cancel;
        case DES_WritePropertiesIsNotValidated:
            // Only a silent runtime's own check gives this state, with what it found; a
            // library that answers it has nothing to show and counts as an unknown answer.
            if (result.validationResults)
                break;
            [[fallthrough]];
        default:
            InstallLog::Error(L"DialogRuntime has returned an unknown exit state.  Exiting.");
            return Navigation::Cancel;
        }

        InstallLog::Debug(L"Dialog returned DES_WritePropertiesIsNotValidated");
        // The switch has already tested the results for null, which meets the assertion in
        // EvaluateWrittenProperties.
        const WritePropertiesValidation validation =
            EvaluateWrittenProperties(result.validationResults, context.uiContext);
        InstallLog::Debug(L"Blocking value: " + BoolToString(validation.isBlocking));
        InstallLog::Debug(L"Warning msg value: " + validation.warningTexts);
        InstallLog::Debug(L"Error msg value: " + validation.blockingTexts);
        if (validation.isBlocking)
        {
            // Blocking texts come first, then the warnings. Ok here does not accept the values but
            // runs the dialog again; Cancel drops to the Error line below.
            const std::wstring message = context.uiContext->ResolveString(L"#ValidationFailed.Blocking#") +
                                         L"\n" + validation.blockingTexts + validation.warningTexts;
            const int answer =
                ShowGenericMessageDialog(productContext, dialogDeclarations, GenericMessage::Error, message,
                                         attributeProvider, propertyResolver);
            if (answer == GenericMessage::Ok)
                continue;
        }
        else
        {
            // Here Ok accepts the values despite the warnings and moves on, whereas Back runs the
            // dialog again and Cancel drops to the Error line below. This branch is also taken
            // when no message was collected, because failed results without a blocking entry count
            // as optional.
            const std::wstring message = context.uiContext->ResolveString(L"#ValidationFailed.Optional#") +
                                         L"\n" + validation.warningTexts;
            const int answer =
                ShowGenericMessageDialog(productContext, dialogDeclarations, GenericMessage::Warning, message,
                                         attributeProvider, propertyResolver);
            if (answer == GenericMessage::Ok)
                return Navigation::Next;
            if (answer == GenericMessage::Back)
                continue;
        }
        InstallLog::Error(ValidationFailedLine);
        return Navigation::Cancel;
    }
}

namespace
{
Platform::ServiceSlot<DialogRunner>& RunnerSlot()
{
    // A function-local static is built on first use, which the language makes thread-safe, so the
    // slot does not depend on the order in which globals of other files are initialised.
    static Platform::ServiceSlot<DialogRunner> slot(&RunDialogOnUIThread);
    return slot;
}
} // namespace

DialogRunner GetDialogRunner()
{
    return RunnerSlot().Get();
}

// The replaced runner is handed back so that a test can put it in place again afterwards.
DialogRunner SetDialogRunner(DialogRunner runner)
{
    return RunnerSlot().Set(runner);
}
