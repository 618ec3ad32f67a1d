#!/usr/bin/env python3
"""Refuses direct file-system calls in the engine outside its platform layer.

Every durable file step (create, write, flush, rename, remove, a folder made, a mode or
a size changed) goes through the platform's file seam, Platform::IFileSystem, so that a
test can fail any one of them. This check reads every .h and .cpp of the engine's layers
(setup/layers.txt) except setup/platform and names each of these that makes such a step:

- a call of a system function, by itself, as ::name or as std::name (not a method of
  that name: x.write(...), stream->open(...));
- a call of a std::filesystem function that changes the disk, as fs::name,
  filesystem::name or std::filesystem::name;
- a call of a method of Poco::File that changes the disk (x.remove(), f->renameTo(...),
  Poco::File::createDirectories(), ...), which PocoWrapper::File inherits; its own
  createDirectories goes through the seam and is no such call;
- a use of a class that writes files by itself: Poco::File (outside its wrapper,
  PocoWrapper/File), std::ofstream and std::fstream, Poco's FileOutputStream,
  FileStream and TemporaryFile.

Comments and string literals are passed over; std::remove with more than one argument
is the algorithm, not the file call.

Calls that stay are listed in scripts/file_calls_allowed.txt, one line each:
"<path> <function, method or class> <why>". A listed call that is no longer in the file is reported
too, so the list says only what is true. Process state (getcwd, chdir) and reads
(stat, realpath, readlink) are no file steps and are not refused.

Usage: check_file_calls.py [--root CHECKOUT]; exits 1 after naming each call.
"""
import argparse
import os
import re
import sys

REFUSED = {
    "open", "openat", "creat", "rename", "renameat", "renameat2", "fsync", "fdatasync", "syncfs",
    "unlink", "unlinkat", "remove", "rmdir", "mkdir", "mkdirat", "symlink", "symlinkat", "link",
    "linkat", "chmod", "fchmod", "fchmodat", "truncate", "ftruncate", "write", "pwrite", "pwrite64",
    "writev", "fopen", "freopen", "mkstemp", "mkostemp", "mkdtemp", "mkfifo", "mknod", "sync",
    "copy_file_range", "sync_file_range",
}
# std::filesystem's functions that change the disk (last_write_time only with a time to set).
FILESYSTEM_REFUSED = {
    "create_directory", "create_directories", "create_symlink", "create_directory_symlink",
    "create_hard_link", "copy", "copy_file", "copy_symlink", "remove", "remove_all", "rename",
    "resize_file", "permissions", "last_write_time",
}
FILESYSTEM_QUALIFIERS = ("fs::", "filesystem::")
# Poco::File's methods that change the disk. PocoWrapper::File inherits them;
# createDirectories is its own (through the seam) unless called as Poco::File's.
METHODS_REFUSED = {
    "createDirectory", "createFile", "remove", "renameTo", "moveTo", "copyTo", "setSize",
    "setWriteable", "setReadOnly", "setExecutable", "setLastModified",
}
METHODS_REFUSED_QUALIFIED = METHODS_REFUSED | {"createDirectories"}
# Classes that write files by themselves, each with the qualifier it must be written with
# to be refused ("" for any).
CLASSES_REFUSED = {"ofstream": "", "fstream": "", "basic_ofstream": "", "basic_fstream": "",
                   "FileOutputStream": "", "FileStream": "", "TemporaryFile": "", "File": "Poco::"}
# The wrapper of Poco::File names its base class.
CLASS_WRAPPERS = {("PocoWrapper/File.h", "File"), ("PocoWrapper/File.cpp", "File")}
PLATFORM = "setup/platform"
CALL = re.compile(r"([A-Za-z_][A-Za-z_0-9]*\s*::\s*|::\s*|\.\s*|->\s*)?\b([A-Za-z_][A-Za-z_0-9]*)\s*\(")
# Where a comment, a raw string literal or another string or character literal begins.
LITERAL_START = re.compile(r"//|/\*|R\"|[\"']")
CLASS = re.compile(r"((?:[A-Za-z_][A-Za-z_0-9]*\s*::\s*)*)\b(" + "|".join(CLASSES_REFUSED) + r")\b(?!\s*::)")


