/*
 * Exercises the comparison of a deployment unit's 32-bit and 64-bit variants, and two start-up
 * checks: that a command line asks for at most one operation and that a product model is usable.
 * The comparison tests load DU models through an InstallModelManager, from case folders or from
 * seeds written to a temporary folder, and pass them on as a pair or as a whole target state. The
 * start-up tests read a PhaseResult, which either goes on or carries an exit code. Log lines are
 * compared word for word, so a changed message has to be changed here as well. A LogCapture
 * therefore has to be open before the call whose messages it collects.
 */
#include "velmora/main/VelmoraValidation.h"

#include "model/IDeploymentUnit.h"
#include "model/InstallModelManager.h"
#include "platform/InstallLog.h"
#include "setuplib/StringConversion.h"
#include "support/model/IndexedProcessedState.h"
#include "support/model/ProductBuilder.h"
#include "support/platform/LogCapture.h"
#include "support/platform/SeedFiles.h"
#include "support/platform/TempFolder.h"
#include "support/platform/TestData.h"
#include "support/properties/RecordingMessageDialogProvider.h"
#include "velmora/main/CommandLineFixtures.h"
#include "velmora/main/CommandLineOptionUtil.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace
{
using maintest::ParseValid;
// Log lines in the order they were written; comparing two of these checks their number and order
// too.
typedef std::vector<std::wstring> Texts;
typedef boost::shared_ptr<InstallModel::IDeploymentUnit> DUPtr;

/// The DU model of a folder of seeds; the model must be there.
DUPtr LoadDU(InstallModelManager& manager, const std::string& folder)
{
    // The folder is passed on as text, and the callers end it with a slash.
    const DUPtr du = manager.GetDUModelForFolder(ToWideString(folder), false);
    // A fatal ASSERT cannot be used in a function that returns a value, so a missing model is
    // recorded as a failure and null is returned. Callers that go on to use the model have to
    // check it.
    EXPECT_TRUE(du) << folder;
    return du;
}

/// The two variants of a case of tests/data/VelmoraValidation/.
std::vector<DUPtr> LoadVariants(InstallModelManager& manager, const std::string& caseName)
{
    // The 32-bit variant is always at index 0 and the 64-bit one at index 1; the tests rely on
    // these positions.
    const std::string folder = testsupport::TestDataFolder("VelmoraValidation", caseName);
    return {LoadDU(manager, folder + "/32/"), LoadDU(manager, folder + "/64/")};
}

// ---- The variant comparison.

TEST(CheckDUVariantsMatch, ComparesWhatTheVariantsDeclare)
{
    const std::wstring attribute =
        L"Property declaration attribute mismatch between 32-bit and 64-bit variants.  DU: app-1.0-core.  "
        L"Property id: Port";
    struct Case
    {
        const char* name;
        bool match;
        Texts errors;
        Texts warnings;
    };
    // Each name is a case folder. Differing DU references only warn and still count as a match,
    // and an action found in one variant only passes silently. Letter case is ignored in required
    // DUs but not in action ids. A sequence mismatch logs two errors: first the helper's, then the
    // one that names the DU.
    const Case cases[] = {
        {"same", true, {}, {}},
        {"reordered-properties", true, {}, {}},
        {"default-missing-against-empty", true, {}, {}},
        {"other-default", false, {attribute}, {}},
        {"required-dus-in-other-case", true, {}, {}},
        {"other-required-dus",
         true,
         {},
         {L"Note - DU refs don't match between 32-bit and 64-bit variants: app-1.0-core"}},
        {"action-ids-in-other-case",
         false,
         {L"Action declarations don't match between 32-bit and 64-bit variants: app-1.0-core"},
         {}},
        {"sequence-ref-without-children", true, {}, {}},
        {"action-in-one-variant-only", true, {}, {}},
        {"reordered-sequence-elements",
         false,
         {L"CheckSequenceDeclarationsMatchHelper: Sequence element ordering mismatch.",
          L"Install sequences don't match between 32-bit and 64-bit variants: app-1.0-core"},
         {}},
        // The uninstall sequences, which differ too, are not compared.
        {"install-and-uninstall-mismatch",
         false,
         {L"CheckSequenceDeclarationsMatchHelper: mismatch in number of sequence elements.",
          L"Install sequences don't match between 32-bit and 64-bit variants: app-1.0-core"},
         {}},
    };
    // Ties the table to the data: a case folder added without a row here fails the test. Only the
    // numbers are compared, not the names.
    ASSERT_EQ(testsupport::TestDataCases("VelmoraValidation").size(), sizeof cases / sizeof cases[0]);
    InstallModelManager manager;
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        const std::vector<DUPtr> variants = LoadVariants(manager, row.name);
        // LoadDU only records a missing model, so the test ends here before a null pointer reaches
        // the comparison.
        ASSERT_TRUE(variants[0] && variants[1]);
        // Opened after loading, so that messages from reading the seeds do not count.
        testsupport::LogCapture log;
        EXPECT_EQ(row.match, CheckDUVariantsMatch(variants[0], variants[1]));
        EXPECT_EQ(row.errors, log.Lines(InstallLog::ErrorLevel));
        EXPECT_EQ(row.warnings, log.Lines(InstallLog::WarnLevel));
    }
}

