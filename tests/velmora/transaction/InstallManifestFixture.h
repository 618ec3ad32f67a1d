// An install manifest opened on an install root in the test's temporary folder, for the
// tests of the transaction layer's manifest operations.
#pragma once

#include "model/IInstallModelManager.h"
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
        bool existed = false;
        const auto installData = boost::make_shared<InstallData>(
            L"/engine/", L"/media/", boost::make_shared<testsupport::SilentDialogs>());
        installData->SetStringResolver(m_resolver);
        const auto manifest = OpenInstallManifest(Root(), installData, m_models, L"iv-7", existed, false);
        EXPECT_TRUE(manifest);
        return manifest;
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

    testsupport::TempFolder m_temp;
    boost::shared_ptr<IInstallModelManager> m_models;
    boost::shared_ptr<testsupport::TableResolver> m_resolver =
        boost::make_shared<testsupport::TableResolver>();
};
} // namespace transactiontest
