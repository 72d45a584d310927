# crashkeep: the crash road in the platform kernel.  The kernel pipes the
# cores of crashing test programs into the collector through the core
# pattern; the compressed cores, their names and debug logs, the filters of
# the options file, the delayed segments taken from a tarnvol snapshot and
# the emergency copy are checked from outside, with coreinfo reading the
# cores.
. /tests/lib/tap.sh

CORES=/sysvol/core
OPTS=/usr/obrix/conf/cfg/coredump/crashkeep_opts.json
LINK=/sysvol/kpq_dbg_link.log
MARKER=/sysvol/do_emergency_coredump
TV=/tmp/crashkeep-tv
RAW=/tmp/crashkeep-core
HERE=$(pwd)
saved_pattern=$(cat /proc/sys/kernel/core_pattern)

# pattern [OPTION...]: pipe every core into the collector, under the
# platform's raw core names; %P is the pid in the initial pid namespace,
# where the collector reads /proc
pattern() {
	echo "|/usr/sbin/crashkeep $* $CORES/rp0_%E_%P_%s_%t %P" > /proc/sys/kernel/core_pattern
}

# The options of most cases: every segment of most processes is kept; the
# processes named "filtered" and "snapper" have their own filter sets.
write_options() {
	mkdir -p "${OPTS%/*}"
	cat > "$OPTS" <<-'EOF'
	{
		"_comment": "written by the crashkeep guest tests",
		"debug_level": "debug",
		"process_options": [
			{ "name": "default", "segment_filters": [] },
			{ "name": "^filtered$", "filebuf_size": "64k", "segment_filters": [
				{ "dbg_name": "no stack", "action": "delete",
				  "criteria": [ { "test": "filename_substr", "test_val": "[stack]" } ] },
				{ "dbg_name": "code from the file", "action": "keep_file",
				  "criteria": [ { "test": "filename_regex", "test_val": "/crasher$" },
						{ "test": "filesz_lt", "test_val": 1 } ] },
				{ "dbg_name": "own vvar", "action": "delay_copy_local",
				  "criteria": [ { "test": "filename_substr", "test_val": "[vvar]" } ] }
			] },
			{ "name": "^cutcore$", "segment_filters": [ { "action": "keep_pipe" } ] },
			{ "name": "^snapper$", "segment_filters": [
				{ "dbg_name": "snapshot", "action": "delay_rcow",
				  "criteria": [ { "test": "is_rcow", "test_val": 1 },
						{ "test": "filename_substr", "test_val": "/snap" } ] },
				{ "dbg_name": "file", "action": "delay_file",
				  "criteria": [ { "test": "filename_substr", "test_val": "/plain" } ] }
			] }
		]
	}
	EOF
}

# wait_until CMD...: the collector goes on after the crashed process is
# gone; give it up to two minutes
wait_until() {
	local i=0
	until "$@" 2>/dev/null; do
		i=$((i + 1))
		[ $i -le 600 ] || return 1
		sleep 0.2
	done
}

collector_gone() { [ -z "$(pidof crashkeep)" ]; }

# crash PROG [ARG...]: runs a crashing program and takes over the shell
# assignments it prints (pid, marker addresses, ...); t0/t1 (time stamps)
# and e0/e1 (epoch seconds) bracket the crash
crash() {
	t0=$(date -u +%Y%m%d%H%M%S); e0=$(date +%s)
	eval "$(exec 2>/dev/null; "$@"; :)"
	t1=$(date -u +%Y%m%d%H%M%S); e1=$(date +%s)
}

# core_of NAME PID SIG: the finished core of a crash (the collector has
# closed the pipe when the crashed process is reaped; wait for it to end)
core_of() {
	wait_until collector_gone
	ls $CORES/rp0_$1_$2_$3_*.core.gz 2>/dev/null | head -1
}

