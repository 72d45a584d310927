# fabuser on a simulated PCIe FPGA: a UIO device per user block (root
# block, type 0x25 and unlisted types, a run of type 0x21), map 0 sized and
# placed as the block's window and mapped at page offset 0 with the block at
# the map's offset, and the events of the blocks' interrupt sources through
# the event count, read() and poll().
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
expect_eq "map sizes: root 1 KiB, blocks 256 bytes, the run both blocks" \
	"1024 256 256 512" "$(msz $u0) $(msz $u1) $(msz $ua) $(msz $u3)"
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

check "fabuser unloads" rmmod fabuser
expect_eq "no UIO device left" "" "$(uio_at fab 0x0; uio_at fab 0x700)"
fab_down
