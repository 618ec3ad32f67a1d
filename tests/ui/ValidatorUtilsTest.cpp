/*
 * Exercises the validators that run a dialog's checks: one that calls a function in a library, one
 * that requires property values, and the bank that runs a set of them and sorts the results. The
 * library tests write real libraries to a temp folder, point "$ui.binary.dir" at it, call validate
 * and compare the answer with the captured log. The message is read through GetMessage, which
 * picks up the library's output only after validate has run. The bank tests use scripted checks
 * instead, so that order and severity can be set freely.
 */
#include "ui/ValidatorUtils.h"

#include "InstallModelImpl/ValidatorData.h"
#include "InstallModelImpl/WritePropertyData.h"
#include "platform/InstallLog.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"
#include "support/properties/PropertyFixtures.h"
#include "support/sequencing/FakeProductContext.h"
#include "ui/DialogPropertyBankView.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velmora_test_validator_utils
{
namespace
{
// Logged at debug level when the library is about to be called, so its presence or absence tells
// whether a check got that far.
const std::wstring CallLine = L"Calling Validator Entry Point..";

InstallModel::WStringPtr Text(const std::wstring& text)
{
    return boost::make_shared<const std::wstring>(text);
}

// Builds the data of one check on the property "Checked". The library is named without its ".so"
// ending, which the validator adds itself.
boost::shared_ptr<InstallModel::IValidatorData> Entry(const std::wstring& function,
                                                      const std::wstring& library = L"TestValidators",
                                                      const std::wstring& severity = L"block",
                                                      const std::wstring& message = L"Check failed.",
                                                      const std::wstring& arguments = L"")
{
    // The order differs from this function's own parameters: the property id and the arguments
    // come before the severity and the message.
    return boost::make_shared<InstallModel::ValidatorData>(Text(function), Text(library), Text(L"Checked"),
                                                           Text(arguments), Text(severity), Text(message));
}

// A UI binary folder holding the test validator library, and a product context whose
// "$ui.binary.dir" names it.
struct UIFolderFixture
{
    UIFolderFixture()
    {
        temp.WriteFile("ui/TestValidators.so", testsupport::ReadFile(VELMORA_TEST_VALIDATORS_LIBRARY));
        // A real library that loads but lacks the validator entry point, which separates that
        // failure from a missing file.
        temp.WriteFile("ui/NoEntryPoint.so", testsupport::ReadFile(VELMORA_TEST_ACTIONS_LIBRARY));
        context->Set(L"$ui.binary.dir", temp.WSub("ui/"));
    }

    testsupport::TempFolder temp;
    boost::shared_ptr<testsupport::FakeProductContext> context =
        boost::make_shared<testsupport::FakeProductContext>();
};

TEST(Validator, DecidesByTheLibrarysResultAndTheOptionalIds)
{
    struct Case
    {
        // The name handed to the library's entry point, not an exported symbol, so an unknown one
        // is reported only after the call.
        const wchar_t* function;
        const wchar_t* value; // of "Checked"; null: none
        std::vector<std::wstring> optionalIds;
        bool passes;
        std::wstring line; // the Info or Error line of the result; empty: none
    };
    const std::wstring optionalLine =
        L"Validator::validate return true the optional write property is empty: Checked";
    const std::wstring failedLine = L"Validation Failed for : Checked";
    // Being optional excuses only an ordinary failure of a blank property. The crash case has
    // "Checked" both optional and empty and still fails. Ids are compared without regard to case
    // but in full, so "Checked2" does not cover "Checked".
    const Case cases[] = {
        {L"pass", nullptr, {}, true, L""},
        // A failed optional property that holds only blanks, its id in another case.
        {L"fail", L"   ", {L"other", L"CHECKED"}, true, optionalLine},
        {L"fail", nullptr, {L"checked"}, true, optionalLine},
        // Blanks are the only thing trimmed.
        {L"fail", L"\t", {L"Checked"}, false, failedLine},
        {L"fail", L" x ", {L"Checked"}, false, failedLine},
        // Not optional: fails even when empty.
        {L"fail", L"", {}, false, failedLine},
        {L"fail", L"   ", {L"Checked2"}, false, failedLine},
        {L"crash", L"", {L"Checked"}, false, L"Validation crashed : TestValidators"},
        {L"nosuch", L"", {}, false, L"Validation function is unkown or invalid: nosuch"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << testing::PrintToString(std::wstring(c.function)) << " value "
                     << testing::PrintToString(std::wstring(c.value ? c.value : L"(none)")));
        // A new fixture for each case keeps a value set by one case from leaking into the next.
        UIFolderFixture fixture;
        // Null leaves the property unset, which is tested apart from setting it to an empty
        // string.
        if (c.value)
            fixture.context->Set(L"Checked", c.value);
        Validator validator(Entry(c.function), fixture.context);
        // Starts after the validator is built, so only lines logged by validate are compared.
        testsupport::LogCapture log;
        EXPECT_EQ(c.passes, validator.validate(c.optionalIds));
        // Expected in every case, even for "nosuch" and "crash": the library is reached each time
        // and the outcome is decided afterwards.
        EXPECT_EQ(std::vector<std::wstring>{CallLine}, log.Lines(InstallLog::DebugLevel));
        // Joins both levels, Info first, and compares the whole list, so an unexpected extra line
        // at either level fails the case.
        std::vector<std::wstring> lines = log.Lines(InstallLog::InfoLevel);
        const std::vector<std::wstring> errors = log.Lines(InstallLog::ErrorLevel);
        lines.insert(lines.end(), errors.begin(), errors.end());
        EXPECT_EQ(c.line.empty() ? std::vector<std::wstring>() : std::vector<std::wstring>{c.line}, lines);
    }
}

TEST(Validator, FailsWithoutCallingWhenTheLibraryCannotBeReachedInTheUIFolder)
{
    UIFolderFixture fixture;
    const std::wstring folder = fixture.temp.WSub("ui/");
    struct Case
    {
        const char* name;
        std::wstring folder;
        std::wstring library;
        std::wstring line; // the engine's own Error line (the loader may add its own first)
    };
    const std::wstring notPlain = L"Validator library name is not a plain file name: ";
    // The "../ui/" name leads to a library that exists, so the form of the name alone is the
    // reason to refuse it. The NUL name has an explicit length of 16: 14 letters, the NUL and "x".
    // Without it the literal would shrink to "TestValidators" and the check would pass.
    const Case cases[] = {
        {"no UI folder", L"", L"TestValidators", L"[UIBinaryDir] is Missing..."},
        {"a path", folder, L"../ui/TestValidators", notPlain + L"../ui/TestValidators"},
        {"a backslash", folder, L"ui\\TestValidators", notPlain + L"ui\\TestValidators"},
        {"a NUL", folder, std::wstring(L"TestValidators\0x", 16), notPlain + L"TestValidators\\0x"},
        {"no library", folder, L"Missing",
         L"Unable to get validator funtions from DLL: " + folder + L"Missing.so"},
        {"no entry point", folder, L"NoEntryPoint",
         L"Unable to get validator funtions from DLL: " + folder + L"NoEntryPoint.so"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The fixture is shared by the cases, so the folder is set again each time; otherwise the
        // empty one from the first case would remain.
        fixture.context->Set(L"$ui.binary.dir", c.folder);
        Validator validator(Entry(L"pass", c.library), fixture.context);
        testsupport::LogCapture log;
        EXPECT_FALSE(validator.validate({}));
        // No call line means the validator gave up before entering the library.
        EXPECT_TRUE(log.Lines(InstallLog::DebugLevel).empty()) << log.Dump();
        const std::vector<std::wstring> errors = log.Lines(InstallLog::ErrorLevel);
        // Must stop the test here, since back() on an empty vector is undefined.
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(c.line, errors.back());
    }
}

TEST(Validator, AFailedCheckOfAnEmptyPropertyIdFailsWithoutReadingIt)
{
    // A seed may write property="": the run's properties refuse to read an empty id.
    UIFolderFixture fixture;
    // Built by hand because Entry fixes the property id to "Checked".
    Validator validator(
        boost::make_shared<InstallModel::ValidatorData>(Text(L"fail"), Text(L"TestValidators"), Text(L""),
                                                        Text(L""), Text(L"block"), Text(L"Check failed.")),
        fixture.context);
    testsupport::LogCapture log;
    EXPECT_FALSE(validator.validate({}));
    EXPECT_EQ(std::vector<std::wstring>{L"Validation Failed for : "}, log.Lines(InstallLog::InfoLevel));
}

TEST(Validator, FixesTheSeverityFromTheExactWord)
{
    // "block" gives 2 and "warn" gives 1. Other words give 0, including the same words in another
    // case.
    const std::pair<const wchar_t*, int> cases[] = {
        {L"block", 2}, {L"warn", 1}, {L"Block", 0}, {L"WARN", 0}, {L"", 0}, {L"info", 0},
    };
    // The context names no UI folder, so the severity must be available without loading the
    // library or calling validate.
    const auto context = boost::make_shared<testsupport::FakeProductContext>();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.first)));
        EXPECT_EQ(c.second, Validator(Entry(L"pass", L"TestValidators", c.first), context).GetSeverity());
    }
}

