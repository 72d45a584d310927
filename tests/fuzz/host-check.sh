#!/bin/bash
# The guest fuzzer's own memory safety, on the host (part of "make
# check-host"): gfuzz built with AddressSanitizer runs its race phase and
# its sequences (several threads and two processes calling at once, each
# mapping and re-reading the physical address map) against a stand-in
# device, /dev/zero, for a few seconds.  Any sanitizer report, or a worker
# that died, fails the check: a fuzzer that corrupts its own heap loses
# the findings it should report.  Then a worker is killed from outside:
# the run must end with the finding and status 1.
#   tests/fuzz/host-check.sh OUTDIR
# Writes are denied on the stand-in: AddressSanitizer checks the whole
# source buffer of a write, and the fuzzer hands short buffers (ending at a
# guard page) to the kernel on purpose.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
here=$top/tests/fuzz
out=${1:-$top/build/fuzz-host}
mkdir -p "$out"
cat > "$out/tables.c" <<'EOF'
/* stand-in tables: no ioctl numbers or names of ours on the host */
#include "gfuzz.h"
static const struct ioc_ent none[] = { { 0 } };
const struct ioc_ent *const ioc_tables[] = { none, NULL };
const char *const names_table[] = { NULL };
const char *const modules_table[] = { NULL };
const char *const fixtures_table[] = { NULL };
EOF
printf '/dev/zero write\n' > "$out/deny.txt"
if ! gcc -O1 -g -fsanitize=address -fno-omit-frame-pointer -Wall -Werror -Wno-format-truncation \
	-pthread -D_GNU_SOURCE -I"$here" -idirafter "$top/kernel/include/uapi" -o "$out/gfuzz-asan" \
	"$here"/*.c "$out/tables.c" > "$out/build.log" 2>&1; then
	cat "$out/build.log"
	echo "not ok - gfuzz builds with AddressSanitizer"
	exit 1
fi
rc=0
for mode in race seq; do
	ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 timeout -k 5 120 "$out/gfuzz-asan" run \
		--profile host --add dev:/dev/zero --only "$mode" --races "a b" --seconds 8 \
		--seed 20261218 --deny "$out/deny.txt" > "$out/$mode.log" 2>&1
	st=$?
	if [ $st = 0 ] && ! grep -q 'ERROR: AddressSanitizer' "$out/$mode.log"; then
		echo "ok - gfuzz $mode phase on a stand-in: no sanitizer report, no worker lost"
	else
		grep -A20 -E 'ERROR: AddressSanitizer|fuzz-finding' "$out/$mode.log" | head -40
		echo "not ok - gfuzz $mode phase on a stand-in (status $st, see $out/$mode.log)"
		rc=1
	fi
done
# A worker that dies is a finding and fails the run: the worker of the
# stand-in is killed with SIGABRT (what glibc does on a corrupted heap).
ASAN_OPTIONS=detect_leaks=0 "$out/gfuzz-asan" run --profile host --add dev:/dev/zero \
	--only /dev/zero --seconds 60 --seed 20261218 --deny "$out/deny.txt" > "$out/die.log" 2>&1 &
sup=$!
worker=
for _ in $(seq 200); do
	worker=$(pgrep -P $sup | head -1)
	[ -n "$worker" ] && break
	sleep 0.1
done
[ -n "$worker" ] && kill -ABRT "$worker"
wait $sup
st=$?
if [ -n "$worker" ] && [ $st = 1 ] &&
	grep -q "^# fuzz-finding: the fuzzer's worker died of signal 6" "$out/die.log"; then
	echo "ok - a worker killed by a signal is a finding and fails the run"
else
	echo "not ok - a worker killed by a signal is a finding and fails the run (status $st, see $out/die.log)"
	rc=1
fi
exit $rc
