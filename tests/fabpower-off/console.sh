#!/bin/bash
# On the host, after the boot: the guest's power-off wrote the power-off
# commands after the eMMC card's cache flush.
#   console.sh CONSOLE_LOG
. "$(dirname "$0")/../fabpower/order.sh"
power_order "$1" fabpower-off power-off "user power off" \
	"fabmodel: power sequencer command 0x4" "fabmodel: zone power command 0x8"
