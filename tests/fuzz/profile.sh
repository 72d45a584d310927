# Runs one step of a board profile of the guest fuzzer:
#   sh /tests/fuzz/profile.sh PROFILE STEP [ARG]
# STEP: fixtures (what the simulated board needs before our modules load;
# the snapshot "before" is taken after it), drivers (our modules and what
# makes them create their interfaces), extra (interfaces of the kernel's
# own, one KIND:NAME a line), races (the remove actions), remove NAME,
# restore NAME, allow (deny-list tags this profile lifts), teardown.
# Profiles are tests/fuzz/profiles/PROFILE.sh; they set them up as the
# guest groups of their modules do.
DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG
SB=$DBG/simboard
DEVS=/sys/bus/i2c/devices

newdev() { echo "$*" > $SB/new_device; }
deldev() { for d in "$@"; do echo $d > $SB/del_device 2>/dev/null; done; return 0; }
pciaddr() { awk '/^pci:/ { print $2 }' $SB/devices/$1/info; }
bar0() { awk '/^bar0:/ { print $2 }' $SB/devices/$1/info; }
# unbind/bind DEV: the simulated PCI function from/to its driver
unbind() { local a=$(pciaddr $1); [ -e /sys/bus/pci/devices/$a/driver ] && echo $a > /sys/bus/pci/devices/$a/driver/unbind; return 0; }
bind() { echo $(pciaddr $1) > /sys/bus/pci/drivers/$2/bind; }
loaded() { grep -q "^$(echo $1 | tr - _) " /proc/modules; }
ins() { local m=$1; shift; loaded $m || insmod /modules/$m.ko "$@"; }
unload() { for m in "$@"; do loaded $m && rmmod $m; done; return 0; }
wait_for() { local n=$(( $1 * 10 )); shift; while [ $n -gt 0 ]; do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; n=$((n - 1)); done; return 1; }

fixtures() { :; }
drivers() { :; }
extra() { :; }
remove() { :; }
restore() { :; }
teardown() { :; }
races=""
allow=""

p=$1 step=$2
shift 2
. /tests/fuzz/profiles/$p.sh || exit 2
case $step in
races) echo $races ;;
allow) echo $allow ;;
*) $step "$@" ;;
esac
