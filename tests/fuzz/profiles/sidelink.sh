# sidelink, the out-of-band relay, with its hardware-abstraction stand-in;
# the race takes the stand-in away under traffic.
races="hal"
drivers() { ins sidelink && ins oobhal && ip link set oobnd0 up && ip link set oobnd1 up; }
remove() { rmmod oobhal; }
restore() { ins oobhal; }
teardown() { unload oobhal sidelink; }
