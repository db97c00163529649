#!/bin/sh
# Installs what is missing, builds everything and runs every test under Wine,
# then a short slice of native fuzzing. Arguments go to ctest (-R NAME, ...)
# and leave the fuzzing out. Exits non-zero on any failure.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" --tests --fuzz # everything at once, the fuzzing's compilers too
"$root/scripts/build.sh"
cd "$root"
# The build's Wine prefix is made, and its server started, before the tests
# start Windows programs side by side; the server goes when they are done.
export WINEPREFIX="$root/build/windows-x64/wineprefix"
mkdir -p "$WINEPREFIX"
wineserver -p 2>/dev/null || true # a server of this prefix may be running already
trap 'wineserver -k 2>/dev/null || true' EXIT
"$root/cmake/wine-run.sh" cmd /c exit
ctest --preset windows-x64 "$@"
if [ $# -eq 0 ]; then
    "$root/scripts/fuzz.sh" 45
fi
