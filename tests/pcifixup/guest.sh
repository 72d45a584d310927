# Header fix-ups of vendor 0x1E3D: the Zorvath ASIC models get class
# 0x058000, their BAR rules and command bits 0x146 before any driver can
# bind; device 0x0162 has its MSI-X descriptors marked and gets its
# interrupts without reservation mode.  No debug switch on this boot.
. /tests/lib/tap.sh
. ./lib.sh

check "simboard loads" insmod /modules/simboard.ko

# Each model as the board announces it (32-bit BARs 0, 2 and 4, class
# 0x020000): id, extra options | class, flags of BARs 0, 2, 4, command.
# 0x142200: memory, size-aligned, 64-bit, prefetchable; 0x40200: as read.
P=0x142200 M=0x40200
while IFS='|' read -r id opts want; do
	[ -n "$id" ] || continue
	new a$id asic-fixup id=1e3d:$id $opts
	expect_eq "device $id ${opts:+($opts) }fixed up" "$want" \
		"$(cat $(pcidev a$id)/class) $(bar_flags a$id) $(command a$id)"
	del a$id
done <<EOF2
0200||0x058000 $P $M $M 0146
0201||0x058000 $P $P 0x0 0146
0202||0x058000 $P $P 0x0 0146
0203||0x058000 $P $P 0x0 0146
0204|bar2=0|0x058000 $P 0x0 $P 0146
0205||0x058000 $P $P $P 0146
0206||0x058000 $P $P $P 0146
0207||0x058000 $P $P 0x0 0146
0208||0x058000 $P $P $P 0146
0208|bar4=0|0x058000 $P $P 0x0 0146
0058||0x058000 $M $M $M 0146
0209||0x058000 $M $M $M 0146
0210||0x020000 $M $M $M 0002
EOF2

# The dump runs only with the switch, except for the models without a rule.
dmesg -c > /dev/null
new d0 asic-fixup id=1e3d:0207
expect_eq "no resource dump without the switch" 0 "$(dmesg | grep -c quirk_tavrel_1e3d_zorvath)"
del d0
new d1 asic-fixup id=1e3d:0058
expect_eq "a model without a BAR rule dumps its resources once" 3 \
	"$(dmesg | grep -c 'quirk_tavrel_1e3d_zorvath: 0x58: BAR [024]:')"
del d1

# A released BAR 4 is gone from the resource tree too.
new r0 asic-fixup id=1e3d:0207
b4=$(sed -n 's/^bar4: \(0x[0-9a-f]*\) .*/\1/p' $SB/devices/r0/info)
check "released BAR 4 not claimed in /proc/iomem" sh -c "! grep -q '^ *${b4#0x}-' /proc/iomem"
del r0

# ---- MSI-X masking ----
check "0x0162 created" new m0 msix-0162
check "0x0163 (same device, no fix-up) created" new m1 msix-0162 id=1e3d:0163 subsys=1e3d:0163
check "msixprobe loads" insmod /modules/msixprobe.ko
expect_eq "MSI-X enabled on 0x0162" "msix: on 4 table bar0" \
	"$(grep '^msix:' $SB/devices/m0/info)"
M=$DBG/msixprobe
expect_eq "0x0162: marked, every descriptor broken-masking, no reservation mode" \
	"broken_msix_masking 1|vectors 4|mask_broken 4|can_reserve 0" \
	"$(tr '\n' '|' < $M/$(basename $(pcidev m0)) | sed 's/|$//')"
expect_eq "0x0163: upstream decision, reservation mode" \
	"broken_msix_masking 0|vectors 4|mask_broken 0|can_reserve 4" \
	"$(tr '\n' '|' < $M/$(basename $(pcidev m1)) | sed 's/|$//')"
check "msixprobe unloads" rmmod msixprobe
del m0
del m1
check "simboard unloads" rmmod simboard
