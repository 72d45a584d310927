/* SPDX-License-Identifier: GPL-2.0 */
/* bufwin: state shared by the device side and the enumeration. */
#ifndef _CHR_MMAP_H
#define _CHR_MMAP_H

#include <linux/pci.h>
#include <linux/printk.h>

#include "chr_mmap_ioctl.h"

#define TAVREL_VENDOR_ID	0x1E3D
#define NUM_LSLOTS		11	/* 0-7 line cards, 8 local, 9 remote, 10 test */
#define LSLOT_LOCAL_SUP		8
#define LSLOT_REMOTE_SUP	9
#define NUM_TABLE_SLOTS		10
#define NUM_ZRVT_POS		4

extern int zdp_drv_log_level;

/* A message of kernel severity s prints when the log level is at least s. */
#define chr_log(lvl, kern, fmt, ...)					\
	do {								\
		if (zdp_drv_log_level >= (lvl))				\
			printk(kern fmt "\n", ##__VA_ARGS__);		\
	} while (0)
#define chr_alert(fmt, ...)	chr_log(LOGLEVEL_ALERT, KERN_ALERT, fmt, ##__VA_ARGS__)
#define chr_crit(fmt, ...)	chr_log(LOGLEVEL_CRIT, KERN_CRIT, fmt, ##__VA_ARGS__)
#define chr_err(fmt, ...)	chr_log(LOGLEVEL_ERR, KERN_ERR, fmt, ##__VA_ARGS__)
#define chr_info(fmt, ...)	chr_log(LOGLEVEL_INFO, KERN_INFO, fmt, ##__VA_ARGS__)
#define chr_dbg(fmt, ...)	chr_log(LOGLEVEL_DEBUG, KERN_DEBUG, fmt, ##__VA_ARGS__)

struct zrvt_entry {
	struct pci_dev *pdev;
	u64 bar0, bar1, bar2;
};

struct fpga_entry {
	struct pci_dev *pdev;
	u64 bar0;
};

struct dev_entry {
	struct pci_dev *pdev;
	u64 bar0;
	u32 mmap_type;
};

struct port_slot {
	u8 port;
	u8 lslot;
};

/*
 * The tables hold a reference on every device they name, so that an entry
 * of a device that has gone stays a valid record until it is replaced.
 * Enumerations run under chr_sem; mmap and the dump read them as they are.
 */
extern struct zrvt_entry zrvt_table[NUM_TABLE_SLOTS][NUM_ZRVT_POS];
extern struct fpga_entry fpga_table[NUM_TABLE_SLOTS];
extern struct dev_entry dev_table[MMAP_TYPE_COUNT];
extern struct sec_pcie_slot sec_pcie_slot_table[NUM_TABLE_SLOTS];
extern struct pci_dev *dsp_pdev[NUM_LSLOTS];

void chr_mmap_detect_master(void);
int chr_mmap_probe(void);
int chr_mmap_probe_legacy(void);
int platform_get_lslot_of_lc(struct pci_dev *pdev);
u64 get_baseadr_from_pdev(struct pci_dev *pdev, int n);
void chr_mmap_display_tables(void);
void chr_mmap_release_tables(void);

#endif /* _CHR_MMAP_H */