// A null list and an empty one are the same to the helper, and so are a null and an empty optional
// text.
TEST(CheckSequenceDeclarationsMatchHelper, AMissingListIsEmpty)
{
    InstallModelManager manager;
    const std::vector<DUPtr> variants = LoadVariants(manager, "same");
    // Default-constructed, so it is a null pointer and not a list without elements.
    const InstallModel::ElementListPtr<InstallModel::IDUSeedElement> none;
    EXPECT_TRUE(CheckSequenceDeclarationsMatchHelper(
        none, boost::make_shared<InstallModel::ElementList<InstallModel::IDUSeedElement>>()));
    // The "same" case has elements in its install sequence, so null against it is a difference in
    // number. The helper is called directly here, so the line naming the DU, which the table above
    // expects after it, is absent.
    testsupport::LogCapture log;
    EXPECT_FALSE(CheckSequenceDeclarationsMatchHelper(
        none, variants[1]->getAFData()->installRootSequence->GetChildElements()));
    EXPECT_EQ(Texts{L"CheckSequenceDeclarationsMatchHelper: mismatch in number of sequence elements."},
              log.Lines(InstallLog::ErrorLevel));

    // A missing text equals an empty one, but a single space is a real value: nothing is trimmed
    // before comparing.
    EXPECT_TRUE(AreOptionalTextsEqual(InstallModel::WStringPtr(), boost::make_shared<const std::wstring>()));
    EXPECT_FALSE(
        AreOptionalTextsEqual(InstallModel::WStringPtr(), boost::make_shared<const std::wstring>(L" ")));
}

// Builds a state with two differing pairs, "app" and "zed", beside one DU that has only a 32-bit
// variant and one that is neutral. Only the two pairs may be listed and compared.
TEST(Check32And64BitDUVariants, ComparesEveryDUHeldInBothVariants)
{
    InstallModelManager manager;
    std::vector<DUPtr> dus = LoadVariants(manager, "action-ids-in-other-case");
    // These two fill indexes 2 and 3, which are overwritten below once the renamed pair has been
    // written.
    for (const DUPtr& du : LoadVariants(manager, "same"))
        dus.push_back(du);
    // "app" is held twice (two revisions of the case folders' one id): write the second
    // pair under another id.
    testsupport::TempFolder temp;
    for (const char* objectModel : {"32", "64"})
    {
        // The seeds of "other-default" differ in the default of the property Port, which gives the
        // second pair an error of another kind than the first pair's action ids.
        const std::string seed =
            testsupport::ReadFile(testsupport::TestDataFolder("VelmoraValidation", "other-default") + "/" +
                                  objectModel + "/seed.xml");
        // Only the front of the id is replaced, so the object model stays: "app-1.0-core-32"
        // becomes "zed-1.0-core-32".
        temp.WriteFile(std::string("other/") + objectModel + "/seed.xml",
                       std::regex_replace(seed, std::regex("app-1.0-core-"), "zed-1.0-core-"));
        temp.WriteFile(std::string("other/") + objectModel + "/assemblylist.xml", "<assembly/>");
    }
    // Takes the place of the "same" pair, keeping the 32-bit variant before the 64-bit one.
    dus[2] = LoadDU(manager, temp.Sub("other/32/"));
    dus[3] = LoadDU(manager, temp.Sub("other/64/"));
    // Has no 64-bit counterpart, so it must not show up in the logged list of pairs.
    testsupport::WriteDUFolder(temp, "solo", "solo-1.0-core-32", "1");
    dus.push_back(LoadDU(manager, temp.Sub("solo/")));
    testsupport::WriteDUFolder(temp, "neutral", "neutral-1.0-core-nu", "1");
    dus.push_back(LoadDU(manager, temp.Sub("neutral/")));

    const auto state = boost::make_shared<testsupport::IndexedProcessedState>(dus);
    testsupport::LogCapture log;
    EXPECT_FALSE(Check32And64BitDUVariants(state));
    // A pair is logged once, by its id without the object model, indented by two spaces below the
    // heading.
    EXPECT_EQ((Texts{L"DUs where both a 32-bit and 64-bit variant exist in the target install state:",
                     L"  app-1.0-core", L"  zed-1.0-core"}),
              log.Lines(InstallLog::InfoLevel));
    // Both differing DUs are reported: the first difference stops nothing.
    EXPECT_EQ((Texts{L"Action declarations don't match between 32-bit and 64-bit variants: app-1.0-core",
                     L"Property declaration attribute mismatch between 32-bit and 64-bit variants.  DU: "
                     L"zed-1.0-core.  Property id: Port"}),
              log.Lines(InstallLog::ErrorLevel));
}

