#!/bin/sh
# Compiler launcher of the header check targets: compiles a header's check source for
# syntax only (no code is generated, the dependency file is still written) and then
# leaves an empty object where the build expects one, so the check runs again only
# when a header it reads changes. "$@" is the compiler and its arguments, after the
# compiler cache when there is one.
set -e
object=
previous=
for argument in "$@"; do
    if [ "$previous" = "-o" ]; then
        object=$argument
    fi
    previous=$argument
done
"$@" -fsyntax-only
if [ -n "$object" ]; then
    : > "$object"
fi
