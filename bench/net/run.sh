#!/bin/bash
# The loopback network benchmark: the platform kernel against the same
# kernel source and configuration without our additions and patches (built
# and cached by scripts/kernel-build.sh normal upstream).  One guest of
# each, booted at the same time from the test image plus an overlay
# (bench/net/guest.sh and netbench), runs the same rounds of four measures;
# round N of one is paired with round N of the other, and each measure is
# printed as the platform/upstream ratio of the medians with the lowest and
# highest ratio of a pair.
#
# The guests have one CPU each and run under qemu's instruction counting
# by default: guest time then advances by executed instructions (one a
# nanosecond), and when the guest idles it moves on to the next timer at
# once, so that a figure is work per executed instruction, the same on a
# busy host as on an idle one (with two CPUs counted so, the second one
# never comes up).
# NETBENCH_CLOCK=wall runs them on plain emulation instead: guest time then
# follows the host's clock, with the host's load in it.
#
#   bench/net/run.sh          (after "make all"; "make bench" runs it)
# NETBENCH_CLOCK  icount (default) or wall
# NETBENCH_BASE   upstream (default) or platform: platform against itself,
#                 which shows the benchmark's own resolution
# BENCH_ARGS      extra kernel command-line words: bench.rounds=N (5),
#                 bench.warm=MS (20) and bench.run=MS (100) per measure
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
here=$top/bench/net
out=$top/build/bench/net
clock=${NETBENCH_CLOCK:-icount}
base=${NETBENCH_BASE:-upstream}
limit=${BENCH_TIMEOUT:-1800}

case "$clock" in
icount) qargs="-smp 1 -icount shift=0,sleep=off" ;;
wall) qargs="-smp 1" ;;
*) echo "net bench: NETBENCH_CLOCK is icount or wall" >&2; exit 2 ;;
esac
case "$base" in
upstream)
	"$top/scripts/kernel-build.sh" normal upstream
	# What our patches define or select is set in one configuration only.
	set_in() { grep '^CONFIG_' "$top/build/kernel$1/src/.config" | sort; }
	for only in "platform:-23" "upstream:-13"; do
		opts=$(comm "${only#*:}" <(set_in "") <(set_in -upstream) | paste -sd ' ')
		[ -z "$opts" ] || echo "# config of the ${only%:*} kernel only: $opts"
	done
	;;
platform) ;;
*) echo "net bench: NETBENCH_BASE is upstream or platform" >&2; exit 2 ;;
esac
image() { echo "$top/build/kernel$([ "$1" = platform ] || echo "-$1")/src/arch/x86/boot/bzImage"; }

rm -rf "$out"
mkdir -p "$out/root/tests/bench-net" "$out/logs"
g=$out/root/tests/bench-net
cp "$here/guest.sh" "$g/guest.sh"
gcc -O2 -Wall -Wextra -Werror -static -pthread -o "$g/netbench" "$here/netbench.c"
(cd "$out/root" && find . -print0 | cpio --null -o -H newc --quiet) | gzip -1 > "$out/overlay.cpio.gz"
cat "$top/build/initramfs.cpio.gz" "$out/overlay.cpio.gz" > "$out/initramfs.cpio.gz"

# Both guests at once: whatever the host does meanwhile, both see it.
cmdline="platform.mode=test platform.groups=bench-net ${BENCH_ARGS:-}"
sides=(a b) kinds=(platform "$base") pids=()
for i in 0 1; do
	KERNEL=$(image "${kinds[i]}") INITRD=$out/initramfs.cpio.gz \
		timeout --foreground -k 10 "$limit" "$top/tests/vm/qemu.sh" \
		"$out/logs/${sides[i]}.console.log" "$out/logs/${sides[i]}.tap.log" "$cmdline" "$qargs" \
		>/dev/null 2>&1 &
	pids+=($!)
done
# A guest that failed leaves the other one stopped, not running on.
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
for i in 0 1; do
	side=${sides[i]} qrc=0
	wait "${pids[i]}" || qrc=$?
	tap=$out/logs/$side.tap.log
	body=$(tr -d '\r' < "$tap" 2>/dev/null | sed -n '/^@@group bench-net$/,/^@@end bench-net /p')
	printf '%s\n' "$body" | sed '1d;$d' > "$out/$side.out"
	end=$(printf '%s\n' "$body" | grep '^@@end bench-net ' || true)
	case "$end" in
	"") echo "net bench: guest $side did not finish (qemu status $qrc; see $out/logs/$side.console.log)"; exit 1 ;;
	*"rc=0 kernel=clean"*) ;;
	*) echo "net bench: guest $side: ${end#@@end bench-net } (see $tap)"; exit 1 ;;
	esac
	# Each guest says what kernel it booted: a comparison of the wrong
	# pair would print plausible ratios.
	booted=$(sed -n 's/^# kernel \([a-z]*\) .*/\1/p' "$out/$side.out")
	if [ "$booted" != "${kinds[i]}" ]; then
		echo "net bench: guest $side booted the $booted kernel, meant ${kinds[i]}"
		exit 1
	fi
	sed -n "s/^# udp/# $side (${kinds[i]}): udp/p" "$out/$side.out"
done
echo "# $clock clock, $(grep -h '^# clocksource' "$out/a.out" | sed 's/^# //')"

awk -v a="$out/a.out" -v b="$out/b.out" -v base="$base" -v clock="$clock" '
function sort(v, n,   i, j, t) {
	for (i = 2; i <= n; i++)
		for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
}
function fig(x) { return sprintf(x < 1000 ? "%.1f" : "%.0f", x) }
function median(v, n) { sort(v, n); return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2 }
function load(file, to,   f) {
	while ((getline line < file) > 0) {
		split(line, f, " ")
		if (f[1] == "net" && f[2] > 0) to[f[3], f[2]] = f[4] + 0
	}
}
BEGIN {
	load(a, fa); load(b, fb)
	split("udp udprr tcp crr", ms, " ")
	what["udp"] = "UDP 64-byte datagrams/s"; what["udprr"] = "UDP request/response/s"
	what["tcp"] = "TCP stream MB/s"; what["crr"] = "TCP connect/accept/close/s"
	split("udp datagram udprr pair tcp MB crr connection", u, " ")
	for (i = 1; i < 8; i += 2) unit[u[i]] = u[i + 1]
	for (i = 1; i <= 4; i++) {
		m = ms[i]; n = 0
		for (r = 1; (m, r) in fa && (m, r) in fb; r++) {
			n++; va[n] = fa[m, r]; vb[n] = fb[m, r]
			q[n] = fb[m, r] > 0 ? fa[m, r] / fb[m, r] : 0
		}
		if (!n) { printf "net %-5s no figures\n", m; bad = 1; continue }
		ma = median(va, n); mb = median(vb, n); sort(q, n)
		printf "net %-5s %-26s platform %s (%s-%s)  %s %s (%s-%s)  ratio %.3f (pairs %.3f-%.3f, %d)",
			m, what[m], fig(ma), fig(va[1]), fig(va[n]), base, fig(mb), fig(vb[1]), fig(vb[n]),
			(mb > 0 ? ma / mb : 0), q[1], q[n], n
		# Counted in instructions, guest time says what one operation
		# (a datagram, a pair, a MB, a connection) costs the platform more.
		if (clock == "icount" && ma > 0 && mb > 0)
			printf "  %+d instructions/%s", int(1e9 / ma - 1e9 / mb + 1e9 + 0.5) - 1e9, unit[m]
		printf "\n"
	}
	exit bad
}'
