#!/usr/bin/env python3
"""Parses every C++ source of the tree on its own, as the debug preset compiles it.

The other presets compile each layer, suite and test support in unity batches, where a
file that forgets an include still builds when an earlier file of its batch made the
name known; the debug preset, which builds file by file, then stops. This check runs
each source's own compile command from build/compile-check (the compile-check preset:
the system's default compiler, no unity batches, warnings as errors) for syntax only,
through the compiler cache when there is one, so a warm run costs little. Nothing is
linked and nothing is written but the compiler's cache, the lists of headers it keys a
parse by (build/compile-check/parsed-headers) and the parses passed (below).

Usage: check_compile_alone.py [jobs [unity build folder]]
(configure the compile-check preset first). With a unity build folder (configured: the
test command gives build/asan-ubsan, which it builds with warnings as errors), the sources
that build compiles on their own or first in a unity batch, where nothing comes before
them, are left to it: a missing include shows there as well.
Exit status 1 when a source does not compile alone; its file and the compiler's output
are printed.

GoogleTest's header alone takes a test source most of its parse, so a source may be parsed
with that header precompiled before everything it includes (a gcc precompiled header, under
build/compile-check/gtest-prefix, made afresh each run by the first such parse that the
compiler cache does not answer: a warm run makes none), where that cannot hide what it would
hide from the source parsed alone: the source includes <gtest/gtest.h> itself, after only
comments and includes, and every header of the tree it (or the command line, with
-include) names before it is parsed on its own elsewhere: by its own source, which includes
it first, by the unity build's header check, or else by this check, in a source of its own
that includes it alone (a test's header without a source; under gtest-prefix/alone).
Whatever comes after that line sees the header either way, and a header parsed alone that
leans on what came before it fails there. The compiler cache never sees the precompiled
header (a file that differs from one build to the next): it runs a small compiler of the
same folder that puts the header first. Whether a parse finds the header precompiled or
reads its text changes its time only: a parse that runs while another one precompiles it
reads the text.

A source that a run on this machine parsed without the precompiled header and passed is not
parsed again while its command, its compiler and every file that parse read (the list the
compiler wrote, which the compiler cache keys it by too) are as they were: the list and a hash
of those files' contents are kept in the user's cache (scripts/private_cache_dir.sh), only
when the check runs through the compiler cache.

Options: --root <folder>, the tree to check (default: this checkout; its build/compile-check
is read).
"""

import concurrent.futures
import functools
import hashlib
import json
import os
import shlex
import shutil
import stat
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GTEST_INCLUDE = "#include <gtest/gtest.h>"


@functools.lru_cache(maxsize=None)
def split_command(command):
    """The words of a compile command, split once: the check reads each command many times."""
    return tuple(shlex.split(command))


@functools.lru_cache(maxsize=None)
def real_path(path):
    """The path through any links, found once a path."""
    return os.path.realpath(path)


def remove(path):
    """Removes the file, or the empty folder, if there is one."""
    try:
        os.remove(path)
    except IsADirectoryError:
        os.rmdir(path)
    except FileNotFoundError:
        pass


def parse_only(command, dependencies=None):
    """The compile command with its outputs dropped (the object and the dependency file:
    a check writes neither) and -fsyntax-only added. With `dependencies`, a path, the
    headers the parse read are listed there instead (-MD), which lets the compiler cache
    key a first parse by them instead of preprocessing the source once more for its key."""
    arguments = split_command(command)
    kept = []
    skip_next = False
    for argument in arguments:
        if skip_next:
            skip_next = False
            continue
        if argument in ("-o", "-MF", "-MT", "-MQ"):
            skip_next = True
            continue
        if argument in ("-c", "-MD", "-MMD"):
            continue
        kept.append(argument)
    listed = ["-MD", "-MF", dependencies] if dependencies else []
    return kept[:1] + ["-fsyntax-only"] + listed + kept[1:]


def included_name(line):
    """The name an #include line gives, and whether it is quoted; (None, False) for any
    other line."""
    line = line.strip()
    if not line.startswith("#include"):
        return None, False
    rest = line[len("#include"):].strip()
    if rest.startswith('"'):
        return rest[1:].split('"', 1)[0], True
    if rest.startswith("<"):
        return rest[1:].split(">", 1)[0], False
    return None, False


