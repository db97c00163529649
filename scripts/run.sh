#!/bin/sh
# Builds ZemraUnzip.exe and runs it under Wine on ARCHIVE and DEST (Unix or
# Windows paths), or with no arguments on a small example archive that it
# makes itself. Prints the exit code and the lines the run added to the run
# log.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/windows-x64"
"$root/scripts/build.sh" >/dev/null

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
archive=$(windows_path "$1")
dest=$(windows_path "$2")
printf 'ZemraUnzip.exe "%s" "%s"\n' "$archive" "$dest"
ZEMRA_ARGUMENTS="\"$archive\" \"$dest\"" "$root/cmake/wine-run.sh" "$build/bin/zemra-run.exe"
