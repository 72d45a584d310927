# sdhost against the simulated board: the board FPGA function 0x3857 with
# the eMMC controller core and its DMA engine, and the card behind them
# (emmcmodel).  The MMC core brings the card up as mmcblk0 in each transfer
# mode; data goes through the block device (direct I/O, a FAT file system
# made on it) and is checked against the card's own bytes.
. /tests/lib/tap.sh

DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG
SB=$DBG/simboard
M=$DBG/emmcmodel
BLK=/dev/mmcblk0

# reg BAR OFF [VALUE]: a register of the FPGA function
reg() { echo "$1 $2${3:+ $3}" > $SB/devices/sd/regs && cat $SB/devices/sd/regs; }
mstat() { sed -n "s/^$1 //p" $M/stats; }
mark() { echo "sdhost-test-$1" > /dev/kmsg; }
logged() { dmesg | sed -n "/sdhost-test-$1\$/,\$p" | grep -qF -- "$2"; }
hostdir() { for h in /sys/class/mmc_host/mmc*; do [ -e "$h" ] && basename $h; done | head -1; }
wait_for() {	# wait_for TEST...: up to 20 s
	n=0
	while ! "$@"; do
		n=$((n + 1)); [ $n -gt 200 ] && return 1; usleep 100000
	done
}
load_host() {	# load_host VERSION
	reg 1 0x04 $1 >/dev/null
	mark load-$1
	insmod /modules/sdhost.ko && wait_for test -b $BLK &&
		wait_for test -e /sys/block/mmcblk0/size
}
unload_host() { rmmod sdhost && wait_for test ! -e /sys/block/mmcblk0; }
flush() { sync; echo 3 > /proc/sys/vm/drop_caches; blockdev --flushbufs $BLK; }
# dev_read SECTOR COUNT: sectors read through the block device, no cache
dev_read() { dd if=$BLK bs=512 skip=$1 count=$2 iflag=direct 2>/dev/null; }
# card_read SECTOR COUNT: the card's own bytes
card_read() { dd if=$M/storage bs=512 skip=$1 count=$2 2>/dev/null; }
same() { cmp -s "$1" "$2"; }
# card_is / dev_is SECTOR COUNT FILE: those sectors hold FILE's bytes
card_is() { card_read $1 $2 | cmp -s - $3; }
dev_is() { dev_read $1 $2 | cmp -s - $3; }
# fs_reads_back: the whole card, read through the block device, is what
# the card held after the file system was made
fs_reads_back() {
	dd if=$BLK of=/tmp/dev.img bs=65536 iflag=direct 2>/dev/null &&
		same /tmp/dev.img /tmp/card.img
}
fails() { ! "$@"; }
# the card's EXT_CSD file in debugfs: each read is one SEND_EXT_CSD into a
# buffer the MMC core frees again at once when the read fails
ecsd() { ls -d $DBG/$H/$H:*/ext_csd | head -1; }
# lost_read KNOB: an EXT_CSD read with CMD8 held back by the model (its
# command never sent, or its data never coming) fails; once the request has
# ended, what was held is let go: "ERRNO late-DMA engine-reset" (0 1: the
# engine was reset before the buffer went, the data reached no memory)
lost_read() {
	local l0=$(mstat dma_late) d0=$(mstat dma_resets) r
	echo "$1 1 8" > $M/fail
	r=$(sysr $(ecsd))
	echo release > $M/fail
	echo "$r $(( $(mstat dma_late) - l0 )) $(( $(mstat dma_resets) > d0 ))"
}
check "simboard loads" insmod /modules/simboard.ko
check "sdhost does not load without the FPGA function" fails insmod /modules/sdhost.ko
check "FPGA function created" sh -c "echo 'sd sdhost-fpga' > $SB/new_device"
check "card model attaches" insmod /modules/emmcmodel.ko

head -c 1048576 /dev/urandom > /tmp/pat
head -c 65536 /dev/urandom > /tmp/pat2

# ---- DMA engine, read completion by the engine (FPGA 0x3290) ----
check "sdhost loads; the MMC core brings up mmcblk0 (FPGA 0x3290)" load_host 0x3290
H=$(hostdir)
expect_eq "card is an MMC named SIMMC1" "MMC SIMMC1" \
	"$(cat /sys/class/mmc_host/$H/$H:*/type) $(cat /sys/class/mmc_host/$H/$H:*/name)"
expect_eq "capacity from EXT_CSD: 8192 sectors" 8192 "$(cat /sys/block/mmcblk0/size)"
expect_eq "platform device with the core window named sdhost" "sdhost" \
	"$(grep -o 'sdhost$' /proc/iomem | head -1)"
