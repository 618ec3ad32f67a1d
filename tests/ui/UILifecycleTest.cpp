// The choice of a run's user interface, and the progress displays of the legacy
// lifecycle.
#include "InstallModelImpl/DialogDeclaration2.h"
#include "platform/InstallLog.h"
#include "platform/ThreadId.h"
#include "properties/BasicPropertyBank.h"
#include "properties/IStringResolver.h"
#include "setuplib/DUID.h"
#include "setuplib/IProgressMonitor.h"
#include "support/installmodelimpl/DialogModelBuilders.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"
#include "support/platform/Watchdog.h"
#include "support/properties/PropertyFixtures.h"
#include "support/properties/StringResolvers.h"
#include "ui/IUILifecycle.h"
#include "ui/LegacyUILayer.h"
#include "ui/LegacyUILifecycle.h"
#include "ui/MFCUILayer.h"
#include "ui/ProgressPluginFixtures.h"
#include "ui/SilentUILayer.h"
#include "ui/wxUILayers.h"
#include "ui/wxUILifecycle.h"
#include "velmora/sequencing/IUILayer.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace velmora_test_ui_lifecycle
{
namespace
{
// Pairs of dialog id and source type, where a null type declares a dialog without one.
typedef std::vector<std::pair<const wchar_t*, const wchar_t*>> Declarations;
typedef std::vector<std::string> Fields;

// The pairs go into a map, so the "first" declaration is the one whose id sorts first, not the one
// listed first. With apple as wxLib and Welcome as sharedlib, Welcome comes first because capitals
// sort before small letters.
boost::shared_ptr<IUILifecycle::DialogDeclaration2Map> Declare(const Declarations& declarations)
{
    const auto map = boost::make_shared<IUILifecycle::DialogDeclaration2Map>();
    // Only the id and the source type vary between cases; the library and function names are
    // fillers. A null source type is passed on as a null pointer and not as an empty text, so the
    // "no source type" case really has none.
    for (const auto& declaration : declarations)
        (*map)[declaration.first] = boost::make_shared<InstallModel::DialogDeclaration2>(
            boost::make_shared<RevisionedID>(), boost::make_shared<std::wstring>(declaration.first),
            boost::make_shared<std::wstring>(L"Library.so"),
            declaration.second ? boost::make_shared<std::wstring>(declaration.second)
                               : InstallModel::WStringPtr(),
            boost::make_shared<std::wstring>(L"Entry"), testsupport::MakeParams({}),
            boost::make_shared<InstallModel::ElementList<InstallModel::IValidatorRef>>(), nullptr);
    return map;
}

// Finds the concrete class by trying one cast after another. A null pointer or a class not listed
// gives "?", which matches no expected value and so fails the comparison with a readable text.
std::string LayerKind(const boost::shared_ptr<IUILayer>& layer)
{
    if (boost::dynamic_pointer_cast<SilentUILayer>(layer))
        return "silent";
    if (boost::dynamic_pointer_cast<MFCUILayer>(layer))
        return "MFC";
    if (boost::dynamic_pointer_cast<LegacyUILayer>(layer))
        return "legacy";
    if (boost::dynamic_pointer_cast<wxUILayerSeq2>(layer))
        return "wx2";
    if (boost::dynamic_pointer_cast<wxUILayerSeq3>(layer))
        return "wx3";
    return "?";
}

/// A display of the lifecycle over the UI folder, with the caption given and the other
/// texts fixed, as the driver opens it.
boost::shared_ptr<IProgressMonitor> OpenDisplay(IUILifecycle& lifecycle, bool first,
                                                const std::string& folder, const wchar_t* caption)
{
    // Widens the path one char at a time, which is right only while the folder's path is plain
    // ASCII.
    const std::wstring uiFolder(folder.begin(), folder.end());
    // The two functions share one signature, so a pointer to member selects between them. In the
    // recorded calls they differ by mode: "1" for the first display and "0" for the later one.
    const auto open = first ? &IUILifecycle::CreateProgressMonitor : &IUILifecycle::startProgressMonitor;
    return (lifecycle.*open)(L"/engine/", uiFolder, caption, L"/resources/", L"billboard.bmp", L"Cancel",
                             L"Cancel setup", L"Resume", L"Really cancel?", L"Exit",
                             boost::make_shared<testsupport::MarkingResolver>());
}

/// The recorded calls, each as its call name, the thread ("main" or "ui<n>", numbered in
/// the order the UI threads appear) and, for GetProgressMonitor, the caption and mode.
std::vector<Fields> Calls(const std::string& library)
{
    // The record holds thread ids as text, so this one is converted for the comparison. Calls has
    // to run on the thread that opened the displays, or their calls would not be named "main".
    const std::string main = std::to_string(Platform::GetCurrentThreadId());
    std::vector<std::string> uiThreads;
    std::vector<Fields> calls;
    // Of each record four fields are used: 0 is the call's name, 2 the thread id, 3 the caption
    // and 12 the mode. The last two are read only for GetProgressMonitor.
    for (const Fields& record : uitest::ReadProgressRecord(library))
    {
        std::string thread = "main";
        if (record[2] != main)
        {
            // Real thread ids change from run to run, so they are replaced by their order of
            // appearance. Ids 700, 812, 700 would become ui1, ui2, ui1.
            auto found = std::find(uiThreads.begin(), uiThreads.end(), record[2]);
            // The iterator that insert returns is used because growing the vector invalidates the
            // earlier one. Subtracting begin then gives the index, and adding 1 makes the
            // numbering start at ui1.
            if (found == uiThreads.end())
                found = uiThreads.insert(uiThreads.end(), record[2]);
            thread = "ui" + std::to_string(found - uiThreads.begin() + 1);
        }
        Fields call = {record[0], thread};
        if (record[0] == "GetProgressMonitor")
            call.insert(call.end(), {record[3], record[12]});
        calls.push_back(call);
    }
    return calls;
}

TEST(UILifecycle, TheRunsFlagsAndFirstDeclarationChooseTheLifecycleAndItsLayers)
{
    // A row gives the two flags and the declarations, then the lifecycle expected and the layers
    // for sequences 2 and 3. The wx lifecycle needs all three conditions: not silent, new dialogs,
    // and wxLib on the first declaration. Rows that miss just one of them fall back to "legacy".
    const struct
    {
        const char* name;
        bool silent;
        bool newDialogs;
        Declarations declarations;
        const char* lifecycle;
        const char* layer2;
        const char* layer3;
    } cases[] = {
        {"old-style dialogs", false, false, {}, "legacy", "legacy", "legacy"},
        {"old-style dialogs, silent", true, false, {}, "legacy", "legacy", "legacy"},
        {"newer-style dialogs", false, true, {{L"Welcome", L"sharedlib"}}, "legacy", "MFC", "MFC"},
        {"newer-style dialogs, silent",
         true,
         true,
         {{L"Welcome", L"sharedlib"}},
         "legacy",
         "silent",
         "silent"},
        {"wxLib first",
         false,
         true,
         {{L"GetUIController", L"wxLib"}, {L"Welcome", L"wxLib"}},
         "wx",
         "wx2",
         "wx3"},
        {"WXLIB first", false, true, {{L"GetUIController", L"WXLIB"}}, "wx", "wx2", "wx3"},
        {"wxLib first, silent", true, true, {{L"GetUIController", L"wxLib"}}, "legacy", "silent", "silent"},
        {"wxLib only on a later id",
         false,
         true,
         {{L"Before", L"sharedlib"}, {L"GetUIController", L"wxLib"}},
         "legacy",
         "MFC",
         "MFC"},
        {"capitals sort first",
         false,
         true,
         {{L"apple", L"wxLib"}, {L"Welcome", L"sharedlib"}},
         "legacy",
         "MFC",
         "MFC"},
        {"wxLib without the new-dialogs flag",
         false,
         false,
         {{L"GetUIController", L"wxLib"}},
         "legacy",
         "legacy",
         "legacy"},
    };
    const auto resolver = boost::make_shared<propertyfixtures::FakePropertyResolver>();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto declarations = Declare(c.declarations);
        const boost::shared_ptr<IUILifecycle> lifecycle =
            CreateUILifecycle(c.silent, c.newDialogs, declarations);
        // Null when the wx lifecycle was chosen. It serves both the name compared next and the
        // check of the flags, which only the legacy lifecycle is asked about.
        const auto legacy = boost::dynamic_pointer_cast<LegacyUILifecycle>(lifecycle);
        EXPECT_EQ(c.lifecycle, std::string(legacy                                                  ? "legacy"
                                           : boost::dynamic_pointer_cast<wxUILifecycle>(lifecycle) ? "wx"
                                                                                                   : "?"));
        if (legacy)
        {
            // The legacy lifecycle must remember both flags, since it picks its layers later:
            // silent or MFC for new dialogs, legacy for old ones.
            EXPECT_EQ(c.silent, legacy->IsSilent());
            EXPECT_EQ(c.newDialogs, legacy->HasNewDialogs());
        }
        // The layers are only created and never shown a dialog, so the lists this test does not
        // need are passed as null.
        const auto layer2 = lifecycle->CreateUILayerSeq2(nullptr, declarations, nullptr, resolver, nullptr,
                                                         boost::make_shared<BasicPropertyBank>(),
                                                         boost::make_shared<testsupport::MarkingResolver>());
        const auto layer3 = lifecycle->CreateUILayerSeq3(nullptr, declarations, nullptr, resolver, nullptr,
                                                         boost::make_shared<BasicPropertyBank>(),
                                                         boost::make_shared<testsupport::MarkingResolver>());
        EXPECT_EQ(c.layer2, LayerKind(layer2));
        EXPECT_EQ(c.layer3, LayerKind(layer3));
        // Product sequence #1 never gets a wx layer.
        const std::string first = LayerKind(CreateUILayer(c.newDialogs, nullptr, declarations, nullptr,
                                                          resolver, nullptr, nullptr, nullptr, c.silent));
        // The expected kind is derived from layer2: wx2 becomes MFC and the others stay. "wxLib
        // first" therefore expects MFC here, while "wxLib first, silent" still expects silent.
        EXPECT_EQ(std::string(c.layer2).find("wx") == 0 ? "MFC" : c.layer2, first);
    }
}

// The type must match as a whole but in whatever case: wXlIb counts and wxLib2 does not. In "no
// source type" the wxLib on B is ignored because A comes first.
TEST(UILifecycle, OnlyTheFirstDeclarationsSourceTypeCounts)
{
    const struct
    {
        const char* name;
        // May be null: a run without a declaration map must give false, just like one with an
        // empty map.
        boost::shared_ptr<IUILifecycle::DialogDeclaration2Map> declarations;
        bool listed;
    } cases[] = {
        {"none", nullptr, false},
        {"empty", Declare({}), false},
        {"no source type", Declare({{L"A", nullptr}, {L"B", L"wxLib"}}), false},
        {"wxlib", Declare({{L"A", L"wxlib"}}), true},
        {"wXlIb", Declare({{L"A", L"wXlIb"}}), true},
        {"wxLib2", Declare({{L"A", L"wxLib2"}}), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.listed, IsWxLibListed(c.declarations));
    }
}

TEST(LegacyUILifecycle, ANewDisplayStartsBeforeTheOpenOneCloses)
{
    testsupport::Watchdog watchdog;
    testsupport::TempFolder temp;
    const std::string folder = temp.Sub("ui/");
    // The progress library is put into the UI folder under the name by which the record is read
    // back at the end.
    uitest::CopyProgressPlugin("Maelith", folder, "Maelith.so");
    LegacyUILifecycle lifecycle(false, true);

    // Kept in a variable and never closed by the test, so it is still open when the second display
    // is requested.
    const auto first = OpenDisplay(lifecycle, true, folder, L"Preparing");
    first->beginTask(L"framework.Prepare", 10);
    // Opening is what closes the earlier display. The record shows the order: GetProgressMonitor
    // for Installing comes before completeTask on ui1, so there is no moment without a display.
    const auto second = OpenDisplay(lifecycle, false, folder, L"Installing");
    second->beginTask(L"framework.StartInstallDriver", 4650);
    lifecycle.StopProgressMonitor();

    // Each display has a UI thread of its own, ui1 and then ui2. GetProgressMonitor runs on the
    // caller's thread, while beginTask and completeTask run on the display's. The driver never
    // completes a task here, so both completeTask calls come from the closing.
    EXPECT_EQ((std::vector<Fields>{{"GetProgressMonitor", "main", "Preparing", "1"},
                                   {"beginTask", "ui1"},
                                   {"GetProgressMonitor", "main", "Installing", "0"},
                                   {"completeTask", "ui1"},
                                   {"beginTask", "ui2"},
                                   {"completeTask", "ui2"}}),
              Calls(folder + "Maelith.so"));
}

TEST(LegacyUILifecycle, DisplaysOpenAndCloseInTheDriversOrderEachClosingOnce)
{
    testsupport::Watchdog watchdog;
    testsupport::TempFolder temp;
    const std::string folder = temp.Sub("ui/");
    uitest::CopyProgressPlugin("Maelith", folder, "Maelith.so");
    const auto resolver = boost::make_shared<propertyfixtures::FakePropertyResolver>();
    // Created before the lifecycle, because the number of "terminated properly" lines is how the
    // test counts closed displays.
    testsupport::LogCapture log;
    LegacyUILifecycle lifecycle(false, false);

    // The returned display is not kept, so the closing further down has to work through the
    // lifecycle alone.
    OpenDisplay(lifecycle, true, folder, L"Preparing")->beginTask(L"framework.Prepare", 10);
    // A layer can be created while a display is open, and with nothing but the resolver given.
    EXPECT_EQ("legacy", LayerKind(lifecycle.CreateUILayerSeq2(nullptr, nullptr, nullptr, resolver, nullptr,
                                                              nullptr, nullptr)));
    lifecycle.CloseProgressMonitor();
    // The repeated call must do nothing. The count below stays at 1, and the record has only one
    // completeTask for ui1.
    lifecycle.CloseProgressMonitor();
    EXPECT_EQ(1u, log.Count(L"UI thread has terminated properly"));

    const auto second = OpenDisplay(lifecycle, false, folder, L"Installing");
    second->beginTask(L"framework.StartInstallDriver", 4650);
    // The only display call besides GetProgressMonitor that is recorded on "main": worked arrives
    // on the calling thread, and beginTask and completeTask on ui2.
    second->worked(4650);
    second->completeTask();
    EXPECT_EQ("legacy", LayerKind(lifecycle.CreateUILayerSeq3(nullptr, nullptr, nullptr, resolver, nullptr,
                                                              nullptr, nullptr)));
    lifecycle.StopProgressMonitor();
    // Stopping twice must not close twice either: the total of 2 is one line for each of the two
    // displays.
    lifecycle.StopProgressMonitor();
    EXPECT_EQ(2u, log.Count(L"UI thread has terminated properly"));

    // The display's own completeTask follows the driver's: a display takes both.
    EXPECT_EQ((std::vector<Fields>{{"GetProgressMonitor", "main", "Preparing", "1"},
                                   {"beginTask", "ui1"},
                                   {"completeTask", "ui1"},
                                   {"GetProgressMonitor", "main", "Installing", "0"},
                                   {"beginTask", "ui2"},
                                   {"worked", "main"},
                                   {"completeTask", "ui2"},
                                   {"completeTask", "ui2"}}),
              Calls(folder + "Maelith.so"));
}

TEST(LegacyUILifecycle, ADisplayStillOpenClosesWithTheLifecycle)
{
    testsupport::Watchdog watchdog;
    testsupport::TempFolder temp;
    const std::string folder = temp.Sub("ui/");
    uitest::CopyProgressPlugin("Maelith", folder, "Maelith.so");
    // Lives outside the inner block, because the lines it has to catch are written while the
    // lifecycle is being destroyed.
    testsupport::LogCapture log;
    {
        // The first flag makes the run silent. No close call follows, so the end of this block,
        // where the destructor runs, is the only thing that can end the display.
        LegacyUILifecycle lifecycle(true, false);
        OpenDisplay(lifecycle, true, folder, L"Preparing")->beginTask(L"framework.Prepare", 10);
    }
    // A silent display has a UI thread as well, and the destructor has to end it exactly once.
    EXPECT_EQ(1u, log.Count(L"UI thread has terminated properly"));
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"SilentProgressMonitor->Begin Task: framework.Prepare"));
    // The library was copied into the folder above, so an empty record cannot be blamed on a
    // missing file.
    EXPECT_TRUE(uitest::ReadProgressRecord(folder + "Maelith.so").empty()) << "a silent run loads no display";
}
} // namespace
} // namespace velmora_test_ui_lifecycle
