#!/bin/bash
# Benchmarks; "make bench" runs this after "make all". The collector's
# benchmark prints, for each kind of dying process, its figures and the
# collector's own peak memory (see bench/crashkeep/bench_main.cpp); names of
# workloads given as arguments (dense sparse8 sparse64 many) run only those.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build/crashkeep

cmake --build "$build" --target crashkeep_bench -j4 >/dev/null
echo "== crashkeep"
"$build/crashkeep_bench" "$@"
