#!/bin/sh
# Builds ZemraUnzip.exe and its runner (installing, the first time, only
# what they need) and runs the tool under Wine on ARCHIVE and DEST (Unix or
# Windows paths), or with no arguments on a small example archive that it
# makes itself. Says what it is doing at each step; prints the exit code and
# the lines the run added to the run log.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/windows-x64"
echo "Building ZemraUnzip.exe and its runner in build/windows-x64"
"$root/scripts/build.sh" --tool

if [ $# -eq 0 ]; then
    example="$build/example"
    rm -rf "$example"
    mkdir -p "$example/tree/docs/guide"
    printf 'ZemraUnzip example\r\n' >"$example/tree/readme.txt"
    printf 'Chapter one\r\n' >"$example/tree/docs/guide/one.txt"
    seq 1 20000 >"$example/tree/docs/numbers.txt"
    (cd "$example/tree" && zip -qr ../example.zip .)
    set -- "$example/example.zip" "$example/out"
fi
[ $# -eq 2 ] || { echo "usage: $0 [ARCHIVE DEST]" >&2; exit 2; }

export WINEPREFIX="$build/wineprefix"
# A Unix path becomes its Wine drive path; a Windows path stays as it is.
windows_path() {
    case "$1" in
        /*) WINEDEBUG=-all winepath -w "$1" 2>/dev/null ;;
        *) printf '%s\n' "$1" ;;
    esac
}
[ -f "$WINEPREFIX/.zemra-prefix-ready" ] || echo "Making the build's Wine prefix (once)"
archive=$(windows_path "$1")
dest=$(windows_path "$2")
printf 'Running ZemraUnzip.exe "%s" "%s"\n' "$archive" "$dest"
ZEMRA_ARGUMENTS="\"$archive\" \"$dest\"" "$root/cmake/wine-run.sh" "$build/bin/zemra-run.exe"
