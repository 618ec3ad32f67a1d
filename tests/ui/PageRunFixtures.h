// Newer-style dialogs for the tests of the MFC and silent layers: a UI binary folder with
// the scripted page library (samples/pages) and the test validators, a product context
// with the UI text folders and the run's properties, the product's dialog and validator
// tables, and the user played through the page library.
#pragma once

#include "InstallModelImpl/DialogDeclaration2.h"
#include "samples/pages/TestPages.h"
#include "setuplib/DUID.h"
#include "setuplib/LibraryLoader.h"
#include "setuplib/StringConversion.h"
#include "support/installmodelimpl/DialogModelBuilders.h"
#include "support/platform/TempFolder.h"
#include "support/properties/PropertyFixtures.h"
#include "support/sequencing/FakeProductContext.h"
#include "ui/ValidatorUtils.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace uitest
{
/// What a page declaration names; the defaults make a page of "TestPages.so".
struct PageDeclarationSpec
{
    const wchar_t* library = L"TestPages.so";
    const wchar_t* function = L"CreateTestPage";
    const wchar_t* type = L"sharedlib";
};

class PageRunFixture
{
  public:
    /// Every dialog gets the outputs "Choice" and "Other", bound to the product
    /// properties of those names ("_$Choice", "_$Other"), and the argument "Previous",
    /// which reads "[Choice]". The validator "CheckChoice" fails as "[Choice]" says,
    /// "CheckOther" as "[Other]" (OutcomeValidator of the test validators).
    PageRunFixture()
    {
        temp.WriteFile("ui/TestPages.so", testsupport::ReadFile(VELMORA_TEST_PAGES_LIBRARY));
        temp.WriteFile("ui/TestValidators.so", testsupport::ReadFile(VELMORA_TEST_VALIDATORS_LIBRARY));
        temp.WriteFile("uitext/framework/setup.ui.framework.lang_en.uitext.xml",
                       TextFile("<string id=\"ValidationCaption\" value=\"Check your entries\"/>"));
        temp.WriteFile("uitext/product/product.lang_en.uitext.xml", TextFile(""));
        context->Set(L"$ui.binary.dir", UIFolder())
            .Set(L"$product.uitext.dir", temp.WSub("uitext/product/"))
            .Set(L"$framework.uitext.dir", temp.WSub("uitext/framework/"))
            .Set(L"$dialog.uitext.dir", temp.WSub("uitext/dialogs/"));
        for (const wchar_t* name : {L"Choice", L"Other"})
            resolver->Declare(L"$$product", name, std::wstring(L"_$") + name);
        DeclareOutcomeValidator(L"CheckChoice", L"[Choice]", L"choice");
        DeclareOutcomeValidator(L"CheckOther", L"[Other]", L"other");
    }

    std::wstring UIFolder() const
    {
        return temp.WSub("ui/");
    }

    /// Declares the dialog with the two outputs, the argument "Previous" and the
    /// validator references given.
    void Declare(const wchar_t* dialogId, const std::vector<const wchar_t*>& validatorIds = {},
                 const PageDeclarationSpec& spec = PageDeclarationSpec())
    {
        WriteDialogTexts(dialogId);
        std::vector<boost::shared_ptr<InstallModel::IValidatorRef>> refs;
        for (const wchar_t* validator : validatorIds)
            refs.push_back(testsupport::MakeValidatorRef(validator));
        (*dialogs)[dialogId] = boost::make_shared<InstallModel::DialogDeclaration2>(
            boost::make_shared<RevisionedID>(), Text(dialogId), Text(spec.library), Text(spec.type),
            Text(spec.function), testsupport::MakeParams({{L"Previous", L"[Choice]"}}),
            boost::make_shared<InstallModel::ElementList<InstallModel::IValidatorRef>>(refs),
            testsupport::MakeOutputs({{L"Choice", nullptr}, {L"Other", nullptr}}));
    }

    /// An empty English UI text file of the dialog, so that its texts are found.
    void WriteDialogTexts(const wchar_t* dialogId)
    {
        temp.WriteFile("uitext/dialogs/" + ToUtf8String(dialogId) + ".lang_en.uitext.xml", TextFile(""));
    }

    /// How the pages of the dialog answer notices and which arguments they read.
    void Script(const std::wstring& dialogId, const testpages::Script& script)
    {
        Entry<testpages::SetScriptFunction>(testpages::SetScriptName)(&dialogId, &script);
    }

    /// Queues what the user does on the dialog's page next.
    void Act(const std::wstring& dialogId, int answer, const testpages::Values& outputs = {})
    {
        testpages::Action action;
        action.answer = answer;
        action.outputs = outputs;
        Entry<testpages::ActFunction>(testpages::ActName)(&dialogId, &action);
    }

    /// Waits until a page waits for the user with nothing queued; its dialog id, or ""
    /// when none did within the time.
    std::wstring WaitForUser(int milliseconds = 20000)
    {
        std::wstring dialogId;
        return Entry<testpages::WaitForUserFunction>(testpages::WaitForUserName)(&dialogId, milliseconds)
                   ? dialogId
                   : std::wstring();
    }

    std::vector<testpages::Call> Calls()
    {
        std::vector<testpages::Call> calls;
        Entry<testpages::ReadCallsFunction>(testpages::ReadCallsName)(&calls);
        return calls;
    }

    /// Each call as "<page> <operation>[ <detail>] @<thread>": the thread is "engine" for
    /// `engineThread`, "ui" for the first other thread seen and "other" for any further
    /// one.
    std::vector<std::wstring> Lines(unsigned long engineThread)
    {
        std::vector<std::wstring> lines;
        long uiThread = 0;
        for (const testpages::Call& call : Calls())
        {
            std::wstring thread = L"other";
            if (static_cast<unsigned long>(call.thread) == engineThread)
                thread = L"engine";
            else if (uiThread == 0 || call.thread == uiThread)
            {
                uiThread = call.thread;
                thread = L"ui";
            }
            lines.push_back(call.page + L" " + call.operation +
                            (call.detail.empty() ? L"" : L" " + call.detail) + L" @" + thread);
        }
        return lines;
    }

    /// The details of the calls of one operation, in order.
    std::vector<std::wstring> Details(const std::wstring& operation)
    {
        std::vector<std::wstring> details;
        for (const testpages::Call& call : Calls())
            if (call.operation == operation)
                details.push_back(call.detail);
        return details;
    }

    testsupport::TempFolder temp;
    boost::shared_ptr<testsupport::FakeProductContext> context =
        boost::make_shared<testsupport::FakeProductContext>();
    boost::shared_ptr<propertyfixtures::FakePropertyResolver> resolver =
        boost::make_shared<propertyfixtures::FakePropertyResolver>();
    boost::shared_ptr<DialogDeclaration2Map> dialogs = boost::make_shared<DialogDeclaration2Map>();
    boost::shared_ptr<ValidatorDeclarationMap> validators = boost::make_shared<ValidatorDeclarationMap>();

  private:
    /// An English UI text file with the strings given.
    static std::string TextFile(const std::string& strings)
    {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<uitext><language langcode=\"en\"/><context>" +
               strings + "</context></uitext>\n";
    }

    static InstallModel::WStringPtr Text(const wchar_t* text)
    {
        return text ? boost::make_shared<std::wstring>(text) : InstallModel::WStringPtr();
    }

    void DeclareOutcomeValidator(const wchar_t* id, const wchar_t* outcome, const wchar_t* label)
    {
        testsupport::ValidatorDeclarationSpec spec;
        spec.id = id;
        spec.entryPoint = L"OutcomeValidator";
        spec.params = {{L"Outcome", outcome}, {L"Label", label}};
        (*validators)[id] = testsupport::MakeValidatorDeclaration(spec);
    }

    /// A function of the copy of the page library in the UI folder, which the layer
    /// loads too.
    template <typename Function> Function Entry(const wchar_t* name)
    {
        const LoadedFunction loaded = LoadLibraryFunction(UIFolder() + L"TestPages.so", name);
        EXPECT_TRUE(loaded) << "no " << name;
        return reinterpret_cast<Function>(loaded.function);
    }
};

/// The properties of a written bank, by id; empty for none.
inline std::map<std::wstring, std::wstring> Values(const boost::shared_ptr<IPropertyProvider>& bank)
{
    std::map<std::wstring, std::wstring> values;
    if (!bank)
        return values;
    const boost::shared_ptr<std::vector<std::wstring>> ids = bank->getPropertyIds();
    for (const std::wstring& id : *ids)
        values[id] = bank->getValue(id);
    return values;
}
} // namespace uitest
