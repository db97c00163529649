#!/bin/sh
# Usage: signed_release.sh SOURCE BUILD WORK
# Makes a signed release, with scripts/release.sh --sign in a copy of the
# source folder SOURCE (WORK/source), by a throwaway CA's code-signing
# certificate and time-stamped by a server on the loopback address, and
# checks that:
# - the signature verifies against that CA, and scripts/verify-signature.sh
#   finds the file, its signature removed, to be the executable that the
#   tests ran (in the build folder BUILD), byte for byte;
# - the time-stamp keeps the signature valid after the certificate expires;
# - a signed file with one byte changed, or checked without that CA, fails;
# - the signed executable runs under Wine as the tested one does: the
#   runner's exit code, log records and extracted tree on a good and on a
#   failing archive;
# - the password is on no command line of osslsigncode, in no output and
#   in no file of the copy (dist/ included).
# Runs in the Wine prefix named by WINEPREFIX.
set -eu
source=$1
build=$2
work=$3
here=$(cd "$(dirname "$0")" && pwd)
tested="$build/bin/ZemraUnzip.exe"
failures=0

fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# Starts the time-stamp server in the background; sets tsa_url.
start_time_stamp_server() {
    python3 "$here/time_stamp_server.py" "$work/pki" "$work/tsa.port" &
    tsa_pid=$!
    tries=0
    until [ -f "$work/tsa.port" ]; do
        tries=$((tries + 1))
        [ "$tries" -le 100 ] || { echo "the time-stamp server did not start"; exit 1; }
        sleep 0.1
    done
    tsa_url="http://127.0.0.1:$(cat "$work/tsa.port")/"
}

# An osslsigncode first on PATH that logs its command lines, then runs the
# real one.
osslsigncode_logged() {
    real=$(command -v osslsigncode)
    mkdir -p "$work/logged"
    printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s"\nexec "%s" "$@"\n' \
        "$work/osslsigncode-command-lines" "$real" >"$work/logged/osslsigncode"
    chmod +x "$work/logged/osslsigncode"
}

make_signed_release() {
    "$here/copy_source.sh" "$source" "$build" "$work/source"
    "$here/make_certificates.sh" "$work/pki"
    start_time_stamp_server
    osslsigncode_logged
    if ! PATH="$work/logged:$PATH" no_proxy=127.0.0.1 "$work/source/scripts/release.sh" \
        --sign "$work/pki/signer.p12" --password-file "$work/pki/password" --timestamp "$tsa_url" \
        >"$work/release.log" 2>&1; then
        cat "$work/release.log"
        exit 1
    fi
}

