#!/bin/bash
# On the host, after the boot: the guest's restart (readied by final.sh)
# wrote the power-cycle commands after the eMMC card's cache flush.
#   console.sh CONSOLE_LOG
. "$(dirname "$0")/order.sh"
power_order "$1" fabpower restart "user power cycle" \
	"fabmodel: power sequencer command 0x8" "fabmodel: zone power command 0x40"