expect_eq "debugfs state" "FPGA version = 0x3290
clk_rate_div = 63
hw_fifo_depth = 16384
hw_bus_widtth = 8
using_dma = 4" "$(grep -v 'Register base\|init_clk' $DBG/$H/state)"
check "state shows the register base" grep -q '^Register base = 0x' $DBG/$H/state
check "regs: 17 lines in order" sh -c "[ \"\$(cut -f1 $DBG/$H/regs | tr '\n' ' ')\" = 'ISR CTRL SR CR0 CR1 IMR CLKR RR0 RR1 RR5 RR9 RR13 CLKR DCTRL RSPTO DATATO MBCOUNT ' ]"
check "regs: interrupts masked, timeouts set" sh -c \
	"grep -qx 'IMR	=0xffffffff' $DBG/$H/regs && grep -qx 'RSPTO	=0x000000ff' $DBG/$H/regs && grep -qx 'DATATO	=0x3fffffff' $DBG/$H/regs"
check "debugfs files are 0400" sh -c "[ \$(stat -c %a $DBG/$H/state) = 400 ] && [ \$(stat -c %a $DBG/$H/regs) = 400 ]"
# bus width and timing
expect_eq "card switched to an 8-bit bus and high-speed timing" "2 1" "$(mstat bus_width) $(mstat hs_timing)"
expect_eq "controller data width 8 bits (DCTRL 2)" "DCTRL	=0x00000002" "$(grep DCTRL $DBG/$H/regs)"
expect_eq "FPGA clock moved to the high-speed setting" 0x00003180 "$(reg 1 0x34)"
check "MMC core sees 8 bits, MMC high-speed" sh -c \
	"grep -q 'bus width:.*8 bits' $DBG/$H/ios && grep -q 'timing spec:.*mmc high-speed' $DBG/$H/ios"
check "log: bus width switch" logged load-0x3290 'ios bus_width switch 8'
check "log: high-speed clock" logged load-0x3290 'program new clk 0x3180!!'
for l in 'Major Version: 2' 'Minor Version: 5' 'Core configured MMC_DWIDTH: 8' \
	'Core configured FIFO_DEPTH: 16384' 'MMC controller probed'; do
	check "log: $l" logged load-0x3290 "$l"
done
check "CLKR left at 0x3f (no divider above 0x3177)" sh -c "grep -qx 'CLKR	=0x0000003f' $DBG/$H/regs"

# data by DMA
w0=$(mstat dma_to_card); m0=$(mstat multi_writes); p0=$(mstat pio_words_in)
check "1 MiB written in 8 KiB requests (multi-block)" \
	./blkwrite $BLK 0 /tmp/pat 8192
check "the card holds the bytes written" card_is 0 2048 /tmp/pat
check "multi-block writes went by DMA, none by the FIFO" \
	test $(mstat multi_writes) -ge $((m0 + 128)) -a $(mstat dma_to_card) -ge $((w0 + 128)) -a $(mstat pio_words_in) = $p0
flush
r0=$(mstat dma_from_card); mr0=$(mstat multi_reads)
check "read back through the block device" dev_is 0 2048 /tmp/pat
check "multi-block reads went by DMA" test $(mstat multi_reads) -gt $mr0 -a $(mstat dma_from_card) -gt $r0
b0=$(mstat blocks_written)
head -c 512 /tmp/pat2 > /tmp/pat2.1
check "single-block write" ./blkwrite $BLK 3000 /tmp/pat2.1
expect_eq "one block written" $((b0 + 1)) "$(mstat blocks_written)"
check "single block on the card" card_is 3000 1 /tmp/pat2.1
check "single block read back" dev_is 3000 1 /tmp/pat2.1

