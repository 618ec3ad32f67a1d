#!/usr/bin/env python3
"""Checks that what README.md, docs/*.md and tests/README.md cite in backticks exists in the tree.

Each backticked text outside a fenced block is sorted into one kind by its form, the first
rule that fits, and checked so ("a word of the sources": a whole identifier in them):

  call      `Name(...)`: Name is checked as the rules below check it.
  command   text with a space (a command line, an option with its value, a log line, a C
            signature): only the words in it that are paths of source files
            (`scripts/fuzz.sh`) are checked, as paths; build outputs are not.
  skipped   text with "=" (a property and its value, an XML attribute); starting with "-"
            (an option), "$", "#", "[", "<" (a property, a text id, a bracketed value, an
            XML element), "/" or "~" (a path of the running system), "_" or "." (a suffix,
            an extension); without a letter (a number, a separator); a name of a library
            the tree uses (std::, boost::, Poco::), which is that library's to keep; one
            lowercase word (a value, a keyword, an XML name, a C library call such as
            `fsync`); a dotted name that is neither a file nor a test (a DU id); and the
            few texts of EXEMPT below.
  build     a path under "build/": made by the build, not kept in the tree.
  pattern   a text with "<...>" placeholders, "*" or "...": a path is checked up to the
            folder before its first placeholder; Suite.Prefix* as a test whose name
            begins so; another pattern without "<" must match some text of the sources;
            the rest is skipped.
  path      a text with "/", or a file name with an extension: it exists in the tree, as
            given or as the tail of a path in it (`velmora/main/Driver.cpp` is
            setup/velmora/main/Driver.cpp, `seed.xml` any seed); one without an extension
            may name a source pair (X.h, X.cpp); one ending in "/" is a folder. A path
            that names no source file and is not in the tree is a layout that the build,
            a script or the engine makes (media, an install root, a run's folder): each of
            its parts must then be a text of the sources.
  test      Suite.Test (both capitalised): a TEST, TEST_F or TEST_P of that suite and
            name, or a ctest name (given whole in the sources, or built in a tests CMake
            file from words both there).
  name      an identifier or Namespace::Name: each part is a word of the sources, or
            the name is the stem of a file in the tree (a test file `NameTest`).

The sources are the files under setup/, PocoWrapper/, tests/, bench/, fuzz/, samples/,
scripts/ and cmake/ (but Markdown, which is docs) and the root's CMake files. Each text not
found is reported as "<file>:<line>: `<text>` not found (<kind>)", and the check ends 1.
"""

import argparse
import os
import re
import sys

SOURCE_FOLDERS = ["setup", "PocoWrapper", "tests", "bench", "fuzz", "samples", "scripts", "cmake"]
ROOT_SOURCES = ["CMakeLists.txt", "CMakePresets.json"]

# Texts no rule can classify, each with the reason it is not in the tree. Keep it short:
# a kind of text that recurs gets a rule above instead.
EXEMPT = {
    # The design's Windows calls that docs/porting.md names to say what stands in for them.
    "GetTempPathW": "a Windows call the port replaces",
    "SetWindowsHookExW": "a Windows call the port replaces",
    "CallNextHookEx": "a Windows call the port replaces",
    "SetDlgItemTextW": "a Windows call the port replaces",
    "WH_CBT": "a Windows constant the port replaces",
    "HCBT_ACTIVATE": "a Windows constant the port replaces",
    # Build outputs outside "build/": each build writes it into its own folder.
    "VelmoraBuild.cmake": "written by each build into its build folder",
}

# File extensions that make a text without "/" a file name.
FILE_EXTENSIONS = {
    "h", "cpp", "py", "sh", "txt", "cmake", "md", "json", "xml", "so", "ini", "sqlite", "log",
    "version", "plugin",
}

# Extensions of the files the tree keeps (as against those the build, a script or the
# engine makes, named by the same texts as in the code that makes them).
SOURCE_EXTENSIONS = {"h", "cpp", "py", "sh", "txt", "cmake", "md", "json"}

