#!/bin/bash
# Benchmarks; "make bench" runs this after "make all". The collector's
# benchmark prints, for each kind of dying process, its figures and the
# collector's own peak memory (see bench/crashkeep/bench_main.cpp); names of
# workloads given as arguments (dense sparse8 sparse64 many) run only those.
# The forwarding-ASIC DMA benchmark (bench/fwdnic/run.sh) boots one guest,
# the network benchmark (bench/net/run.sh) two; "fwdnic" and "net" as
# arguments run those, other names leave them out.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build/crashkeep

ck=() fwd=1 net=1
if [ $# -gt 0 ]; then
	fwd=0 net=0
	for a in "$@"; do
		case "$a" in fwdnic) fwd=1 ;; net) net=1 ;; *) ck+=("$a") ;; esac
	done
fi
if [ $# = 0 ] || [ ${#ck[@]} -gt 0 ]; then
	cmake --build "$build" --target crashkeep_bench -j4 >/dev/null
	echo "== crashkeep"
	"$build/crashkeep_bench" "${ck[@]}"
fi
if [ $fwd = 1 ]; then
	echo "== fwdnic"
	"$top/bench/fwdnic/run.sh"
fi
if [ $net = 1 ]; then
	echo "== net"
	"$top/bench/net/run.sh"
fi
