# snapper reads the snapshot counters through the filesystem's own header
CFLAGS_snapper="-I$top/fs/snapshot"
