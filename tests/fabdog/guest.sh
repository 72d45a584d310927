# fabdog on a simulated PCIe FPGA: the block's source, the description and
# boot status, the stages written at start and when timeout or pretimeout
# change while it runs, the time left, pings, the pretimeout interrupt and
# the stop at reboot.  A started watchdog cannot be stopped, so this group
# has a boot of its own and leaves the FPGA and its modules in place.
. /tests/lib/tap.sh
. /tests/fab/chain.sh
IO=/tests/fab/fab_io

DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG

check "simboard loads" insmod /modules/simboard.ko
new fab fab-fpga
# root, interrupt block, a type 0x25 block (source 0), the watchdog
# (revision 11, source 1; the last reset came from the watchdog: state 2)
reg fab 0x10 0x5E2B7A91
reg fab 0x40 3
sizes fab 1 1 1 1
blk fab 0x100 0x26
blk fab 0x200 0x25
blk fab 0x300 0x57
reg fab 0x300 $(( (0x57 << 6) | 11 ))
reg fab 0x340 0x00020000
check "model loads" insmod /modules/fabmodel.ko
check "fabhost loads" insmod /modules/fabhost.ko
check "fabdog loads" insmod /modules/fabdog.ko
# the stage writes in order (pings come from the core as well: not counted)
wlog() { sed 's/^pings [0-9]* *//' $M/wdog; }
W=/dev/$(ls /sys/bus/platform/drivers/fabdog/fabdog.*/watchdog/ 2>/dev/null | head -1)
check "watchdog device" test -c $W
expect_eq "the block's source written at 0x1C" "0x00000001" "$(reg fab 0x31c)"
expect_eq "nothing written before open" "pings 0" "$(cat $M/wdog)"

expect_eq "description, boot status, defaults; open starts 60 s without pretimeout" \
	"fabdog 0x82a0 11|boot 0x20|timeout 60|pretimeout 0|34=ea600001" \
	"$($IO wdt $W i b T P | tr '\n' '|')$(wlog)"
echo clear > $M/wdog
expect_eq "timeout 30, pretimeout 10 reach the running timer" \
	"34=75300001 38=27100001 34=4e200021" "$($IO wdt $W t30 p10; wlog)"
reg fab 0x340 0x0001157C
expect_eq "time left in stage 1: 5 s plus the pretimeout" "left 15" "$($IO wdt $W l)"
reg fab 0x340 0x0003157C
expect_eq "time left in stage 3: 5 s" "left 5" "$($IO wdt $W l)"
# the core adds the keep-alive bit (0x8000) once after a ping
st() { reg fab 0x340 $1; $IO wdt $W k s s | tr '\n' ' ' | sed 's/ $//'; }
expect_eq "status in state 3: keep-alive once, no card reset" "status 0x8000 status 0x0" "$(st 0x00030000)"
expect_eq "status in state 4: card reset" "status 0x8020 status 0x20" "$(st 0x00040000)"
expect_eq "status in state 2: card reset" "status 0x8020 status 0x20" "$(st 0x00020000)"
expect_eq "status in state 1: none; boot status kept" "status 0x8000 status 0x0 boot 0x20" \
	"$(st 0x00010000) $($IO wdt $W b)"
echo clear > $M/wdog
$IO wdt $W k >/dev/null
p=$(sed -n 's/^pings \([0-9]*\).*/\1/p' $M/wdog)
check "keepalive pings the block" test "$p" -ge 1
expect_eq "ping bit falls back" "0x00000000" "$(reg fab 0x330)"
echo clear > $M/wdog
expect_eq "pretimeout 0 then 100 s: one stage of 65535 ms" \
	"34=75300001 34=ffff0001" "$($IO wdt $W p0 t100; wlog)"
expect_eq "pretimeout at or above the timeout refused" "p E22" "$($IO wdt $W p100)"
$IO wdt $W t30 p10 >/dev/null
# the pretimeout goes to the governor chosen for the watchdog
G=/sys/class/watchdog/${W#/dev/}
expect_eq "the noop governor by default; the model's can be chosen" "noop|fabmodel" \
	"$(cat $G/pretimeout_governor)|$(tr ' ' '\n' < $G/pretimeout_available_governors | grep -x fabmodel)"
echo fabmodel > $G/pretimeout_governor
echo expire > $M/wdog
wait_val "first stage expiry: the event reaches the chosen governor" 1 "cat $M/pretimeouts"
echo noop > $G/pretimeout_governor
mark pre
echo expire > $M/wdog
i=0; while ! logged pre "pretimeout event" && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
check "with the noop governor: pretimeout event logged" logged pre "${W#/dev/}: pretimeout event"
expect_eq "the model's governor saw no second event" 1 "$(cat $M/pretimeouts)"
expect_eq "the source was acknowledged for each" "1 0 2" "$(grep '^1 ' $M/irq)"
# last: the watchdog core's reboot notifier stops the timer (the model's
# "reboot" file runs it as the kernel's restart would)
echo clear > $M/wdog
echo 1 > $M/reboot
expect_eq "stopped at restart: both stages 0" "34=00000000 38=00000000" "$(wlog)"
