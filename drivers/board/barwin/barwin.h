/* SPDX-License-Identifier: GPL-2.0 */
/*
 * FPGA register-mapping device: the records of the bound FPGAs' memory
 * BARs, shared by the character device and PCI driver (barwin_main.c)
 * and the record list and mapping operations (pcie_mmap_common.c).
 */
#ifndef _BARWIN_H
#define _BARWIN_H

#include <linux/atomic.h>
#include <linux/list.h>
#include <linux/mm.h>
#include <linux/pci.h>
#include <linux/refcount.h>
#include <linux/rwsem.h>

#define PIOM_NAME_LEN		32
#define PIOM_REGION_MAPPED	0x80

/* pio_drv_ctx flags */
#define PIOM_PCI_REGISTERED	3
#define PIOM_UNLOADING		4

struct piom_devinfo;

/* One memory BAR of a recorded device. */
struct piom_ioma {
	u64 start;
	u64 end;			/* inclusive */
	struct piom_devinfo *owner;
	atomic_t map_count;
	u32 flags;			/* BIT(bar); PIOM_REGION_MAPPED */
};

/* A bound FPGA: its regions, alive while listed or mapped. */
struct piom_devinfo {
	struct list_head link;
	struct pci_dev *pdev;
	refcount_t refcount;
	u8 wide;
	u8 multi_bar;
	char name[PIOM_NAME_LEN];
	u16 devid;
	u32 removed;
	int nregions;
	struct piom_ioma regions[];
};

struct pio_drv_ctx {
	struct rw_semaphore dc_sem;	/* the record list */
	struct list_head list;
	atomic64_t total_maps;
	u32 mismatch;
	unsigned long flags;
	/*
	 * Every mapping of the device file, whatever node it was opened by,
	 * is filed in this inode's mapping (by physical address) so that a
	 * removed device's pages can be taken out of every process.
	 */
	struct vfsmount *mnt;
	struct inode *inode;
};

extern struct pio_drv_ctx *pio_drv_ctx;
extern int fpga_iom_log_level;
extern const struct vm_operations_struct fpga_iom_vm_ops;

const char *piom_kind(u16 devid);
int piom_add_devinfo(struct pci_dev *pdev);
void piom_del_devinfo(struct pci_dev *pdev);
void piom_cleanup_all_devinfo(void);
void piom_devinfo_list_dump(void);
void piom_devinfo_dump(struct piom_devinfo *di);
struct piom_ioma *piom_ioma_lookup(u64 start, u64 len);
void piom_devinfo_put(struct piom_devinfo *di);
void piom_vm_first_open(struct vm_area_struct *vma);

#endif /* _BARWIN_H */
