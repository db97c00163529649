#!/bin/sh
# Fetches Debian's source package PACKAGE (zlib, which carries minizip in
# contrib/; libisal, ISA-L) into DIR, through a deb-src list private to DIR:
# the system's apt sources are left alone, and apt checks the Release
# signature and every file's hash with Debian's archive keyring. The
# unpacked tree is linked as DIR/PACKAGE. A second call with the same DIR
# and PACKAGE fetches nothing. With FROM, the DIR of an earlier call, the
# package fetched there is copied instead (a second build on this machine
# fetches nothing).
set -eu
usage="usage: fetch-debian-source.sh PACKAGE DIR [FROM]"
package=${1:?$usage}
dir=${2:?$usage}
from=${3:-}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
stamp="$dir/$package-source.stamp"
if [ -f "$stamp" ]; then
    exit 0
fi
mkdir -p "$dir/source"
rm -rf "$dir/source/$package"[-_]*
if [ -n "$from" ]; then
    [ -f "$from/$package-source.stamp" ] || { echo "no $package source fetched in $from" >&2; exit 1; }
    cp -R "$from/source/$package"[-_]* "$dir/source/"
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
    (cd "$dir/source" && apt-get "$@" source "$package" >"$apt/source-$package.log" 2>&1) \
        || { cat "$apt/source-$package.log" >&2; exit 1; }
fi
src=$(find "$dir/source" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1)
[ -n "$src" ] || { echo "no $package source unpacked in $dir/source" >&2; exit 1; }
ln -sfn "$src" "$dir/$package"
touch "$stamp"