# stamped CORE NAME PID SIG: the final name carries the crash time in the
# platform's form (local time, which is UTC here)
stamped() {
	local stamp=${1#"$CORES/rp0_$2_$3_$4_"}
	stamp=${stamp%.core.gz}
	case $stamp in
	[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]-[0-9][0-9][0-9][0-9][0-9][0-9]-UTC) ;;
	*) echo "name $1 has no time stamp"; return 1 ;;
	esac
	stamp=$(echo "${stamp%-UTC}" | tr -d -)
	[ "$stamp" -ge "$t0" ] && [ "$stamp" -le "$t1" ] ||
		{ echo "time stamp $stamp is not between $t0 and $t1"; return 1; }
	! ls $CORES/*TEMP_IN_PROGRESS* 2>/dev/null
}

# core_ok CORE CHECK...: the gzip core unpacks into an ELF core that passes
# coreinfo's layout checks and the given ones
core_ok() {
	local core=$1
	shift
	[ -f "$core" ] || { echo "no core"; return 1; }
	gunzip -c "$core" > $RAW || return 1
	coreinfo $RAW "$@"
}

write_options
pattern -L

# Real cores of both process classes and both kinds of crash.
for row in "crasher segv 11 64" "crasher abrt 6 64" "crasher.32 segv 11 32" "crasher.32 abrt 6 32"; do
	set -- $row
	pid=
	crash ./$1 $2
	core=$(core_of $1 "$pid" $3)
	check "$1 $2: gzip core under the time-stamped name" stamped "$core" $1 "$pid" $3
	check "$1 $2: ELF$4 core with the status note and the heap and stack markers" \
		core_ok "$core" class=$4 sig=$3 pid=$pid word=$heap:$heapmark \
		word=$stack:$stackmark nobytes=$main
done

# gate_read LOG: the gate area of a 64-bit process (the vsyscall page,
# above the largest signed file offset) was read from its memory, and the
# log holds no error
gate_read() {
	grep -q 'proc memory map.0xffffffffff600000' "$1" ||
		{ echo "gate area not read from memory:"; grep -i 'ffffffffff60' "$1"; return 1; }
	! grep -F '[ERROR]' "$1"
}
for log in $CORES/rp0_crasher_*.core.gz.coregen.dbg; do
	check "gate area read without an error: ${log##*/}" gate_read "$log"
done

# The debug log travels from /tmp (another file system) to the core.
check "debug log moved beside the core and complete" \
	grep -q -- "--- done crashkeep --- ($core)" "$core.coregen.dbg"
expect_eq "$LINK points at the newest debug log" "$core.coregen.dbg" "$(readlink $LINK)"
check "nothing left under the start-up log name" test ! -e /tmp/corelink/core_dbg.log

# Two processes crashing at once each leave their core.
(exec 2>/dev/null; ./crasher segv > /tmp/crashkeep-a; :) &
(exec 2>/dev/null; ./crasher.32 abrt > /tmp/crashkeep-b; :) &
wait
eval "$(cat /tmp/crashkeep-a)"
a_core=$(core_of crasher "$pid" 11)
a_checks="pid=$pid word=$heap:$heapmark word=$stack:$stackmark"
eval "$(cat /tmp/crashkeep-b)"
b_core=$(core_of crasher.32 "$pid" 6)
check "two crashes at once: both cores complete" \
	sh -c "gunzip -c $a_core > $RAW && coreinfo $RAW $a_checks &&
		gunzip -c $b_core > $RAW && coreinfo $RAW pid=$pid word=$heap:$heapmark"
rm -f /tmp/crashkeep-a /tmp/crashkeep-b

# Two processes crash at the same moment under the same raw name (a pattern
# without the pid): each leaves its own whole core and its own log. Test bit
# 0x1 holds each collector 20 s after it has released its process, so that
# the two runs overlap.
echo "|/usr/sbin/crashkeep -t 0x1 $CORES/rp0_twin_1700000000 %P" > /proc/sys/kernel/core_pattern
(exec 2>/dev/null; ./crasher segv > /tmp/crashkeep-a; :) &
(exec 2>/dev/null; ./crasher segv > /tmp/crashkeep-b; :) &
wait
wait_until collector_gone
check "same raw name at once: two cores, none left in progress" \
	sh -c "[ \$(ls $CORES/rp0_twin_*.core.gz | wc -l) = 2 ] && ! ls $CORES/*TEMP_IN_PROGRESS*"