TEST(Check32And64BitDUVariants, WithoutPairsOrModelsNothingDiffers)
{
    InstallModelManager manager;
    testsupport::TempFolder temp;
    testsupport::WriteDUFolder(temp, "solo", "solo-1.0-core-32", "1");
    testsupport::WriteDUFolder(temp, "other", "other-1.0-core-64", "1");
    testsupport::WriteDUFolder(temp, "neutral", "solo-1.0-core-nu", "1");
    const auto state = boost::make_shared<testsupport::IndexedProcessedState>(
        std::vector<DUPtr>{LoadDU(manager, temp.Sub("solo/")), LoadDU(manager, temp.Sub("other/")),
                           LoadDU(manager, temp.Sub("neutral/"))});
    {
        // Lives in a block of its own, so that its lines are not mixed with those of the second
        // call.
        testsupport::LogCapture log;
        EXPECT_TRUE(Check32And64BitDUVariants(state));
        EXPECT_EQ((Texts{L"DUs where both a 32-bit and 64-bit variant exist in the target install state:",
                         L"  <none>"}),
                  log.Lines(InstallLog::InfoLevel));
    }
    // A pair the state lists whose 64-bit model its index lacks is logged and skipped.
    state->AddIdOnly(L"solo-1.0-core-64,1");
    testsupport::LogCapture log;
    // The missing model is logged as an error, yet the result stays true: there is nothing to
    // compare, so nothing differs.
    EXPECT_TRUE(Check32And64BitDUVariants(state));
    // The id is logged without its revision: "solo-1.0-core-64,1" was added, "solo-1.0-core-64" is
    // named.
    EXPECT_EQ(Texts{L"DU unexpectedly missing from target install state du index: solo-1.0-core-64"},
              log.Lines(InstallLog::ErrorLevel));
}

// ---- The start-up checks.

TEST(ValidateCommandLineOptions, AllowsAtMostOneOperation)
{
    // An empty command line passes, and "-q" does not count as an operation. Two operations are
    // refused even when both name the same product, as "-i a -resume a" does.
    const std::pair<Texts, bool> cases[] = {
        {{}, true},
        {{L"-u", L"a"}, true},
        {{L"-resume", L"a", L"-q"}, true},
        {{L"-i", L"a", L"-resume", L"a"}, false},
        {{L"-u", L"a", L"-repair", L"a", L"-i", L"a"}, false},
    };
    for (const auto& row : cases)
    {
        testsupport::LogCapture log;
        const PhaseResult result = ValidateCommandLineOptions(ParseValid(row.first));
        EXPECT_EQ(row.second, result.GoesOn());
        if (row.second)
        {
            EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty());
            // The checks below concern a stopped run only.
            continue;
        }
        EXPECT_EQ(static_cast<int>(EngineExitCode::InvalidCommandLine), result.ExitCode());
        // One refusal gives exactly these two lines, the failed condition and then the advice,
        // however many operations were given.
        EXPECT_EQ((Texts{L"Command-line check failed: NoInstallTypeArg || OnlyOneInstallTypeArg",
                         L"  Give at most one of the options -i, -u, -repair and -resume."}),
                  log.Lines(InstallLog::ErrorLevel));
    }
}

