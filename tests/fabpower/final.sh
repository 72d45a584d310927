# The guest's own restart ends this boot: the power blocks and an eMMC
# card with a cache are readied for it here, after every group has run;
# console.sh reads the order of the flush and the commands on the host.
. /tests/fab/chain.sh
. ./ready.sh
ready_for_shutdown fabpower
