# fabuser on a simulated PCIe FPGA: a UIO device per user block (root
# block, type 0x25 and unlisted types, a run of type 0x21), map 0 sized and
# placed as the block's window and mapped at page offset 0 with the block at
# the map's offset, and the events of the blocks' interrupt sources through
# the event count, read() and poll(); all ten sources of a two-unit
# interrupt block, and a one-unit block that holds sources 0-3 only: the
# later ones are not served and nothing beyond the block is touched.
. /tests/lib/tap.sh
. /tests/fab/chain.sh
IO=/tests/fab/fab_io
DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG
U=/sys/class/uio

fab_up
check "fabuser loads" insmod /modules/fabuser.ko
u0=$(uio_at fab 0x0); u1=$(uio_at fab 0x700); u2=$(uio_at fab 0x900)
ua=$(uio_at fab 0xa00); u3=$(uio_at fab 0x1300)
expect_eq "one UIO device each: root, 0x700, 0x900, 0xa00, run at 0x1300" "5" \
	"$(echo $u0 $u1 $u2 $ua $u3 | wc -w)"
expect_eq "named after the platform device, version 1.0" "fabuser 1.0" \
	"$(cat $U/$u1/name) $(cat $U/$u1/version)"
# sizes, offsets in the mapping: numbers (sysfs pads them with zeros)
msz() { echo $(($(cat $U/$1/maps/map0/size))); }
moff() { echo $(($(cat $U/$1/maps/map0/offset))); }
expect_eq "map sizes: root 768 bytes, blocks 256 bytes, the run both blocks" \
	"768 256 256 512" "$(msz $u0) $(msz $u1) $(msz $ua) $(msz $u3)"
expect_eq "offsets of the windows in their pages" "0 1792 768" \
	"$(moff $u0) $(moff $u1) $(moff $u3)"
expect_eq "mmap of the root block reads the magic" "0x5e2b7a91" "$($IO uio /dev/$u0 0x10)"
expect_eq "mmap of block 0x700 reads its header at the map's offset" \
	"0x$(printf %08x $((0x25 << 6)))" "$($IO uio /dev/$u1 $(moff $u1))"
reg fab 0x14fc 0xcafe1234
expect_eq "mmap of the run reaches the last word of its second block" "0xcafe1234" \
	"$($IO uio /dev/$u3 $(($(moff $u3) + 0x1fc)))"
expect_eq "page offset 1 (no map 1) and two pages of a one-page map refused" "E22 E22" \
	"$($IO uiomap /dev/$u1 1 4096) $($IO uiomap /dev/$u1 0 8192)"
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

check "fabuser unloads" rmmod fabuser
expect_eq "no UIO device left" "" "$(uio_at fab 0x0; uio_at fab 0x700)"
fab_down
