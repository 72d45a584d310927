/*
 * Snapshot interface of the tarnvol filesystem, as the collector uses it:
 * the filesystem's statfs magic and its snapshot ioctls on regular files.
 * Plain C so that it reads the same from C and C++.
 */
#ifndef CRASHKEEP_TARNVOL_SNAPSHOT_H
#define CRASHKEEP_TARNVOL_SNAPSHOT_H

#include <linux/ioctl.h>
#include <linux/types.h>

/* statfs f_type of a tarnvol filesystem. */
#define TARNVOL_MAGIC 0x6e8dbc2a

/* Info record of RCOW_IOC_GET_SNAPSHOT_INFO; native byte order. */
struct rcow_snapshot_info {
	__u64 active_snapshots;	/* open files of the inode holding snapshots */
	__u64 total_snapshots;	/* successful enables on the inode */
	__u8 has_snapshot;	/* the calling open file holds a snapshot */
	__u8 reserved[7];	/* zero */
};

/* Snapshot the caller's private writable mappings made through this file. */
#define RCOW_IOC_ENABLE_SNAPSHOT	_IO('r', 1)
/* Drop that snapshot and the private copies it made. */
#define RCOW_IOC_RELEASE_SNAPSHOT	_IO('r', 2)
#define RCOW_IOC_GET_SNAPSHOT_INFO	_IOR('r', 3, struct rcow_snapshot_info)

#endif /* CRASHKEEP_TARNVOL_SNAPSHOT_H */
