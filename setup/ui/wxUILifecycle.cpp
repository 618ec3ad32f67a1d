/*
 * Owns the wx library's UI controller for a run and gives it to whatever needs it: the sequence
 * layers and the installation's progress display. Loading goes through one function, which takes
 * the library's name and factory from a dialog declaration, checks them and calls the factory. The
 * controller arrives either through InitializeUI or through SetUIController from sequence #2's
 * layer. Both have to happen before startProgressMonitor, which asserts it, and before sequence
 * #3's layer is created, which copies the pointer as it stands.
 */
#include "ui/wxUILifecycle.h"

#include "platform/InstallLog.h"
#include "properties/IPropertyBank.h"
#include "properties/IPropertyProvider.h"
#include "setuplib/Assert.h"
#include "setuplib/LibraryLoader.h"
#include "setuplib/StringUtils.h"
#include "ui/IUIController.h"
#include "ui/StringFormattingContext.h"
#include "ui/detail/UILibraryName.h"
#include "ui/wxUILayers.h"

#include <boost/make_shared.hpp>

namespace
{
const wchar_t* const UIBinaryFolderId = L"$ui.binary.dir";
/// The saved page-sequence key among the properties an interrupted run cached, which
/// are kept under their product-scope ids.
const wchar_t* const SavedPageSequenceKeyId = L"_$UIPageSequenceKey";

using InstallModel::TextOrEmpty;

/// The factory function `entryPoint` of the library `binary` in the UI binary folder;
/// null after an Error line when the folder is unknown or the name would reach outside
/// it, so that no code is loaded from anywhere else (the loader would search its own
/// path for a bare name).
UIControllerEntryPoint FindControllerFactory(const std::wstring& folder, const std::wstring& binary,
                                             const std::wstring& entryPoint)
{
    // Checked before the path is joined, because without a folder the binary's name alone would be
    // left for the loader to search for.
    if (folder.empty())
    {
        InstallLog::Error(L"UI controller library " + UILibraryName::Printable(binary) +
                          L" is not loaded: \"$ui.binary.dir\" has no value");
        return nullptr;
    }
    // A name such as "../other.so" is refused for its slash, which would lead out of the folder.
    // The log gets the name through Printable, as it may hold characters unfit for a log line.
    if (!UILibraryName::IsPlainFileName(binary))
    {
        InstallLog::Error(L"UI controller library name is not a plain file name: " +
                          UILibraryName::Printable(binary));
        return nullptr;
    }
    const LoadedFunction loaded = LoadLibraryFunction(JoinPath(folder, binary), entryPoint);
    // The cast checks nothing: the library's function must really have the signature of
    // UIControllerEntryPoint, or calling it is undefined. A null pointer stays null and is caught
    // by the caller's assertion.
    return reinterpret_cast<UIControllerEntryPoint>(loaded.function);
}
} // namespace

boost::shared_ptr<IUIController> LoadUIController(
    const boost::shared_ptr<IUILifecycle::DialogDeclaration2Map>& dialogDeclarations2,
    const boost::shared_ptr<IPropertyProvider>& uiBinaryFolderSource)
{
    // A null table is treated as an empty one, so it ends in the same assertion as a table without
    // the controller's declaration.
    const boost::shared_ptr<IUILifecycle::DialogDeclaration2Map> dialogDeclarations =
        dialogDeclarations2 ? dialogDeclarations2 : boost::make_shared<IUILifecycle::DialogDeclaration2Map>();
    VELMORA_ASSERT(uiBinaryFolderSource);
    VELMORA_ASSERT(dialogDeclarations->find(GetUIControllerDialogId) != dialogDeclarations->end());
    const boost::shared_ptr<InstallModel::IDialogDeclaration2> declaration =
        dialogDeclarations->at(GetUIControllerDialogId);
    // The id may be present with a null declaration, which the search above does not notice.
    VELMORA_ASSERT(declaration);

    const std::wstring binary = TextOrEmpty(declaration->GetSourceName());
    // The assertion on this value reports its own expression, and the header documents that text
    // with the dereference; another name or type here changes the message.
    const boost::shared_ptr<std::wstring> sourceType =
        boost::make_shared<std::wstring>(TextOrEmpty(declaration->GetSourceType()));
    const std::wstring entryPoint = TextOrEmpty(declaration->GetEntryPoint());
    // The comparison is exact, so "wxlib" or a declaration without a source type fails. It comes
    // before the loading, so no library code has run by then.
    VELMORA_ASSERT(*sourceType == L"wxLib");

    const UIControllerEntryPoint functionPointer =
        FindControllerFactory(uiBinaryFolderSource->getValue(UIBinaryFolderId), binary, entryPoint);
    // Every failure of FindControllerFactory arrives here as null; for a missing folder or a
    // refused name, the Error line written before tells the cause.
    VELMORA_ASSERT_MSG(functionPointer, L"Unable to get function pointer to recreate installUIControl");

    // Runs code of the library. A boost::shared_ptr crosses the library boundary here, so engine
    // and library must be built with compatible Boost and C++ runtimes.
    const boost::shared_ptr<IUIController> installUIControl = functionPointer();
    VELMORA_ASSERT_MSG(installUIControl, L"Dialog supplied function getUIController returned empty");
    return installUIControl;
}

