#!/bin/bash
# The guest fuzzer ("make fuzz-guest", not part of "make check"): builds
# gfuzz and its tables from the tree, boots the kernel (the debug flavour
# by default) with the simulated board and every reserved range the board
# profiles need, from the test image plus an overlay that makes the fuzzer
# the boot's only group, and watches both serial lines.  A finding stops
# the run: gfuzz's report (interface, seed, the call and those before it,
# the kernel's lines) and the replay command are printed; when the guest
# itself dies or goes silent, the console's report is.
#   tests/fuzz/run.sh        (after "make initramfs FLAVOUR=...")
# FUZZ_MINUTES (10)          fuzzing time in all, shared by the profiles
# FUZZ_SEED (random)         the seed; printed, and the same seed replays
# FUZZ_PROFILES (all)        profiles, comma-separated (tests/fuzz/profiles)
# FUZZ_ONLY                  only interfaces whose name matches (glob or part)
# FUZZ_TRACE=1               every call printed before it is made
# FUZZ_FAULTS (30)           percentage of calls walked with fault injection
#                            (a kernel with /proc/self/fail-nth); 0: none
# FLAVOUR (debug)            the kernel flavour
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
here=$top/tests/fuzz
flavour=${FLAVOUR:-debug}
sfx=; [ "$flavour" = normal ] || sfx=-$flavour
out=$top/build/fuzz-guest$sfx
hdr=$top/build/kernel-headers/include
minutes=${FUZZ_MINUTES:-10}
seed=${FUZZ_SEED:-$(( $(date +%s%N) % 4294967296 ))}
profiles=${FUZZ_PROFILES:-all}
only=${FUZZ_ONLY:-}
trace=${FUZZ_TRACE:-}
faults=${FUZZ_FAULTS:-30}
# the guest stuck or silent for this long is a finding
silent_limit=${FUZZ_SILENT:-600}