IDENTIFIER = re.compile(r"[A-Za-z_~][A-Za-z0-9_]*(?:::[A-Za-z_~][A-Za-z0-9_]*)*")
WORD = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
TEST_NAME = re.compile(r"([A-Z][A-Za-z0-9_]*)\.([A-Z][A-Za-z0-9_]*)")
TEST_MACRO = re.compile(r"\b(?:TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\s*\(\s*(\w+)\s*,\s*(\w+)\s*\)")
CALL = re.compile(r"([A-Za-z_][A-Za-z0-9_:]*)\(.*\)")
FENCE = re.compile(r"^\s*```")


class Tree:
    """What the check compares the docs with: the tree's paths and its sources' words."""

    def __init__(self, root):
        self.root = root
        self.files = set()
        self.stems = set()
        self.folders = set()
        self.suffixes = set()
        self.texts = []
        self.words = set()
        self.tests = set()
        self.ctest_files = []
        for top in sorted(os.listdir(root)):
            if top.startswith(".") or top.startswith("build"):
                if top.startswith(".") and os.path.isfile(os.path.join(root, top)):
                    self._add_file(top)
                continue
            path = os.path.join(root, top)
            if os.path.isfile(path):
                self._add_file(top)
                if top in ROOT_SOURCES:
                    self._read(path, top)
                continue
            self._add_folder(top)
            for folder, subfolders, names in os.walk(path):
                subfolders[:] = sorted(s for s in subfolders if not s.startswith("."))
                relative_folder = os.path.relpath(folder, root)
                for sub in subfolders:
                    self._add_folder(os.path.join(relative_folder, sub))
                for name in names:
                    relative = os.path.join(relative_folder, name)
                    self._add_file(relative)
                    if top in SOURCE_FOLDERS and not name.endswith(".md"):
                        self._read(os.path.join(folder, name), relative)
        self.joined = "\n".join(self.texts)

    def _add_path(self, relative):
        parts = relative.split(os.sep)
        for i in range(len(parts)):
            self.suffixes.add("/".join(parts[i:]))

    def _add_file(self, relative):
        self.files.add(relative.replace(os.sep, "/"))
        self.stems.add(os.path.splitext(os.path.basename(relative))[0])
        self._add_path(relative)

    def _add_folder(self, relative):
        self.folders.add(relative.replace(os.sep, "/"))
        self._add_path(relative)

    def _read(self, path, relative):
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            return
        if b"\0" in data[:4096]:
            return
        text = data.decode("utf-8", errors="replace")
        self.texts.append(text)
        self.words.update(WORD.findall(text))
        for suite, name in TEST_MACRO.findall(text):
            self.tests.add((suite, name))
        if relative.startswith("tests") and relative.endswith("CMakeLists.txt") and "add_test" in text:
            self.ctest_files.append(set(WORD.findall(text)))

    def has_path(self, text):
        folder = text.endswith("/")
        text = text.rstrip("/")
        if not text:
            return False
        candidates = [text]
        if not folder and "." not in os.path.basename(text):
            candidates += [text + ".h", text + ".cpp"]
        for candidate in candidates:
            if candidate in self.suffixes:
                if not folder:
                    return True
                if any(f == candidate or f.endswith("/" + candidate) for f in self.folders):
                    return True
        return False

    def has_layout(self, path):
        """A layout the build, a script or the engine makes (media, an install root, a
        run's folder): each of its folders and names is a text of the sources."""
        return all(part in self.joined for part in path.strip("/").split("/"))

    def has_word(self, word):
        return word in self.words

    def has_text(self, text):
        return text in self.joined

    def has_test(self, suite, name):
        if (suite, name) in self.tests or self.has_text(suite + "." + name):
            return True
        return any(suite in words and name in words for words in self.ctest_files)

    def has_test_starting(self, suite, prefix):
        return any(s == suite and n.startswith(prefix) for s, n in self.tests)

    def matches(self, pattern):
        expression = ".*?".join(re.escape(part) for part in pattern.split("*"))
        return re.search(expression, self.joined) is not None


