// A private temporary folder per test, and the machine facts redirected into it.
#pragma once

#include "support/platform/ScopedVariable.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testsupport
{
/// Creates a fresh folder under the system temporary folder and, while it lives,
/// points TMPDIR, VELMORA_REGISTRY_DIR, XDG_STATE_HOME and VELMORA_LOCK_DIR inside
/// it, and points
/// VELMORA_RESTART_COMMAND at a recorder that only notes each request in
/// RestartRecordPath(). The folder and everything in it are removed, and the variables
/// restored, on destruction.
class TempFolder
{
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    /// The folder, without a trailing separator.
    const std::string& Path() const
    {
        return m_path;
    }
    std::wstring WPath() const;

    /// Path() + "/" + relative.
    std::string Sub(const std::string& relative) const;
    std::wstring WSub(const std::string& relative) const;

    /// The file the restart recorder appends one line to per restart request (missing
    /// while none was made).
    std::string RestartRecordPath() const
    {
        return Sub("restart-requests.log");
    }

    /// Writes a file (creating its folders) relative to the folder; returns its path.
    std::string WriteFile(const std::string& relative, const std::string& content) const;

  private:
    void SetVariable(const char* name, const std::string& value);

    std::string m_path;
    std::vector<std::unique_ptr<ScopedVariable>> m_variables;
};

/// Whether there is an entry at path: a soft link counts as itself, whatever it points to.
bool Exists(const std::string& path);

/// Reads a whole file; empty when missing.
std::string ReadFile(const std::string& path);

/// The lines of a file without their line feeds; none when missing.
std::vector<std::string> ReadLines(const std::string& path);

/// Every entry below root, sorted: "dir/" for a folder, "name=content" for a file,
/// "name->text" for a soft link. Empty when root does not exist.
std::vector<std::string> Snapshot(const std::string& root);
} // namespace testsupport
