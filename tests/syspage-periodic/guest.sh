# The uptime on a boot whose tick stays periodic, where jiffies advance
# through do_timer() rather than the tickless update.
. /tests/lib/tap.sh

check "the tick is periodic" grep -q tick_handle_periodic /proc/timer_list
run_tap /tests/syspage/syspage --uptime
