# minictl on a carrier card.
races="remove"
fixtures() { ins simboard && newdev "mc minictl reg=2:0x10bc=0x23000000"; }
drivers() { ins minictl; }
remove() { deldev mc; }
restore() { newdev "mc minictl reg=2:0x10bc=0x23000000"; }
teardown() { unload minictl; deldev mc; unload simboard; }
