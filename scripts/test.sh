#!/bin/sh
# Installs what is missing, builds everything and runs every test under Wine.
# Exits non-zero on any failure.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
cd "$root"
ctest --preset windows-x64 "$@"
