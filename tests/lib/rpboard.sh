# The route-processor board groups' shared helpers and table drivers.
# Source after tap.sh with RP (the board's name, for log marks and module
# names) and RP_DEV (the simulated FPGA that register presets name when
# they leave the device out) set.  Each table reads its cases from stdin
# and adds what went wrong to $fails (cleared by the caller).

DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG
SB=$DBG/simboard
P=/sys/devices/platform/cpld
MAPERR=E19	# ENODEV

# reg DEV OFF [VALUE]: a BAR 0 register of a simulated FPGA, raw
reg() { echo "0 $2${3:+ $3}" > $SB/devices/$1/regs && cat $SB/devices/$1/regs; }
store() { printf '%s' "$2" > "$P/$1" 2>/dev/null; }
mark() { echo "$RP-test-$1" > /dev/kmsg; }
logged() { dmesg | sed -n "/$RP-test-$1\$/,\$p" | grep -qF -- "$2"; }
load() { insmod /modules/${RP}ctl.ko "$@"; }
unload() { rmmod ${RP}ctl; }
del() { for d in "$@"; do echo $d > $SB/del_device; done; }
# z N: N zero bytes, space separated
z() { i=0; s=""; while [ $i -lt $1 ]; do s="$s 00"; i=$((i + 1)); done; echo ${s# }; }

# presets/checks: DEV:OFF=VALUE,... (DEV $RP_DEV when left out), "-" for none
setregs() {
	for p in $(echo $1 | tr ',' ' '); do
		[ "$p" = - ] && continue
		case $p in *:*) d=${p%%:*}; p=${p#*:} ;; *) d=$RP_DEV ;; esac
		reg $d ${p%=*} ${p#*=} >/dev/null
	done
}
checkregs() {
	for p in $(echo $1 | tr ',' ' '); do
		[ "$p" = - ] && continue
		case $p in *:*) d=${p%%:*}; p=${p#*:} ;; *) d=$RP_DEV ;; esac
		got=$(reg $d ${p%=*})
		[ "$got" = "${p#*=}" ] || echo "$d ${p%=*}=$got"
	done
}

# mmap_table IO: lines "DEV LEN OFF WANT": the first word mapped, or the error
mmap_table() {
	while read -r dev len off want; do
		[ -n "$dev" ] || continue
		got=$($1 mmap /dev/$dev $len $off)
		[ "$got" = "$want" ] || fails="$fails [$dev $len $off: $got]"
	done
}

# mapstore_table IO: lines "NODE LEN OFF HOW AT DEV REG WANT AFTER": the
# register DEV REG preset to 0x11223344, then 0xdeadbeef stored at byte AT
# of a mapping of /dev/NODE (LEN bytes at OFF, HOW as "IO mapw" takes it);
# what the mapping reads then (or the error) and the register after
mapstore_table() {
	while read -r node len off how at dev r want after; do
		[ -n "$node" ] || continue
		reg $dev $r 0x11223344 >/dev/null
		got="$($1 mapw /dev/$node $len $off $how $at 0xdeadbeef) $(reg $dev $r)"
		[ "$got" = "$want $after" ] || fails="$fails [$node $how: $got]"
	done
}

# mode_table: lines "FILE MODE" of the board's files
mode_table() {
	while read -r f m; do
		[ -n "$f" ] || continue
		if [ ! -e "$P/$f" ]; then fails="$fails $f(missing)"
		elif [ "$(stat -c %a "$P/$f")" != "$m" ]; then fails="$fails $f($(stat -c %a "$P/$f"))"; fi
	done
}

# store_table: lines "FILE TEXT DEV OFF PRESET STORE-RESULT RAW-AFTER SHOWN"
store_table() {
	while read -r f text dev off pre rc want show; do
		[ -n "$f" ] || continue
		reg $dev $off $pre >/dev/null
		if store "$f" "$text"; then got=ok; else got=err; fi
		got="$got $(reg $dev $off) $(cat $P/$f | tr ' ' '_')"
		[ "$got" = "$rc $want $show" ] || fails="$fails [$f '$text': $got]"
	done
}

# field_table: lines "FILE DEV OFF HI LO" of the board's writable fields
# (bits HI..LO of register OFF).  With the rest of the register preset to
# two non-zero patterns, each stores all ones and then the value just
# above the field's width: the field takes the value's low bits, and not
# one bit outside the field changes.
field_table() {
	while read -r f dev off hi lo; do
		[ -n "$f" ] || continue
		w=$((hi - lo + 1)); fm=$(((1 << w) - 1)); m=$((fm << lo))
		for pre in 0x5a5a5a5a 0xa5a5a5a5; do
			for v in ffffffff $(printf '%x' $((1 << w))); do
				reg $dev $off $pre >/dev/null
				store "$f" "$v"
				want=$(printf '0x%08x' $(((pre & ~m & 0xffffffff) | ((0x$v & fm) << lo))))
				got=$(reg $dev $off)
				[ "$got" = "$want" ] || fails="$fails [$f $pre '$v': $got]"
			done
		done
	done
}

# cmd_table TOOL: lines "NAME|PRESETS|ARGS|OUTPUT|REGISTERS AFTER"; the
# registers of $base are restored before each case, then the presets set;
# TOOL ARGS runs (both evaluated, as is OUTPUT) and must print OUTPUT and
# leave the registers as listed.
cmd_table() {
	n=0
	while IFS='|' read -r name presets cmd want after; do
		[ -n "$name" ] || continue
		n=$((n + 1))
		setregs "$base"; setregs "$presets"
		mark "cmd$n"
		got=$(eval "$1 $cmd")
		want=$(eval "echo \"$want\"")
		[ "$got" = "$want" ] || fails="$fails [$name: $got]"
		bad=$(checkregs "$after")
		[ -z "$bad" ] || fails="$fails [$name: $bad]"
	done
}
