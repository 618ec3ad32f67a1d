// One old-style dialog run for the dialog runtime and runner tests: a UI binary folder
// with the scripted dialog library (samples/dialogs), the test validators and a library
// without either entry point; a product context holding the engine properties every
// dialog run needs; the dialog files of tests/data/RunDialogOnUIThread/dialogs.
#pragma once

#include "InstallModelImpl/DialogRef.h"
#include "model/IProduct.h"
#include "model/StandaloneDialogFile.h"
#include "samples/dialogs/TestDialogs.h"
#include "setuplib/LibraryLoader.h"
#include "setuplib/StringConversion.h"
#include "support/platform/TempFolder.h"
#include "support/platform/TestData.h"
#include "support/properties/PropertyFixtures.h"
#include "support/sequencing/FakeProductContext.h"
#include "ui/RunDialogOnUIThread.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace uitest
{
class DialogRunFixture
{
  public:
    DialogRunFixture()
    {
        temp.WriteFile("ui/TestDialogs.so", testsupport::ReadFile(VELMORA_TEST_DIALOGS_LIBRARY));
        temp.WriteFile("ui/TestValidators.so", testsupport::ReadFile(VELMORA_TEST_VALIDATORS_LIBRARY));
        temp.WriteFile("ui/NoEntryPoint.so", testsupport::ReadFile(VELMORA_TEST_ACTIONS_LIBRARY));
        temp.WriteFile("resources/billboard.bmp", "");
        context->Set(L"$ui.binary.dir", UIFolder())
            .Set(L"$ui.resources.dir", temp.WSub("resources"))
            .Set(L"$isSilent", L"false")
            .Set(L"$dialog.uitext.dir", temp.WSub("uitext/dialogs"))
            .Set(L"$dialog.file.dir", DialogFolder())
            .Set(L"$framework.uitext.dir", temp.WSub("uitext/framework"))
            .Set(L"$product.uitext.dir", temp.WSub("uitext/product"))
            .Set(L"$product.shortname", L"suite")
            .Set(L"_$InstallDir", L"/opt/suite")
            .Set(L"UserName", L"ann");
        context->AddString(L"Validation.MissingFields", L"Fill in every field.")
            .AddString(L"ValidationFailed.Blocking", L"Please correct:")
            .AddString(L"ValidationFailed.Optional", L"Please check:")
            .AddString(L"FolderNotEmpty", L"The folder is not empty.")
            .AddString(L"FolderInUse", L"The folder is in use.");
        // Also as the view lists its ids, folded.
        resolver->Declare(L"$$product", L"InstallDir", L"_$InstallDir")
            .Declare(L"$$product", L"installdir", L"_$InstallDir")
            .Declare(L"$$product", L"Notes", L"_$Notes")
            .Declare(L"$$product", L"notes", L"_$Notes")
            .Declare(L"$$product", L"UserName", L"UserName")
            .Declare(L"$$product", L"username", L"UserName");
        attributes->Declare(L"UserName", false).Declare(L"Password", true);
    }

    static std::wstring DialogFolder()
    {
        return ToWideString(testsupport::TestDataFolder("RunDialogOnUIThread", "dialogs")) + L"/";
    }

    std::wstring UIFolder() const
    {
        return temp.WSub("ui/");
    }

    /// Puts the dialog file's declaration into the product's table, so that it is found
    /// without the dialog folder.
    void Declare(const std::wstring& dialogName)
    {
        (*declarations)[dialogName] = ReadStandaloneDialogFile(DialogFolder() + dialogName + L".xml");
        ASSERT_TRUE((*declarations)[dialogName]);
    }

    /// Tells the scripted library what to do for the dialog name (its layout's function).
    void Script(const std::wstring& dialogName, const testdialogs::Script& script)
    {
        const LoadedFunction set =
            LoadLibraryFunction(UIFolder() + L"TestDialogs.so", testdialogs::SetScriptName);
        ASSERT_TRUE(set);
        reinterpret_cast<testdialogs::SetScriptFunction>(set.function)(&dialogName, &script);
    }

    void Script(const std::wstring& dialogName, int exitState)
    {
        testdialogs::Script script;
        script.exitState = exitState;
        Script(dialogName, script);
    }

    /// Every call the scripted library has had.
    std::vector<testdialogs::Call> Calls() const
    {
        std::vector<testdialogs::Call> calls;
        const LoadedFunction read =
            LoadLibraryFunction(UIFolder() + L"TestDialogs.so", testdialogs::ReadCallsName);
        EXPECT_TRUE(read);
        if (read)
            reinterpret_cast<testdialogs::ReadCallsFunction>(read.function)(&calls);
        return calls;
    }

    /// A reference to the dialog; `argument` null: none.
    static boost::shared_ptr<InstallModel::IDialogRef> Ref(const std::wstring& dialogName,
                                                           const wchar_t* argument = nullptr)
    {
        return boost::make_shared<InstallModel::DialogRef>(
            boost::make_shared<const std::wstring>(dialogName),
            argument ? boost::make_shared<const std::wstring>(argument) : InstallModel::WStringPtr());
    }

    int Run(const std::wstring& dialogName, const wchar_t* argument = nullptr)
    {
        return RunDialogOnUIThread(context, declarations, Ref(dialogName, argument),
                                   boost::shared_ptr<void>(), attributes, resolver);
    }

    testsupport::TempFolder temp;
    boost::shared_ptr<testsupport::FakeProductContext> context =
        boost::make_shared<testsupport::FakeProductContext>();
    boost::shared_ptr<propertyfixtures::FakePropertyResolver> resolver =
        boost::make_shared<propertyfixtures::FakePropertyResolver>();
    boost::shared_ptr<propertyfixtures::FakeAttributeProvider> attributes =
        boost::make_shared<propertyfixtures::FakeAttributeProvider>();
    boost::shared_ptr<InstallModel::IProduct::DialogDeclarationMap> declarations =
        boost::make_shared<InstallModel::IProduct::DialogDeclarationMap>();
};
} // namespace uitest