def compiled_alone_by(unity_build):
    """The sources (absolute, normalised) that the configured build in unity_build compiles
    with nothing before them: those it compiles on their own, and the first one each of its
    unity batches includes."""
    database = os.path.join(unity_build, "compile_commands.json")
    if not os.path.isfile(database):
        return set()
    with open(database) as file:
        entries = json.load(file)
    build = os.path.abspath(unity_build) + os.sep
    alone = set()
    for entry in entries:
        source = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        if not source.startswith(build):
            alone.add(source)
            continue
        if "/unity/" not in source:
            continue
        with open(source) as batch:
            for line in batch:
                included, _ = included_name(line)
                if included is not None:
                    # Named from the checkout's root, or else from the batch's folder.
                    for base in (ROOT, os.path.dirname(source)):
                        if os.path.isfile(os.path.join(base, included)):
                            alone.add(os.path.normpath(os.path.join(base, included)))
                            break
                    break
    return alone


def header_checked_by(unity_build):
    """The headers (absolute, normalised) that the header check of the configured build in
    unity_build parses on its own; none when that build has no header check."""
    cache = os.path.join(unity_build, "CMakeCache.txt")
    if not os.path.isfile(cache):
        return set()
    with open(cache) as file:
        if "VELMORA_HEADER_CHECK:BOOL=ON\n" not in file.read():
            return set()
    checked = set()
    folder = os.path.join(unity_build, "setup", "header_check")
    for layer in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        for name in sorted(os.listdir(os.path.join(folder, layer))):
            with open(os.path.join(folder, layer, name)) as source:
                included, _ = included_name(source.readline())
            for base in (os.path.join(ROOT, "setup"), ROOT):
                if included is not None and os.path.isfile(os.path.join(base, included)):
                    checked.add(os.path.realpath(os.path.join(base, included)))
                    break
    return checked


def source_of(entry):
    """The entry's source, absolute, through any links."""
    return real_path(os.path.join(entry["directory"], entry["file"]))


def first_include(source, search):
    """The file (absolute, normalised) that the first #include of source names, when it is
    a file of the tree; else None."""
    with open(source) as file:
        for line in file:
            included, quoted = included_name(line)
            if included is not None:
                return resolve(included, quoted, os.path.dirname(source), search)
    return None


def include_folders(arguments, directory):
    """The folders of the command's -I options, absolute, in order."""
    folders = []
    for index, argument in enumerate(arguments):
        folder = None
        if argument == "-I" and index + 1 < len(arguments):
            folder = arguments[index + 1]
        elif argument.startswith("-I") and len(argument) > 2:
            folder = argument[2:]
        if folder is not None:
            folders.append(os.path.normpath(os.path.join(directory, folder)))
    return folders


def resolve(name, quoted, first_folder, search):
    """The file of the tree an include names (a quoted name from first_folder first, then
    from the -I folders), absolute and normalised; None for a file outside the tree (the
    system's and the libraries' headers) or none at all."""
    for folder in ([first_folder] if quoted else []) + search:
        candidate = os.path.join(folder, name)
        if os.path.isfile(candidate):
            # A layer's include folder is made of links to the tree's folders.
            candidate = real_path(candidate)
            return candidate if candidate.startswith(real_path(ROOT) + os.sep) else None
    return None


