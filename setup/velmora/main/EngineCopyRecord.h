// The record of an install root's engine copy, written when the copy is made: what the
// root's launcher and every later run check the copy against.
#pragma once

#include <string>

/// The record of an installed engine copy: one line per file the copy holds, as cksum(1)
/// prints it ("<crc> <size> <name>", the name relative to the copy's folder), and one per
/// folder ("folder <name>"), written when the copy is made (Trust::EngineCopyRecordName).
/// The root's launcher and the engine check the copy against it (Trust::OpenEngineCopy).
inline constexpr const wchar_t* EngineCopyRecordFileName = L"velmora.cksum";

/// Writes the record of the engine copy being made in `folder` (EngineCopyRecordFileName):
/// every folder and regular file below it (soft links to files followed, the record left
/// out), in the order of their names, each folder before what it holds. False after an
/// Error line when a file cannot be read or the record cannot be written.
bool WriteEngineCopyRecord(const std::wstring& folder);