rm -rf "$out/root" "$out/gen"
mkdir -p "$out/root/tests/fuzz" "$out/gen" "$out/logs"
g=$out/root/tests/fuzz
"$here/gen-tables.sh" "$top" "$out/gen" "$hdr"
gcc -O2 -g -Wall -Wextra -Wno-unused-parameter -Wno-sign-compare -Wno-format-truncation \
	-Werror -static -pthread -D_GNU_SOURCE -I"$here" -idirafter "$hdr" -o "$g/gfuzz" \
	"$here"/*.c "$out"/gen/*.c 2>&1 | grep -v "statically linked applications requires" || true
[ -x "$g/gfuzz" ] || { echo "fuzz-guest: gfuzz did not build"; exit 1; }
cp "$here/fuzz-guest.sh" "$g/guest.sh"
cp -r "$here/profile.sh" "$here/profiles" "$here/deny.txt" "$here/skip.txt" "$here/klog-ignore" "$g/"
(cd "$out/root" && find . -print0 | cpio --null -o -H newc --quiet) | gzip -1 > "$out/overlay.cpio.gz"
cat "$top/build/initramfs$sfx.cpio.gz" "$out/overlay.cpio.gz" > "$out/initramfs.cpio.gz"

# Every reserved range a profile's board needs, at once (they do not
# overlap): the simulated board, bufwin's DMA pool, the switch fabric.
mem='memmap=256M$0x60000000 memmap=520M$0x20000000 memmap=64M$0x44000000'
cmdline="platform.mode=test platform.groups=fuzz $mem fuzz.seed=$seed fuzz.minutes=$minutes"
cmdline="$cmdline fuzz.profiles=$profiles${only:+ fuzz.only=$only}${trace:+ fuzz.trace=1} fuzz.faults=$faults"
con=$out/logs/console.log
tap=$out/logs/tap.log
rm -f "$con" "$tap"
: > "$con"; : > "$tap"
echo "fuzz-guest: seed $seed, $minutes minutes, profiles $profiles${only:+, only $only}, $flavour kernel"
echo "fuzz-guest: logs in $out/logs"
limit=$(( minutes * 60 * 3 + 1800 ))
FLAVOUR=$flavour INITRD=$out/initramfs.cpio.gz timeout --foreground -k 10 "$limit" \
	"$top/tests/vm/qemu.sh" "$con" "$tap" "$cmdline" >/dev/null 2>&1 &
qpid=$!

# The runner's own pattern of a kernel report, less the lines known to be none.
bad=$(sed -n "s/^bad_klog='\(.*\)'\$/\1/p" "$top/tests/vm/init")
ignore=$(grep -v '^#' "$here/klog-ignore" | grep . | tr '\n' '|' | sed 's/|$//')
ignore=${ignore:-^\$}
console_bad() {
	tr -d '\r' < "$con" | RE="$bad|Kernel panic" IG="$ignore" \
		awk 'f || ($0 ~ ENVIRON["RE"] && $0 !~ ENVIRON["IG"]) { f = 1; print }'
}
verdict=""
console_hit=0 last_size=0 last_change=$(date +%s)
while kill -0 $qpid 2>/dev/null; do
	sleep 2
	now=$(date +%s)
	size=$(stat -c %s "$tap")
	[ "$size" != "$last_size" ] && { last_size=$size; last_change=$now; }
	if grep -q '^# fuzz-finding' "$tap"; then
		# let the guest finish its report
		end=$((now + 20))
		while kill -0 $qpid 2>/dev/null && [ "$(date +%s)" -lt $end ] && ! grep -q '^@@end fuzz' "$tap"; do sleep 1; done
		verdict=finding
		break
	fi
	grep -q '^@@end fuzz' "$tap" && { verdict=done; break; }
	# A report on the console the guest does not go on from: it died or hangs.
	# (gfuzz gives up on a stuck call after 90 s and reports it itself)
	if [ $console_hit = 0 ] && [ -n "$(console_bad | head -1)" ]; then
		console_hit=$now
	fi
	if [ $console_hit != 0 ] && [ $((now - last_change)) -ge 150 ] && [ $((now - console_hit)) -ge 150 ]; then
		verdict=console
		break
	fi
	if [ $((now - last_change)) -ge $silent_limit ]; then
		verdict=silent
		break
	fi
done
sleep 1
kill $qpid 2>/dev/null || true
wait $qpid 2>/dev/null || true
[ -n "$verdict" ] || { grep -q '^@@end fuzz' "$tap" && verdict=done || verdict=died; }

body=$(tr -d '\r' < "$tap")
printf '%s\n' "$body" | grep -E '^(ok|not ok) ' | sed 's/^/  /' || true
counts=$(printf '%s\n' "$body" | sed -n 's/^# fuzz-count //p')
if [ -n "$counts" ]; then
	echo "fuzz-guest: calls per interface:"
	printf '%s\n' "$counts" | awk '{ printf "  %-9s %8d  %s\n", $1, $3, $2; n += $3 } END { printf "  %-9s %8d  (%d interfaces)\n", "all", n, NR }'
fi
printf '%s\n' "$body" | grep '^# fuzz-known' | sort | uniq -c | sed 's/^/  /' || true
# what fault injection reached: per profile, the calls walked, the calls
# failed by injection and the distinct kinds of call (name, ioctl number
# or netlink command) whose allocations failed; the kinds are in the log
faults=$(printf '%s\n' "$body" | sed -n 's/^# fuzz-faults //p')
if [ -n "$faults" ]; then
	echo "fuzz-guest: fault injection (calls walked, failed by injection, kinds of call; see fuzz-fault-path in $tap):"
	paths=$(printf '%s\n' "$body" | sed -n 's/^# fuzz-fault-path //p')
	printf '%s\n' "$faults" | awk -v P="$paths" '
		BEGIN { n = split(P, l, "\n"); for (i = 1; i <= n; i++) { split(l[i], f, " "); sub(/^[^:]*: /, "", l[i]); sub(/ failed .*/, "", l[i]); if (!((f[1], l[i]) in seen)) { seen[f[1], l[i]] = 1; kinds[f[1]]++ } } }
		{ w[$1] += $3; h[$1] += $4; if (!($1 in o)) { o[$1] = ++m; name[m] = $1 } }
		END { for (i = 1; i <= m; i++) { p = name[i]; printf "  %-9s %8d walked %8d injected %5d kinds\n", p, w[p], h[p], kinds[p] } }'
fi
case $verdict in
done)
	if printf '%s\n' "$body" | grep -q '^not ok '; then
		echo "fuzz-guest: FAILED (seed $seed; see $tap)"
		exit 1
	fi
	echo "fuzz-guest: nothing found (seed $seed)"
	exit 0
	;;
finding)
	echo "fuzz-guest: FINDING (seed $seed)"
	printf '%s\n' "$body" | grep -E '^# fuzz-(finding|klog)' | sed 's/^# //' | head -400
	exit 1
	;;
console | died | silent)
	case $verdict in
	console) echo "fuzz-guest: FINDING: a kernel report on the console, and the guest went silent (seed $seed)" ;;
	died) echo "fuzz-guest: FINDING: the guest ended before the run did (seed $seed)" ;;
	silent) echo "fuzz-guest: FINDING: the guest has been silent for $silent_limit s (seed $seed)" ;;
	esac
	echo "fuzz-guest: last interface and calls:"
	printf '%s\n' "$body" | grep -E '^# fuzz(-call)?:' | tail -5 | sed 's/^# /  /'
	echo "fuzz-guest: console from the first report:"
	console_bad | head -150 | sed 's/^/  /'
	[ $console_hit = 0 ] && tr -d '\r' < "$con" | tail -40 | sed 's/^/  /'
	exit 1
	;;
esac
