#!/bin/sh
# Fetches Debian's zlib source package (which carries minizip in contrib/)
# into DIR, through a deb-src list private to DIR: the system's apt sources
# are left alone, and apt checks the Release signature and every file's hash
# with Debian's archive keyring. A second call with the same DIR fetches
# nothing. With FROM, the DIR of an earlier call, the package fetched there
# is copied instead (a second build on this machine fetches nothing).
set -eu
dir=${1:?usage: fetch-zlib-source.sh DIR [FROM]}
from=${2:-}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
if [ -f "$dir/zlib-source.stamp" ]; then
    exit 0
fi
rm -rf "$dir/source"
mkdir -p "$dir/source"
if [ -n "$from" ]; then
    [ -f "$from/zlib-source.stamp" ] || { echo "no zlib source fetched in $from" >&2; exit 1; }
    cp -R "$from/source/." "$dir/source/"
else
    . /etc/os-release
    apt="$dir/apt"
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
    cat >"$apt/sources.list" <<LIST
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian ${VERSION_CODENAME} main
LIST
    set -- -o Dir::Etc::SourceList="$apt/sources.list" \
           -o Dir::Etc::SourceParts=/dev/null \
           -o Dir::State::Lists="$apt/lists" \
           -o Dir::Cache="$apt/cache" \
           -o APT::Sandbox::User=root \
           -q
    apt-get "$@" update >"$apt/update.log" 2>&1 || { cat "$apt/update.log" >&2; exit 1; }
    (cd "$dir/source" && apt-get "$@" source zlib >"$apt/source.log" 2>&1) \
        || { cat "$apt/source.log" >&2; exit 1; }
fi
src=$(find "$dir/source" -mindepth 1 -maxdepth 1 -type d -name 'zlib-*' | head -n 1)
[ -f "$src/contrib/minizip/unzip.c" ] || { echo "no minizip in $src" >&2; exit 1; }
ln -sfn "$src" "$dir/zlib"
touch "$dir/zlib-source.stamp"