def strip(text):
    """The text with comments, string and character literals blanked, lines kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        # What lies before the next comment or literal is kept as it is.
        found = LITERAL_START.search(text, i)
        if found is None:
            out.append(text[i:])
            break
        if found.start() > i:
            out.append(text[i:found.start()])
            i = found.start()
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c == 'R':
            delimiter_end = text.find("(", i + 2)
            delimiter = text[i + 2:delimiter_end]
            end = text.find(")" + delimiter + '"', delimiter_end)
            end = n if end < 0 else end + len(delimiter) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        else:
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(" " * (min(j + 1, n) - i))
            i = j + 1
    return "".join(out)


def argument_count(text, open_paren):
    depth, count, i = 0, 1, open_paren
    while i < len(text):
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                return count
        elif c == "," and depth == 1:
            count += 1
        i += 1
    return count


def refused_call(text, match):
    """Whether the call CALL matched is a file step outside the seam."""
    qualifier, name = match.group(1), match.group(2)
    q = re.sub(r"\s", "", qualifier or "")
    if q in ("", "::", "std::") and name in REFUSED:
        # std::remove of more than one argument is the algorithm.
        return name != "remove" or argument_count(text, match.end() - 1) == 1
    if q.endswith(FILESYSTEM_QUALIFIERS) and name in FILESYSTEM_REFUSED:
        # last_write_time(path) only reads.
        return name != "last_write_time" or argument_count(text, match.end() - 1) > 1
    if q in (".", "->") and name in METHODS_REFUSED:
        return True
    # Poco::File::name(...): the base class's own, also from inside its wrapper.
    return (q == "File::" and name in METHODS_REFUSED_QUALIFIED and
            re.search(r"Poco\s*::\s*$", text[:match.start(1)]) is not None)


def calls_in(path, relative):
    with open(path, encoding="utf-8", errors="replace") as source:
        text = strip(source.read())
    for match in CALL.finditer(text):
        if refused_call(text, match):
            yield text.count("\n", 0, match.start()) + 1, match.group(2), match.group(2) + "()"
    for match in CLASS.finditer(text):
        qualifier, name = re.sub(r"\s", "", match.group(1)), match.group(2)
        wanted = CLASSES_REFUSED[name]
        if wanted and not qualifier.endswith(wanted):
            continue
        if (relative, name) in CLASS_WRAPPERS:
            continue
        yield text.count("\n", 0, match.start()) + 1, name, "the class " + name


def read_allowed(root):
    allowed = {}
    path = os.path.join(root, "scripts", "file_calls_allowed.txt")
    if not os.path.exists(path):
        return allowed
    with open(path, encoding="utf-8") as listing:
        for number, line in enumerate(listing, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = line.split(None, 2)
            if len(fields) < 3:
                print("scripts/file_calls_allowed.txt:%d: give the path, the function and why" % number)
                sys.exit(1)
            allowed[(fields[0], fields[1])] = number
    return allowed


def engine_folders(root):
    folders = []
    with open(os.path.join(root, "setup", "layers.txt"), encoding="utf-8") as table:
        for line in table:
            if re.match(r"^[a-z]", line):
                folders.extend(line.split()[1:-1])
    return [folder for folder in folders if folder != PLATFORM]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."))
    root = os.path.realpath(parser.parse_args().root)
    allowed = read_allowed(root)
    used = set()
    faults = []
    for folder in engine_folders(root):
        base = os.path.join(root, folder)
        for directory in (base, os.path.join(base, "detail")):
            if not os.path.isdir(directory):
                continue
            for name in sorted(os.listdir(directory)):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root)
                for line, call, shown in calls_in(path, relative):
                    if (relative, call) in allowed:
                        used.add((relative, call))
                        continue
                    faults.append("%s:%d: %s is a file step outside the file seam (platform/IFileSystem.h)"
                                  % (relative, line, shown))
    for (relative, call), number in sorted(allowed.items()):
        if (relative, call) not in used:
            faults.append("scripts/file_calls_allowed.txt:%d: %s calls %s() no longer" % (number, relative, call))
    for fault in faults:
        print(fault)
    if faults:
        print("%d direct file call(s): go through Platform::IFileSystem (setuplib/DurableFile.h for whole files),"
              " or list the call and why in scripts/file_calls_allowed.txt." % len(faults))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
