#!/bin/sh
# Installs what is missing on Debian 12, and says so once, before apt-get
# starts. Without options, what building and running the tool needs: the
# mingw-w64 cross compilers, nasm (which assembles ISA-L), zlib built for
# mingw-w64, Wine, CMake, and dpkg-dev and xz-utils, with which the build
# fetches Debian's zlib and libisal source packages, and zip, with which scripts/run.sh makes its example
# archive. Each option adds a set:
#   --tests  what the tests need besides: GoogleTest's sources and Python,
#            the native C compiler (the stand-in virus scanner the tests
#            preload into Wine), the archivers that write reference
#            archives (the JDK for its jar, unzip, bsdtar, 7-Zip), wixl
#            (with msitools, which completes what wixl leaves out of a
#            package) and NSIS's makensis for the installer tests'
#            packages, FUSE with Python's binding (fuse3, python3-fusepy),
#            on which the power-cut test journals every file-system call
#            of a run, and what --sign adds (the tests sign a release by
#            a CA that openssl makes).
#   --sign   osslsigncode and openssl, which sign and verify a release.
#   --bench  what the benchmark needs on top of the tests' set: GNU time,
#            and Node.js and npm for its Node payload unless an npm is there.
#   --fuzz   what the native fuzz build needs: clang, its sanitizer and
#            libFuzzer runtimes, Debian's native zlib.
set -eu
packages="
    cmake make nasm
    gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
    libz-mingw-w64-dev
    wine wine64
    dpkg-dev xz-utils
    zip
"
sign="osslsigncode openssl"
tests="
    googletest python3
    gcc libc6-dev
    unzip libarchive-tools 7zip
    default-jdk-headless
    wixl msitools
    nsis
    fuse3 python3-fusepy
    $sign
"
fuzz="clang libclang-rt-14-dev zlib1g-dev"
for option in "$@"; do
    case "$option" in
    --tests) packages="$packages $tests" ;;
    --sign) packages="$packages $sign" ;;
    --bench)
        packages="$packages $tests time"
        command -v npm >/dev/null 2>&1 || packages="$packages nodejs npm"
        ;;
    --fuzz) packages="$packages $fuzz" ;;
    *) echo "usage: setup.sh [--tests] [--sign] [--bench] [--fuzz]" >&2; exit 2 ;;
    esac
done
missing=""
for package in $packages; do
    case " $missing " in *" $package "*) continue ;; esac
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0
echo "Installing (once):$missing"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
