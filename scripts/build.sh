#!/bin/sh
# Installs what is missing, then configures and builds everything in
# build/windows-x64: the tool, its runner, the benchmark's programs and
# every test. With --tool, only what building and running the tool needs
# is installed, and only the tool and its runner (zemra-run) are built; a
# build folder made so leaves the tests out until a full build adds them.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/windows-x64"
if [ "${1:-}" = "--tool" ]; then
    "$root/scripts/setup.sh"
    cd "$root"
    if [ -f "$build/CMakeCache.txt" ]; then
        cmake --preset windows-x64 >/dev/null # as configured before, tests or not
    else
        cmake --preset windows-x64 -DZEMRA_BUILD_TESTS=OFF >/dev/null
    fi
    exec cmake --build --preset windows-x64 --target ZemraUnzip zemra-run
fi
[ $# -eq 0 ] || { echo "usage: build.sh [--tool]" >&2; exit 2; }
"$root/scripts/setup.sh" --tests
cd "$root"
cmake --preset windows-x64 -DZEMRA_BUILD_TESTS=ON >/dev/null
cmake --build --preset windows-x64
