#!/bin/sh
# Usage: release.sh [--sign CERT.p12 --password-file FILE [--timestamp URL]]
# Builds the release executable from this source folder and writes
# dist/ZemraUnzip.exe, dist/SHA256SUMS and dist/BUILDINFO (the commit and
# the Debian packages it was built with). The same commit built with the
# same packages gives the same bytes, in any folder, at any time. Installs
# what is missing first; builds from scratch in build/release, keeping only
# the zlib source fetched there by an earlier run.
#
# With --sign, dist/ZemraUnzip.exe is the build signed with Authenticode
# (SHA-256) by the certificate and key in CERT.p12, whose password is read
# from FILE by osslsigncode itself, so it is on no command line; with
# --timestamp, an RFC 3161 time-stamp server countersigns it. The build's
# own bytes stay beside it as dist/ZemraUnzip.unsigned.exe, and SHA256SUMS
# and BUILDINFO name both. Signing only appends to the build, which the
# release checks: the signed file with its signature removed must be the
# build, byte for byte.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"

usage() {
    echo "usage: release.sh [--sign CERT.p12 --password-file FILE [--timestamp URL]]" >&2
    exit 2
}

# A path given relative to the caller's folder, made absolute: the build
# runs in the source folder.
absolute() {
    case "$1" in
    /*) printf '%s\n' "$1" ;;
    *) printf '%s/%s\n' "$(pwd)" "$1" ;;
    esac
}

cert=""
password_file=""
timestamp=""
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || usage
    case "$1" in
    --sign) cert=$(absolute "$2") ;;
    --password-file) password_file=$(absolute "$2") ;;
    --timestamp) timestamp=$2 ;;
    *) usage ;;
    esac
    shift 2
done
# A certificate needs its password file; the other two need a certificate.
if [ -n "$cert" ]; then
    [ -n "$password_file" ] || usage
else
    [ -z "$password_file$timestamp" ] || usage
fi
for file in "$cert" "$password_file"; do
    [ -z "$file" ] || [ -r "$file" ] || { echo "cannot read $file" >&2; exit 1; }
done

# Signs the build into $build/ZemraUnzip.signed.exe and checks that removing
# the signature gives the build back. osslsigncode's output goes to a log
# that is shown only on failure; it never holds the password.
sign_build() {
    signed="$build/ZemraUnzip.signed.exe"
    log="$build/signing.log"
    set -- -pkcs12 "$cert" -readpass "$password_file" -h sha256 -n ZemraUnzip
    [ -z "$timestamp" ] || set -- "$@" -ts "$timestamp"
    if ! osslsigncode sign "$@" -in "$build/bin/ZemraUnzip.exe" -out "$signed" >"$log" 2>&1 ||
        ! osslsigncode remove-signature -in "$signed" -out "$build/signature-removed.exe" >>"$log" 2>&1; then
        cat "$log" >&2
        echo "signing failed" >&2
        exit 1
    fi
    if ! cmp -s "$build/signature-removed.exe" "$build/bin/ZemraUnzip.exe"; then
        echo "the signed file, its signature removed, is not the build: signing changed more than it appended" >&2
        exit 1
    fi
}

# The lines BUILDINFO adds for a signed release: how it was signed and the
# two digests.
signing_info() {
    if [ -n "$timestamp" ]; then
        echo "signature: Authenticode, SHA-256, timestamped by $timestamp"
    else
        echo "signature: Authenticode, SHA-256, not timestamped"
    fi
    dpkg-query -W -f='${Package}: ${Version}\n' osslsigncode
    echo "ZemraUnzip.exe (signed) sha256: $(sha256sum <dist/ZemraUnzip.exe | cut -d' ' -f1)"
    echo "ZemraUnzip.unsigned.exe (the build) sha256: $(sha256sum <dist/ZemraUnzip.unsigned.exe | cut -d' ' -f1)"
}

"$root/scripts/setup.sh" ${cert:+--sign}
cd "$root"
if [ -d "$build" ]; then
    find "$build" -mindepth 1 -maxdepth 1 ! -name _deps -exec rm -rf {} +
    rm -rf "$build/_deps/libisal-build" "$build/_deps/libisal-build.log" # the fetched sources stay
fi
cmake --preset windows-x64 -B "$build" -DZEMRA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target ZemraUnzip >/dev/null
[ -z "$cert" ] || sign_build

mkdir -p dist
rm -f dist/ZemraUnzip.unsigned.exe # an earlier signed release's
if [ -n "$cert" ]; then
    cp "$build/bin/ZemraUnzip.exe" dist/ZemraUnzip.unsigned.exe
    cp "$signed" dist/ZemraUnzip.exe
    (cd dist && sha256sum ZemraUnzip.exe ZemraUnzip.unsigned.exe >SHA256SUMS)
else
    cp "$build/bin/ZemraUnzip.exe" dist/ZemraUnzip.exe
    (cd dist && sha256sum ZemraUnzip.exe >SHA256SUMS)
fi
{
    if commit=$(git rev-parse HEAD 2>/dev/null); then
        [ -z "$(git status --porcelain --untracked-files=no)" ] || commit="$commit with uncommitted changes"
    else
        commit="unknown (not a git checkout)"
    fi
    echo "commit: $commit"
    echo "zlib source: $(basename "$build"/_deps/source/zlib_*.dsc .dsc)"
    echo "libisal source: $(basename "$build"/_deps/source/libisal_*.dsc .dsc)"
    dpkg-query -W -f='${Package}: ${Version}\n' \
        nasm gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
        mingw-w64-x86-64-dev libz-mingw-w64-dev cmake
    [ -z "$cert" ] || signing_info
} >dist/BUILDINFO
cat dist/SHA256SUMS
