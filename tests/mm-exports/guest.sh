# The memory-management helpers for filesystem modules are plain exports:
# a module under a non-GPL licence that imports all six loads.  It taints
# the kernel (and so turns lock debugging off), hence a boot of its own.
. /tests/lib/tap.sh
check "a non-GPL module importing the six helpers loads" insmod /modules/mmexports.ko
check "and unloads" rmmod mmexports