def spans(path):
    """(line, text) of each backticked text outside fenced blocks; a text broken over two
    lines is joined with a space, or with nothing after a "/"."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    kept = []
    fenced = False
    for line in lines:
        if FENCE.match(line):
            fenced = not fenced
            kept.append("")
            continue
        kept.append("" if fenced else line)
    text = "\n".join(kept)
    for match in re.finditer(r"`([^`]+)`", text):
        body = match.group(1)
        if "\n\n" in body:
            continue
        line = text.count("\n", 0, match.start()) + 1
        body = re.sub(r"/\n\s*", "/", body)
        body = re.sub(r"\s*\n\s*", " ", body)
        yield line, body


def classify(text):
    """The kind of a backticked text and what to check of it."""
    if len(text) >= 2 and text[0] == '"' and text[-1] == '"':
        text = text[1:-1]
    if text in EXEMPT:
        return "skipped", text
    call = CALL.fullmatch(text)
    if call:
        text = call.group(1)
    if re.search(r"\s", text):
        scripts = [w for w in text.split() if "/" in w and names_source_file(w) and not w.startswith("build/")]
        return ("command", scripts) if scripts else ("skipped", text)
    if "=" in text or text[0] in "-$#[</~_.":
        return "skipped", text
    if re.match(r"(std|boost|Poco)::", text):
        return "skipped", text
    if not re.search(r"[A-Za-z]", text):
        return "skipped", text
    if text.startswith("build/"):
        return "build", text
    placeholder = "<" in text or "*" in text or "..." in text
    looks_like_path = "/" in text or (
        "." in text and text.rsplit(".", 1)[1] in FILE_EXTENSIONS and not text.startswith(".")
    )
    if placeholder:
        if looks_like_path:
            first = min(i for i in (text.find("<"), text.find("*"), text.find("...")) if i >= 0)
            lead = text[: text.rfind("/", 0, first) + 1]
            return ("path", lead) if lead else ("skipped", text)
        if "<" in text:
            return "skipped", text
        text = text.replace("...", "*")
        if re.fullmatch(r"[A-Z]\w*\.[A-Z]\w*\*", text):
            return "test", text
        return "pattern", text
    if looks_like_path:
        return "path", text
    test = TEST_NAME.fullmatch(text)
    if test:
        return "test", text
    if IDENTIFIER.fullmatch(text):
        if re.fullmatch(r"[a-z][a-z0-9]*", text):
            return "skipped", text
        return "name", text
    return "skipped", text


def names_source_file(path):
    """Whether the path names a file of the tree's sources, which the tree must hold."""
    name = os.path.basename(path.rstrip("/"))
    return not path.endswith("/") and "." in name and name.rsplit(".", 1)[1] in SOURCE_EXTENSIONS


def check_span(tree, text):
    """None when the text is found, else the kind that was looked for."""
    kind, subject = classify(text)
    if kind in ("skipped", "build"):
        return None
    if kind == "command":
        return None if all(tree.has_path(word) for word in subject) else "path in a command"
    if kind == "path":
        found = tree.has_path(subject)
        if not found and not names_source_file(subject):
            found = tree.has_layout(subject)
        return None if found else "path"
    if kind == "pattern":
        return None if tree.matches(subject) else "pattern"
    if kind == "test":
        suite, name = subject.split(".")
        if name.endswith("*"):
            return None if tree.has_test_starting(suite, name[:-1]) else "test"
        return None if tree.has_test(suite, name) else "test"
    if subject in tree.stems:
        return None
    parts = [p.lstrip("~") for p in subject.split("::")]
    return None if all(tree.has_word(p) for p in parts) else "name"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument(
        "docs", nargs="*", help="documents to check (default: README.md, docs/*.md and tests/README.md)"
    )
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    guides = sorted(name for name in os.listdir(os.path.join(root, "docs")) if name.endswith(".md"))
    docs = args.docs or (
        ["README.md"]
        + [os.path.join("docs", name) for name in guides]
        + [doc for doc in ["tests/README.md"] if os.path.exists(os.path.join(root, doc))]
    )
    tree = Tree(root)
    failures = 0
    for doc in docs:
        path = doc if os.path.isabs(doc) else os.path.join(root, doc)
        shown = os.path.relpath(path, root)
        for line, text in spans(path):
            kind = check_span(tree, text)
            if kind:
                print(f"{shown}:{line}: `{text}` not found ({kind})")
                failures += 1
    if failures:
        print(f"{failures} cited name(s), path(s) or test(s) not found in the tree")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