TEST(Validator, ShowsTheLibrarysOutputInPlaceOfEveryMarker)
{
    UIFolderFixture fixture;
    fixture.context->Set(L"Checked", L"42");
    Validator validator(Entry(L"failWithOutput", L"TestValidators", L"warn",
                              L"[$validator.output] is wrong ([$validator.output]).", L"answer"),
                        fixture.context);
    // Before validate there is no output, and each marker is replaced with nothing.
    // FormatValidatorMessage differs here: it keeps the marker when it has no outputs.
    EXPECT_EQ(L" is wrong ().", validator.GetMessage());
    EXPECT_FALSE(validator.validate({}));
    // The library read the property through the provider it was handed.
    EXPECT_EQ(L"answer=42 is wrong (answer=42).", validator.GetMessage());
}

// A check with a fixed answer that notes when it runs.
class ScriptedValidator final : public IValidator
{
  public:
    ScriptedValidator(bool passes, int severity, const std::wstring& message, std::vector<std::wstring>& runs)
        : m_passes(passes), m_severity(severity), m_message(message), m_runs(runs)
    {
    }

    bool validate(const std::vector<std::wstring>& optionalWriteIds) override
    {
        // Records the number of optional ids as well, which shows that the bank passes its list on
        // to each check.
        m_runs.push_back(m_message + L" with " + std::to_wstring(optionalWriteIds.size()));
        return m_passes;
    }
    int GetSeverity() override
    {
        return m_severity;
    }
    std::wstring GetMessage() override
    {
        return m_message;
    }

