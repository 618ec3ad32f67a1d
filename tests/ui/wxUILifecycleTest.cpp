/*
 * Checks how wxUILifecycle loads the scripted controller, hands it the saved page sequence key and
 * gets a progress display from it. Order matters: CreateProgressMonitor works before any
 * controller exists, but startProgressMonitor needs the one that InitializeUI loaded. The death
 * tests cover a display started too early and declarations from which no controller can be had.
 * StringFormattingContext is tested beside them as a context that resolves texts and otherwise
 * gives empty answers.
 */
#include "ui/wxUILifecycle.h"

#include "WxRunFixtures.h"
#include "model/DiskCostInfo.h"
#include "properties/BasicPropertyBank.h"
#include "properties/IStringResolver.h"
#include "properties/Property.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/properties/StringResolvers.h"
#include "ui/IUIController.h"
#include "ui/StringFormattingContext.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora_test_wx_ui_lifecycle
{
namespace
{
typedef std::vector<std::wstring> Lines;

// The MarkingResolver puts what it resolves between angle brackets, so a resolved text can be told
// from a raw one in the recorded calls.
boost::shared_ptr<IProgressMonitor> StartDisplay(IUILifecycle& lifecycle)
{
    return lifecycle.startProgressMonitor(L"/engine/", L"/ui/", L"caption", L"/resources/", L"billboard.bmp",
                                          L"cancel", L"cancel caption", L"resume", L"message", L"exit",
                                          boost::make_shared<testsupport::MarkingResolver>());
}

TEST(wxUILifecycle, InitializeUIBeginsTheControllerWithTheSavedPageSequenceKey)
{
    // An empty bank and no bank at all must both work, and both give the controller an empty key.
    // The key is saved under "_$UIPageSequenceKey", with the prefix, and reaches the controller as
    // the bare value.
    const struct
    {
        const char* name;
        boost::shared_ptr<BasicPropertyBank> saved;
        const wchar_t* key;
    } cases[] = {
        {"saved", boost::make_shared<BasicPropertyBank>(), L"after-welcome"},
        {"absent", boost::make_shared<BasicPropertyBank>(), nullptr},
        {"no saved properties", nullptr, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        uitest::WxRunFixture wx;
        wx.DeclareController();
        // Only a case with a bank may have a key, since the bank is used here without a null
        // check.
        if (c.key)
            c.saved->setValue(L"_$UIPageSequenceKey", c.key);
        wxUILifecycle lifecycle;

        lifecycle.InitializeUI(wx.pages.dialogs, wx.pages.context, c.saved);

        EXPECT_TRUE(lifecycle.GetUIController());
        // SetPageSequenceKey is called in all three cases, so a missing key is passed on as an
        // empty text and not left out.
        EXPECT_EQ((Lines{L"getUIController", L"Begin",
                         std::wstring(L"SetPageSequenceKey|") + (c.key ? c.key : L"")}),
                  wx.Calls());
    }
}

TEST(wxUILifecycle, TheFirstDisplayShowsNothingAndTheSecondIsTheControllers)
{
    uitest::WxRunFixture wx;
    wx.DeclareController();
    wxUILifecycle lifecycle;

    // The lifecycle has loaded nothing yet, so this display has to work without a controller.
    const boost::shared_ptr<IProgressMonitor> first = lifecycle.CreateProgressMonitor(
        L"/engine/", L"/ui/", L"caption", L"/resources/", L"billboard.bmp", L"cancel", L"cancel caption",
        L"resume", L"message", L"exit", boost::make_shared<testsupport::MarkingResolver>());
    ASSERT_TRUE(boost::dynamic_pointer_cast<DoNothingProgressMonitor>(first));
    first->beginTask(L"task", 10);
    // Ten units were begun and none completed, yet nothing remains: this monitor does not count
    // work.
    EXPECT_EQ(0, first->getRemainingWork());
    EXPECT_FALSE(first->isCanceled());
    lifecycle.CloseProgressMonitor();

    // This has to come before StartDisplay, which asserts that a controller is loaded.
    lifecycle.InitializeUI(wx.pages.dialogs, wx.pages.context, nullptr);
    const boost::shared_ptr<IProgressMonitor> second = StartDisplay(lifecycle);
    ASSERT_TRUE(second);
    second->beginTask(L"framework.StartInstallDriver", 4650);
    second->completeTask();
    lifecycle.StopProgressMonitor();

    // The first display leaves no trace in the record. The controller receives the resolved
    // "#DialogCaption#", not the "caption" text passed to startProgressMonitor.
    EXPECT_EQ(
        (Lines{L"getUIController", L"Begin", L"SetPageSequenceKey|", L"MakeProgressMonitor|<#DialogCaption#>",
               L"monitor.beginTask|framework.StartInstallDriver|4650", L"monitor.completeTask"}),
        wx.Calls());
}

TEST(wxUILifecycle, AStringFormattingContextOnlyResolvesTexts)
{
    StringFormattingContext context(boost::make_shared<testsupport::MarkingResolver>());
    testsupport::LogCapture log;

    // The second argument has no effect on the result; only the first text is resolved.
    EXPECT_EQ(L"<#Title# [Id]>", context.ResolveString(L"#Title# [Id]", L"ignored"));
    context.Log(4, L"a line");
    EXPECT_TRUE(log.Lines().empty());
    const boost::shared_ptr<std::wstring> argument = context.GetArgument(L"Name");
    // A missing argument gives a pointer to an empty string and not null, unlike getProperty
    // below, which gives null for the same name.
    ASSERT_TRUE(argument);
    EXPECT_EQ(L"", *argument);
    // The output is dropped: getProperty finds nothing under "Name" afterwards. The error is
    // dropped too, and the context does not count as canceled after it.
    context.SetOutput(L"Name", L"value");
    context.HandleError(1, boost::make_shared<std::wstring>(L"error"), 0);
    EXPECT_FALSE(context.IsCanceled());
    EXPECT_EQ(InstalledState::Unknown_Instance, context.GetDUInstalledState(L"du"));
    // The numbers are pinned as well as the names, because Unknown_Instance is 2 in InstalledState
    // but 3 in InstallingState, and the two must not be interchanged.
    EXPECT_EQ(2, static_cast<int>(context.GetDUInstalledState(L"du")));
    EXPECT_EQ(InstallingState::Unknown_Instance, context.GetDUInstallingState(L"du"));
    EXPECT_EQ(3, static_cast<int>(context.GetDUInstallingState(L"du")));
    // The feature tree is null, while the products, disk cost and property ids are empty
    // collections, so a caller can loop over those but has to test the tree first.
    EXPECT_FALSE(context.GetFeatureTree());
    ASSERT_TRUE(context.GetInstalledProducts());
    EXPECT_TRUE(context.GetInstalledProducts()->empty());
    ASSERT_TRUE(context.GetDiskCost());
    EXPECT_TRUE(context.GetDiskCost()->empty());
    EXPECT_FALSE(context.getProperty(L"Name"));
    ASSERT_TRUE(context.getPropertyIds());
    EXPECT_TRUE(context.getPropertyIds()->empty());
    EXPECT_EQ(L"", context.getValue(L"$ui.binary.dir"));
}

TEST(wxUILifecycleDeathTest, EveryFailureToLoadTheControllerEndsTheRun)
{
    const std::string noController = "Unable to get function pointer to recreate installUIControl";
    // The type is compared exactly, so "WXLIB" fails before any loading. A wrong function,
    // library, folder or path all end in a null functionPointer with one shared message.
    // "GetNoUIController" is found and called, and fails only because it returns an empty
    // controller.
    const struct
    {
        const char* name;
        const wchar_t* type;
        const wchar_t* function;
        const wchar_t* library;
        const wchar_t* uiBinaryFolder; ///< null: the fixture's
        std::string condition;
        std::string message; ///< empty: none
    } cases[] = {
        {"WXLIB", L"WXLIB", L"GetUIController", L"TestWxUI.so", nullptr, "*sourceType == L\"wxLib\"", ""},
        {"no factory", L"wxLib", L"NoSuchFactory", L"TestWxUI.so", nullptr, "functionPointer", noController},
        {"no library", L"wxLib", L"GetUIController", L"Missing.so", nullptr, "functionPointer", noController},
        {"no UI folder", L"wxLib", L"GetUIController", L"TestWxUI.so", L"", "functionPointer", noController},
        {"a path", L"wxLib", L"GetUIController", L"../ui/TestWxUI.so", nullptr, "functionPointer",
         noController},
        {"an empty controller", L"wxLib", L"GetNoUIController", L"TestWxUI.so", nullptr, "installUIControl",
         "Dialog supplied function getUIController returned empty"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        uitest::WxRunFixture wx;
        wx.DeclareController(c.type, c.function, c.library);
        // An empty string is not a null pointer, so the "no UI folder" case does overwrite the
        // fixture's folder.
        if (c.uiBinaryFolder)
            wx.pages.context->Set(L"$ui.binary.dir", c.uiBinaryFolder);
        // The condition contains an asterisk, which has to be escaped for the pattern. The added
        // ending ties the match to the close of the assertion's expression.
        if (c.message.empty())
            EXPECT_VELMORA_ASSERT(LoadUIController(wx.pages.dialogs, wx.pages.context),
                                  testsupport::EscapeRegex(c.condition) + "\\) failed");
        else
            EXPECT_VELMORA_ASSERT_MSG(LoadUIController(wx.pages.dialogs, wx.pages.context), c.condition,
                                      c.message);
    }
}

TEST(wxUILifecycleDeathTest, WithoutAControllerDeclarationTheRunEndsAtTheFirstLoad)
{
    uitest::WxRunFixture wx;
    wx.DeclareWxDialog(L"Welcome");
    // Only the dialog "Welcome" is declared, not "GetUIController". The missing declaration goes
    // unnoticed until InitializeUI looks it up.
    const boost::shared_ptr<IUILifecycle> lifecycle = CreateUILifecycle(false, true, wx.pages.dialogs);
    ASSERT_TRUE(boost::dynamic_pointer_cast<wxUILifecycle>(lifecycle)) << "made without loading anything";
    EXPECT_VELMORA_ASSERT(
        lifecycle->InitializeUI(wx.pages.dialogs, wx.pages.context, nullptr),
        testsupport::EscapeRegex(
            "dialogDeclarations->find(GetUIControllerDialogId) != dialogDeclarations->end()"));
}

TEST(wxUILifecycleDeathTest, StartingTheSecondDisplayBeforeALoadEndsTheRun)
{
    wxUILifecycle lifecycle;
    // InitializeUI was not called, and startProgressMonitor does not load the controller by
    // itself.
    EXPECT_VELMORA_ASSERT_MSG(StartDisplay(lifecycle), "installUIControl",
                              "wxUILifecycle::startProgressMonitor has a NULL installUIControl");
}
} // namespace
} // namespace velmora_test_wx_ui_lifecycle
