#!/bin/sh
# Builds ZemraUnzip.exe and the benchmark's Windows programs in build/bench,
# installs the native extractors it compares against, generates the
# workloads once into ~/.cache/zemraunzip-bench, times every program on
# every workload and prints the table. --quick: smaller workloads, about a
# minute (the full run takes about ten). Other options go to bench/bench.py
# (--runs N, --only KEYS).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"
"$root/scripts/setup.sh" --bench
cd "$root"
cmake --preset windows-x64 -B "$build" >/dev/null
cmake --build "$build" -j2 --target \
    ZemraUnzip bench-bare-start bench-shell-start bench-inflate-floor bench-write-floor bench-call-costs \
    miniunz >/dev/null
exec /usr/bin/python3 "$root/bench/bench.py" --build "$build" "$@"