  private:
    bool m_passes;
    int m_severity;
    std::wstring m_message;
    std::vector<std::wstring>& m_runs;
};

TEST(ValidatorBank, RunsEveryCheckAndListsPassesThenWarningsThenBlocksInRunOrder)
{
    std::vector<std::wstring> runs;
    ValidatorBank bank;
    // This check passes although its severity is 2, so its result must be filed under 0 and not
    // under its severity.
    EXPECT_TRUE(bank.Add(boost::make_shared<ScriptedValidator>(true, 2, L"pass", runs)));
    EXPECT_TRUE(bank.Add(boost::make_shared<ScriptedValidator>(false, 1, L"warn 1", runs)));
    EXPECT_TRUE(bank.Add(boost::make_shared<ScriptedValidator>(false, 2, L"block", runs)));
    // Neither "block" nor "warn": counts as a warning.
    EXPECT_TRUE(bank.Add(boost::make_shared<ScriptedValidator>(false, 0, L"warn 2", runs)));
    // A null check is refused and not stored, which is why the bank still counts 4.
    EXPECT_FALSE(bank.Add(boost::shared_ptr<IValidator>()));
    EXPECT_EQ(4u, bank.GetValidators().size());

    const boost::shared_ptr<ValidationResults> results = bank.Validate({L"a", L"b"});
    // The third check blocks and the fourth still runs: the bank does not stop early.
    EXPECT_EQ(
        (std::vector<std::wstring>{L"pass with 2", L"warn 1 with 2", L"block with 2", L"warn 2 with 2"}),
        runs);
    EXPECT_FALSE(results->allValid);
    // Copied into a vector so that the order of entries with equal keys is compared too. The pair
    // has a const key to match the element type of the container.
    const std::vector<std::pair<const int, std::wstring>> entries(results->results.begin(),
                                                                  results->results.end());
    // A pass is entered with an empty text, not its message. "warn 2" has severity 0 but is filed
    // under 1, after "warn 1" because it ran later. "block" ran before it and still comes last,
    // under 2.
    EXPECT_EQ((std::vector<std::pair<const int, std::wstring>>{
                  {0, L""}, {1, L"warn 1"}, {1, L"warn 2"}, {2, L"block"}}),
              entries);
}

