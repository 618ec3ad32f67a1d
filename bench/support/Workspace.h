// A private folder for the files of one benchmark.
#pragma once

#include <string>

namespace benchsupport
{
/// A fresh folder under TMPDIR (or /tmp when TMPDIR is unset or empty), removed with
/// everything in it on destruction. Throws std::runtime_error when it cannot be made.
class Workspace
{
  public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    /// The folder + "/" + relative.
    std::string Path(const std::string& relative) const;

    /// Removes the file or folder (with everything in it) at Path(relative), if there.
    void Remove(const std::string& relative) const;

  private:
    std::string m_root;
};
} // namespace benchsupport