for f in /tmp/crashkeep-a /tmp/crashkeep-b; do
	eval "$(cat $f)"
	core=$(grep -l "read proc/$pid/maps" $CORES/rp0_twin_*.coregen.dbg 2>/dev/null)
	core=${core%.coregen.dbg}
	check "same raw name at once: crasher $pid has its own whole core and log" \
		sh -c "[ -n '$core' ] && grep -q -- '--- done crashkeep --- ($core)' '$core.coregen.dbg' &&
			gunzip -c '$core' > $RAW && coreinfo $RAW pid=$pid word=$heap:$heapmark word=$stack:$stackmark"
done
rm -f /tmp/crashkeep-a /tmp/crashkeep-b $CORES/rp0_twin_*
pattern -L

# A process in a pid namespace of its own (here its init, pid 1 there):
# the collector is given its global pid and reads its memory, not that of
# the process with the same pid in the initial namespace (the guest's init).
pid= gpid=
crash unshare -p -f ./crasher segv
core=$(core_of crasher "$gpid" 11)
check "pid namespace: the core named by the global pid" \
	sh -c "[ '$pid' = 1 ] && [ '$gpid' -gt 1 ] && grep -q 'read proc/$gpid/maps' '$core.coregen.dbg'"
check "pid namespace: the core carries the process's own heap and stack" \
	core_ok "$core" class=64 sig=11 pid=1 word=$heap:$heapmark word=$stack:$stackmark

# A directory that another user planted at the start-up log's place does
# not silence the log: it starts in a place only root can write to, says so,
# and travels beside the core as ever.
rm -rf /tmp/corelink
mkdir -m 0777 /tmp/corelink
chown 65534:65534 /tmp/corelink
crash ./crasher segv
core=$(core_of crasher "$pid" 11)
check "planted log directory: the log beside the core is whole and says where it started" \
	sh -c "grep -q 'Opening debug log at /run/crashkeep/core_dbg.log' '$core.coregen.dbg' &&
		grep -q 'debug log /tmp/corelink/core_dbg.log cannot be trusted' '$core.coregen.dbg' &&
		grep -q -- '--- done crashkeep --- ($core)' '$core.coregen.dbg'"
check "planted log directory: nothing written into it" sh -c '[ -z "$(ls -A /tmp/corelink)" ]'
rm -rf /tmp/corelink

# A core directory that does not exist is created for the core and its log.
echo "|/usr/sbin/crashkeep $CORES/fresh/dir/rp0_%E_%P_%s_%t %P" > /proc/sys/kernel/core_pattern
crash ./crasher segv
wait_until collector_gone
core=$(ls $CORES/fresh/dir/rp0_crasher_${pid}_11_*.core.gz 2>/dev/null | head -1)
check "missing core directory: created, with the core and its log in it" \
	sh -c "grep -q -- '--- done crashkeep --- ($core)' '$core.coregen.dbg' &&
		gunzip -c '$core' > $RAW && coreinfo $RAW pid=$pid word=$heap:$heapmark"
rm -rf $CORES/fresh
pattern -L

# A program whose name is no safe file name still leaves its core, under a
# cleaned name.
cp crasher "/tmp/odd name+x"
crash "/tmp/odd name+x" segv
core=$(core_of odd_name_x "$pid" 11)
check "program \"odd name+x\": core under rp0_odd_name_x_..." core_ok "$core" pid=$pid word=$heap:$heapmark
rm -f "/tmp/odd name+x"

# Filters of the options file, chosen by the process name.
ln -sf "$HERE/crasher" /tmp/filtered
crash /tmp/filtered segv
core=$(core_of crasher "$pid" 11)
check "filter set chosen by the process name" \
	grep -q 'Using core filter set with matching regex: "^filtered\$"' "$core.coregen.dbg"
