#!/bin/sh
# Builds ZemraUnzip.exe and the benchmark's Windows programs in build/bench,
# and the stand-in virus scanner (a native library), installs the native
# extractors it compares against, generates the workloads once into
# ~/.cache/zemraunzip-bench (the Node payload is installed with npm from
# the registry the first time), times every program on every workload and
# prints the table. --quick: smaller workloads, a few minutes (the full run
# takes about 25). Other options go to bench/bench.py (--runs N, --only
# KEYS, --baseline EXE: another build's ZemraUnzip.exe timed in turns with
# this one).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"
"$root/scripts/setup.sh" --bench
cd "$root"
cmake --preset windows-x64 -B "$build" >/dev/null
cmake --build "$build" -j2 --target \
    ZemraUnzip bench-bare-start bench-shell-start bench-inflate-floor bench-write-floor bench-call-costs \
    miniunz >/dev/null
scanner="$build/scanner_on_close.so"
cc -O2 -shared -fPIC -o "$scanner" "$root/tools/scanner/scanner_on_close.c" -ldl
exec /usr/bin/python3 "$root/bench/bench.py" --build "$build" --scanner "$scanner" "$@"
