#!/bin/sh
# Installs what building and testing ZemraUnzip needs on Debian 12, skipping
# what is already there: the mingw-w64 cross compilers, nasm (which
# assembles ISA-L, built from its Debian source package), zlib built for
# mingw-w64, Wine, CMake, GoogleTest's sources, the archivers the tests use
# to write reference archives (the JDK for its jar; the others the
# benchmark also compares the tool with), wixl (with msitools, which
# completes what wixl leaves out of a package) and NSIS's makensis, which
# build the installer tests' packages, the native C compiler, which
# builds the stand-in virus scanner that the tests and the benchmark
# preload into Wine, and osslsigncode and openssl, which sign and verify a
# release (the tests sign one by a CA that openssl makes). With --bench it
# also installs what the benchmark measures with (GNU time, and Node.js and
# npm for its Node payload unless an npm is there); with --fuzz, what the
# native fuzz build needs (clang, its sanitizer and libFuzzer runtimes,
# Debian's native zlib).
set -eu
packages="
    cmake make gcc libc6-dev nasm
    gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
    libz-mingw-w64-dev
    wine wine64
    googletest
    dpkg-dev xz-utils
    python3 zip unzip
    libarchive-tools
    7zip
    default-jdk-headless
    wixl msitools
    nsis
    osslsigncode openssl
"
for option in "$@"; do
    case "$option" in
    --bench)
        packages="$packages time"
        command -v npm >/dev/null 2>&1 || packages="$packages nodejs npm"
        ;;
    --fuzz) packages="$packages clang libclang-rt-14-dev zlib1g-dev" ;;
    *) echo "usage: setup.sh [--bench] [--fuzz]" >&2; exit 2 ;;
    esac
done
missing=""
for package in $packages; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
