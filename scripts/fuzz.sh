#!/bin/sh
# Builds the native fuzz target of the archive-reading path (fuzz/) in
# build/fuzz, with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and fuzzes it for SECONDS (default 60) from the
# seed corpus: the archives of ../shared/corpus and the mutation run's base
# archives. The grown corpus stays in build/fuzz/corpus for the next run. An
# input that fails is kept in build/fuzz/findings and the command exits
# non-zero. Further arguments go to libFuzzer (-seed=N, -jobs=N, ...).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
if [ $# -gt 0 ]; then shift; fi
build="$root/build/fuzz"
"$root/scripts/setup.sh" --fuzz
cmake -S "$root/fuzz" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j2 >/dev/null
"$build/write_mutation_bases" "$build/seeds"
mkdir -p "$build/corpus" "$build/findings"
# Inputs are cut at 128 KiB, room for two of minizip's 64 KiB reads: the
# three larger archives of the shared corpus are read only that far.
exec "$build/read_archive_fuzz" -max_total_time="$seconds" -max_len=131072 -timeout=30 \
    -dict="$root/fuzz/zip.dict" -artifact_prefix="$build/findings/" -print_final_stats=1 \
    "$@" "$build/corpus" "$build/seeds" "$root/../shared/corpus"
