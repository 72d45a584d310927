# power_order CONSOLE_LOG GROUP PATH MESSAGE SEQ_LINE ZONE_LINE: in the
# console log after "fab-power-ready GROUP", the eMMC card's cache flush,
# then the driver's MESSAGE and the two command lines the model logged.
# Prints TAP lines without numbers (run-groups.sh numbers them).
power_order() {
	local log=$1 g=$2 path=$3 msg=$4 seq=$5 zone=$6 tail flush s z m
	tail=$(tr -d '\r' < "$log" | sed -n "/fab-power-ready $g\$/,\$p")
	at() { printf '%s\n' "$tail" | grep -nF -- "$1" | head -1 | cut -d: -f1; }
	tap() { if [ "$1" = 0 ]; then echo "ok - $2"; else echo "not ok - $2"; fi; }
	flush=$(printf '%s\n' "$tail" | grep -nF 'emmcmodel: cache flushed' | tail -1 | cut -d: -f1)
	s=$(at "$seq"); z=$(at "$zone"); m=$(at "$msg")
	[ -n "$tail" ]; tap $? "$path: the guest came to its own $path with the board ready"
	[ -n "$flush" ]; tap $? "$path: the eMMC card's cache was flushed at shutdown"
	[ -n "$s" ] && [ -n "$z" ] && [ -n "$m" ]
	tap $? "$path: '$msg', the sequencer and zone commands written"
	[ -n "$flush" ] && [ -n "$s" ] && [ -n "$z" ] && [ "$flush" -lt "$s" ] && [ "$flush" -lt "$z" ]
	tap $? "$path: the power commands came after the flush"
}