TEST(ValidateProductModel, ABrokenProductSeedEndsTheRunAsUnusableInput)
{
    const std::string feature = R"(<feature id="app"/>)";
    // The edits below search this text for "<productSequence/>", "</productSeed>" and the
    // installiverse id "app". If the builder wrote one of them differently, the replacement would
    // change nothing and the row would test a good seed.
    const std::string good = testsupport::ProductSeedXml("app-1.0-core-nu", "1", feature);
    const std::string sequence = R"(<productSequence><property id="STAGE" value="1"/></productSequence>)";
    // regex_replace changes every match, so each empty sequence gets a property. The "four root
    // sequences" row then puts one more before the closing tag, which breaks the limit of 3.
    const std::string threeSequences = std::regex_replace(good, std::regex("<productSequence/>"), sequence);
    struct Case
    {
        const char* name;
        std::string seed; ///< none: no seed file
        const wchar_t* error;
    };
    // A row without an error text is the valid one. In a replacement text only "$" is special, so
    // the backslash is copied as it is and the seed holds "..\other", just as the message shows
    // it.
    const Case cases[] = {
        {"good", good, nullptr},
        {"missing", "", L"Failed to get valid product model..."},
        {"not XML", "this is no seed", L"Failed to get valid product model..."},
        // Four empty ones are a structural fault the seed reader itself refuses.
        {"four root sequences",
         std::regex_replace(threeSequences, std::regex("</productSeed>"), sequence + "</productSeed>"),
         L"Product model check failed: product->getRootProductSequences()->size() <= 3"},
        {"installiverse id naming another key",
         std::regex_replace(good, std::regex("installiverseId=\"app\""), "installiverseId=\"..\\other\""),
         L"Installiverse id of the product is not usable: ..\\other"},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        testsupport::TempFolder temp;
        // An empty text leaves the product folder unwritten, which is the "missing" row.
        if (!row.seed.empty())
            temp.WriteFile("product/product.seed.xml", row.seed);
        InstallModelManager manager;
        // Opened before the model is loaded, so errors from reading the seed are collected too.
        // That is why only the last line is compared below.
        testsupport::LogCapture log;
        const PhaseResult result =
            ValidateProductModel(manager.GetProductModelForFolder(temp.WSub("product/")));
        EXPECT_EQ(row.error == nullptr, result.GoesOn());
        if (row.error == nullptr)
            continue;
        EXPECT_EQ(static_cast<int>(EngineExitCode::UnusableInput), result.ExitCode());
        EXPECT_EQ(row.error, log.Lines(InstallLog::ErrorLevel).back());
    }
}

TEST(ValidateProductModel, ChecksWhatOtherMakersOfProductModelsMayLeaveOut)
{
    // The seed reader always makes a sequence list and a root feature and refuses an
    // empty installiverse id itself; a product wrapper need not.
    typedef void (*Change)(InstallModel::Product&);
    // The first row changes nothing and must pass, which proves that the built product is valid
    // and that each other row fails through its one change.
    const std::pair<Change, const wchar_t*> cases[] = {
        {[](InstallModel::Product&) {}, nullptr},
        {[](InstallModel::Product& product) {
             // An empty pointer, meaning that there is no list at all, as opposed to a list
             // without sequences.
             product.setRootProductSequences(
                 boost::shared_ptr<InstallModel::IProduct::ProductSequenceList>());
         },
         L"Product model check failed: product->getRootProductSequences()"},
        {[](InstallModel::Product& product) {
             product.setRootFeature(boost::shared_ptr<InstallModel::IFeature>());
         },
         L"Product model check failed: product->getRootFeature()"},
        {[](InstallModel::Product& product) { product.setInstalliverseId(L""); },
         L"Installiverse id of the product is not usable: "},
    };
    for (const auto& row : cases)
    {
        // The passing row has a null text, which must not be converted, so it gets a name of its
        // own.
        SCOPED_TRACE(row.second == nullptr ? "whole" : ToUtf8String(row.second));
        const boost::shared_ptr<InstallModel::Product> product =
            testsupport::ProductBuilder(L"app-1.0-core-nu,1").Build();
        // Each row changes a product built just for it, so no change carries over to the next.
        row.first(*product);
        testsupport::LogCapture log;
        const PhaseResult result = ValidateProductModel(product);
        EXPECT_EQ(row.second == nullptr, result.GoesOn());
        if (row.second == nullptr)
            continue;
        EXPECT_EQ(static_cast<int>(EngineExitCode::UnusableInput), result.ExitCode());
        // No seed is read here, so the whole list can be compared: one fault gives one error. For
        // the empty installiverse id the message ends right after the colon and space.
        EXPECT_EQ(Texts{row.second}, log.Lines(InstallLog::ErrorLevel));
    }
}
} // namespace
