#!/bin/sh
# Usage: second_build.sh SOURCE BUILD WORK
# Builds the release executable a second time, with scripts/release.sh in a
# copy of the source folder SOURCE at another path (WORK/source), and
# compares it byte for byte with the executable that the tests ran, in the
# build folder BUILD. The copy takes the zlib and libisal sources that
# BUILD fetched, copied to a folder of its own, rather than fetching them
# again.
set -eu
source=$1
build=$2
work=$3
rm -rf "$work"
"$(dirname "$0")/copy_source.sh" "$source" "$build" "$work/source"
"$work/source/scripts/release.sh" >"$work/release.log" 2>&1 || { cat "$work/release.log"; exit 1; }
if ! cmp "$build/bin/ZemraUnzip.exe" "$work/source/dist/ZemraUnzip.exe"; then
    echo "bytes that differ (offset, octal values):"
    cmp -l "$build/bin/ZemraUnzip.exe" "$work/source/dist/ZemraUnzip.exe" | head -n 20
    exit 1
fi
echo "same bytes: $(cat "$work/source/dist/SHA256SUMS")"
