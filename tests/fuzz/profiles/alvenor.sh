# alvenorctl with both FPGAs and the chipset's GPIO block.
races="remove-fb"
fixtures() {
	ins simboard && ins twinsync && newdev "fa alvenor-fpga reg=1:0=1" &&
	newdev "fb alvenor-fpga-b reg=1:0=0x10018" && newdev "lpc pch-lpc"
}
drivers() { ins alvenorctl; }
remove() { deldev fb; }
restore() { newdev "fb alvenor-fpga-b reg=1:0=0x10018"; }
teardown() { unload alvenorctl; deldev fa fb lpc; unload twinsync simboard; }