# The release: the build beside the signed file, both digests listed.
check_release() {
    cmp "$dist/ZemraUnzip.unsigned.exe" "$tested" || fail "ZemraUnzip.unsigned.exe is not the tested build"
    (cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match dist/"
    for file in ZemraUnzip.exe ZemraUnzip.unsigned.exe; do
        grep -q "$(sha256sum <"$dist/$file" | cut -d' ' -f1)" "$dist/BUILDINFO" ||
            fail "BUILDINFO does not name the digest of $file"
    done
}

# The signature: verified against the CA, and its removal gives the tested
# bytes (checked here, and by the verification script).
check_signature() {
    osslsigncode remove-signature -in "$dist/ZemraUnzip.exe" -out "$work/signature-removed.exe" >/dev/null
    cmp "$work/signature-removed.exe" "$tested" || fail "the signed file, its signature removed, is not the tested build"
    "$work/source/scripts/verify-signature.sh" --ca-file "$work/pki/ca.pem" --tsa-ca-file "$work/pki/ca.pem" \
        "$dist/ZemraUnzip.exe" "$tested" || fail "verify-signature.sh rejects the release"
}

# Past the code-signing certificate's expiry (a day and a half from now,
# before the CA's), the signature verifies at its time-stamp's time; with
# the time-stamp ignored, it does not.
check_expiry() {
    later=$(($(date +%s) + 36 * 3600))
    set -- -CAfile "$work/pki/ca.pem" -TSA-CAfile "$work/pki/ca.pem" -time "$later" -in "$dist/ZemraUnzip.exe"
    osslsigncode verify "$@" >"$work/expired.log" 2>&1 ||
        { cat "$work/expired.log"; fail "the time-stamped signature fails once the certificate expired"; }
    if osslsigncode verify -ignore-timestamp "$@" >/dev/null 2>&1; then
        fail "the signature still verifies with an expired certificate and no time-stamp"
    fi
}

# flip_byte FILE OFFSET: the byte at OFFSET with its lowest bit changed.
flip_byte() {
    old=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
    # shellcheck disable=SC2059 # the format is the octal escape of the new byte
    printf "\\$(printf '%03o' $((old ^ 1)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# expect_rejected WHAT FILE OPTIONS...: verify-signature.sh, given the
# OPTIONS, must reject FILE.
expect_rejected() {
    what=$1
    file=$2
    shift 2
    if "$work/source/scripts/verify-signature.sh" "$@" "$file" "$tested" >"$work/rejected.log" 2>&1; then
        fail "verify-signature.sh accepts the signed file $what"
    fi
}

# A byte changed in the headers (the DOS stub's text), in the code, or in
# the signature itself (which starts where the build ends); and the file
# unchanged but checked without the throwaway CA.
check_rejections() {
    built_size=$(stat -c %s "$tested")
    signature_middle=$((built_size + ($(stat -c %s "$dist/ZemraUnzip.exe") - built_size) / 2))
    for place in headers:78 code:8192 signature:$signature_middle; do
        cp "$dist/ZemraUnzip.exe" "$work/changed.exe"
        flip_byte "$work/changed.exe" "${place#*:}"
        expect_rejected "with a byte changed in the ${place%:*}" "$work/changed.exe" \
            --ca-file "$work/pki/ca.pem" --tsa-ca-file "$work/pki/ca.pem"
    done
    expect_rejected "checked without the throwaway CA" "$dist/ZemraUnzip.exe" --tsa-ca-file "$work/pki/ca.pem"
}

# A Unix path as Windows programs under Wine see it, on drive Z:.
windows_path() {
    printf 'Z:%s' "$1" | tr / '\134' # 134: the backslash, in octal
}

# run_tool FOLDER ARCHIVE: the runner's report of the ZemraUnzip.exe in
# FOLDER extracting ARCHIVE into WORK/run/out, an empty folder made first
# (a failed run leaves it as it found it), with the run's start time (the
# one thing two runs may differ in) left out.
run_tool() {
    rm -rf "$work/run/out"
    mkdir -p "$work/run/out"
    ZEMRA_ARGUMENTS="\"$(windows_path "$2")\" \"$(windows_path "$work/run/out")\"" \
        "$source/cmake/wine-run.sh" "$1/zemra-run.exe" | sed 's#^Info: [0-9/]* [0-9:]*  #Info: (time)  #'
}

# The signed and the tested executable, each beside a copy of the runner,
# on a good archive and on one with an entry leaving the destination.
check_runs() {
    mkdir -p "$work/run/tested" "$work/run/signed"
    cp "$tested" "$build/bin/zemra-run.exe" "$work/run/tested/"
    cp "$dist/ZemraUnzip.exe" "$build/bin/zemra-run.exe" "$work/run/signed/"
    python3 - "$work/run" <<'PY'
import sys, zipfile
folder = sys.argv[1]
with zipfile.ZipFile(folder + "/good.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("readme.txt", "ZemraUnzip\r\n")
    z.writestr("docs/numbers.txt", "".join(f"{n}\n" for n in range(5000)))
with zipfile.ZipFile(folder + "/failing.zip", "w") as z:
    z.writestr("first.txt", "written\r\n")
    z.writestr("../outside.txt", "never written\r\n")
PY
    for archive in good:0 failing:1603; do
        name=${archive%:*}
        run_tool "$work/run/tested" "$work/run/$name.zip" >"$work/run/$name.tested.txt"
        mv "$work/run/out" "$work/run/$name.tested.out"
        run_tool "$work/run/signed" "$work/run/$name.zip" >"$work/run/$name.signed.txt"
        grep -q "^Exit code: ${archive#*:}" "$work/run/$name.tested.txt" ||
            { cat "$work/run/$name.tested.txt"; fail "the tested build on $name.zip: not exit code ${archive#*:}"; }
        diff "$work/run/$name.tested.txt" "$work/run/$name.signed.txt" ||
            fail "the signed executable reports otherwise on $name.zip"
        diff -r "$work/run/$name.tested.out" "$work/run/out" ||
            fail "the signed executable extracts otherwise from $name.zip"
    done
}

# The password: nowhere in what the release printed or wrote, nor on the
# command lines osslsigncode was given (which must include the signing).
check_password() {
    grep -q '^sign ' "$work/osslsigncode-command-lines" || fail "release.sh did not run osslsigncode sign"
    if grep -rlF -f "$work/pki/password" "$work/release.log" "$work/osslsigncode-command-lines" "$work/source"; then
        fail "the password is in the files above"
    fi
}

rm -rf "$work"
mkdir -p "$work"
trap '[ -z "${tsa_pid:-}" ] || kill "$tsa_pid" 2>/dev/null || true' EXIT
make_signed_release
dist="$work/source/dist"
check_release
check_signature
check_expiry
check_rejections
check_runs
check_password
[ "$failures" -eq 0 ] || exit 1
echo "signed release checked:"
cat "$dist/SHA256SUMS"
