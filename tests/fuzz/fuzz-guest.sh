# The guest fuzzer's run inside the guest (tests/fuzz/run.sh installs it as
# the only group of its boot, /tests/fuzz/guest.sh).  For each board
# profile in turn: the fixtures, a snapshot, our modules, a second
# snapshot, gfuzz on what is new (and the kernel's own interfaces the
# profile adds), the races, and the profile taken down again.  The kernel
# command line carries the run's settings: fuzz.seed, fuzz.minutes,
# fuzz.profiles (comma-separated, default all in profiles/order),
# fuzz.only (a glob or part of an interface name), fuzz.trace=1.
# A finding ends the run: gfuzz has printed it, this prints "not ok".
. /tests/lib/tap.sh
F=/tests/fuzz
arg() {
	for w in $(cat /proc/cmdline); do
		case "$w" in "$1="*) echo "${w#*=}"; return ;; esac
	done
}
SEED=$(arg fuzz.seed); SEED=${SEED:-1}
MINUTES=$(arg fuzz.minutes); MINUTES=${MINUTES:-10}
ONLY=$(arg fuzz.only)
TRACE=$(arg fuzz.trace)
PROFILES=$(arg fuzz.profiles | tr , ' ')
[ -n "$PROFILES" ] && [ "$PROFILES" != all ] || PROFILES=$(cat $F/profiles/order | tr '\n' ' ')
# The runner's own kernel-log check decides what a report is.
BAD=$(sed -n "s/^bad_klog='\(.*\)'\$/\1/p" /init)
IGNORE=$(grep -v '^#' $F/klog-ignore | grep . | tr '\n' '|' | sed 's/|$//')
n=$(echo $PROFILES | wc -w)
SECS=$(( MINUTES * 60 / n ))
# Driver messages about bad input would flood the console (and slow the
# guest): it shows the gravest only, which the host watches for a guest
# that dies; gfuzz reads every line from /dev/kmsg and reports itself.
dmesg -n 3
echo "# fuzz: seed $SEED, $MINUTES minutes, $SECS s for each of: $PROFILES"

klog_since() {
	dmesg | sed -n "/gfuzz-mark-$1\$/,\$p" | grep -E "$BAD" | { [ -n "$IGNORE" ] && grep -vE "$IGNORE" || cat; }
}
step() {	# step PROFILE STEP: a set-up step; its output shown when it fails
	sh $F/profile.sh $1 $2 > /tmp/step.out 2>&1 && return 0
	notok "$1: $2"
	sed 's/^/# /' /tmp/step.out
	return 1
}

status=0
for p in $PROFILES; do
	echo "gfuzz-mark-$p" > /dev/kmsg
	step $p fixtures || { step $p teardown; continue; }
	$F/gfuzz snap > /tmp/before
	step $p drivers || { step $p teardown; continue; }
	$F/gfuzz snap > /tmp/after
	left=$(klog_since $p)
	if [ -n "$left" ]; then
		notok "$p: kernel report while setting up"
		echo "# fuzz-finding: profile $p, kernel report while setting up (before any call)"
		printf '%s\n' "$left" | head -100 | sed 's/^/# fuzz-klog: /'
		status=1
		break
	fi
	set -- $(sh $F/profile.sh $p extra | sed 's/^/--add /')
	$F/gfuzz run --profile $p --before /tmp/before --after /tmp/after "$@" \
		--seconds $SECS --seed $SEED ${ONLY:+--only "$ONLY"} ${TRACE:+--trace} \
		--races "$(sh $F/profile.sh $p races)" --allow "$(sh $F/profile.sh $p allow)" \
		--deny $F/deny.txt --skip $F/skip.txt --ignore "$IGNORE" --bad "$BAD"
	rc=$?
	if [ $rc = 1 ]; then
		notok "$p: fuzzing found a problem (see the fuzz-finding lines)"
		status=1
		break
	fi
	# a report while the profile is taken down is a finding too
	echo "gfuzz-mark-$p-down" > /dev/kmsg
	sh $F/profile.sh $p teardown > /tmp/step.out 2>&1
	left=$(klog_since $p-down)
	if [ -n "$left" ]; then
		notok "$p: kernel report while taking the profile down"
		echo "# fuzz-finding: profile $p, kernel report while taking it down (after the calls, seed $SEED)"
		printf '%s\n' "$left" | head -100 | sed 's/^/# fuzz-klog: /'
		status=1
		break
	fi
	[ $rc = 0 ] && ok "$p: nothing found in $SECS s" || notok "$p: gfuzz failed (status $rc)"
done

# leaks, once everything is unloaded (the debug kernel)
if [ $status = 0 ] && [ -w /sys/kernel/debug/kmemleak ]; then
	echo scan > /sys/kernel/debug/kmemleak
	echo scan > /sys/kernel/debug/kmemleak
	cat /sys/kernel/debug/kmemleak > /tmp/kmemleak
	if [ -s /tmp/kmemleak ]; then
		notok "kmemleak reports no leaks"
		echo "# fuzz-finding: kmemleak reports leaks after the run (seed $SEED)"
		sed 's/^/# fuzz-klog: /' /tmp/kmemleak | head -200
		status=1
	else
		ok "kmemleak reports no leaks"
	fi
	echo clear > /sys/kernel/debug/kmemleak
fi
# gfuzz has judged every line of the log; the runner's check after the
# group would only see the known and ignored ones again
[ $status = 0 ] && dmesg -c > /dev/null
exit $status