# a failed DMA is an error, never data
head -c 4096 /tmp/pat2 > /tmp/pat2.4k
./blkwrite $BLK 800 /tmp/pat2.4k
flush; a0=$(mstat dma_aborted); mark rabort
echo "dma_abort 1" > $M/fail
check "read with an aborted DMA: retried, right data" dev_is 800 8 /tmp/pat2.4k
expect_eq "the abort happened" $((a0 + 1)) "$(mstat dma_aborted)"
check "log: the abort" logged rabort "dma invaid or abort!"
flush; h0=$(mstat dma_hung); d0=$(mstat dma_resets); mark rhang
echo "dma_hang 1" > $M/fail
check "read with a hung DMA: retried, right data" dev_is 800 8 /tmp/pat2.4k
expect_eq "the engine hung once and was reset" "$((h0 + 1)) 1" "$(mstat dma_hung) $(( $(mstat dma_resets) > d0 ))"
check "log: read timeout" logged rhang 'read dma waiting timeout!'
check "log: FPGA dump" logged rhang 'fpga ver: 0x3290 dma_status:0x1 '
head -c 4096 /tmp/pat | tail -c 2048 > /tmp/pat.2k
a0=$(mstat dma_aborted); mark wabort
echo "dma_abort 1" > $M/fail
check "write with an aborted DMA: retried" ./blkwrite $BLK 80 /tmp/pat.2k
check "the card holds the data, not the aborted transfer" card_is 80 4 /tmp/pat.2k
expect_eq "the abort happened" $((a0 + 1)) "$(mstat dma_aborted)"
h0=$(mstat dma_hung)
echo "dma_hang 1" > $M/fail
check "write with a hung DMA: retried" ./blkwrite $BLK 240 /tmp/pat2.4k
check "the card holds the data" card_is 240 8 /tmp/pat2.4k
expect_eq "the engine hung once" $((h0 + 1)) "$(mstat dma_hung)"
flush
echo "dma_abort 100000" > $M/fail
dd if=$BLK of=/tmp/bad bs=512 skip=800 count=1 iflag=direct 2>/dev/null
expect_eq "reads that keep failing end in an I/O error, no data" 0 "$(wc -c < /tmp/bad)"
echo none > $M/fail
flush
check "the card works again" dev_is 800 8 /tmp/pat2.4k
flush; s0=$(mstat stops); echo "dma_abort 1" > $M/fail
check "a multi-block read whose DMA fails: retried" dev_is 800 8 /tmp/pat2.4k
expect_eq "the failed transfer was stopped (CMD12) though its count was set" 1 \
	"$(( $(mstat stops) - s0 ))"
expect_eq "a read whose command is never sent fails; the engine is reset, nothing lands late" \
	"ETIMEDOUT 0 1" "$(lost_read cmd_hold)"
expect_eq "EXT_CSD reads again afterwards" 1025 "$(sysr $(ecsd) | wc -c)"
# a card that stays busy: the request waits, says so, and goes on
ctrl=$(reg 2 0x38)
reg 2 0x38 $(printf '0x%x' $((ctrl | 0x80))) >/dev/null
flush; mark busy
check "read while the card reads busy: right data" dev_is 800 8 /tmp/pat2.4k
check "log: busy" logged busy "Busy; trying anyway"
reg 2 0x38 $(printf '0x%x' $(( $(reg 2 0x38) & ~0x80 ))) >/dev/null

# a file system made on the card
check "FAT file system made on mmcblk0" mkdosfs -n SIMFS $BLK
flush
dd if=$BLK of=/tmp/dev.img bs=65536 iflag=direct 2>/dev/null
dd if=$M/storage of=/tmp/card.img bs=65536 2>/dev/null
check "read back: the card's bytes" same /tmp/dev.img /tmp/card.img
check "read back: a FAT boot sector" sh -c "dd if=/tmp/dev.img bs=512 count=1 2>/dev/null | grep -q 'FAT32'"
expect_eq "the card holds it: boot signature" 55aa "$(card_read 0 1 | od -An -tx1 -j510 -N2 | tr -d ' ')"
check "the card holds it: label" sh -c "dd if=$M/storage bs=512 count=1 2>/dev/null | grep -q SIMFS"
mkdir -p /tmp/sdfs
check "the file system mounts" mount -t vfat $BLK /tmp/sdfs
check "a file written on it" cp /tmp/pat2 /tmp/sdfs/pat2
check "unmounted" umount /tmp/sdfs
echo 3 > /proc/sys/vm/drop_caches
check "mounted again" mount -t vfat -o ro $BLK /tmp/sdfs
check "the file reads back from the card equal" same /tmp/sdfs/pat2 /tmp/pat2
check "unmounted again" umount /tmp/sdfs
dd if=$M/storage of=/tmp/card.img bs=65536 2>/dev/null

d0=$(mstat dma_resets)
check "sdhost unloads; mmcblk0 goes" unload_host
expect_eq "the DMA engine reset at removal" 1 "$(( $(mstat dma_resets) > d0 ))"

