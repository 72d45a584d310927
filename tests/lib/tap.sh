# TAP helpers for the guest groups: source this from guest.sh.
# One counter serves the whole group, so programs that number their own
# lines are renumbered into it.
_tap_count=/tmp/.tap_count.$$
echo 0 > "$_tap_count"

_tap_next() {
	local n
	n=$(( $(cat "$_tap_count") + 1 ))
	echo "$n" > "$_tap_count"
	echo "$n"
}

ok()    { echo "ok $(_tap_next) - $*"; }
notok() { echo "not ok $(_tap_next) - $*"; }
skip()  { echo "ok $(_tap_next) - $* # SKIP"; }

# check TEXT CMD [ARG...]: one line, passing when CMD exits 0; CMD's output is
# kept as diagnostics when it fails.
check() {
	local text=$1 out
	shift
	if out=$("$@" 2>&1); then
		ok "$text"
	else
		notok "$text"
		[ -n "$out" ] && printf '%s\n' "$out" | sed 's/^/# /'
	fi
}

# expect_eq TEXT EXPECTED ACTUAL
expect_eq() {
	if [ "$2" = "$3" ]; then ok "$1"; else notok "$1"; echo "# expected '$2', got '$3'"; fi
}

# run_tap PROG [ARG...]: runs a program that prints TAP (kselftest harness or
# hand-written) and renumbers its result lines into the group.  A program
# that exits non-zero without a failing line adds one.
run_tap() {
	local name=$1 rc fails
	"$@" > /tmp/.tap_out 2>&1
	rc=$?
	fails=0
	while IFS= read -r line; do
		case "$line" in
		"ok "*|"not ok "*)
			case "$line" in "not ok "*) fails=1; pre="not ok" ;; *) pre="ok" ;; esac
			rest=${line#"$pre "}
			rest=${rest#*[0-9]}
			rest=$(echo "$rest" | sed 's/^[0-9]*//; s/^ *-* *//')
			echo "$pre $(_tap_next) - $(basename "$name"): $rest"
			;;
		"TAP version"*|1..*) ;;
		"#"*) echo "$line" ;;
		*) echo "# $line" ;;
		esac
	done < /tmp/.tap_out
	if [ $rc != 0 ] && [ $fails = 0 ]; then
		notok "$(basename "$name") exited with status $rc"
	fi
	return 0
}

# kunit_run MODULE: loads a KUnit test module, reports each case of the
# suites it added, and unloads it.  A case keeps its output in a small log
# that its verdict line is appended to: a case that prints much loses the
# end of it, the verdict too.  The suite's case count and its own verdict
# line (never lost) catch that: a failed suite with no failing case shown
# fails here, and a missing verdict is noted.
kunit_run() {
	local mod=$1 before suite want seen bad suite_ok
	before=$(ls /sys/kernel/debug/kunit 2>/dev/null)
	if ! insmod "/modules/$mod.ko" 2>/tmp/.kunit_err; then
		notok "$mod: load"; sed 's/^/# /' /tmp/.kunit_err; return 0
	fi
	for suite in $(ls /sys/kernel/debug/kunit); do
		echo "$before" | grep -qx "$suite" && continue
		want=0 seen=0 bad=0 suite_ok=0
		while IFS= read -r line; do
			case "$line" in
			"    1.."*) want=${line#    1..} ;;
			"    ok "*|"    not ok "*)
				line=${line#    }
				case "$line" in "not ok "*) pre="not ok" ;; *) pre="ok" ;; esac
				rest=$(echo "${line#"$pre "}" | sed 's/^[0-9]* *-* *//')
				echo "$pre $(_tap_next) - $suite: $rest"
				seen=$((seen + 1))
				[ "$pre" = "not ok" ] && bad=$((bad + 1))
				;;
			"    #"*) echo "${line#    }" ;;
			"ok 1 $suite") suite_ok=1 ;;
			esac
		done < "/sys/kernel/debug/kunit/$suite/results"
		if [ $suite_ok = 0 ] && [ $bad = 0 ]; then
			notok "$suite: the suite failed, in a case whose verdict the results lost ($seen of $want verdicts; the kernel log has them all)"
		elif [ "$seen" -lt "$want" ]; then
			echo "# $suite: $seen of $want verdicts in the results (a case's log was full); the suite passed"
		fi
	done
	rmmod "$mod" 2>/dev/null
	return 0
}
