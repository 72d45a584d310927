# The guest fuzzer's run inside the guest (tests/fuzz/run.sh installs it as
# the only group of its boot, /tests/fuzz/guest.sh).  For each board
# profile in turn: the fixtures, a snapshot, our modules, a second
# snapshot, gfuzz on what is new (and the kernel's own interfaces the
# profile adds), the races, and the profile taken down again.  The kernel
# command line carries the run's settings: fuzz.seed, fuzz.minutes,
# fuzz.profiles (comma-separated, default all in profiles/order),
# fuzz.only (a glob or part of an interface name), fuzz.trace=1,
# fuzz.faults (the percentage of calls walked with fault injection, where
# the kernel has /proc/self/fail-nth; 0 for none).
# A finding ends the run: gfuzz has printed it, this prints "not ok".
# kmemleak (the debug kernel) is asked after each profile is taken down:
# a leak, on an error path that fault injection ran or anywhere else, is a
# finding of that profile.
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
FAULTS=$(arg fuzz.faults); FAULTS=${FAULTS:-30}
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
grep -q " /sys/kernel/debug debugfs" /proc/mounts || mount -t debugfs none /sys/kernel/debug
# Fault injection through each task's fail-nth only: no failures by chance
# (probability 0), sleeping allocations (GFP_KERNEL) and single pages may
# fail too, and nothing printed of an injected failure (its stack dump
# would read as a report).
FI=/sys/kernel/debug
if [ "$FAULTS" != 0 ] && [ -e /proc/self/fail-nth ] && [ -d $FI/failslab ]; then
	for d in $FI/failslab $FI/fail_page_alloc; do
		echo 0 > $d/probability
		echo 0 > $d/verbose
		echo -1 > $d/times
		echo N > $d/ignore-gfp-wait
	done
	echo 0 > $FI/fail_page_alloc/min-order
	echo "# fuzz: fault injection: $FAULTS% of the calls walked through their allocations"
else
	FAULTS=0
fi
KML=/sys/kernel/debug/kmemleak
# what was left before the run is not the run's
[ -w $KML ] && { echo scan > $KML; echo clear > $KML; }
# leaks since the last look: a finding of profile $1
leaks() {
	[ -w $KML ] || return 0
	sleep 6		# kmemleak leaves objects younger than 5 s alone
	echo scan > $KML
	echo scan > $KML
	cat $KML > /tmp/kmemleak
	echo clear > $KML
	[ -s /tmp/kmemleak ] || return 0
	notok "$1: kmemleak reports leaks"
	echo "# fuzz-finding: kmemleak reports leaks after profile $1 (seed $SEED; replay: make fuzz-guest FUZZ_SEED=$SEED FUZZ_PROFILES=$1)"
	sed 's/^/# fuzz-klog: /' /tmp/kmemleak | head -200
	return 1
}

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
		--seconds $SECS --seed $SEED ${ONLY:+--only "$ONLY"} ${TRACE:+--trace} --faults $FAULTS \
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
	leaks $p || { status=1; break; }
	[ $rc = 0 ] && ok "$p: nothing found in $SECS s" || notok "$p: gfuzz failed (status $rc)"
done
# gfuzz has judged every line of the log; the runner's check after the
# group would only see the known and ignored ones again
[ $status = 0 ] && dmesg -c > /dev/null
exit $status