class Prefix:
    """Which sources may be parsed with GoogleTest's header precompiled before them (the
    module's comment says why that hides nothing), and the header and compiler that put it
    there."""

    def __init__(self, build, sources, unity_build):
        self.folder = os.path.join(build, "gtest-prefix")
        self.header_checked = header_checked_by(unity_build) if unity_build else set()
        # A header of the tree that its own source (X.cpp beside X.h) includes first: that
        # source parses it with nothing before it.
        self.own_source = {}
        for entry in sources:
            source = source_of(entry)
            stem, extension = os.path.splitext(source)
            search = include_folders(split_command(entry["command"]), entry["directory"])
            if extension == ".cpp" and first_include(source, search) == stem + ".h":
                self.own_source[stem + ".h"] = source
        # The headers this check parses on its own, each in a source of its own that
        # includes it alone: a test's headers that have no source and no header check.
        self.parsed_here = set()
        self.headers_before = {}

    def parsed_alone_elsewhere(self, header, source):
        return (header in self.header_checked or header in self.parsed_here or
                self.own_source.get(header, source) != source)

    def before(self, entry):
        """The tree's headers (absolute) that the entry's command line and source include
        before GoogleTest's header; None when the source does not include that header
        after only comments and includes."""
        key = (entry["directory"], entry["file"], entry["command"])
        if key not in self.headers_before:
            self.headers_before[key] = self.find_before(entry)
        return self.headers_before[key]

    def find_before(self, entry):
        source = source_of(entry)
        arguments = split_command(entry["command"])
        search = include_folders(arguments, entry["directory"])
        names = []
        for index, argument in enumerate(arguments[:-1]):
            if argument == "-include":
                names.append((arguments[index + 1], True, entry["directory"]))
        with open(source) as file:
            for line in file:
                stripped = line.strip()
                if stripped == GTEST_INCLUDE:
                    break
                included, quoted = included_name(stripped)
                if included is not None:
                    names.append((included, quoted, os.path.dirname(source)))
                elif stripped and not stripped.startswith("//"):
                    return None
            else:
                return None
        headers = [resolve(name, quoted, folder, search) for name, quoted, folder in names]
        return [header for header in headers if header is not None]

    def headers_alone(self, entries):
        """Entries that parse, each on its own, the headers of the tree that the entries'
        sources include before GoogleTest's header and that are parsed alone nowhere else
        (no source of their own includes them first, no header check), each with the
        command of the first source that includes it (the same options and definitions).
        Their sources are made under gtest-prefix/alone, by the header's path."""
        made = []
        for entry in entries:
            source = source_of(entry)
            for header in self.before(entry) or []:
                if header in self.parsed_here or header in self.header_checked or header in self.own_source:
                    continue
                self.parsed_here.add(header)
                relative = os.path.relpath(header, real_path(ROOT))
                stub = os.path.join(self.folder, "alone", relative + ".cpp")
                os.makedirs(os.path.dirname(stub), exist_ok=True)
                text = '#include "%s"\n' % os.path.relpath(header, os.path.dirname(stub))
                # Written only when it differs: a parse is known again by its files' times too.
                try:
                    with open(stub) as file:
                        written = file.read()
                except FileNotFoundError:
                    written = None
                if written != text:
                    with open(stub, "w") as file:
                        file.write(text)
                command = list(split_command(entry["command"]))
                command = [stub if real_path(os.path.join(entry["directory"], argument)) == source
                           else argument for argument in command]
                made.append({"directory": entry["directory"], "file": stub, "command": shlex.join(command),
                             "shown": header})
        return made

    def suits(self, entry):
        """Whether the source of entry may be parsed with the header before it."""
        headers = self.before(entry)
        return headers is not None and all(self.parsed_alone_elsewhere(header, source_of(entry))
                                           for header in headers)

    def build(self, entries):
        """Writes the header and the compiler that puts it first and, on the first parse
        that the compiler cache does not answer, precompiles it with the options every
        entry's command shares (the -D options all of them give, the others but the source,
        its outputs and its -include options). What an earlier run precompiled is removed:
        gcc takes a precompiled header without asking whether the headers it read changed."""
        commands = [parse_only(entry["command"]) for entry in entries]
        definitions = set.intersection(*(set(a for a in command if a.startswith("-D")) for command in commands))
        options = []
        skip_next = False
        first = commands[0]
        for argument in first[1:]:
            if skip_next:
                skip_next = False
            elif argument == "-include":
                skip_next = True
            elif argument.startswith("-D") and argument not in definitions:
                continue
            elif argument not in ("-fsyntax-only", entries[0]["file"]):
                options.append(argument)
        os.makedirs(self.folder, exist_ok=True)
        header = os.path.join(self.folder, "gtest_prefix.h")
        with open(header, "w") as file:
            file.write(GTEST_INCLUDE + "\n")
        self.precompiled = header + ".gch"
        for name in (self.precompiled, self.precompiled + ".tmp", self.precompiled + ".failed",
                     self.precompiled + ".out", self.precompiled + ".lock"):
            remove(name)
        # Where the compile commands run in one folder, the header is named from there, so
        # that the compiler cache keys it as it keys the rest (relative to the checkout).
        folders = set(entry["directory"] for entry in entries)
        relative = os.path.relpath(header, entries[0]["directory"]) if len(folders) == 1 else header
        parse = "exec %s -include %s \"$@\"\n" % (shlex.quote(first[0]), shlex.quote(relative))
        # Only the first parse that takes the lock precompiles; one that finds it taken reads
        # the header's text. The header appears whole or not at all (renamed into place).
        precompile = shlex.join([first[0]] + options + ["-x", "c++-header", header, "-o", self.precompiled + ".tmp"])
        text = ("#!/bin/sh\n"
                "gch=%s\n"
                "if [ ! -e \"$gch\" ] && [ ! -e \"$gch.failed\" ] && mkdir \"$gch.lock\" 2>/dev/null; then\n"
                "  if (cd %s && %s) >\"$gch.out\" 2>&1; then mv -f \"$gch.tmp\" \"$gch\"; "
                "else mv -f \"$gch.out\" \"$gch.failed\"; fi\n"
                "fi\n" % (shlex.quote(self.precompiled), shlex.quote(entries[0]["directory"]), precompile)) + parse
        self.compiler = os.path.join(self.folder, "c++")
        with open(self.compiler, "w") as file:
            file.write(text)
        os.chmod(self.compiler, 0o755)
        # The cache knows this compiler by the real one's file and the line that parses: the
        # precompiling changes no parse's result, and it names this checkout's folders.
        real = os.path.realpath(shutil.which(first[0]) or first[0])
        identity = "%s %d %d %s" % (real, os.stat(real).st_mtime_ns, os.stat(real).st_size, "#!/bin/sh\n" + parse)
        self.cache_check = "string:" + hashlib.sha256(identity.encode()).hexdigest()

    def failure(self):
        """What the compiler said when it could not precompile the header; None when it did
        or no parse needed it."""
        failed = getattr(self, "precompiled", None)
        if failed is None:
            return None
        try:
            with open(failed + ".failed") as file:
                return file.read()
        except FileNotFoundError:
            return None


