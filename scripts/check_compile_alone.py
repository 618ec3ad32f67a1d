#!/usr/bin/env python3
"""Parses every C++ source of the tree on its own, as the debug preset compiles it.

The other presets compile each layer, suite and test support in unity batches, where a
file that forgets an include still builds when an earlier file of its batch made the
name known; the debug preset, which builds file by file, then stops. This check runs
each source's own compile command from build/compile-check (the compile-check preset:
the system's default compiler, no unity batches, warnings as errors) for syntax only,
through the compiler cache when there is one, so a warm run costs little. Nothing is
linked and nothing is written but the cache.

Usage: check_compile_alone.py [jobs [unity build folder]]
(configure the compile-check preset first). With a unity build folder (configured: the
test command gives build/asan-ubsan, which it builds with warnings as errors), the sources
that build compiles on their own or first in a unity batch, where nothing comes before
them, are left to it: a missing include shows there as well.
Exit status 1 when a source does not compile alone; its file and the compiler's output
are printed.
"""

import concurrent.futures
import json
import os
import shlex
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "compile-check")


def parse_only(command):
    """The compile command with its outputs dropped (the object and the dependency file:
    a check writes neither) and -fsyntax-only added."""
    arguments = shlex.split(command)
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
    return kept[:1] + ["-fsyntax-only"] + kept[1:]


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
                line = line.strip()
                if line.startswith("#include"):
                    included = line.split(None, 1)[1].strip().strip('"<>')
                    # Named from the checkout's root, or else from the batch's folder.
                    for base in (ROOT, os.path.dirname(source)):
                        if os.path.isfile(os.path.join(base, included)):
                            alone.add(os.path.normpath(os.path.join(base, included)))
                            break
                    break
    return alone


def main():
    jobs = int(sys.argv[1]) if len(sys.argv) > 1 else os.cpu_count() or 1
    unity_build = os.path.join(ROOT, sys.argv[2]) if len(sys.argv) > 2 else None
    database = os.path.join(BUILD, "compile_commands.json")
    if not os.path.isfile(database):
        print("check_compile_alone: no %s; configure the compile-check preset first" % database)
        return 1
    with open(database) as file:
        entries = json.load(file)
    launcher = [shutil.which("ccache")] if shutil.which("ccache") else []
    # Only the tree's own sources: the build folder holds none of them.
    sources = [e for e in entries if not os.path.abspath(e["file"]).startswith(BUILD + os.sep)]
    left = compiled_alone_by(unity_build) if unity_build else set()
    checked = [e for e in sources if os.path.normpath(os.path.join(e["directory"], e["file"])) not in left]
    skipped = len(sources) - len(checked)
    sources = checked

    def check(entry):
        result = subprocess.run(launcher + parse_only(entry["command"]), cwd=entry["directory"],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return entry["file"], result.returncode, result.stdout

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for source, status, output in pool.map(check, sources):
            if status != 0:
                failed += 1
                print("-- %s does not compile on its own:" % os.path.relpath(source, ROOT))
                print(output.rstrip())
    print("check_compile_alone: %d of %d sources compile on their own%s"
          % (len(sources) - failed, len(sources),
             " (%d more the unity build compiles with nothing before them)" % skipped if skipped else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
