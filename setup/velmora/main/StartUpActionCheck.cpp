/*
 * Proves that a native action can run before the run depends on one. It builds an action and a
 * context by hand, as a DU's action would get them, looks for the library in the engine folder and
 * then runs the action through the ordinary executor. Both ways to fail show a message to the user
 * and answer false. The banks are chained so that the action's own special values hide those of
 * the run.
 */
#include "velmora/main/StartUpActionCheck.h"

#include "PocoWrapper/File.h"
#include "platform/InstallLog.h"
#include "platform/InstallLogLogger.h"
#include "properties/ActionExecuteData.h"
#include "properties/ChainedPropertyBank.h"
#include "properties/ContextType.h"
#include "properties/InstallData.h"
#include "properties/MapArgProvider.h"
#include "properties/SequenceExecutorArgProvider.h"
#include "properties/SpecialProperties.h"
#include "setuplib/Assert.h"
#include "setuplib/LibraryLoader.h"
#include "setuplib/StringUtils.h"
#include "velmora/main/DriverMessages.h"
#include "velmora/sequencing/DefaultActionContext.h"
#include "velmora/sequencing/SequenceExecutorUtil.h"

#include <boost/make_shared.hpp>
#include <string>

namespace
{
// The bare name serves twice: as the action's library, and through MakeDllName as the file looked
// for on disk.
const wchar_t* const CheckLibraryName = L"actioncheck";
const wchar_t* const EngineFolderProperty = L"$velmora$folder";
} // namespace

bool RunActionAgentPortCheck(const boost::shared_ptr<InstallData>& installData,
                             const EngineSpecialProperties& engineProperties)
{
    VELMORA_ASSERT(installData);
    const boost::shared_ptr<IActionExecuteData> data = boost::make_shared<ActionExecuteData>(
        L"ActionCheck", L"sharedlib", CheckLibraryName, L"ActionCheck", L"32");
    const boost::shared_ptr<IArgProvider> arguments =
        CreateSequenceExecutorArgProvider(CreateMapArgProvider(), ContextType::ActionContext);

    // The check's action sees the engine folder where a DU's action sees its DU's
    // "actions" folder, and nothing of a DU or of the product.
    const boost::shared_ptr<IPropertyBank> runBank = installData->GetChainedPropBankWithSpecialProperties();
    // Read from the run's bank with special properties, so those must have been set on InstallData
    // before this call.
    const std::wstring engineFolder = runBank->getValue(EngineFolderProperty);
    const boost::shared_ptr<SpecialPropertyBank> specialBank = CreateDUSpecialPropertyBank(
        DUSpecialProperties(std::wstring(), std::wstring(), std::wstring(), engineFolder), engineProperties);
    // Set to empty on purpose: this bank is read before the run's bank, so the empty text hides
    // the product's real short name from the action.
    specialBank->setValue(L"$product.shortname", std::wstring());
    const boost::shared_ptr<IPropertyBank> bank = CreateChainedPropertyBank(runBank, specialBank);
    const boost::shared_ptr<DefaultActionContext> context =
        CreateDefaultActionContext(bank, arguments, InstallLogLogger::GetInstallLogLogger(),
                                   installData->GetProductModelPropertyResolver(), std::wstring(),
                                   boost::shared_ptr<IProgressMonitor>());

    // With the engine in "/media/engine/" this gives "/media/engine/actioncheck.so".
    const std::wstring library =
        JoinPath(bank->getValue(EngineFolderProperty), MakeDllName(CheckLibraryName));
    InstallLog::Info(L"CheckActionAgentProcPortsOpen library path: " + library);
    // Checked ahead of the executor so that a missing file gets its own message and not the
    // general one below.
    if (!PocoWrapper::File(library).exists())
    {
        ShowTitledErrorMessage(installData, L"#ActionAgentProcPortNoLibraryTitle#",
                               L"#ActionAgentProcPortNoLibrary#");
        return false;
    }
    // Every result other than Success ends in the same fatal message; an exception from the
    // executor is not caught here and reaches the caller.
    if (ExecuteActionWithExecutor(context, data) == ActionResult::Success)
        return true;
    ShowFatalMessage(installData, L"#ActionAgentProcPortNotOpen#");
    return false;
}
