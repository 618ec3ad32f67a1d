// Dialogs shown by a wx dialog library, for the tests of the wx lifecycle and layers: the
// newer-style dialog fixture of the page tests with the scripted wx library
// (samples/wxui) in its UI binary folder, its "GetUIController" declaration, and the
// controller's record read back.
#pragma once

#include "PageRunFixtures.h"
#include "samples/wxui/TestWxUI.h"
#include "setuplib/LibraryLoader.h"
#include "support/platform/TestData.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace uitest
{
/// The UI folder's "TestWxUI.so", a scripted controller library; dialogs declared with
/// DeclareWxDialog get the outputs, argument and validators of PageRunFixture::Declare.
class WxRunFixture
{
  public:
    WxRunFixture()
    {
        pages.temp.WriteFile("ui/TestWxUI.so", testsupport::ReadFile(VELMORA_TEST_WXUI_LIBRARY));
    }

    /// The "GetUIController" declaration; the defaults name the scripted controller.
    void DeclareController(const wchar_t* type = L"wxLib", const wchar_t* function = L"GetUIController",
                           const wchar_t* library = L"TestWxUI.so")
    {
        PageDeclarationSpec spec;
        spec.library = library;
        spec.function = function;
        spec.type = type;
        pages.Declare(L"GetUIController", {}, spec);
    }

    /// A dialog of the wx library, with the validator references given.
    void DeclareWxDialog(const wchar_t* dialogId, const std::vector<const wchar_t*>& validatorIds = {})
    {
        PageDeclarationSpec spec;
        spec.library = L"TestWxUI.so";
        spec.function = L"";
        spec.type = L"wxLib";
        pages.Declare(dialogId, validatorIds, spec);
    }

    void Script(const testwxui::Script& script)
    {
        Entry<testwxui::SetScriptFunction>(testwxui::SetScriptName)(&script);
    }

    std::vector<std::wstring> Calls()
    {
        std::vector<std::wstring> calls;
        Entry<testwxui::ReadCallsFunction>(testwxui::ReadCallsName)(&calls);
        return calls;
    }

    PageRunFixture pages;

  private:
    /// A function of the copy of the library in the UI folder, which the engine loads
    /// too.
    template <typename Function> Function Entry(const wchar_t* name)
    {
        const LoadedFunction loaded = LoadLibraryFunction(pages.UIFolder() + L"TestWxUI.so", name);
        EXPECT_TRUE(loaded) << "no " << name;
        return reinterpret_cast<Function>(loaded.function);
    }
};
} // namespace uitest
