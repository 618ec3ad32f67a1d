// The legacy layer (ui/LegacyUILayer.h): old-style dialogs run on its session's thread,
// with a runner in place of the dialog runtimes that answers what the dialog's name says.
#include "ui/LegacyUILayer.h"

#include "InstallModelImpl/DialogRef.h"
#include "platform/InstallLog.h"
#include "platform/ThreadId.h"
#include "support/installmodelimpl/DialogModelBuilders.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/Watchdog.h"
#include "support/properties/PropertyFixtures.h"
#include "support/sequencing/FakeProductContext.h"
#include "ui/RunDialogOnUIThread.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
typedef std::vector<std::wstring> Lines;

/// One call of the runner: what it was handed and on which thread.
struct RunnerCall
{
    std::wstring dialogName;
    // Raw addresses, kept only to compare identity, in the order product context, declarations,
    // extra, attribute provider, resolver.
    std::vector<const void*> arguments;
    unsigned long thread = 0;
};

// Global because the runner is a plain function with no object to record into. The session's
// thread fills it without a lock, so the test reads it only after End.
std::vector<RunnerCall> g_calls;

/// Answers the number the dialog's name ends with ("Answer7" answers 7).
int AnswerFromName(boost::shared_ptr<IProductContext> productContext,
                   boost::shared_ptr<InstallModel::IProduct::DialogDeclarationMap> dialogDeclarations,
                   boost::shared_ptr<InstallModel::IDialogRef> dialogRef, boost::shared_ptr<void> extra,
                   boost::shared_ptr<IPropertyAttributeProvider> attributeProvider,
                   boost::shared_ptr<IPropertyResolver> propertyResolver)
{
    // The dialog reference must have an id, which is dereferenced unchecked.
    const std::wstring name = *dialogRef->GetId();
    g_calls.push_back({name,
                       {productContext.get(), dialogDeclarations.get(), extra.get(), attributeProvider.get(),
                        propertyResolver.get()},
                       Platform::GetCurrentThreadId()});
    // Parses from the first digit or minus sign, so "Answer-1" gives -1. A name with neither makes
    // substr throw, so each dialog shown through this runner needs a number.
    return std::stoi(name.substr(name.find_first_of(L"-0123456789")));
}

// Builds an old-style reference without an argument.
boost::shared_ptr<InstallModel::IDialogRef> Ref(const wchar_t* dialogName)
{
    return boost::make_shared<InstallModel::DialogRef>(boost::make_shared<const std::wstring>(dialogName),
                                                       InstallModel::WStringPtr());
}

// The collaborators handed to the layer and to ShowDialog. They stay empty, because the replaced
// runner only records their addresses.
struct LegacyRun
{
    boost::shared_ptr<testsupport::FakeProductContext> context =
        boost::make_shared<testsupport::FakeProductContext>();
    boost::shared_ptr<InstallModel::IProduct::DialogDeclarationMap> dialogs =
        boost::make_shared<InstallModel::IProduct::DialogDeclarationMap>();
    boost::shared_ptr<propertyfixtures::FakePropertyResolver> resolver =
        boost::make_shared<propertyfixtures::FakePropertyResolver>();
    boost::shared_ptr<propertyfixtures::FakeAttributeProvider> attributes =
        boost::make_shared<propertyfixtures::FakeAttributeProvider>();
};

TEST(LegacyUILayer, RunsEachDialogOnItsSessionThreadAndTakesAnUnknownResultForNext)
{
    testsupport::Watchdog watchdog;
    // Puts the runner in place for this test, before the session starts to use it.
    testsupport::ScopedOverride<DialogRunner> runner(SetDialogRunner, &AnswerFromName);
    g_calls.clear();
    LegacyRun run;
    LegacyUILayer layer(run.dialogs, run.resolver, run.attributes, false);
    testsupport::LogCapture log;

    layer.Begin();
    std::vector<int> navigations;
    // 0, 1 and 2 are the known answers next, back and cancel. 7 and -1 are not, so each is taken
    // for next and logs one Error line.
    for (const wchar_t* name : {L"Answer0", L"Answer1", L"Answer2", L"Answer7", L"Answer-1"})
    {
        const NavigationResult result = layer.ShowDialog(run.context, Ref(name), false);
        navigations.push_back(result.navigation);
        // An old-style dialog hands back no outputs in its result, only the navigation.
        EXPECT_FALSE(result.dialogOutputs);
    }
    // Taken before End, so that the check below can tie the termination line to End and not to a
    // dialog.
    const std::vector<std::wstring> infoBeforeEnd = log.Lines(InstallLog::InfoLevel);
    layer.End();

    EXPECT_EQ((std::vector<int>{Navigation::Next, Navigation::Back, Navigation::Cancel, Navigation::Next,
                                Navigation::Next}),
              navigations);
    EXPECT_EQ((Lines{L"Unknown dialog result type.  Returning Next",
                     L"Unknown dialog result type.  Returning Next"}),
              log.Lines(InstallLog::ErrorLevel));
    // The session's thread runs every dialog, and End stops it.
    ASSERT_EQ(5u, g_calls.size());
    // The dialogs must run off the calling thread; the loop below then holds every call to the
    // thread of the first.
    EXPECT_NE(Platform::GetCurrentThreadId(), g_calls[0].thread);
    for (const RunnerCall& call : g_calls)
    {
        SCOPED_TRACE(call.dialogName);
        EXPECT_EQ(g_calls[0].thread, call.thread);
        // The null in third place is the extra pointer, which the layer leaves empty.
        EXPECT_EQ((std::vector<const void*>{run.context.get(), run.dialogs.get(), nullptr,
                                            run.attributes.get(), run.resolver.get()}),
                  call.arguments);
    }
    EXPECT_TRUE(infoBeforeEnd.empty());
    EXPECT_EQ(Lines{L"UI thread has terminated properly"}, log.Lines(InstallLog::InfoLevel));
}

TEST(LegacyUILayerDeathTest, ANewStyleReferenceOrADialogBeforeBeginEndsTheRun)
{
    LegacyRun run;
    LegacyUILayer layer(run.dialogs, run.resolver, run.attributes, true);

    // Begin has not been called here either, yet the failure is about the reference: its kind is
    // checked before the session.
    EXPECT_VELMORA_ASSERT_MSG(
        layer.ShowDialog(run.context, testsupport::MakeDialogRef2(L"Welcome").Build(), false), "false",
        "Using IDialogRef2 to reference dialogs in the LegacyUILayer is unsupported");
    // With an acceptable reference the missing session is what stops the run, so Begin must come
    // before the first ShowDialog.
    EXPECT_VELMORA_ASSERT(layer.ShowDialog(run.context, Ref(L"Answer0"), false), "m_session");
}
} // namespace