wxUILifecycle::wxUILifecycle() = default;

wxUILifecycle::~wxUILifecycle() = default;

boost::shared_ptr<IUILayer> wxUILifecycle::CreateUILayerSeq2(
    const boost::shared_ptr<DialogDeclarationMap>&,
    const boost::shared_ptr<DialogDeclaration2Map>& dialogDeclarations2,
    const boost::shared_ptr<ValidatorDeclarationMap>& validatorDeclarations,
    const boost::shared_ptr<IPropertyResolver>& propertyResolver,
    const boost::shared_ptr<IPropertyAttributeProvider>&,
    const boost::shared_ptr<IPropertyBank>& mergedPropertyBank,
    const boost::shared_ptr<IStringResolver>& stringResolver)
{
    // The layer keeps this lifecycle as a raw pointer and calls it in its Begin, so the shared_ptr
    // returned here does not keep the lifecycle alive.
    return boost::make_shared<wxUILayerSeq2>(dialogDeclarations2, validatorDeclarations, propertyResolver,
                                             mergedPropertyBank, stringResolver, this);
}

boost::shared_ptr<IUILayer> wxUILifecycle::CreateUILayerSeq3(
    const boost::shared_ptr<DialogDeclarationMap>&,
    const boost::shared_ptr<DialogDeclaration2Map>& dialogDeclarations2,
    const boost::shared_ptr<ValidatorDeclarationMap>& validatorDeclarations,
    const boost::shared_ptr<IPropertyResolver>& propertyResolver,
    const boost::shared_ptr<IPropertyAttributeProvider>&,
    const boost::shared_ptr<IPropertyBank>& mergedPropertyBank,
    const boost::shared_ptr<IStringResolver>& stringResolver)
{
    // The controller is copied at this moment. If the layer is created before sequence #2's Begin
    // or InitializeUI has run, it keeps null even after the controller is loaded.
    return boost::make_shared<wxUILayerSeq3>(m_installUIControl, dialogDeclarations2, validatorDeclarations,
                                             propertyResolver, mergedPropertyBank, stringResolver);
}

boost::shared_ptr<IProgressMonitor> wxUILifecycle::CreateProgressMonitor(
    const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&,
    const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&,
    const boost::shared_ptr<IStringResolver>&)
{
    // The controller is not loaded yet while the run prepares: nothing is shown.
    return boost::make_shared<DoNothingProgressMonitor>();
}

// The monitor CreateProgressMonitor answers holds no window or other state, so there is nothing to
// close.
void wxUILifecycle::CloseProgressMonitor()
{
}

boost::shared_ptr<IProgressMonitor> wxUILifecycle::startProgressMonitor(
    const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&,
    const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&,
    const boost::shared_ptr<IStringResolver>& stringResolver)
{
    // Unlike CreateProgressMonitor, this has no silent substitute: the installation's progress is
    // shown by the library, so the controller must be loaded by now.
    VELMORA_ASSERT_AS(m_installUIControl, "installUIControl",
                      L"wxUILifecycle::startProgressMonitor has a NULL installUIControl");
    return m_installUIControl->MakeProgressMonitor(
        boost::make_shared<StringFormattingContext>(stringResolver));
}

// Leaves the controller in place, since sequence #3 still shows its dialogs through it.
void wxUILifecycle::StopProgressMonitor()
{
}

void wxUILifecycle::InitializeUI(const boost::shared_ptr<DialogDeclaration2Map>& dialogDeclarations2,
                                 const boost::shared_ptr<IPropertyProvider>& uiBinaryFolderSource,
                                 const boost::shared_ptr<IPropertyProvider>& savedProperties)
{
    // Stored before Begin is called. LoadUIController does not return null, so the calls below
    // need no check.
    m_installUIControl = LoadUIController(dialogDeclarations2, uiBinaryFolderSource);
    // Without saved properties the key is empty, and SetPageSequenceKey is still called with it.
    const std::wstring key =
        savedProperties ? savedProperties->getValue(SavedPageSequenceKeyId) : std::wstring();
    m_installUIControl->Begin();
    // Follows Begin, so the controller has started before it is told where the interrupted run
    // stood. ShowDialog later sets the key again from its own context.
    m_installUIControl->SetPageSequenceKey(key);
}

// Drops the reference to an earlier controller, while layers of sequence #3 that were already made
// keep theirs. Null is not refused here and would show up in startProgressMonitor.
void wxUILifecycle::SetUIController(const boost::shared_ptr<IUIController>& controller)
{
    m_installUIControl = controller;
}
