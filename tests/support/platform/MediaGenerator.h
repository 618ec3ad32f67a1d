// Writes synthetic install media for tests and benchmarks: a product DU folder with
// its seed and feature tree, and DU folders with seeds and assembly lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport
{
/// What to generate. The same plan (seed included) always writes the same bytes.
struct MediaPlan
{
    std::uint32_t seed = 1;
    int features = 8;           ///< features below the root feature
    int depth = 2;              ///< levels of features below the root (at least 1)
    int dus = 10;               ///< distinct DU core ids (product DU not counted)
    int bitnessEvery = 4;       ///< every n-th DU comes as a 32- and a 64-bit variant (0: never)
    int requiredPerDu = 2;      ///< required-DU edges per DU, always to earlier DUs
    bool requiredCycle = false; ///< adds an edge from the first DU to the last, closing a cycle
    /// Action declarations (and references) per DU. Each DU's actions and property elements
    /// go into the install and uninstall sequences "main", in this order: the payload's copy
    /// (or removal), the actions, the install folder's registration, a test's own XML, the
    /// "done" property. The setup core prime DU declares "main" and every other DU extends it
    /// (a sequence reference), as a product's DUs place their actions in the setup core's
    /// sequences; without a setup core the first DU declares it, and only DUs that require
    /// the first (requiredPerDu above 0) reach it.
    int actionsPerDu = 3;
    int filesPerDu = 4; ///< files in each assembly list
    /// Payload files of each DU (0: none), "payload/<core id>/file<k>.bin" in its folder,
    /// payloadFileBytes bytes each, which the DU cache copies with the DU. With
    /// actionLibrary and setupCore, each DU first copies its payload folder into the setup
    /// core's "InstallDir" (action "<core id>.copy": "CopyFiles", undone by
    /// "RemoveCopiedFiles"), and on uninstall first removes that copy again
    /// ("<core id>.remove": "RemoveCopiedFiles", undone by "RestoreRemovedFiles").
    int payloadFilesPerDu = 0;
    int payloadFileBytes = 4096;
    /// Each DU's part of the sequences "main" ends with the property element
    /// "<core id>.done" = "true", a property the DU declares; false leaves both out, so
    /// that a DU runs only its actions.
    bool donePropertyPerDu = true;
    std::string productCoreId = "gen.product";
    /// The product element's type: "core" for a product of its own, the only kind the
    /// engine installs.
    std::string productType = "core";
    /// When not empty, the path of an action plug-in library ("VelmoraTestActions.so"):
    /// it is copied into the "actions" folder of each DU (beside the English texts of the
    /// DU's actions, "strings/en.uitext.xml") and of the product DU (for
    /// product-level actions), and every generated action is a "sharedlib"
    /// action of that library running its entry point "Record" ("RecordRollback" on
    /// rollback), which appends "id|entry point|mode=...|target=..." to recordFile.
    /// When empty, actions name a library that is not there.
    std::string actionLibrary;
    std::string recordFile; ///< the record file of the Record actions (actionLibrary set)

    /// The product's root product sequences, one entry each, in order: the children of
    /// the sequence as XML ("" writes an empty sequence). Any number may be given, so a
    /// test can write a product the engine refuses.
    std::vector<std::string> productSequences = {"", "", ""};
    /// Further XML written into the product seed before the sequences (dialog
    /// declarations, properties of the product's own, ...).
    std::string productXml;
    /// Writes the setup core prime DU ("setup.core.prime-4.0-core-nu", the DU every
    /// run's setup core index holds), declaring "InstallDir", "SetupUILanguage",
    /// "InstallNeedsReboot" and "DUCachingPolicy" and the sequences "main", the setup core
    /// DU ("setup.core-4.0-core-nu", which every other DU requires, and which requires the
    /// prime DU), and the product's UI
    /// texts in English below the product DU folder ("setup.ui.framework/uitext/...", with
    /// the texts of the progress display).
    bool setupCore = false;
    /// With setupCore: the root feature's last child is the hidden feature "setup",
    /// installed by default, whose instance "setup" references the setup core prime DU, as
    /// a product's feature tree does. False leaves the setup core out of the tree.
    bool setupCoreFeature = true;
    /// Further XML written inside the root feature after the generated features (features
    /// of a test's own, patch instances, ...).
    std::string rootFeatureXml;
    /// Writes a patch product: productType "patch" instead of "suite".
    bool patch = false;
    /// The DUs (by their number, as in "gen.du0003") written once more, with variant "1"
    /// and a file "patched.txt", below B/vunit/<resolved id>/: the variant folder of a
    /// patch, whose DUs outrank the same DUs in an install cache (variant "0").
    std::vector<int> vunitDUs;

    /// Writes the launcher B/setup and an engine folder B/velmora/ (what the launcher of
    /// real media runs): the engine copied from engineBinary as "Velmora" when that is
    /// given, "velmora.version" holding engineVersion, "plat64/" unless engine32BitOnly,
    /// the engine's UI texts "uitext/velmora.lang_en.uitext.xml", and a copy of
    /// actionCheckLibrary as "actioncheck.so" when that is given.
    bool engine = false;
    std::string engineBinary;
    std::string actionCheckLibrary;
    int engineVersion = 100;
    bool engine32BitOnly = false;

    /// With actionLibrary and setupCore, the first DU registers the install folder as a
    /// product must for its uninstall to find it: its install sequence writes the value
    /// "Path" of the installiverse's installer key under HKEY_CURRENT_USER as the setup
    /// core's "InstallDir" (action "gen.register.root": "WriteRegistryValue", undone by
    /// "DeleteRegistryValue"), and its uninstall sequence deletes it again
    /// ("gen.unregister.root").
    bool registerInstallRoot = true;
    /// A test's own XML in the seed of the first DU ("gen.du0000"): firstDUXml after its
    /// action declarations (declarations of its own), firstDUInstallXml and
    /// firstDUUninstallXml at the end of its part of the install and uninstall sequences
    /// "main".
    std::string firstDUXml;
    std::string firstDUInstallXml;
    std::string firstDUUninstallXml;
};

struct GeneratedDU
{
    std::string resolvedId;                ///< e.g. "gen.du0003-1.0-core-32"
    std::string revision;                  ///< e.g. "1.0.7"
    std::string folder;                    ///< absolute DU folder
    std::vector<std::string> requiredRefs; ///< ref ids written as requiredDeploymentUnit
};

struct GeneratedMedia
{
    std::string baseFolder;    ///< the media base folder B
    std::string dunitFolder;   ///< B/dunit
    std::string productFolder; ///< the product DU folder holding "product.seed.xml"
    std::string productResolvedId;
    std::string setupCoreFolder; ///< the setup core prime DU's folder (setupCore set), else ""
    std::string engineFolder;    ///< B/velmora/ with its trailing separator (engine set), else ""
    std::string vunitFolder;     ///< B/vunit (vunitDUs given), else ""
    std::vector<GeneratedDU> dus;
    /// The ids of the instances of the product's feature tree, in tree order.
    std::vector<std::string> instances;
    std::uint64_t bytesWritten = 0;
};

/// Writes the media under baseFolder (created when missing) as B/dunit/<resolved id>/.
GeneratedMedia WriteSampleMedia(const std::string& baseFolder, const MediaPlan& plan);
} // namespace testsupport
