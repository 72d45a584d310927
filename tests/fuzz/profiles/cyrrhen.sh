# The virtual-CPLD framework on its own board (cyrrhenctl, twinsync).
races="module"
fixtures() { ins twinsync; }
drivers() { ins cyrrhenctl; }
remove() { rmmod cyrrhenctl; }
restore() { ins cyrrhenctl; }
teardown() { unload cyrrhenctl twinsync; }
