#!/bin/sh
# Builds the release executable from this source folder and writes
# dist/ZemraUnzip.exe, dist/SHA256SUMS and dist/BUILDINFO (the commit and
# the Debian packages it was built with). The same commit built with the
# same packages gives the same bytes, in any folder, at any time. Installs
# what is missing first; builds from scratch in build/release, keeping only
# the zlib source fetched there by an earlier run.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
"$root/scripts/setup.sh"
cd "$root"
if [ -d "$build" ]; then
    find "$build" -mindepth 1 -maxdepth 1 ! -name _deps -exec rm -rf {} +
fi
cmake --preset windows-x64 -B "$build" -DZEMRA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target ZemraUnzip >/dev/null

mkdir -p dist
cp "$build/bin/ZemraUnzip.exe" dist/ZemraUnzip.exe
(cd dist && sha256sum ZemraUnzip.exe >SHA256SUMS)
{
    if commit=$(git rev-parse HEAD 2>/dev/null); then
        [ -z "$(git status --porcelain --untracked-files=no)" ] || commit="$commit with uncommitted changes"
    else
        commit="unknown (not a git checkout)"
    fi
    echo "commit: $commit"
    echo "zlib source: $(basename "$build"/_deps/source/zlib_*.dsc .dsc)"
    dpkg-query -W -f='${Package}: ${Version}\n' \
        gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
        mingw-w64-x86-64-dev libz-mingw-w64-dev cmake
} >dist/BUILDINFO
cat dist/SHA256SUMS
