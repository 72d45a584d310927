# OOM statistics: /proc/oom_stats before any OOM kill, after the first one
# (the victim and the ranked snapshot of the largest threads) and after more
# kills than it keeps.  The guest has little memory (cmdline) and a hog
# process is killed again and again.
. /tests/lib/tap.sh

RULE=$(printf '%41s' '' | tr ' ' '=')

expect_eq "before any OOM kill: the count and the headers only" \
	"OOM events: 0|  pid          name             memory|$RULE|" \
	"$(tr '\n' '|' < /proc/oom_stats)"
check "oom_stats is read-only for everyone" sh -c "ls -l /proc/oom_stats | grep -q '^-r--r--r--'"

# hog: run one to its death; prints its pid and exit status
hog() { ./hog "$@" & p=$!; wait $p; echo "$p $?"; }

set -- $(hog 2)
pid1=$1
expect_eq "the hog was killed by the OOM killer" 137 "$2"
cp /proc/oom_stats /tmp/oom1
expect_eq "one OOM event" "OOM events: 1" "$(sed -n 1p /tmp/oom1)"

# victim line: " %5d   %16s      %8lu"
v=$(sed -n 4p /tmp/oom1)
set -- $v
expect_eq "victim line: the hog's pid and name" "$pid1 hog" "$1 $2"
expect_eq "victim line format" "$v" "$(printf ' %5d   %16s      %8d' "$1" "$2" "$3")"
check "victim's memory is its resident size, most of the guest" test "${3:-0}" -gt 102400
expect_eq "snapshot headers" "$RULE|Top task sizes at 1st OOM event:|[ pid ]   uid  tgid total_vm      rss cpu oom_adj name|" \
	"$(sed -n '5,7p' /tmp/oom1 | tr '\n' '|')"

# ranked lines: "[%5d] %5d %5d %8lu %8lu %3d     %3d %s"
sed -n '8,$p' /tmp/oom1 > /tmp/ranked
n=$(wc -l < /tmp/ranked)
check "1 to 16 ranked lines ($n)" test "$n" -ge 2 -a "$n" -le 16
fmt_ok=1
prev=
while IFS= read -r l; do
	set -- $(echo "$l" | tr -d '[]')
	[ "$l" = "$(printf '[%5d] %5d %5d %8d %8d %3d     %3d %s' "$@")" ] || { fmt_ok=0; echo "# bad line '$l'"; }
	[ -z "$prev" ] || [ "$5" -le "$prev" ] || { fmt_ok=0; echo "# not by rss: '$l'"; }
	prev=$5
done < /tmp/ranked
expect_eq "ranked lines in format, largest rss first" 1 $fmt_ok
set -- $(sed -n 1p /tmp/ranked | tr -d '[]')
r1="$3 $7 $8 $5"
set -- $(sed -n 2p /tmp/ranked | tr -d '[]')
r2="$3 $7 $8 $5"
expect_eq "rank 1: a thread of the hog (tgid, oom_adj, name)" "$pid1 1000 hog" "${r1% *}"
expect_eq "rank 2: its other thread, with the same size" "$r1" "$r2"
check "the two threads are two records" test "$(sed -n '1,2p' /tmp/ranked | cut -c2-6 | sort -u | wc -l)" = 2

# Fifteen more kills: the victims stop at 15, the snapshot stays the first.
for i in $(seq 15); do hog 1 > /dev/null; done
cp /proc/oom_stats /tmp/oom16
expect_eq "after 16 kills: 15 events" "OOM events: 15" "$(sed -n 1p /tmp/oom16)"
expect_eq "15 victim lines, all the hog" 15 "$(sed -n '4,18p' /tmp/oom16 | grep -c '^ *[0-9]* *hog  ')"
expect_eq "the first victim line is unchanged" "$(sed -n 4p /tmp/oom1)" "$(sed -n 4p /tmp/oom16)"
expect_eq "the snapshot is still the first event's" "$(sed -n '5,$p' /tmp/oom1)" "$(sed -n '19,$p' /tmp/oom16)"
expect_eq "the victims' table ends with the rule" "$RULE" "$(sed -n 19p /tmp/oom16)"

# The OOM killer's reports carry a stack dump, and so does the allocation
# failure a hog may meet while its kill is under way: let those pass,
# nothing else.
dmesg > /tmp/oom.klog
kills=$(grep -c 'invoked oom-killer' /tmp/oom.klog)
allocfails=$(grep -c 'page allocation failure' /tmp/oom.klog)
traces=$(grep -c 'Call Trace:' /tmp/oom.klog)
check "the kernel log holds OOM reports only" sh -c \
	"[ $traces -le $((kills + allocfails)) ] && ! grep -qE 'WARNING:|BUG:|Oops|general protection fault|UBSAN:|KASAN:|suspected memory leak' /tmp/oom.klog"
dmesg -c > /dev/null
