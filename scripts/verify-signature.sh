#!/bin/sh
# Usage: verify-signature.sh [--ca-file FILE] [--tsa-ca-file FILE] SIGNED BUILD
# Checks that the signed executable SIGNED is the release build BUILD
# signed, and nothing else: its Authenticode signature verifies (the
# signer's chain against the CA certificates in FILE, PEM, else the
# system's; a time-stamp's against --tsa-ca-file), and with the signature
# removed its bytes have the build's SHA-256. BUILD is that digest (the
# ZemraUnzip.unsigned.exe line of SHA256SUMS, or the digest of a rebuild of
# the commit that BUILDINFO names) or an unsigned executable to take it
# from. Needs only osslsigncode and coreutils; exits 0 when both hold.
set -eu

usage() {
    echo "usage: verify-signature.sh [--ca-file FILE] [--tsa-ca-file FILE] SIGNED BUILD" >&2
    exit 2
}

# The SHA-256 the build must have: BUILD itself when it is a digest, else
# the digest of the file it names.
build_digest() {
    if printf '%s\n' "$1" | grep -Eqx '[0-9A-Fa-f]{64}'; then
        printf '%s\n' "$1" | tr 'A-F' 'a-f'
    else
        sha256sum <"$1" | cut -d' ' -f1
    fi
}

ca_file=""
tsa_ca_file=""
while [ $# -gt 2 ]; do
    case "$1" in
    --ca-file) ca_file=$2 ;;
    --tsa-ca-file) tsa_ca_file=$2 ;;
    *) usage ;;
    esac
    shift 2
done
[ $# -eq 2 ] || usage
signed=$1
command -v osslsigncode >/dev/null || { echo "needs osslsigncode (apt-get install osslsigncode)" >&2; exit 2; }
expected=$(build_digest "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

set -- -in "$signed"
[ -z "$ca_file" ] || set -- "$@" -CAfile "$ca_file"
[ -z "$tsa_ca_file" ] || set -- "$@" -TSA-CAfile "$tsa_ca_file"
if ! osslsigncode verify "$@" >"$work/verify.log" 2>&1; then
    cat "$work/verify.log"
    echo "FAILED: the signature of $signed does not verify"
    exit 1
fi
echo "signature verified; signer $(grep -m1 'Subject:' "$work/verify.log" | sed 's/^[[:space:]]*Subject: *//')"

if ! osslsigncode remove-signature -in "$signed" -out "$work/unsigned.exe" >"$work/remove.log" 2>&1; then
    cat "$work/remove.log"
    echo "FAILED: the signature of $signed cannot be removed"
    exit 1
fi
actual=$(sha256sum <"$work/unsigned.exe" | cut -d' ' -f1)
if [ "$actual" != "$expected" ]; then
    echo "FAILED: without its signature, $signed has SHA-256 $actual, not the build's $expected"
    exit 1
fi
echo "OK: without its signature, $signed is the build $expected"