check "filters: stack deleted, code read from the program file, heap kept" \
	core_ok "$core" absent=$stack bytes=$main:$code word=$heap:$heapmark
if [ "$vvar" != 0 ]; then
	check "filters: [vvar] written whole from the collector's own" \
		sh -c "grep -q 'writing delayed local segement' $core.coregen.dbg &&
			gunzip -c $core > $RAW && coreinfo $RAW whole=$vvar"
else
	skip "filters: [vvar] written whole from the collector's own (no [vvar])"
fi

# A core the pipe cut short is never passed off as whole: cutpipe, between
# the kernel and the collector, has it written whole under ref/, then gives
# the collector only its first half ("cutcore" takes every load from the
# pipe). The cut core keeps its progress name, its log says once where the
# pipe ended, the run fails, and the core is the whole one up to where the
# bytes stopped coming, zeros after.
cut_logged() {
	[ "$(grep -cF '[ERROR]' "$1")" = 1 ] &&
		grep -qF "is cut: the pipe ended at offset $(printf 0x%x "$2") " "$1" ||
		{ echo "log $1:"; grep -F '[ERROR]' "$1"; return 1; }
}
intact_then_zeros() {
	gunzip -c < "$1" > $RAW.cut && gunzip -c < "$2" > $RAW || return 1
	[ "$(wc -c < $RAW.cut)" = "$(wc -c < $RAW)" ] || { echo "sizes differ"; return 1; }
	local at
	at=$(cmp -l $RAW.cut $RAW 2>/dev/null | head -n 1 | awk '{ print $1 }')
	[ -n "$at" ] || { echo "nothing was cut"; return 1; }
	[ "$(tail -c +"$at" $RAW.cut | tr -d '\000' | wc -c)" = 0 ] ||
		{ echo "bytes other than zeros after byte $at, where the two differ first"; return 1; }
	coreinfo $RAW.cut pid=$pid
}
echo 1 > /proc/sys/kernel/core_pipe_limit
echo "|$HERE/cutpipe $CORES/rp0_%E_%P_%s_%t %P" > /proc/sys/kernel/core_pattern
ln -sf "$HERE/crasher" /tmp/cutcore
crash /tmp/cutcore segv
wait_until collector_gone
cut=$(ls $CORES/rp0_crasher_${pid}_11_*.gz.TEMP_IN_PROGRESS 2>/dev/null)
ref=$(ls $CORES/ref/rp0_crasher_${pid}_11_*.core.gz 2>/dev/null)
expect_eq "cut core: the collector's exit status" 1 "$(cat /tmp/crashkeep-cut/status)"
check "cut core: under its progress name, never under a final name" \
	sh -c "[ -n '$cut' ] && [ -n '$ref' ] && ! ls $CORES/rp0_crasher_${pid}_11_*.core.gz"
check "cut core: one ERROR line, at the offset where the pipe ended" \
	cut_logged "$(ls $CORES/rp0_crasher_${pid}_11_*.core.gz.coregen.dbg)" "$(cat /tmp/crashkeep-cut/half)"
check "cut core: the whole core's bytes up to where the pipe ended, zeros after" \
	intact_then_zeros "$cut" "$ref"
check "cut core: the whole one, written from the same bytes, is complete" \
	sh -c "gunzip -c $ref > $RAW && coreinfo $RAW pid=$pid word=$heap:$heapmark word=$stack:$stackmark"
echo 0 > /proc/sys/kernel/core_pipe_limit
rm -rf /tmp/crashkeep-cut $CORES/ref /tmp/cutcore $RAW.cut $cut
pattern -L

# An options file that is missing or does not parse costs no segment.
for row in "missing" "malformed"; do
	case $row in
	missing) rm -f "$OPTS"; why='Could not open "'"$OPTS"'"' ;;
	malformed) echo '{ "process_options": [ { "name": ' > "$OPTS"; why="Error parsing $OPTS" ;;
	esac
	crash ./crasher segv
	core=$(core_of crasher "$pid" 11)
	check "$row options file: logged, and the core keeps every segment" \
		sh -c "grep -qF '$why' $core.coregen.dbg &&
			gunzip -c $core > $RAW && coreinfo $RAW word=$heap:$heapmark word=$stack:$stackmark"
