#!/bin/bash
# Benchmarks; "make bench" runs this after "make all". Prints the figures of
# each benchmark with its peak memory.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build/crashkeep

cmake --build "$build" --target crashkeep_bench -j4 >/dev/null
echo "== crashkeep"
if [ -x /usr/bin/time ]; then
	stats=$(mktemp)
	trap 'rm -f "$stats"' EXIT
	/usr/bin/time -v -o "$stats" "$build/crashkeep_bench"
	grep -E "Maximum resident set size|Elapsed \(wall clock\)" "$stats" | sed 's/^[[:space:]]*/  /'
else
	"$build/crashkeep_bench"
fi
