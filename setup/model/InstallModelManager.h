// The folder-keyed cache of DU and product models.
#pragma once

#include "model/IInstallModelManager.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

class SeedTextPool;

/// Keys a folder by its absolute directory path ("/media/dunit/app-1.0-core-nu/": one
/// native separator between names and one at the end, whatever separators, "." or
/// trailing separator the caller wrote). Keys compare case-sensitively, as the file
/// system does.
///
/// Each key is in one of two states:
///   absent --GetDUModelForFolder / GetProductModelForFolder--> loaded (model or null)
///   loaded --EraseFolderMapping--> absent
/// Invariants:
///   1. Every key of both maps is absolute and ends with the native separator.
///   2. A key maps to what its reader answered the first time; a DU folder whose reader
///      threw maps to null.
///
/// The readers are injectable so that tests can count reads; the default constructor
/// uses the engine's seed readers. Every read shares one pool of attribute texts, so a
/// text that many seeds repeat is held once; the pool lives as long as the manager,
/// keeping the texts of models whose mapping was erased.
class InstallModelManager final : public IInstallModelManager
{
  public:
    /// Reads a DU: (seed path, assembly list path, readAssemblyListAlways) -> model or null.
    typedef std::function<boost::shared_ptr<InstallModel::IDeploymentUnit>(const std::wstring&,
                                                                           const std::wstring&, bool)>
        DUModelReader;
    /// Reads a product: (product seed path) -> model or null.
    typedef std::function<boost::shared_ptr<InstallModel::IProduct>(const std::wstring&)> ProductModelReader;

    InstallModelManager();
    InstallModelManager(DUModelReader duReader, ProductModelReader productReader);
    ~InstallModelManager() override;

    InstallModelManager(const InstallModelManager&) = delete;
    InstallModelManager& operator=(const InstallModelManager&) = delete;

    /// Reads the folder at most once between erasures. Anything the DU reader throws is
    /// logged ("Error when parsing model from folder: " and the key) and kept as null.
    boost::shared_ptr<InstallModel::IDeploymentUnit> GetDUModelForFolder(
        const std::wstring& folder, bool readAssemblyListAlways) override;
    boost::shared_ptr<InstallModel::IProduct> GetProductModelForFolder(const std::wstring& folder) override;
    /// Logs at info level for each map that held the folder; an unknown folder is
    /// silently ignored.
    void EraseFolderMapping(const std::wstring& folder) override;

    /// The cache key of a folder text: made a directory path, then absolute (against the
    /// current directory), as text.
    static std::wstring GetFolderKey(const std::wstring& folder);

    /// Check of the numbered invariants; fails an assertion when one is broken. Debug
    /// builds check, after every change, the key that change added.
    void CheckInvariants() const;

  private:
    /// Debug builds: invariant 1 for a key just added.
    void CheckNewKey(const std::wstring& key, const wchar_t* kind) const;

    // Ordered, not hashed: a plan asks for neighbouring folders one after the other, and
    // keys read in order were allocated near each other; a hashed look-up read a random
    // bucket and node each time, and the stage ran slower at 100,000 DUs.
    std::map<std::wstring, boost::shared_ptr<InstallModel::IDeploymentUnit>> m_duModels;
    std::map<std::wstring, boost::shared_ptr<InstallModel::IProduct>> m_productModels;
    DUModelReader m_duReader;
    ProductModelReader m_productReader;
    std::unique_ptr<SeedTextPool> m_texts;
};
