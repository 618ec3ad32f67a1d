#!/usr/bin/env bash
# Tests the docs check itself: the real tree passes; in a small scratch tree, a doc citing
# what the tree holds, and texts that are no names (commands, options, properties with
# their values, log lines, values, text ids, build outputs, a library's names), passes;
# one citing a name, path, test or script the tree lacks fails with one line for each,
# naming the file and line of the text, even where the text is broken over two lines.
set -euo pipefail
python=$1
checkout=$2
check=$checkout/scripts/check_docs.py

"$python" "$check" --root "$checkout"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/setup/demo" "$scratch/tests/demo" "$scratch/scripts" "$scratch/docs"
cat > "$scratch/setup/demo/Demo.h" <<'EOF'
namespace Demo
{
void Run(); // writes "demo.log"
}
EOF
printf 'TEST(Demo, RunsOnce)\n{\n}\n' > "$scratch/tests/demo/DemoTest.cpp"
printf 'add_test(NAME Lint.Demo COMMAND true)\n' > "$scratch/tests/CMakeLists.txt"
: > "$scratch/scripts/tool.sh"

cat > "$scratch/README.md" <<'EOF'
`Demo::Run` in `setup/demo/Demo.h` (`demo/Demo.h`, `demo/Demo`, `demo/`), `Run()`,
tested by `Demo.RunsOnce`, `Demo.Runs...`, `DemoTest` and `Lint.Demo`; it writes
`demo.log`. Run `bash scripts/tool.sh -q` or `scripts/tool.sh`.
```
`Gone` in a listing is not a citation.
```
EOF
cat > "$scratch/docs/guide.md" <<'EOF'
Not names: `-q`, `InstallDir=/opt/x/`, `Correct the entries, then go on.`, `true`, `64`,
`$InstallMode`, `#feature.title#`, `<condition>`, `build/<preset>/layers/`, `/tmp`,
`std::filesystem`, `Poco::NamedMutex`, `_de`, `.so`, `hello.app-1.0-core-nu`.
EOF
"$python" "$check" --root "$scratch"

cat >> "$scratch/docs/guide.md" <<'EOF'
Drifted: `Demo::Gone` and `Demo.Missing`,
in `setup/demo/Gone.h` and `demo/Gone/`, run by `bash scripts/gone.sh`;
a path broken over two lines, `setup/demo/
Other.h`.
EOF
if output=$("$python" "$check" --root "$scratch"); then
  echo "the check let a doc through that cites what the tree lacks"
  exit 1
fi
expected='docs/guide.md:4: `Demo::Gone` not found (name)
docs/guide.md:4: `Demo.Missing` not found (test)
docs/guide.md:5: `setup/demo/Gone.h` not found (path)
docs/guide.md:5: `demo/Gone/` not found (path)
docs/guide.md:5: `bash scripts/gone.sh` not found (path in a command)
docs/guide.md:6: `setup/demo/Other.h` not found (path)
6 cited name(s), path(s) or test(s) not found in the tree'
if [ "$output" != "$expected" ]; then
  printf 'unexpected report:\n%s\nexpected:\n%s\n' "$output" "$expected"
  exit 1
fi
echo "docs check refuses what the docs cite and the tree lacks"