# ---- programmed I/O (FPGA 0x3100) ----
check "sdhost loads in PIO mode (FPGA 0x3100)" load_host 0x3100
H=$(hostdir)
check "debugfs: version 0x3100, PIO" sh -c "grep -qx 'FPGA version = 0x3100' $DBG/$H/state && grep -qx 'using_dma = 0' $DBG/$H/state"
expect_eq "no high-speed FPGA clock at 0x3100" 0x00000080 "$(reg 1 0x34)"
check "clock divider programmed for 31.25 MHz (div 0)" grep -qx 'CLKR	=0x00000000' $DBG/$H/regs
check "log: the clock" logged load-0x3100 '(request 31250000 Hz) Set clock 31250000 Hz, div 0'
q0=$(mstat pio_words_out); r0=$(mstat dma_from_card)
check "the file system reads back by PIO" fs_reads_back
check "it came through the read FIFO" test $(mstat pio_words_out) -ge $((q0 + 1048576)) -a $(mstat dma_from_card) = $r0
i0=$(mstat pio_words_in)
head -c 512 /tmp/pat > /tmp/pat.1
check "64 KiB written by PIO, multi-block" ./blkwrite $BLK 4096 /tmp/pat2 8192
check "single-block write by PIO" ./blkwrite $BLK 4000 /tmp/pat.1
check "the card holds the multi-block write" card_is 4096 128 /tmp/pat2
check "the card holds the single-block write" card_is 4000 1 /tmp/pat.1
expect_eq "through the write FIFO" $((i0 + 16384 + 128)) "$(mstat pio_words_in)"
flush
check "read back by PIO: multi-block" dev_is 4096 128 /tmp/pat2
check "read back by PIO: single block" dev_is 4000 1 /tmp/pat.1
check "sdhost unloads" unload_host

# ---- DMA engine, read completion in the ISR first (FPGA 0x3285) ----
check "sdhost loads (FPGA 0x3285, 120 MHz)" load_host 0x3285
H=$(hostdir)
check "debugfs: mode 2" grep -qx 'using_dma = 2' $DBG/$H/state
expect_eq "mode 2, the command never sent: the engine reset, nothing late" \
	"ETIMEDOUT 0 1" "$(lost_read cmd_hold)"
expect_eq "mode 2, the data never coming: the engine reset, nothing late" \
	"ETIMEDOUT 0 1" "$(lost_read data_hold)"
expect_eq "EXT_CSD reads again afterwards" 1025 "$(sysr $(ecsd) | wc -c)"
check "clock 52 MHz within the 60 MHz maximum" grep -q 'clock:.*52000000 Hz' $DBG/$H/ios
r0=$(mstat dma_from_card)
check "PIO-written data reads back by DMA" dev_is 4096 128 /tmp/pat2
check "it came by DMA" test $(mstat dma_from_card) -gt $r0
head -c 65536 /tmp/pat > /tmp/pat.64k
check "multi-block write" ./blkwrite $BLK 4096 /tmp/pat.64k 4096
check "the card holds it" card_is 4096 128 /tmp/pat.64k
flush
check "read back" dev_is 4096 128 /tmp/pat.64k
check "sdhost unloads" unload_host

# ---- open-ended transfers: a card the MMC core drives without CMD23 ----
check "card model reloaded as a card without CMD23" \
	sh -c "rmmod emmcmodel && insmod /modules/emmcmodel.ko nocmd23=1"
check "sdhost loads (FPGA 0x3290)" load_host 0x3290
H=$(hostdir)
expect_eq "the card is MMC08G" MMC08G "$(cat /sys/class/mmc_host/$H/$H:*/name)"
o0=$(mstat open_ended); s0=$(mstat stops)
check "64 KiB written in 8 KiB requests" ./blkwrite $BLK 1024 /tmp/pat2 8192
flush
check "read back" dev_is 1024 128 /tmp/pat2
o=$(( $(mstat open_ended) - o0 )); st=$(( $(mstat stops) - s0 ))
expect_eq "each open-ended transfer stopped with CMD12, no command refused meanwhile" \
	"yes $o 0" "$([ $o -ge 9 ] && echo yes) $st $(mstat unstopped)"
check "sdhost unloads" unload_host

# ---- an FPGA version without a known clock ----
mark v3281
reg 1 0x04 0x3281 >/dev/null
check "sdhost loads with FPGA 0x3281" insmod /modules/sdhost.ko
expect_eq "no host for it" "" "$(hostdir)"
check "log: version refused" logged v3281 "FPGA version 0x3281 not supported"
check "sdhost unloads" rmmod sdhost
check "card model unloads" rmmod emmcmodel
check "FPGA function removed" sh -c "echo sd > $SB/del_device"
check "simboard unloads" rmmod simboard