done
write_options

# Delayed segments: a snapshot of a tarnvol file keeps the content it had at
# the crash while another process goes on writing the file; test bits 0x1
# (hold the collector 20 s after it closed the pipe) and 0x8 (see the
# process gone) make the order observable.
insmod /modules/tarnvol.ko
mkdir -p $TV
mount -t tarnvol -o size=1m none $TV
pattern -t 0x9
victim=
crash ./snapper $TV
log=$(ls $CORES/rp0_snapper_${victim}_11_*.core.gz.coregen.dbg 2>/dev/null)
check "snapper: the victim was reaped and the file rewritten before its delayed segments were written" \
	sh -c "[ '$written' = 1 ] && grep -q -- '--- phase 3' '$log' && ! grep -q -- '--- phase 4' '$log'"
core=$(core_of snapper "$victim" 11)
check "snapper: the snapshot segment shows the file at the crash, the plain file segment the later writes" \
	core_ok "$core" sig=11 pid=$victim fill=$snap:$len:$before fill=$plain:$len:$after
expect_eq "snapper: one snapshot taken and released" "active=0 total=1" "$(./snapper info $TV/snap)"
expect_eq "snapper: no snapshot on the plain file" "active=0 total=0" "$(./snapper info $TV/plain)"
check "test bits 0x8 and 0x1: the collector saw the process gone" \
	sh -c "grep -Eq 'pid $victim (has been|is not) freed \(after pipe closed' '$log' &&
		grep -q 'pid $victim has been freed (test KPQ_TEST__CHECK_IF_PROCESS_FREED 3)' '$log'"
umount $TV
check "tarnvol unloads: the collector left no snapshot or open file behind" rmmod tarnvol

# A fault inside the collector after it released the process (test bit 0x80)
# is logged with a backtrace, and the core is still finished.
pattern -t 0x80
crash ./crasher segv
core=$(core_of crasher "$pid" 11)
check "test bit 0x80: the collector's own SIGSEGV is logged and the run goes on" \
	sh -c "grep -q 'Caught Signal 11/11' $core.coregen.dbg &&
		grep -q 'finished signal handler' $core.coregen.dbg &&
		gunzip -c $core > $RAW && coreinfo $RAW pid=$pid word=$heap:$heapmark"

# --dump_orig also keeps the core as the kernel sent it, read to its end
# before the pipe is closed.
pattern --dump_orig
crash ./crasher segv
core=$(core_of crasher "$pid" 11)
check "dump_orig: the kernel's whole core beside the new one" \
	core_ok "${core%.gz}.orig.gz" class=64 sig=11 pid=$pid word=$heap:$heapmark \
	word=$stack:$stackmark nobytes=$main
check "dump_orig: the new core as without it" core_ok "$core" pid=$pid word=$heap:$heapmark

# The emergency marker: the raw core goes whole into one gzip file, without
# options (the file is taken away) and without filters.
touch $MARKER
rm -f "$OPTS"
pattern
crash ./crasher segv
wait_until collector_gone
core=$(ls $CORES/rp0__tests_crashkeep_crasher_${pid}_11_*.core.gz 2>/dev/null)
epoch=${core##*_}
epoch=${epoch%.core.gz}
check "emergency: raw core under the raw name with \"!\" made \"_\"" \
	sh -c "[ -n '$core' ] && [ '$epoch' -ge $e0 ] && [ '$epoch' -le $e1 ]"
check "emergency: the whole kernel core, markers and all" \
	core_ok "$core" class=64 sig=11 pid=$pid word=$heap:$heapmark word=$stack:$stackmark
check "emergency: logged at the start-up log" \
	grep -q "Detected $MARKER -- piping everything directly to $core" /tmp/corelink/core_dbg.log
rm -f $MARKER

echo "$saved_pattern" > /proc/sys/kernel/core_pattern
write_options
rm -rf $CORES/* $RAW /tmp/filtered $LINK
