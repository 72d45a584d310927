# fabuser on a simulated PCIe FPGA: a UIO device per user block (root
# block, type 0x25 and unlisted types, a run of type 0x21).  A window that
# shares a page with other blocks is never mapped: its "window" file reads
# and writes it, and nothing beyond; a window of whole pages is map 0,
# shared only.  The events of the blocks' interrupt sources through the
# event count, read() and poll(), the sources masked when their device
# goes; all ten sources of a two-unit interrupt block, and a one-unit
# block that holds sources 0-3 only: the later ones are not served and
# nothing beyond the block is touched.
. /tests/lib/tap.sh
. /tests/fab/chain.sh
IO=/tests/fab/fab_io
DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG
U=/sys/class/uio
W() { echo $U/$1/device/window; }

fab_up
mark user
check "fabuser loads" insmod /modules/fabuser.ko
u0=$(uio_at fab 0x0); u1=$(uio_at fab 0x700); u2=$(uio_at fab 0x900)
ua=$(uio_at fab 0xa00); u3=$(uio_at fab 0x1300)
expect_eq "one UIO device each: root, 0x700, 0x900, 0xa00, run at 0x1300" "5" \
	"$(echo $u0 $u1 $u2 $ua $u3 | wc -w)"
expect_eq "they claim those windows and no other" "0 700 900 a00 1300" "$(uio_windows fab)"
expect_eq "named after the platform device, version 1.0" "fabuser 1.0" \
	"$(cat $U/$u1/name) $(cat $U/$u1/version)"
# sizes, offsets in the mapping: numbers (sysfs pads them with zeros)
msz() { echo $(($(cat $U/$1/maps/map0/size))); }
moff() { echo $(($(cat $U/$1/maps/map0/offset))); }

# ---- windows that share a page: no mapping, the window file ----
expect_eq "no map for a window that shares its page" "" \
	"$(ls -d $U/$u0/maps $U/$u1/maps $U/$ua/maps $U/$u3/maps 2>/dev/null)"
expect_eq "mmap of such a block refused" "E22" "$($IO uiomap /dev/$u1 0 4096)"
w7=$(printf '%#010x-%#010x' $(($(bar_start fab) + 0x700)) $(($(bar_start fab) + 0x7ff)))
check "the window left unmapped is reported" logged user \
	"window [mem $w7] shares a page with other blocks: not mapped, served by its window file"
expect_eq "window files: root 768 bytes, blocks 256 bytes, the run both blocks" \
	"768 256 256 512" "$(stat -c %s $(W $u0) $(W $u1) $(W $ua) $(W $u3) | tr '\n' ' ' | sed 's/ $//')"
expect_eq "window files are 0600" 600 "$(stat -c %a $(W $u1))"
expect_eq "the root window reads the magic" "0x5e2b7a91" "$($IO rd $(W $u0) 0x10 4)"
expect_eq "block 0x700 reads its header at offset 0" \
	"0x$(printf %08x $((0x25 << 6)))" "$($IO rd $(W $u1) 0 4)"
reg fab 0x14fc 0xcafe1234
expect_eq "the run reaches the last word of its second block" "0xcafe1234" \
	"$($IO rd $(W $u3) 0x1fc 4)"
reg fab 0x720 0x11111111
expect_eq "a word written to the window reaches the block" "OK 4 0x12345678" \
	"$($IO wr $(W $u1) 0x20 0x12345678) $(reg fab 0x720)"
expect_eq "beyond the window: a read ends, a write is refused (EFBIG)" "EOF E27" \
	"$($IO rd $(W $u1) 0x100 4) $($IO wr $(W $u1) 0x100 0xdeadbeef)"
reg fab 0x7fc 0x5a5a5a5a
expect_eq "a read running past the end stops at it" "0x5a5a5a5a" "$($IO rd $(W $u1) 0xfc 8)"
expect_eq "a write running past the end stops at it: the next block's header stays" \
	"OK 4 0x00000002 0x00000940" \
	"$($IO wr $(W $u1) 0xfc 0x2 0x3) $(reg fab 0x7fc) $(reg fab 0x800)"
expect_eq "unaligned offset or length: EINVAL" "E22 E22 E22" \
	"$($IO rd $(W $u1) 2 4) $($IO rd $(W $u1) 0 3) $($IO wr $(W $u1) 6 1)"
expect_eq "sources 0 and 1 owned by the two type 0x25 blocks" \
	"fabuser.src0 fabuser.src1" "$(irq_owners fab)"

# ---- events ----
e0=$(cat $U/$u1/event); e1=$(cat $U/$u2/event)
echo "0 3" > $M/fire
wait_val "source 0: one event for three counts" "$((e0 + 1))" "cat $U/$u1/event"
expect_eq "source 0 acknowledged three times, source 1 untouched" "0 0 3|$e1" \
	"$(grep '^0 ' $M/irq)|$(cat $U/$u2/event)"
echo "1" > $M/fire
wait_val "source 1 reaches the second block's device" "$((e1 + 1))" "cat $U/$u2/event"
e1=$(cat $U/$u2/event)
echo "7 2" > $M/fire
echo "1" > $M/fire
wait_val "source 1 again" "$((e1 + 1))" "cat $U/$u2/event"
expect_eq "source 7 (nobody's) drained and dropped" "7 0 2" "$(grep '^7 ' $M/irq)"
expect_eq "blocks without a source have no events" "0 0" \
	"$(cat $U/$u0/event) $(cat $U/$ua/event)"

