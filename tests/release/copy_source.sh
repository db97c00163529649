#!/bin/sh
# Usage: copy_source.sh SOURCE BUILD DEST
# Copies the source folder SOURCE to a fresh DEST, leaving out what builds
# and git made, with the Debian source packages (zlib, libisal) that the
# build folder BUILD fetched copied rather than fetched again, so that a
# release built in DEST fetches nothing.
set -eu
source=$1
build=$2
dest=$3
rm -rf "$dest"
mkdir -p "$dest"
(cd "$source" && tar --exclude=./build --exclude=./dist --exclude=./.git -cf - .) | (cd "$dest" && tar -xf -)
for package in zlib libisal; do
    "$dest/scripts/fetch-debian-source.sh" "$package" "$dest/build/release/_deps" "$build/_deps"
done
