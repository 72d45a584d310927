/* SPDX-License-Identifier: GPL-2.0 WITH Linux-syscall-note */
/*
 * tarnvol: user-visible interface of the reverse copy-on-write RAM
 * filesystem.  Shared by the kernel module and by user space (C and C++).
 */
#ifndef _TARNVOL_IOCTL_H
#define _TARNVOL_IOCTL_H

#include <linux/ioctl.h>
#include <linux/types.h>

/* statfs f_type of a tarnvol mount */
#define TARNVOL_MAGIC			0x6e8dbc2a

/* Answer of RCOW_IOC_GET_SNAPSHOT_INFO: 24 bytes, native byte order */
struct rcow_snapshot_info {
	__u64	active_snapshots;	/* open files of the inode holding a snapshot */
	__u64	total_snapshots;	/* successful enables on the inode, ever */
	__u8	has_snapshot;		/* 1: this open file holds a snapshot */
	__u8	pad[7];			/* always zero */
};

#define RCOW_IOC_TYPE			'r'
/* Snapshot the caller's private writable mappings of this open file */
#define RCOW_IOC_ENABLE_SNAPSHOT	_IO(RCOW_IOC_TYPE, 1)
/* Drop this open file's snapshot and the private copies it forced */
#define RCOW_IOC_RELEASE_SNAPSHOT	_IO(RCOW_IOC_TYPE, 2)
/* Fill a struct rcow_snapshot_info */
#define RCOW_IOC_GET_SNAPSHOT_INFO	_IOR(RCOW_IOC_TYPE, 3, struct rcow_snapshot_info)

#endif /* _TARNVOL_IOCTL_H */
