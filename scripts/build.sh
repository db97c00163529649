#!/bin/sh
# Installs what is missing, then configures and builds everything.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cd "$root"
cmake --preset windows-x64 >/dev/null
cmake --build --preset windows-x64
