// The rows the engine exchanges with the manifest library, one plain struct per table.
#pragma once

#include <cstdint>
#include <string>

// Every text is wide text and every number a signed 32-bit integer. A row whose id is -1
// has not been stored yet. Handed to a Find, Delete or Update as a pattern, a row
// matches the stored rows whose fields equal it, where an integer of -1 and an empty
// text match anything; the five DU components (core id, version, locale, object model,
// revision) compare ignoring the case of A-Z, every other text exactly. A
// default-made row is therefore the pattern that matches every row.

/// One DU revision known to the manifest.
struct ManifestDURecord
{
    std::int32_t id = -1;
    std::wstring coreID;
    std::wstring version;
    std::wstring locale;
    std::wstring objectModel;
    std::wstring revision;
    /// 1 installed, 0 recorded but not installed.
    std::int32_t installed = -1;
};

/// One install entry.
struct ManifestEntryRecord
{
    std::int32_t id = -1;
    /// The install entry's id.
    std::wstring entryId;
    /// "Product" or "Patch".
    std::wstring entryType;
    /// The text of the product DU's ResolvedID.
    std::wstring productDUId;
    /// Empty for a normal install.
    std::wstring oem;
    std::wstring displayName;
};

/// The state of one install entry.
struct ManifestEntryPrimeRecord
{
    /// The id of its ManifestEntryRecord.
    std::int32_t entryRowId = -1;
    /// 2 when first written, then 1 enabled or 0 disabled.
    std::int32_t state = -1;
};

/// One instance of an install entry.
struct ManifestInstanceRecord
{
    std::int32_t id = -1;
    std::wstring instanceId;
    /// The install entry's id (its text, not its row id).
    std::wstring entryId;
};

/// Links an install entry row to an instance row.
struct ManifestIeInstanceRefRecord
{
    std::int32_t entryRowId = -1;
    std::int32_t instanceRowId = -1;
};

/// Links an install entry row to a DU row.
struct ManifestIeDuRefRecord
{
    std::int32_t entryRowId = -1;
    std::int32_t duRowId = -1;
};

/// One install transaction.
struct ManifestDUTransaction
{
    std::int32_t id = -1;
    /// Seconds since 1970-01-01 UTC, the low 32 bits.
    std::int32_t time = -1;
    std::wstring installMode;
    /// The text of the product's RevisionedID.
    std::wstring productId;
    std::wstring userName;
    std::wstring uiLanguage;
    /// 0 while in progress, 1 once committed.
    std::int32_t commit = -1;
};

/// A DU revision that some transaction touched.
struct ManifestHistoryDU
{
    std::int32_t id = -1;
    std::wstring coreID;
    std::wstring version;
    std::wstring locale;
    std::wstring objectModel;
    std::wstring revision;
    /// Always "unused".
    std::wstring spare;
};

/// What a transaction does to one DU.
struct ManifestDUAction
{
    /// The id of the ManifestDUTransaction.
    std::int32_t transactionId = -1;
    /// The id of the ManifestHistoryDU.
    std::int32_t historyDuId = -1;
    /// "Install" or "Uninstall".
    std::wstring action;
};

/// One step of the transaction in progress.
struct ManifestTransactionElement
{
    /// The step's resume position: its indices in the sequence tree joined by "-".
    std::wstring position;
    std::int32_t isInstall = -1;
    std::int32_t isForward = -1;
    /// 0 when started, 1 when finished.
    std::int32_t done = -1;
    /// Written 1 and copied unchanged.
    std::int32_t reserved = -1;
};

/// A property value cached while a transaction runs.
struct ManifestProperty
{
    /// The property id.
    std::wstring name;
    std::wstring value;
    std::wstring category;
    /// 1 install phase, 0 uninstall phase.
    std::int32_t isInstall = -1;
};

/// A cached property value of an installed DU.
struct ManifestDUProperty
{
    /// The text of a RefID: core id, version and locale joined by "-".
    std::wstring duId;
    /// The property name without scope.
    std::wstring name;
    std::wstring value;
};
