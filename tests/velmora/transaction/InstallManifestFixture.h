// An install manifest opened on an install root in the test's temporary folder, for the
// tests of the transaction layer's manifest operations.
#pragma once

#include "model/IInstallModelManager.h"
#include "properties/IMessageDialogProvider.h"
#include "properties/InstallData.h"
#include "setuplib/StringConversion.h"
#include "support/platform/TempFolder.h"
#include "support/transaction/TransactionFixture.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/transaction/InstalliverseHelper.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace transactiontest
{
// The transaction test support's dialogs and resolver, by the names other suites use.
using testsupport::SilentDialogs;
using testsupport::TableResolver;

/// The install root "root/" of the temporary folder with its two manifests open.
class InstallManifestFixture : public ::testing::Test
{
  protected:
    explicit InstallManifestFixture(const boost::shared_ptr<IInstallModelManager>& models) : m_models(models)
    {
    }

    /// Opens (or opens again) the manifests of the root; fails the test when it cannot.
    boost::shared_ptr<InstallManifest> Open()
    {
        const auto manifest = TryOpen();
        EXPECT_TRUE(manifest);
        return manifest;
    }

    /// Opens the manifests of the root as Open does, answering null when it cannot;
    /// m_existed then tells whether the current manifest was there.
    boost::shared_ptr<InstallManifest> TryOpen()
    {
        return OpenInstallManifest(Root(), MakeRunContext(), m_models, Installiverse, m_existed, false);
    }

    /// A run context that shows its dialogs through m_dialogs and resolves its texts
    /// through m_resolver.
    boost::shared_ptr<InstallData> MakeRunContext() const
    {
        const auto installData = boost::make_shared<InstallData>(L"/engine/", L"/media/", m_dialogs);
        installData->SetStringResolver(m_resolver);
        return installData;
    }

    std::wstring Root() const
    {
        return m_temp.WSub("root/");
    }
    std::string CurrentPath() const
    {
        return m_temp.Sub("root/InstallData/InstallManifest.sqlite");
    }
    std::string WorkingPath() const
    {
        return m_temp.Sub("root/InstallData/WorkingManifest.sqlite");
    }
    std::string InventoryPath() const
    {
        return m_temp.Sub("root/InstallData/inventory.txt");
    }
    std::wstring CacheFolder() const
    {
        return Root() + L"InstallData/InstallCache/";
    }

    /// The installiverse whose manifests the root holds.
    static constexpr const wchar_t* Installiverse = L"iv-7";

    testsupport::TempFolder m_temp;
    boost::shared_ptr<IInstallModelManager> m_models;
    boost::shared_ptr<testsupport::TableResolver> m_resolver =
        boost::make_shared<testsupport::TableResolver>();
    boost::shared_ptr<IMessageDialogProvider> m_dialogs = boost::make_shared<testsupport::SilentDialogs>();
    /// Whether the current manifest was there at the last opening.
    bool m_existed = false;
};
} // namespace transactiontest
