/* SPDX-License-Identifier: GPL-2.0 */
/* Simulated board: state shared by its source files. */
#ifndef _SIMBOARD_PRIV_H
#define _SIMBOARD_PRIV_H

#include <linux/list.h>
#include <linux/mutex.h>
#include <linux/pci.h>
#include <linux/irq_work.h>
#include <linux/spinlock.h>

#include "simboard.h"

#define SIMBOARD_VENDOR		0x1e3d
#define SIMBOARD_NAME_LEN	32
#define SIMBOARD_MAX_PRESETS	16
#define SIMBOARD_MAX_W1C	8
#define SIMBOARD_BAR_MAX_SIZE	SZ_32M
#define SIMBOARD_IO_MAX_SIZE	256
#define SIMBOARD_INTX_STORM	1000
#define SIMBOARD_DMA_OFFSET	(1ULL << 40)	/* bus - physical, translated */

/* Where the capabilities sit in an emulated configuration space. */
#define SIMBOARD_MSI_CAP	0x50
#define SIMBOARD_PCIE_CAP	0x70
#define SIMBOARD_MSIX_CAP	0x90
/* MSI-X: the table at offset 0 of its BAR, the pending bits after it. */
#define SIMBOARD_MSIX_MAX	64
#define SIMBOARD_MSIX_PBA	0x800

struct simboard_bar_spec {
	u32 size;		/* 0: BAR not implemented */
	bool is64;
	bool prefetch;
};

/* What a device looks like; profiles give defaults, new_device overrides. */
struct simboard_spec {
	u16 vendor, device, subvendor, subdevice;
	u32 class;		/* class code, 24 bits */
	u8 revision;
	struct simboard_bar_spec bar[PCI_STD_NUM_BARS];
	/*
	 * BARs (bit per BAR) that firmware leaves unassigned (address 0,
	 * no presets): a driver has to ask the kernel to assign them.  Not
	 * for a device behind a bridge.
	 */
	u8 unassigned;
	u8 msi_vectors;		/* 0: no MSI capability; else 1..32 */
	u8 msix_vectors;	/* 0: no MSI-X capability; else 1..64 */
	u8 msix_bar;		/* BAR holding the MSI-X table */
	bool pcie;
	bool intx;		/* legacy interrupt line on pin INTA */
	int bus;
	int bridge_root;	/* -1: on a root bus; else behind a bridge there */
	/* An I/O block found through a configuration word (chipset style). */
	u16 io_cfg;		/* config offset of the base word, 0: none */
	u16 io_base;
	u16 io_mask;
	u16 io_size;
	/*
	 * Bus addresses seen through an address-translating bridge: a bound
	 * driver's DMA mappings give physical address + SIMBOARD_DMA_OFFSET,
	 * and device DMA to any other address is refused, as with an I/O
	 * memory unit.  0: bus address = physical address.
	 */
	bool dma_translated;
	/* Registers preset before a driver can see the device. */
	unsigned int npresets;
	struct { u8 bar; u32 off; u32 val; } preset[SIMBOARD_MAX_PRESETS];
};

struct simboard_profile {
	const char *name;
	const char *help;
	struct simboard_spec spec;
};

/* A root bus of the simulated host bridge. */
struct simboard_root {
	struct list_head node;
	struct pci_sysdata sysdata;	/* bus->sysdata of this root and below */
	struct resource busn;
	struct pci_bus *bus;
	int first, last;		/* bus numbers it decodes */
};

struct simboard_model {
	const struct simboard_model_ops *ops;
	void *priv;
};

struct simboard_dev {
	struct list_head node;		/* simboard_devices, RCU */
	char name[SIMBOARD_NAME_LEN];	/* empty for bridges */
	const char *profile;
	struct simboard_spec spec;
	struct simboard_root *root;
	struct simboard_dev *bridge;	/* upstream bridge, or NULL */
	unsigned int children;		/* bridges: devices behind it */
	bool is_bridge;
	/* Pages of the window this device's BARs (or bridge window) hold. */
	struct { unsigned long first, n; } span[PCI_STD_NUM_BARS];
	u8 devfn;
	u8 busnr;			/* bus number when created */

	/*
	 * Guards the configuration space, the I/O block, the built-in
	 * write-one-to-clear table and the MSI pending bits.  Raw: config
	 * cycles arrive under the PCI core's raw pci_lock.
	 */
	raw_spinlock_t lock;
	u8 cfg[PCI_CFG_SPACE_EXP_SIZE];
	u8 wmask[PCI_CFG_SPACE_EXP_SIZE];
	u32 io[SIMBOARD_IO_MAX_SIZE / 4];
	unsigned int io_writes;
	unsigned int nw1c;
	struct { u8 bar; u32 off; u32 mask; } w1c[SIMBOARD_MAX_W1C];

	struct simboard_model __rcu *model;

	/* MSI delivery: vectors to fire, fired from hard-interrupt context. */
	unsigned long msi_fire;
	struct irq_work msi_work;
	struct irq_domain *msi_domain;
	int domain_nr;
	atomic_t msi_delivered;
	atomic_t msi_dropped;

	/*
	 * Legacy INTx: a level-triggered line.  It interrupts while it is
	 * asserted, the command register's INTx disable bit is clear and the
	 * interrupt chip has it unmasked; the status register's interrupt bit
	 * follows the line.  A line that is never let go stops after
	 * SIMBOARD_INTX_STORM deliveries in a row (counted as a storm).
	 */
	unsigned int intx_virq;
	bool intx_level;		/* under lock */
	bool intx_chip_masked;
	unsigned int intx_burst;	/* deliveries since the line was raised */
	struct irq_work intx_work;
	atomic_t intx_delivered;
	atomic_t intx_storms;

	/* debugfs selections */
	struct dentry *dir;
	u8 sel_bar;
	u32 sel_off;
	u32 sel_io;
	char dma_out[256];
};

extern struct list_head simboard_devices;
extern struct mutex simboard_mutex;
extern struct dentry *simboard_debugfs;
extern atomic_t simboard_behaviours;

const struct simboard_profile *simboard_find_profile(const char *name);
extern const struct simboard_profile simboard_profiles[];

struct simboard_dev *simboard_find_dev(const char *name);
int simboard_create(const char *name, const char *profile,
		    const struct simboard_spec *spec);
int simboard_destroy(struct simboard_dev *sd);
u64 simboard_bar_addr(struct simboard_dev *sd, int bar);
bool simboard_msix_state(struct simboard_dev *sd, bool *masked);
bool simboard_msi_state(struct simboard_dev *sd, unsigned int *nvec,
			u64 *addr, u32 *data, u32 *mask, u32 *pending);
u8 simboard_dev_busnr(struct simboard_dev *sd);
int simboard_intx_set(struct simboard_dev *sd, bool level);
int simboard_w1c_add(struct simboard_dev *sd, u8 bar, u32 off, u32 mask);

int simboard_debugfs_init(void);
void simboard_debugfs_add(struct simboard_dev *sd);

#endif /* _SIMBOARD_PRIV_H */