class PassedParses:
    """The parses (without the precompiled header) that runs on this machine passed: for
    each, the files it read, as its dependency list named them, and a hash of their
    contents. The checkout's folder is written "<root>" in commands and paths, so that a
    clone elsewhere finds them; the compiler (driver and parser) is known by its files."""

    ENVIRONMENT = ("CPATH", "CPLUS_INCLUDE_PATH", "C_INCLUDE_PATH", "GCC_EXEC_PREFIX", "COMPILER_PATH",
                   "SOURCE_DATE_EPOCH")

    def __init__(self):
        self.file = None
        self.paths = []
        self.entries = {}
        self.kept = {}
        self.contents = {}
        self.compilers = {}
        here = os.path.dirname(os.path.abspath(__file__))
        result = subprocess.run(["bash", os.path.join(here, "private_cache_dir.sh"), "compile-check"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        folder = result.stdout.strip()
        if result.returncode != 0 or not folder:
            return
        self.file = os.path.join(folder, "passed.json")
        try:
            descriptor = os.open(self.file, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC)
            with os.fdopen(descriptor) as file:
                if not stat.S_ISREG(os.fstat(file.fileno()).st_mode):
                    raise ValueError("not a regular file")
                saved = json.load(file)
            self.paths = saved["paths"]
            self.entries = saved["entries"]
        except (OSError, ValueError, KeyError, TypeError):
            self.paths, self.entries = [], {}

    def enabled(self):
        return self.file is not None

    @staticmethod
    def placeless(text):
        root = real_path(ROOT)
        return text.replace(root, "<root>") if root != os.sep else text

    def compiler(self, program, directory):
        """The compiler's files (the driver and the parser it runs) as names, times and sizes."""
        if (program, directory) not in self.compilers:
            files = [shutil.which(program, path=os.environ.get("PATH")) if os.sep not in program
                     else os.path.join(directory, program)]
            parser = subprocess.run([program, "-print-prog-name=cc1plus"], cwd=directory,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            files.append(shutil.which(parser.stdout.strip()) if parser.returncode == 0 else None)
            identity = []
            for name in files:
                real = os.path.realpath(name) if name else None
                status = os.stat(real) if real and os.path.isfile(real) else None
                identity.append([real, status.st_mtime_ns, status.st_size] if status else None)
            self.compilers[(program, directory)] = identity
        return self.compilers[(program, directory)]

    def key(self, entry):
        command = parse_only(entry["command"])
        text = json.dumps([self.compiler(command[0], entry["directory"]),
                           [self.placeless(argument) for argument in command],
                           self.placeless(real_path(entry["directory"])),
                           [os.environ.get(name) for name in self.ENVIRONMENT]])
        return hashlib.sha256(text.encode()).hexdigest()

    def content(self, path):
        """The hash of the file's content and the time it was last changed, both of the one
        file opened; None when it cannot be read."""
        if path not in self.contents:
            try:
                with open(path, "rb") as file:
                    changed = os.fstat(file.fileno()).st_mtime
                    self.contents[path] = (hashlib.sha256(file.read()).hexdigest(), changed)
            except OSError:
                self.contents[path] = None
        return self.contents[path]

    def where(self, path):
        """The path a kept name stands for."""
        return path.replace("<root>", real_path(ROOT), 1) if path.startswith("<root>") else path

    def digest(self, paths):
        hashed = hashlib.sha256()
        for path in paths:
            content = self.content(self.where(path))
            if content is None:
                return None
            hashed.update(("%s\0%s\0" % (path, content[0])).encode())
        return hashed.hexdigest()

    def passed(self, entry):
        """Whether a run passed this parse with every file it read as it is now."""
        key = self.key(entry)
        saved = self.entries.get(key)
        if saved is None:
            return False
        try:
            digest, indices = saved
            paths = [self.paths[index] for index in indices]
        except (ValueError, TypeError, IndexError):
            return False
        if self.digest(paths) != digest:
            return False
        self.kept[key] = paths
        return True

    def record(self, entry, dependencies, started):
        """Keeps a parse that passed, with the files its dependency list names; not when
        one of them changed since the parse began (what it read may not be what is there)."""
        try:
            with open(dependencies) as file:
                text = file.read().replace("\\\n", " ")
        except OSError:
            return
        names = []
        for word in text.replace("\\ ", "\0").split():
            if word.endswith(":"):
                continue
            path = real_path(os.path.join(entry["directory"], word.replace("\0", " ")))
            content = self.content(path)
            if content is None or content[1] >= started - 1:
                return
            names.append(self.placeless(path))
        paths = sorted(set(names))
        if paths and self.digest(paths) is not None:
            self.kept[self.key(entry)] = paths

    def save(self):
        """Writes the parses this run passed or found passed (an earlier tree's go)."""
        if self.file is None:
            return
        paths = sorted(set(path for kept in self.kept.values() for path in kept))
        index = {path: number for number, path in enumerate(paths)}
        entries = {key: [self.digest(kept), [index[path] for path in kept]] for key, kept in self.kept.items()}
        temporary = "%s.%d" % (self.file, os.getpid())
        try:
            descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC,
                                 0o600)
        except OSError:
            return
        try:
            with os.fdopen(descriptor, "w") as file:
                json.dump({"paths": paths, "entries": entries}, file, separators=(",", ":"))
            os.replace(temporary, self.file)
        except OSError:
            os.remove(temporary)


def main():
    arguments = sys.argv[1:]
    global ROOT
    if len(arguments) >= 2 and arguments[0] == "--root":
        ROOT = os.path.abspath(arguments[1])
        arguments = arguments[2:]
    build = os.path.join(ROOT, "build", "compile-check")
    jobs = int(arguments[0]) if len(arguments) > 0 else os.cpu_count() or 1
    unity_build = os.path.join(ROOT, arguments[1]) if len(arguments) > 1 else None
    database = os.path.join(build, "compile_commands.json")
    if not os.path.isfile(database):
        print("check_compile_alone: no %s; configure the compile-check preset first" % database)
        return 1
    with open(database) as file:
        entries = json.load(file)
    launcher = [shutil.which("ccache")] if shutil.which("ccache") else []
    # Only the tree's own sources: the build folder holds none of them.
    sources = [e for e in entries if not os.path.abspath(e["file"]).startswith(build + os.sep)]
    left = compiled_alone_by(unity_build) if unity_build else set()
    checked = [e for e in sources if os.path.normpath(os.path.join(e["directory"], e["file"])) not in left]
    skipped = len(sources) - len(checked)
    prefix = Prefix(build, sources, unity_build)
    checked += prefix.headers_alone(checked)
    suits = [prefix.suits(e) for e in checked]
    prefixed = [e for e, fits in zip(checked, suits) if fits]
    plain = [e for e, fits in zip(checked, suits) if not fits]

    # The cache's depend mode keys a parse it has not seen by the headers the parse lists,
    # where its usual mode would preprocess the source once more first. Not for a parse
    # with the precompiled header, whose list would name a file that differs every run.
    listed = os.path.join(build, "parsed-headers")
    if launcher:
        os.makedirs(listed, exist_ok=True)

    def dependency_list(entry):
        name = hashlib.sha256((entry["directory"] + "\0" + entry["file"]).encode()).hexdigest()
        return os.path.join(listed, name + ".d")

    def check(entry, with_prefix):
        environment = None
        if launcher and not with_prefix:
            # The list a run finds is the one this parse wrote, never an earlier run's.
            remove(dependency_list(entry))
            command = parse_only(entry["command"], dependency_list(entry))
            environment = dict(os.environ, CCACHE_DEPEND="1")
        else:
            command = parse_only(entry["command"])
        if with_prefix:
            command = [prefix.compiler] + command[1:]
            environment = dict(os.environ, CCACHE_COMPILERCHECK=prefix.cache_check)
        result = subprocess.run(launcher + command, cwd=entry["directory"], env=environment,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return entry.get("shown", entry["file"]), result.returncode, result.stdout

    # The parses an earlier run passed, with every file they read unchanged, pass again.
    disabled = os.environ.get("CCACHE_DISABLE", "").lower() not in ("", "0", "false", "disable", "no")
    passed = PassedParses() if launcher and not disabled else None
    if passed is not None and not passed.enabled():
        passed = None
    unchanged, to_parse = [], []
    for entry in plain:
        (unchanged if passed is not None and passed.passed(entry) else to_parse).append(entry)

    failed = []
    started = time.time()
    if prefixed:
        prefix.build(prefixed)
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        results = [(entry, pool.submit(check, entry, False)) for entry in to_parse]
        results += [(None, pool.submit(check, entry, True)) for entry in prefixed]
        for entry, result in results:
            if entry is not None and passed is not None and result.result()[1] == 0:
                passed.record(entry, dependency_list(entry), started)
        for source, status, output in sorted(result.result() for _, result in results):
            if status != 0:
                failed.append(source)
                print("-- %s does not compile on its own:" % os.path.relpath(source, ROOT))
                print(output.rstrip())
    if passed is not None:
        passed.save()
    failure = prefix.failure()
    if failure is not None:
        print("check_compile_alone: GoogleTest's header cannot be precompiled; the sources after "
              "it were parsed with its text:\n" + failure.rstrip())
    headers = len(prefix.parsed_here)
    failed_headers = len([source for source in failed if source in prefix.parsed_here])
    notes = []
    if skipped:
        notes.append("%d more the unity build compiles with nothing before them" % skipped)
    if unchanged:
        notes.append("%d unchanged since a run on this machine passed them" % len(unchanged))
    if prefixed:
        notes.append("%d with GoogleTest's header%s before them"
                     % (len(prefixed), "" if failure is not None else " precompiled"))
    print("check_compile_alone: %d of %d sources%s compile on their own%s"
          % (len(checked) - headers - len(failed) + failed_headers, len(checked) - headers,
             " and %d of %d headers" % (headers - failed_headers, headers) if headers else "",
             " (%s)" % "; ".join(notes) if notes else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