e1=$(cat $U/$u2/event)
bg_start /tmp/fabuser.read $IO uioread /dev/$u2
echo "1" > $M/fire
expect_eq "a blocked read() wakes with the new event count" "event $((e1 + 1))" \
	"$(bg_result /tmp/fabuser.read)"
expect_eq "poll() without an event times out" "open timeout" \
	"$($IO uiopoll /dev/$u2 200 | tr '\n' ' ' | sed 's/ $//')"
bg_start /tmp/fabuser.poll $IO uiopoll /dev/$u2 5000
echo "1 2" > $M/fire
expect_eq "poll() wakes on the source's interrupt" "ready $((e1 + 2))" \
	"$(bg_result /tmp/fabuser.poll)"
expect_eq "poll() on a block without a source: an error" "E5" \
	"$($IO uiopoll /dev/$u0 100 | tail -1)"

# ---- a source's device goes: its source is masked in the interrupt block ----
expect_eq "sources 0 and 1 enabled while their devices are bound" "enabled 0x003" \
	"$(head -1 $M/irq)"
p1=$(pdev_at fab 0x700)
echo $p1 > /sys/bus/platform/drivers/fabuser/unbind
expect_eq "unbinding the block of source 0 masks it; source 1 stays enabled" \
	"enabled 0x002" "$(head -1 $M/irq)"
echo $p1 > /sys/bus/platform/drivers/fabuser/bind
expect_eq "binding it again unmasks it" "enabled 0x003" "$(head -1 $M/irq)"

# ---- a two-unit interrupt block: ten sources, each its own block ----
unbind fab
irqchain fab 2 10
mark ten
check "ten sources probe" rebind fab
expect_eq "sources 0-9 owned by the ten type 0x25 blocks" \
	"$(k=0; while [ $k -lt 10 ]; do printf 'fabuser.src%d ' $k; k=$((k + 1)); done | sed 's/ $//')" \
	"$(irq_owners fab)"
expect_eq "all ten sources served: no word on the block's room" "" \
	"$(logged ten 'sources (' && echo reported)"
u7=$(uio_at fab $(irqchain_src 2 7)); u6=$(uio_at fab $(irqchain_src 2 6))
e7=$(cat $U/$u7/event); e6=$(cat $U/$u6/event)
a7=$(grep '^7 ' $M/irq | cut -d' ' -f3)
echo "7 3" > $M/fire
wait_val "source 7 reaches its user I/O block: one event" "$((e7 + 1))" "cat $U/$u7/event"
expect_eq "source 7 acknowledged three times, source 6's block untouched" \
	"7 0 $((a7 + 3))|$e6" "$(grep '^7 ' $M/irq)|$(cat $U/$u6/event)"
e9=$(cat $U/$(uio_at fab $(irqchain_src 2 9))/event)
echo "9" > $M/fire
wait_val "source 9, the last, reaches its block" "$((e9 + 1))" \
	"cat $U/$(uio_at fab $(irqchain_src 2 9))/event"

# ---- a one-unit interrupt block: room for sources 0-3 only ----
unbind fab
irqchain fab 1 6
mark small
check "one-unit interrupt block probes" rebind fab
expect_eq "sources 0-3 served, 4 and 5 not" \
	"fabuser.src0 fabuser.src1 fabuser.src2 fabuser.src3" "$(irq_owners fab)"
check "the block's room is reported" logged small "interrupt block at 0x00000100 holds 4 of 10 sources (0x100 bytes)"
check "the blocks left without a source are reported" logged small \
	"block at 0x$(printf %08x $(irqchain_src 1 5)): source 5 lies beyond the interrupt block, not served"
u5=$(uio_at fab $(irqchain_src 1 5))
check "the block of source 5 is a user I/O block without events" \
	test -n "$u5" -a "$($IO uiopoll /dev/$u5 100 | tail -1)" = "E5"
# the walk reads the header after the block; from here on nobody may
# touch 0x200-0x22f (the count and acknowledge words sources 4-9 would have)
echo 0 > $M/beyond
u0=$(uio_at fab $(irqchain_src 1 0))
e0=$(cat $U/$u0/event)
a5=$(grep '^5 ' $M/irq | cut -d' ' -f3)
echo "5 2" > $M/fire
echo "0" > $M/fire
wait_val "source 0 still works" "$((e0 + 1))" "cat $U/$u0/event"
expect_eq "pending source 5 left alone: its events stay, never acknowledged" \
	"5 2 $a5" "$(grep '^5 ' $M/irq)"
unbind fab
expect_eq "no access beyond the interrupt block" "0 0x0" "$(cat $M/beyond)"

# ---- a window of whole pages: map 0, shared only ----
pagechain fab
check "a chain with a block of whole pages probes" rebind fab
up=$(uio_at fab 0x1000)
expect_eq "map 0 of the page-sized block: its window at offset 0" "4096 0" \
	"$(msz $up 2>/dev/null) $(moff $up 2>/dev/null)"
expect_eq "mmap reads its magic" 0x5e2b7a91 "$($IO uio /dev/$up 0x10)"
expect_eq "a private mapping is refused, a second page too" "E22 E22" \
	"$($IO uiomap /dev/$up 0 4096 private) $($IO uiomap /dev/$up 0 8192)"
expect_eq "no window file beside the map" "" "$(ls $(W $up) 2>/dev/null)"
unbind fab

check "fabuser unloads" rmmod fabuser
expect_eq "no UIO device left" "" "$(ls $U)"
fab_down
