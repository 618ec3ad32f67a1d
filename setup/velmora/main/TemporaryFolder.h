// The temporary folder a run uses: the user's (TMPDIR) when it is a folder the run can
// write to, else the system's.
#pragma once

#include <string>

/// The system's temporary folder, used in place of a TMPDIR that cannot serve: "/tmp", or
/// the folder the test hook VELMORA_TEST_SYSTEM_TMPDIR names (a test's runs write nowhere
/// outside the test's own folder).
std::string SystemTemporaryFolder();

/// Makes TMPDIR a folder this user can write to before anything of the run reads it (the
/// log's folder of a run without option `l`, the engine temp folder, the work folder,
/// what the run starts): when it names anything else (a folder that does not exist, a
/// file, an empty or a relative path), it is set to SystemTemporaryFolder for the rest of
/// the process and the programs it starts. Unset, it stands (the system's folder serves
/// then). Answers why TMPDIR was refused, naming it, for the caller's Warn line once the
/// log is open; "" when it stands.
std::string UseUsableTemporaryFolder();
