# pelluxctl with the Skerry, Tamsin and mezzanine functions and the two
# Ethernet functions, and pelluxbus's 26 adapters on its controllers.
races="remove-m"
fixtures() {
	ins simboard &&
	newdev "s pellux-skerry reg=0:0x0=0x00950101 reg=0:0x20014=0x55" &&
	newdev "t pellux-bb bus=0x0b" && newdev "m pellux-mezz bus=0x0f reg=0:0x0=0x4d000001" &&
	newdev "e0 pellux-eth bus=0x05" && newdev "e1 pellux-eth bus=0x05" && ins pelluxbusmodel
}
drivers() { ins pelluxctl && ins pelluxbus; }
remove() { deldev m; }
restore() { newdev "m pellux-mezz bus=0x0f reg=0:0x0=0x4d000001"; }
teardown() { unload pelluxbus pelluxctl pelluxbusmodel; deldev s t m e0 e1; unload simboard; }
