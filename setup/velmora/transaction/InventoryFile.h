// "inventory.txt" in an install root's "InstallData" folder: a plain list of the installed
// products, their revisions, language packs and patches, and the product of a
// transaction in progress, for people and tools that do not read the manifest.
#pragma once

#include <map>
#include <string>
#include <vector>

class InstallEntry;
class ResolvedID;

/// The inventory's lines by key, in key order (plain comparison of the wide code
/// units); each line is its pieces written one after another.
typedef std::map<std::wstring, std::vector<std::wstring>> InventoryLines;

/// The inventory file of the install root (ending in a separator):
/// "<root>InstallData/inventory.txt".
std::wstring GetInventoryFilePath(const std::wstring& installRoot);

/// "- de_de, fr_fr": the locales of the entries, in order, whose product DU has the
/// product's core id and version and a locale other than "core"; "" when none has.
std::wstring GetLanguagePackSuffix(const ResolvedID& productId, const std::vector<InstallEntry>& entries);

/// Replaces the install root's inventory file with the lines, each followed by CR LF,
/// one byte per character (a character above 255 is written "?"). The new text is
/// written beside the file as "inventory.txt-new", flushed, and renamed over it, so the
/// file is always either the old list or the whole new one. A failed step is logged
/// (Error "Error creating inventory.txt file" and the reason), the new file removed,
/// and nothing is raised: the inventory is informational.
void WriteInventoryFile(const InventoryLines& lines, const std::wstring& installRoot);