TEST(ValidatorBank, AnEmptyBankIsValid)
{
    ValidatorBank bank;
    const boost::shared_ptr<ValidationResults> results = bank.Validate({});
    EXPECT_TRUE(results->allValid);
    EXPECT_TRUE(results->results.empty());
}

TEST(RequiredPropertyValidator, NeedsAValueForEachRequiredIdAsTheViewResolvesIt)
{
    const auto context = boost::make_shared<testsupport::FakeProductContext>();
    const auto resolver = boost::make_shared<propertyfixtures::FakePropertyResolver>();
    // Values are stored under the qualified ids, while the validator is given the short ones. The
    // view has to translate between them, for example from "InstallDir" to "_$InstallDir".
    resolver->Declare(L"$$product", L"InstallDir", L"_$InstallDir").Declare(L"$$product", L"Name", L"_$Name");
    const auto writeList = boost::make_shared<InstallModel::WritePropertyMap>();
    for (const wchar_t* id : {L"InstallDir", L"Name"})
        (*writeList)[id] = boost::make_shared<InstallModel::WritePropertyData>(Text(L""), false);
    const auto view =
        CreateDialogPropertyBankView(context, InstallModel::ReadPropertyMapPtr(), writeList, resolver);

    RequiredPropertyValidator validator(view, {L"InstallDir", L"Name"}, L"Fill in every field.");
    // The same value that the word "block" gives, so a missing required value blocks.
    EXPECT_EQ(2, validator.GetSeverity());
    EXPECT_EQ(L"Fill in every field.", validator.GetMessage());
    {
        // Captured in a block of its own so that only the first validate call is compared. Both
        // ids are expected, so the check does not stop at the first missing value.
        testsupport::LogCapture log;
        EXPECT_FALSE(validator.validate({}));
        EXPECT_EQ((std::vector<std::wstring>{L"Required property without a value: InstallDir",
                                             L"Required property without a value: Name"}),
                  log.Lines(InstallLog::WarnLevel));
    }
    context->Set(L"_$InstallDir", L"/opt/app");
    // "Name" is passed as optional and still has no value, and the check fails: optional ids do
    // not excuse a required one.
    EXPECT_FALSE(validator.validate({L"Name"}));
    // Stored under the qualified id, as the view writes it.
    context->Set(L"_$Name", L"ann");
    EXPECT_TRUE(validator.validate({}));

    // With nothing required there is nothing to miss, so the check passes.
    EXPECT_TRUE(RequiredPropertyValidator(view, {}, L"").validate({}));
}
} // namespace
} // namespace velmora_test_validator_utils
