# Socket instance ids: SO_VRFID and IP_INST_MASK.
. /tests/lib/tap.sh

run_tap ./sockinst
