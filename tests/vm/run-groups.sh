#!/bin/bash
# Run guest test groups: groups with the same extra kernel command line
# (tests/<group>/cmdline) and the same extra qemu arguments
# (tests/<group>/qemu, paths from the top of the checkout) share a boot;
# each boot has a time limit.  A group's console.sh checks the console log
# of its boot afterwards (the guest's shutdown included).  Writes
# build/results/guest-<group>.res ("passed failed") and prints a line per
# group.  Exit status: non-zero when anything failed or a guest did not finish.
#   tests/vm/run-groups.sh [GROUP...]     (default: every group)
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
limit=${BOOT_TIMEOUT:-900}
res=$top/build/results
logs=$top/build/logs/run-$$
rm -rf "$top/build/logs/last"; mkdir -p "$logs"; ln -sfn "run-$$" "$top/build/logs/last"
mkdir -p "$res" "$logs"

groups=("$@")
if [ ${#groups[@]} = 0 ]; then
	for d in "$top"/tests/*/; do
		[ -f "$d/guest.sh" ] && groups+=("$(basename "$d")")
	done
fi

# Bucket the groups by command line.
declare -A boots
order=()
for g in "${groups[@]}"; do
	cl=""
	[ -f "$top/tests/$g/cmdline" ] && cl=$(tr '\n' ' ' < "$top/tests/$g/cmdline" | sed 's/ *$//')
	[ -f "$top/tests/$g/qemu" ] && cl="$cl@@qemu $(tr '\n' ' ' < "$top/tests/$g/qemu" | sed 's/ *$//')"
	if [ -z "${boots["k:$cl"]+x}" ]; then order+=("$cl"); boots["k:$cl"]=$g; else boots["k:$cl"]="${boots["k:$cl"]},$g"; fi
done

status=0
n=0
for cl in "${order[@]}"; do
	n=$((n + 1))
	list=${boots["k:$cl"]}
	con=$logs/boot$n.console.log
	tap=$logs/boot$n.tap.log
	rm -f "$con" "$tap"
	qx=; case "$cl" in *@@qemu*) qx=${cl#*@@qemu }; cl=${cl%%@@qemu*} ;; esac
	timeout --foreground -k 10 "$limit" "$top/tests/vm/qemu.sh" "$con" "$tap" \
		"platform.mode=test platform.groups=$list $cl" "$qx" >/dev/null 2>&1
	qrc=$?
	for g in boot ${list//,/ } kmemleak; do
		body=$(tr -d "\r" < "$tap" 2>/dev/null | sed -n "/^@@group $g\$/,/^@@end $g /p")
		if [ "$g" = kmemleak ]; then
			[ -n "$body" ] || continue
			g=kmemleak$n
			body=$(printf '%s\n' "$body" | sed "s/^@@end kmemleak /@@end $g /")
		fi
		if [ "$g" = boot ]; then
			# The boot's own check is reported only when it fails.
			printf '%s\n' "$body" | grep -q '^not ok' || continue
			g=boot$n
			body=$(printf '%s\n' "$body" | sed "s/^@@end boot /@@end $g /")
		fi
		printf '%s\n' "$body" | sed '1d;$d' > "$logs/$g.tap"
		# tests/<group>/console.sh CONSOLE_LOG checks the boot's console
		# log, the guest's own shutdown included ("ok - TEXT" lines)
		if [ -f "$top/tests/$g/console.sh" ] && grep -q "^@@end $g " <<< "$body"; then
			bash "$top/tests/$g/console.sh" "$con" 2>&1 |
			awk -v n="$(grep -cE '^(not )?ok ' "$logs/$g.tap")" '
				/^ok / { sub(/^ok /, "ok " ++n " ") }
				/^not ok / { sub(/^not ok /, "not ok " ++n " ") }
				{ print }' >> "$logs/$g.tap"
		fi
		pass=$(grep -cE '^ok ' "$logs/$g.tap")
		fail=$(grep -cE '^not ok ' "$logs/$g.tap")
		end=$(printf '%s\n' "$body" | grep "^@@end $g ")
		why=""
		if [ -z "$end" ]; then
			why="guest did not finish (timeout or panic, qemu status $qrc; see $con)"
		else
			case "$end" in *"rc=0 "*) ;; *) why="guest.sh: ${end#@@end $g }" ;; esac
			case "$end" in *kernel=dirty*) why="$why kernel log shows a warning or oops" ;; esac
		fi
		if [ -n "$why" ]; then fail=$((fail + 1)); fi
		echo "$pass $fail" > "$res/guest-$g.res"
		if [ "$fail" != 0 ]; then
			status=1
			echo "guest $g: $pass passed, $fail failed ${why:+- $why}"
			grep -E '^not ok ' "$logs/$g.tap" | sed 's/^/    /'
		else
			echo "guest $g: $pass passed, 0 failed"
		fi
	done
done
exit $status
