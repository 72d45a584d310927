/* SPDX-License-Identifier: GPL-2.0 */
/*
 * bufwin's user interface: ioctls of type 'w' and the records they carry
 * (native byte order), and the mmap page offsets.  Shared with user space.
 */
#ifndef _CHR_MMAP_IOCTL_H
#define _CHR_MMAP_IOCTL_H

#include <linux/types.h>
#include <linux/ioctl.h>

#define CHR_MMAP_IOC_TYPE		'w'

/* Position value that asks for the slot's line-card FPGA. */
#define CHR_MMAP_FPGA_POS		0xAA

struct chr_mmap_bar_info {
	__u8 slot;		/* logical slot 0 to 9 */
	__u8 pos;		/* ASIC position 0 to 3, or CHR_MMAP_FPGA_POS */
	__u8 unused1[6];
	__u64 bar0;
	__u64 bar1;
	__u64 bar2;
	__u8 reenum;		/* 1: enumerate before the look-up */
	__u8 unused2[7];
};

#define SEC_PCIE_PAIRS			16
#define SEC_PCIE_NO_ASIC		0xFE

/* One entry of the secondary-switch table; byte 0 selects the entry. */
struct sec_pcie_slot {
	__u8 slot;
	__u8 unused[3];
	__u32 dev_id;
	struct {
		__u8 port;
		__u8 pos;	/* 0 to 3, or SEC_PCIE_NO_ASIC */
	} pair[SEC_PCIE_PAIRS];
};

#define CHR_MMAP_IOC_GET_BARS		_IOWR('w', 0x65, struct chr_mmap_bar_info)
#define CHR_MMAP_IOC_LEGACY_GET_BARS	1
#define CHR_MMAP_IOC_SET_SEC_SWITCH	_IOWR('w', 0x66, struct sec_pcie_slot)
#define CHR_MMAP_IOC_CLR_SEC_SWITCH	_IOWR('w', 0x67, __u8)
#define CHR_MMAP_IOC_SET_GEN1		_IOWR('w', 0x68, __u8)

/* mmap page offsets (offset / 4096) */
#define LOCAL_SUP_FPGA		1
#define REMOTE_SUP_FPGA		3
#define TEST_SMA		14
#define DMA_BUFFER		15
#define ZORVATH_G_0058		16
#define ZORVATH_G_0		17
#define ZORVATH_G_SR_0		18
#define ZORVATH_D_0		20
#define ZORVATH_D_1		21
#define ZORVATH_D_2		22
#define ZORVATH_D_REM_0		23
#define ZORVATH_D_REM_1		24
#define ZORVATH_D_REM_2		25
#define SLOT0_G_0		30	/* SLOTn_G_m = 30 + 10 * n + m */
#define LC_DMA_BUFFER		105
#define MMAP_TYPE_NONE		107
#define MMAP_TYPE_COUNT		108

#endif /* _CHR_MMAP_IOCTL_H */
