#!/bin/bash
# The forwarding-ASIC DMA benchmark: one guest boot of the platform kernel
# with the simulated board, running bench/fwdnic/guest.sh as its only
# group, from the test image plus an overlay (the guest script and
# fwdbench).  Prints the guest's figure lines; fails only when the guest
# could not run it.
#   bench/fwdnic/run.sh        (after "make all"; "make bench" runs it)
# BENCH_ARGS: extra kernel command-line words (bench.count=N
# bench.bigcount=N bench.reps=N size the cases; bench.profile=1 adds a
# profile of each case).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
here=$top/bench/fwdnic
out=$top/build/bench/fwdnic
hdr=$top/build/kernel-headers/include
limit=${BENCH_TIMEOUT:-900}

rm -rf "$out"
mkdir -p "$out/root/tests/bench-fwdnic" "$out/logs"
g=$out/root/tests/bench-fwdnic
cp "$here/guest.sh" "$g/guest.sh"
gcc -O2 -Wall -static -pthread -idirafter "$hdr" -o "$g/fwdbench" "$here/fwdbench.c"
gcc -O2 -Wall -static -idirafter "$hdr" -o "$g/fwdprof" "$here/fwdprof.c"

# The test image with the overlay appended: the kernel unpacks both.
(cd "$out/root" && find . -print0 | cpio --null -o -H newc --quiet) | gzip -1 > "$out/overlay.cpio.gz"
cat "$top/build/initramfs.cpio.gz" "$out/overlay.cpio.gz" > "$out/initramfs.cpio.gz"

con=$out/logs/console.log
tap=$out/logs/tap.log
cmdline="platform.mode=test platform.groups=bench-fwdnic $(cat "$top/tests/fwdnic/cmdline") ${BENCH_ARGS:-}"
qrc=0
INITRD=$out/initramfs.cpio.gz timeout --foreground -k 10 "$limit" \
	"$top/tests/vm/qemu.sh" "$con" "$tap" "$cmdline" >/dev/null 2>&1 || qrc=$?

body=$(tr -d '\r' < "$tap" 2>/dev/null | sed -n '/^@@group bench-fwdnic$/,/^@@end bench-fwdnic /p')
printf '%s\n' "$body" | sed '1d;$d' | grep -E '^(fwdnic |#)' || true
end=$(printf '%s\n' "$body" | grep '^@@end bench-fwdnic ' || true)
case "$end" in
"") echo "fwdnic bench: the guest did not finish (qemu status $qrc; see $con)"; exit 1 ;;
*"rc=0 kernel=clean"*) ;;
*) echo "fwdnic bench: ${end#@@end bench-fwdnic } (see $tap)"; exit 1 ;;
esac
