# The FPGA watchdog: once opened it cannot be stopped, so this profile
# comes last and leaves it running (the deny list keeps it out of "fab").
allow="watchdog"
. /tests/fab/chain.sh
fixtures() {
	ins simboard && newdev "fab fab-fpga" &&
	reg fab 0x10 0x5E2B7A91 && reg fab 0x40 3 && sizes fab 1 1 1 1 &&
	blk fab 0x100 0x26 && blk fab 0x200 0x25 && blk fab 0x300 0x57 &&
	reg fab 0x300 $(( (0x57 << 6) | 11 )) && ins fabmodel && ins fabhost
}
drivers() { ins fabdog; }
