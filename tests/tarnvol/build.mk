# the interface header is shared with the module
CFLAGS_tarnvol_test="-I$top/fs/snapshot"
