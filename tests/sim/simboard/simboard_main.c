// SPDX-License-Identifier: GPL-2.0
/*
 * Simulated board: a software PCI host bridge in a PCI domain of its own.
 * Its devices have emulated configuration spaces (ids, class, sizable
 * BARs, an MSI capability, a PCI Express capability, type-1 bridges) and
 * BARs in a RAM range that the kernel command line reserved, so that bus
 * address, physical address, pci_iomap and user mappings all agree.
 */
#include <linux/module.h>
#include <linux/platform_device.h>
#include <linux/pci.h>
#include <linux/io.h>
#include <linux/ioport.h>
#include <linux/irq.h>
#include <linux/irqdomain.h>
#include <linux/irq_work.h>
#include <linux/mm.h>
#include <linux/rculist.h>
#include <linux/slab.h>
#include <linux/debugfs.h>
#include <linux/dma-direct.h>
#include <asm/unaligned.h>

#include "simboard_priv.h"

static unsigned long mem_base = 0x60000000;
module_param(mem_base, ulong, 0444);
MODULE_PARM_DESC(mem_base, "Start of the reserved RAM that backs the BARs (memmap=SIZE$BASE)");
static unsigned long mem_size = SZ_256M;
module_param(mem_size, ulong, 0444);
MODULE_PARM_DESC(mem_size, "Size of the reserved RAM that backs the BARs");
static int domain = 0x10000;
module_param(domain, int, 0444);
MODULE_PARM_DESC(domain, "PCI domain of the simulated host bridge");

/* Devices, bridges included; changed under simboard_mutex, read under RCU. */
LIST_HEAD(simboard_devices);
/* Serialises device creation and removal and the root-bus list. */
DEFINE_MUTEX(simboard_mutex);
/* Devices with a model or built-in register behaviour attached. */
atomic_t simboard_behaviours = ATOMIC_INIT(0);

static LIST_HEAD(simboard_roots);
static struct platform_device *simboard_pdev;
static struct resource simboard_window = {
	.name = "simboard",
	.flags = IORESOURCE_MEM,
};
static void __iomem *simboard_window_virt;
/* Pages of the window handed to BARs and bridge windows; simboard_mutex. */
static unsigned long *simboard_window_map;
static unsigned long simboard_window_pages;

/* ---- configuration space ---- */

static inline u32 cfg_get(const u8 *p, int where, int size)
{
	switch (size) {
	case 1:
		return p[where];
	case 2:
		return get_unaligned_le16(p + where);
	default:
		return get_unaligned_le32(p + where);
	}
}

static inline void cfg_put(u8 *p, int where, int size, u32 val)
{
	int i;

	for (i = 0; i < size; i++)
		p[where + i] = val >> (8 * i);
}

u8 simboard_dev_busnr(struct simboard_dev *sd)
{
	if (sd->bridge)
		return READ_ONCE(sd->bridge->cfg[PCI_SECONDARY_BUS]);
	return sd->root->first;
}

static struct simboard_dev *simboard_lookup_cfg(struct simboard_root *root,
						u8 busnr, unsigned int devfn)
{
	struct simboard_dev *sd;

	list_for_each_entry_rcu(sd, &simboard_devices, node)
		if (sd->root == root && sd->devfn == devfn &&
		    simboard_dev_busnr(sd) == busnr)
			return sd;
	return NULL;
}

static struct simboard_root *bus_to_root(struct pci_bus *bus)
{
	return container_of(bus->sysdata, struct simboard_root, sysdata);
}

static int simboard_cfg_read(struct pci_bus *bus, unsigned int devfn,
			     int where, int size, u32 *val)
{
	struct simboard_dev *sd;
	unsigned long flags;

	if (where < 0 || where + size > PCI_CFG_SPACE_EXP_SIZE) {
		PCI_SET_ERROR_RESPONSE(val);
		return PCIBIOS_BAD_REGISTER_NUMBER;
	}
	rcu_read_lock();
	sd = simboard_lookup_cfg(bus_to_root(bus), bus->number, devfn);
	if (!sd) {
		rcu_read_unlock();
		PCI_SET_ERROR_RESPONSE(val);
		return PCIBIOS_DEVICE_NOT_FOUND;
	}
	raw_spin_lock_irqsave(&sd->lock, flags);
	*val = cfg_get(sd->cfg, where, size);
	raw_spin_unlock_irqrestore(&sd->lock, flags);
	rcu_read_unlock();
	return PCIBIOS_SUCCESSFUL;
}

static bool msi_enabled(struct simboard_dev *sd, unsigned int *nvec)
{
	u16 ctrl = cfg_get(sd->cfg, SIMBOARD_MSI_CAP + PCI_MSI_FLAGS, 2);

	if (!sd->spec.msi_vectors || !(ctrl & PCI_MSI_FLAGS_ENABLE))
		return false;
	*nvec = 1U << ((ctrl & PCI_MSI_FLAGS_QSIZE) >> 4);
	return true;
}

#define MSI_MASK_OFF	(SIMBOARD_MSI_CAP + PCI_MSI_MASK_64)
#define MSI_PEND_OFF	(SIMBOARD_MSI_CAP + PCI_MSI_PENDING_64)

/*
 * After MSI enable or mask changes: a vector that was raised while
 * masked fires once it is unmasked.  Called with sd->lock held; returns
 * true when vectors were queued for delivery.
 */
static bool msi_release_pending(struct simboard_dev *sd)
{
	u32 pending, mask, ready;
	unsigned int nvec;

	if (!msi_enabled(sd, &nvec))
		return false;
	pending = cfg_get(sd->cfg, MSI_PEND_OFF, 4);
	mask = cfg_get(sd->cfg, MSI_MASK_OFF, 4);
	ready = pending & ~mask;
	if (nvec < 32)
		ready &= BIT(nvec) - 1;
	if (!ready)
		return false;
	cfg_put(sd->cfg, MSI_PEND_OFF, 4, pending & ~ready);
	sd->msi_fire |= ready;
	return true;
}

/*
 * The legacy line interrupts when it is asserted and the command
 * register's INTx disable bit is clear (and the chip has it unmasked).
 * Called with sd->lock held.
 */
static bool intx_deliverable(struct simboard_dev *sd)
{
	return sd->intx_level && !READ_ONCE(sd->intx_chip_masked) &&
	       !(cfg_get(sd->cfg, PCI_COMMAND, 2) & PCI_COMMAND_INTX_DISABLE);
}

static int simboard_cfg_write(struct pci_bus *bus, unsigned int devfn,
			      int where, int size, u32 val)
{
	struct simboard_dev *sd;
	unsigned long flags;
	bool fire = false, intx;
	int i;

	if (where < 0 || where + size > PCI_CFG_SPACE_EXP_SIZE)
		return PCIBIOS_BAD_REGISTER_NUMBER;
	rcu_read_lock();
	sd = simboard_lookup_cfg(bus_to_root(bus), bus->number, devfn);
	if (!sd) {
		rcu_read_unlock();
		return PCIBIOS_DEVICE_NOT_FOUND;
	}
	raw_spin_lock_irqsave(&sd->lock, flags);
	/* Only the implemented bits take the write; BAR sizing follows. */
	for (i = 0; i < size; i++) {
		u8 m = sd->wmask[where + i];
		u8 b = val >> (8 * i);

		sd->cfg[where + i] = (sd->cfg[where + i] & ~m) | (b & m);
	}
	if (sd->spec.msi_vectors && where < MSI_PEND_OFF &&
	    where + size > SIMBOARD_MSI_CAP)
		fire = msi_release_pending(sd);
	intx = sd->spec.intx && where <= PCI_COMMAND + 1 &&
	       where + size > PCI_COMMAND && intx_deliverable(sd);
	raw_spin_unlock_irqrestore(&sd->lock, flags);
	if (fire)
		irq_work_queue(&sd->msi_work);
	if (intx)
		irq_work_queue(&sd->intx_work);
	rcu_read_unlock();
	return PCIBIOS_SUCCESSFUL;
}

static struct pci_ops simboard_pci_ops = {
	.read = simboard_cfg_read,
	.write = simboard_cfg_write,
};

static void cfg_set(struct simboard_dev *sd, int where, int size, u32 val,
		    u32 wmask)
{
	cfg_put(sd->cfg, where, size, val);
	cfg_put(sd->wmask, where, size, wmask);
}

static void cfg_init_msi(struct simboard_dev *sd, u8 next)
{
	const int c = SIMBOARD_MSI_CAP;
	u16 ctrl = PCI_MSI_FLAGS_64BIT | PCI_MSI_FLAGS_MASKBIT |
		   (ilog2(sd->spec.msi_vectors) << 1);
	u32 vmask = sd->spec.msi_vectors == 32 ? ~0U :
		    BIT(sd->spec.msi_vectors) - 1;

	cfg_set(sd, c, 1, PCI_CAP_ID_MSI, 0);
	cfg_set(sd, c + 1, 1, next, 0);
	cfg_set(sd, c + PCI_MSI_FLAGS, 2, ctrl,
		PCI_MSI_FLAGS_ENABLE | PCI_MSI_FLAGS_QSIZE);
	cfg_set(sd, c + PCI_MSI_ADDRESS_LO, 4, 0, 0xfffffffc);
	cfg_set(sd, c + PCI_MSI_ADDRESS_HI, 4, 0, 0xffffffff);
	cfg_set(sd, c + PCI_MSI_DATA_64, 2, 0, 0xffff);
	cfg_set(sd, c + PCI_MSI_MASK_64, 4, 0, vmask);
	cfg_set(sd, c + PCI_MSI_PENDING_64, 4, 0, 0);
}

/* MSI-X: enable and function mask writable; table and PBA in one BAR. */
static void cfg_init_msix(struct simboard_dev *sd, u8 next)
{
	const int c = SIMBOARD_MSIX_CAP;

	cfg_set(sd, c, 1, PCI_CAP_ID_MSIX, 0);
	cfg_set(sd, c + 1, 1, next, 0);
	cfg_set(sd, c + PCI_MSIX_FLAGS, 2, sd->spec.msix_vectors - 1,
		PCI_MSIX_FLAGS_ENABLE | PCI_MSIX_FLAGS_MASKALL);
	cfg_set(sd, c + PCI_MSIX_TABLE, 4, sd->spec.msix_bar, 0);
	cfg_set(sd, c + PCI_MSIX_PBA, 4, SIMBOARD_MSIX_PBA | sd->spec.msix_bar, 0);
}

bool simboard_msix_state(struct simboard_dev *sd, bool *masked)
{
	u16 ctrl = cfg_get(sd->cfg, SIMBOARD_MSIX_CAP + PCI_MSIX_FLAGS, 2);

	*masked = ctrl & PCI_MSIX_FLAGS_MASKALL;
	return ctrl & PCI_MSIX_FLAGS_ENABLE;
}

static void cfg_init_pcie(struct simboard_dev *sd, u8 type)
{
	const int c = SIMBOARD_PCIE_CAP;

	cfg_set(sd, c, 1, PCI_CAP_ID_EXP, 0);
	cfg_set(sd, c + 1, 1, 0, 0);
	cfg_set(sd, c + PCI_EXP_FLAGS, 2, 2 | (type << 4), 0);
	cfg_set(sd, c + PCI_EXP_DEVCAP, 4, PCI_EXP_DEVCAP_RBER, 0);
	cfg_set(sd, c + PCI_EXP_DEVCTL, 2, 0x2810, 0x7fff);
	/* One lane at 2.5 GT/s, trained. */
	cfg_set(sd, c + PCI_EXP_LNKCAP, 4, 0x11, 0);
	cfg_set(sd, c + PCI_EXP_LNKCTL, 2, 0, 0x00cb);
	cfg_set(sd, c + PCI_EXP_LNKSTA, 2, 0x11, 0);
}

static void cfg_init_endpoint(struct simboard_dev *sd)
{
	const struct simboard_spec *s = &sd->spec;
	u8 cap = 0;
	int i;

	cfg_set(sd, PCI_VENDOR_ID, 2, s->vendor, 0);
	cfg_set(sd, PCI_DEVICE_ID, 2, s->device, 0);
	cfg_set(sd, PCI_COMMAND, 2, 0, PCI_COMMAND_MEMORY | PCI_COMMAND_MASTER |
		PCI_COMMAND_PARITY | PCI_COMMAND_SERR | PCI_COMMAND_INTX_DISABLE);
	cfg_set(sd, PCI_REVISION_ID, 4, (s->class << 8) | s->revision, 0);
	cfg_set(sd, PCI_CACHE_LINE_SIZE, 1, 0, 0xff);
	cfg_set(sd, PCI_HEADER_TYPE, 1, PCI_HEADER_TYPE_NORMAL, 0);
	cfg_set(sd, PCI_SUBSYSTEM_VENDOR_ID, 2, s->subvendor, 0);
	cfg_set(sd, PCI_SUBSYSTEM_ID, 2, s->subdevice, 0);
	cfg_set(sd, PCI_INTERRUPT_LINE, 1, 0, 0xff);
	if (s->intx)
		cfg_set(sd, PCI_INTERRUPT_PIN, 1, 1, 0);

	for (i = 0; i < PCI_STD_NUM_BARS; i++) {
		const struct simboard_bar_spec *b = &s->bar[i];
		int reg = PCI_BASE_ADDRESS_0 + 4 * i;
		u32 flags = 0;

		if (!b->size)
			continue;
		if (b->is64)
			flags |= PCI_BASE_ADDRESS_MEM_TYPE_64;
		if (b->prefetch)
			flags |= PCI_BASE_ADDRESS_MEM_PREFETCH;
		/* Address bits below the size read as zero: that is sizing. */
		cfg_set(sd, reg, 4, flags, ~(b->size - 1) & PCI_BASE_ADDRESS_MEM_MASK);
		if (b->is64)
			cfg_set(sd, reg + 4, 4, 0, 0xffffffff);
	}

	if (s->pcie) {
		cfg_init_pcie(sd, PCI_EXP_TYPE_ENDPOINT);
		cap = SIMBOARD_PCIE_CAP;
	}
	if (s->msi_vectors) {
		cfg_init_msi(sd, cap);
		cap = SIMBOARD_MSI_CAP;
	}
	if (s->msix_vectors) {
		cfg_init_msix(sd, cap);
		cap = SIMBOARD_MSIX_CAP;
	}
	if (s->io_cfg)
		cfg_set(sd, s->io_cfg, 2, s->io_base | PCI_BASE_ADDRESS_SPACE_IO,
			s->io_mask);
	if (cap) {
		cfg_set(sd, PCI_CAPABILITY_LIST, 1, cap, 0);
		cfg_set(sd, PCI_STATUS, 2, PCI_STATUS_CAP_LIST, 0);
	}
}

/*
 * A PCI Express root port leading to bus @secondary, its bus numbers and
 * memory window preset as firmware would leave them.  No I/O or
 * prefetchable window: those registers are fixed with base above limit,
 * which reads as a closed window.
 */
static void cfg_init_bridge(struct simboard_dev *sd, u8 primary, u8 secondary)
{
	cfg_set(sd, PCI_VENDOR_ID, 2, SIMBOARD_VENDOR, 0);
	cfg_set(sd, PCI_DEVICE_ID, 2, 0xb000, 0);
	cfg_set(sd, PCI_COMMAND, 2, 0, PCI_COMMAND_MEMORY | PCI_COMMAND_MASTER |
		PCI_COMMAND_PARITY | PCI_COMMAND_SERR);
	cfg_set(sd, PCI_REVISION_ID, 4, PCI_CLASS_BRIDGE_PCI << 16, 0);
	cfg_set(sd, PCI_CACHE_LINE_SIZE, 1, 0, 0xff);
	cfg_set(sd, PCI_HEADER_TYPE, 1, PCI_HEADER_TYPE_BRIDGE, 0);
	cfg_set(sd, PCI_PRIMARY_BUS, 1, primary, 0xff);
	cfg_set(sd, PCI_SECONDARY_BUS, 1, secondary, 0xff);
	cfg_set(sd, PCI_SUBORDINATE_BUS, 1, secondary, 0xff);
	cfg_set(sd, PCI_SEC_LATENCY_TIMER, 1, 0, 0xff);
	cfg_set(sd, PCI_MEMORY_BASE, 2, 0, PCI_MEMORY_RANGE_MASK & 0xffff);
	cfg_set(sd, PCI_MEMORY_LIMIT, 2, 0, PCI_MEMORY_RANGE_MASK & 0xffff);
	cfg_set(sd, PCI_IO_BASE, 1, 0xf0, 0);
	cfg_set(sd, PCI_PREF_MEMORY_BASE, 2, 0xfff0, 0);
	cfg_set(sd, PCI_INTERRUPT_LINE, 1, 0, 0xff);
	cfg_set(sd, PCI_BRIDGE_CONTROL, 2, 0, 0x0fff);
	cfg_init_pcie(sd, PCI_EXP_TYPE_ROOT_PORT);
	cfg_set(sd, PCI_CAPABILITY_LIST, 1, SIMBOARD_PCIE_CAP, 0);
	cfg_set(sd, PCI_STATUS, 2, PCI_STATUS_CAP_LIST, 0);
}

/* Bus address of a BAR as the configuration space holds it now. */
u64 simboard_bar_addr(struct simboard_dev *sd, int bar)
{
	int reg = PCI_BASE_ADDRESS_0 + 4 * bar;
	u64 addr;

	addr = cfg_get(sd->cfg, reg, 4) & PCI_BASE_ADDRESS_MEM_MASK;
	if (sd->spec.bar[bar].is64)
		addr |= (u64)cfg_get(sd->cfg, reg + 4, 4) << 32;
	return addr;
}

bool simboard_msi_state(struct simboard_dev *sd, unsigned int *nvec,
			u64 *addr, u32 *data, u32 *mask, u32 *pending)
{
	const int c = SIMBOARD_MSI_CAP;
	unsigned long flags;
	bool on;

	raw_spin_lock_irqsave(&sd->lock, flags);
	on = msi_enabled(sd, nvec);
	*addr = cfg_get(sd->cfg, c + PCI_MSI_ADDRESS_LO, 4) |
		(u64)cfg_get(sd->cfg, c + PCI_MSI_ADDRESS_HI, 4) << 32;
	*data = cfg_get(sd->cfg, c + PCI_MSI_DATA_64, 2);
	*mask = cfg_get(sd->cfg, MSI_MASK_OFF, 4);
	*pending = cfg_get(sd->cfg, MSI_PEND_OFF, 4);
	raw_spin_unlock_irqrestore(&sd->lock, flags);
	return on;
}

/* ---- register memory and the accessor seam ---- */

/* Kernel address of bus address @addr inside the reserved window. */
static void __iomem *window_ptr(u64 addr, u64 len)
{
	if (addr < simboard_window.start || len > resource_size(&simboard_window) ||
	    addr - simboard_window.start > resource_size(&simboard_window) - len)
		return NULL;
	return simboard_window_virt + (addr - simboard_window.start);
}

static void __iomem *bar_ptr(struct simboard_dev *sd, int bar, u64 off)
{
	if (bar < 0 || bar >= PCI_STD_NUM_BARS || !sd->spec.bar[bar].size ||
	    off > sd->spec.bar[bar].size - 4)
		return NULL;
	return window_ptr(simboard_bar_addr(sd, bar) + off, 4);
}

u32 simboard_bar_read32(struct simboard_dev *sd, int bar, u64 off)
{
	void __iomem *p = bar_ptr(sd, bar, off);

	return p ? readl(p) : ~0U;
}
EXPORT_SYMBOL_GPL(simboard_bar_read32);

void simboard_bar_write32(struct simboard_dev *sd, int bar, u64 off, u32 val)
{
	void __iomem *p = bar_ptr(sd, bar, off);

	if (p)
		writel(val, p);
}
EXPORT_SYMBOL_GPL(simboard_bar_write32);

u32 simboard_io_peek32(struct simboard_dev *sd, u32 off)
{
	unsigned long flags;
	u32 val = ~0U;

	raw_spin_lock_irqsave(&sd->lock, flags);
	if (off + 4 <= sd->spec.io_size)
		val = sd->io[off / 4];
	raw_spin_unlock_irqrestore(&sd->lock, flags);
	return val;
}
EXPORT_SYMBOL_GPL(simboard_io_peek32);

void simboard_io_poke32(struct simboard_dev *sd, u32 off, u32 val)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&sd->lock, flags);
	if (off + 4 <= sd->spec.io_size)
		sd->io[off / 4] = val;
	raw_spin_unlock_irqrestore(&sd->lock, flags);
}
EXPORT_SYMBOL_GPL(simboard_io_poke32);

/* The device and BAR whose range holds bus address @addr.  Under RCU. */
static struct simboard_dev *find_bar(u64 addr, int *bar, u64 *off)
{
	struct simboard_dev *sd;
	int i;

	if (addr < simboard_window.start || addr > simboard_window.end)
		return NULL;
	list_for_each_entry_rcu(sd, &simboard_devices, node) {
		for (i = 0; i < PCI_STD_NUM_BARS; i++) {
			u64 start, size = sd->spec.bar[i].size;

			if (!size)
				continue;
			start = simboard_bar_addr(sd, i);
			if (addr >= start && addr - start < size) {
				*bar = i;
				*off = addr - start;
				return sd;
			}
		}
	}
	return NULL;
}

static bool w1c_write(struct simboard_dev *sd, int bar, u64 off, u32 val)
{
	void __iomem *p = bar_ptr(sd, bar, off);
	unsigned long flags;
	bool done = false;
	unsigned int i;

	raw_spin_lock_irqsave(&sd->lock, flags);
	for (i = 0; i < sd->nw1c && p; i++) {
		u32 mask = sd->w1c[i].mask;

		if (sd->w1c[i].bar != bar || sd->w1c[i].off != off)
			continue;
		/* Ones clear the latched bits; the other bits take the write. */
		writel((readl(p) & mask & ~val) | (val & ~mask), p);
		done = true;
		break;
	}
	raw_spin_unlock_irqrestore(&sd->lock, flags);
	return done;
}

int simboard_w1c_add(struct simboard_dev *sd, u8 bar, u32 off, u32 mask)
{
	unsigned long flags;
	int ret = -ENOSPC;

	if (!bar_ptr(sd, bar, off) || off & 3)
		return -EINVAL;
	raw_spin_lock_irqsave(&sd->lock, flags);
	if (sd->nw1c < SIMBOARD_MAX_W1C) {
		sd->w1c[sd->nw1c].bar = bar;
		sd->w1c[sd->nw1c].off = off;
		sd->w1c[sd->nw1c].mask = mask;
		if (!sd->nw1c++)
			atomic_inc(&simboard_behaviours);
		ret = 0;
	}
	raw_spin_unlock_irqrestore(&sd->lock, flags);
	return ret;
}

u32 simboard_mmio_read32(const volatile void __iomem *addr)
{
	const struct simboard_model *m;
	struct simboard_dev *sd;
	u32 val;
	u64 off;
	int bar;

	if (!atomic_read(&simboard_behaviours))
		return readl(addr);
	rcu_read_lock();
	sd = find_bar(slow_virt_to_phys((void *)addr), &bar, &off);
	m = sd ? rcu_dereference(sd->model) : NULL;
	if (m && m->ops->mmio_read && m->ops->mmio_read(sd, bar, off, &val, m->priv)) {
		rcu_read_unlock();
		return val;
	}
	rcu_read_unlock();
	return readl(addr);
}
EXPORT_SYMBOL_GPL(simboard_mmio_read32);

void simboard_mmio_write32(u32 val, volatile void __iomem *addr)
{
	const struct simboard_model *m;
	struct simboard_dev *sd;
	u64 off;
	int bar;

	if (!atomic_read(&simboard_behaviours)) {
		writel(val, addr);
		return;
	}
	rcu_read_lock();
	sd = find_bar(slow_virt_to_phys((void *)addr), &bar, &off);
	if (sd) {
		m = rcu_dereference(sd->model);
		if ((m && m->ops->mmio_write &&
		     m->ops->mmio_write(sd, bar, off, val, m->priv)) ||
		    w1c_write(sd, bar, off, val)) {
			rcu_read_unlock();
			return;
		}
	}
	rcu_read_unlock();
	writel(val, addr);
}
EXPORT_SYMBOL_GPL(simboard_mmio_write32);

/* The device whose I/O block decodes @port, and the offset in it. */
static struct simboard_dev *find_io(unsigned long port, u32 *off)
{
	struct simboard_dev *sd;

	list_for_each_entry_rcu(sd, &simboard_devices, node) {
		unsigned long base;

		if (!sd->spec.io_cfg)
			continue;
		base = cfg_get(sd->cfg, sd->spec.io_cfg, 2) & sd->spec.io_mask;
		if (port >= base && port - base + 4 <= sd->spec.io_size) {
			*off = port - base;
			return sd;
		}
	}
	return NULL;
}

u32 simboard_port_in32(unsigned long port)
{
	const struct simboard_model *m;
	struct simboard_dev *sd;
	unsigned long flags;
	u32 off, val;

	rcu_read_lock();
	sd = find_io(port, &off);
	if (!sd) {
		rcu_read_unlock();
		return inl(port);
	}
	m = rcu_dereference(sd->model);
	if (!(m && m->ops->io_read && m->ops->io_read(sd, off, &val, m->priv))) {
		raw_spin_lock_irqsave(&sd->lock, flags);
		val = sd->io[off / 4];
		raw_spin_unlock_irqrestore(&sd->lock, flags);
	}
	rcu_read_unlock();
	return val;
}
EXPORT_SYMBOL_GPL(simboard_port_in32);

void simboard_port_out32(u32 val, unsigned long port)
{
	const struct simboard_model *m;
	struct simboard_dev *sd;
	unsigned long flags;
	u32 off;

	rcu_read_lock();
	sd = find_io(port, &off);
	if (!sd) {
		rcu_read_unlock();
		outl(val, port);
		return;
	}
	m = rcu_dereference(sd->model);
	raw_spin_lock_irqsave(&sd->lock, flags);
	sd->io_writes++;
	raw_spin_unlock_irqrestore(&sd->lock, flags);
	if (!(m && m->ops->io_write && m->ops->io_write(sd, off, val, m->priv))) {
		raw_spin_lock_irqsave(&sd->lock, flags);
		sd->io[off / 4] = val;
		raw_spin_unlock_irqrestore(&sd->lock, flags);
	}
	rcu_read_unlock();
}
EXPORT_SYMBOL_GPL(simboard_port_out32);

int simboard_model_attach(const char *name, const struct simboard_model_ops *ops,
			  void *priv)
{
	struct simboard_model *m;
	struct simboard_dev *sd;
	int ret = 0;

	m = kzalloc(sizeof(*m), GFP_KERNEL);
	if (!m)
		return -ENOMEM;
	m->ops = ops;
	m->priv = priv;
	mutex_lock(&simboard_mutex);
	sd = simboard_find_dev(name);
	if (!sd)
		ret = -ENODEV;
	else if (rcu_access_pointer(sd->model))
		ret = -EBUSY;
	if (!ret) {
		rcu_assign_pointer(sd->model, m);
		atomic_inc(&simboard_behaviours);
	}
	mutex_unlock(&simboard_mutex);
	if (ret)
		kfree(m);
	return ret;
}
EXPORT_SYMBOL_GPL(simboard_model_attach);

static void model_detach(struct simboard_dev *sd)
{
	struct simboard_model *m = rcu_replace_pointer(sd->model, NULL,
					lockdep_is_held(&simboard_mutex));

	if (!m)
		return;
	atomic_dec(&simboard_behaviours);
	synchronize_rcu();
	kfree(m);
}

void simboard_model_detach(const char *name)
{
	struct simboard_dev *sd;

	mutex_lock(&simboard_mutex);
	sd = simboard_find_dev(name);
	if (sd)
		model_detach(sd);
	mutex_unlock(&simboard_mutex);
}
EXPORT_SYMBOL_GPL(simboard_model_detach);

/* ---- interrupts ---- */

/*
 * The Linux interrupt of MSI vector @vec: the PCI/MSI domain numbers a
 * device's vectors by requester id and domain, so the lookup needs no
 * lock and works in hard-interrupt context.
 */
static unsigned int msi_virq(struct simboard_dev *sd, unsigned int vec)
{
	u16 rid = PCI_DEVID(simboard_dev_busnr(sd), sd->devfn);
	irq_hw_number_t hwirq = vec | (irq_hw_number_t)rid << 11 |
				(irq_hw_number_t)(sd->domain_nr & 0xffffffff) << 27;
	struct irq_domain *d = READ_ONCE(sd->msi_domain);

	return d ? irq_find_mapping(d, hwirq) : 0;
}

/* Runs in hard-interrupt context, like the message arriving at the CPU. */
static void simboard_msi_deliver(struct irq_work *work)
{
	struct simboard_dev *sd = container_of(work, struct simboard_dev, msi_work);
	unsigned long fire = xchg(&sd->msi_fire, 0);
	unsigned int vec, nvec;
	unsigned long flags;

	for_each_set_bit(vec, &fire, 32) {
		bool ok, masked = false;
		unsigned int virq;

		raw_spin_lock_irqsave(&sd->lock, flags);
		ok = msi_enabled(sd, &nvec) && vec < nvec;
		if (ok && (cfg_get(sd->cfg, MSI_MASK_OFF, 4) & BIT(vec))) {
			cfg_put(sd->cfg, MSI_PEND_OFF, 4,
				cfg_get(sd->cfg, MSI_PEND_OFF, 4) | BIT(vec));
			masked = true;
		}
		raw_spin_unlock_irqrestore(&sd->lock, flags);
		if (masked)
			continue;
		virq = ok ? msi_virq(sd, vec) : 0;
		if (!virq || generic_handle_irq_safe(virq)) {
			atomic_inc(&sd->msi_dropped);
			continue;
		}
		atomic_inc(&sd->msi_delivered);
	}
}

int simboard_raise_msi(struct simboard_dev *sd, unsigned int vec)
{
	bool queue = false;
	unsigned int nvec;
	unsigned long flags;
	int ret = 0;

	raw_spin_lock_irqsave(&sd->lock, flags);
	if (!msi_enabled(sd, &nvec) || vec >= nvec) {
		ret = -EIO;
	} else if (cfg_get(sd->cfg, MSI_MASK_OFF, 4) & BIT(vec)) {
		/* Masked: the message waits in the pending bits. */
		cfg_put(sd->cfg, MSI_PEND_OFF, 4,
			cfg_get(sd->cfg, MSI_PEND_OFF, 4) | BIT(vec));
	} else {
		sd->msi_fire |= BIT(vec);
		queue = true;
	}
	raw_spin_unlock_irqrestore(&sd->lock, flags);
	if (ret)
		atomic_inc(&sd->msi_dropped);
	if (queue)
		irq_work_queue(&sd->msi_work);
	return ret;
}
EXPORT_SYMBOL_GPL(simboard_raise_msi);

/* ---- legacy INTx ---- */

/* Runs in hard-interrupt context, as the line's interrupt would arrive. */
static void simboard_intx_deliver(struct irq_work *work)
{
	struct simboard_dev *sd = container_of(work, struct simboard_dev, intx_work);
	unsigned long flags;
	bool go;

	raw_spin_lock_irqsave(&sd->lock, flags);
	go = intx_deliverable(sd);
	if (go && ++sd->intx_burst > SIMBOARD_INTX_STORM) {
		/* Nobody lets the line go: stop here instead of locking up. */
		sd->intx_level = false;
		go = false;
		atomic_inc(&sd->intx_storms);
	}
	raw_spin_unlock_irqrestore(&sd->lock, flags);
	if (go && !generic_handle_irq_safe(sd->intx_virq))
		atomic_inc(&sd->intx_delivered);
}

static void simboard_intx_mask(struct irq_data *d)
{
	struct simboard_dev *sd = irq_data_get_irq_chip_data(d);

	WRITE_ONCE(sd->intx_chip_masked, true);
}

/* Level-triggered: an asserted line interrupts again once unmasked. */
static void simboard_intx_unmask(struct irq_data *d)
{
	struct simboard_dev *sd = irq_data_get_irq_chip_data(d);
	unsigned long flags;
	bool go;

	WRITE_ONCE(sd->intx_chip_masked, false);
	raw_spin_lock_irqsave(&sd->lock, flags);
	go = intx_deliverable(sd);
	raw_spin_unlock_irqrestore(&sd->lock, flags);
	if (go)
		irq_work_queue(&sd->intx_work);
}

static struct irq_chip simboard_intx_chip = {
	.name = "simboard-intx",
	.irq_mask = simboard_intx_mask,
	.irq_unmask = simboard_intx_unmask,
};

int simboard_intx_set(struct simboard_dev *sd, bool level)
{
	unsigned long flags;
	u16 status;
	bool go;

	if (!sd->spec.intx || !sd->intx_virq)
		return -ENODEV;
	raw_spin_lock_irqsave(&sd->lock, flags);
	if (level && !sd->intx_level)
		sd->intx_burst = 0;
	sd->intx_level = level;
	status = cfg_get(sd->cfg, PCI_STATUS, 2) & ~PCI_STATUS_INTERRUPT;
	cfg_put(sd->cfg, PCI_STATUS, 2, status | (level ? PCI_STATUS_INTERRUPT : 0));
	go = intx_deliverable(sd);
	raw_spin_unlock_irqrestore(&sd->lock, flags);
	if (go)
		irq_work_queue(&sd->intx_work);
	return 0;
}
EXPORT_SYMBOL_GPL(simboard_intx_set);

static int simboard_intx_alloc(struct simboard_dev *sd)
{
	int virq = irq_alloc_desc(NUMA_NO_NODE);

	if (virq < 0)
		return virq;
	irq_set_chip_and_handler_name(virq, &simboard_intx_chip,
				      handle_level_irq, "level");
	irq_set_chip_data(virq, sd);
	sd->intx_virq = virq;
	return 0;
}

/* ---- device-side DMA ---- */

static int dma_check(struct simboard_dev *sd, u64 addr, size_t len)
{
	if (!(cfg_get(sd->cfg, PCI_COMMAND, 2) & PCI_COMMAND_MASTER))
		return -EIO;
	if (!len || addr + len < addr ||
	    region_intersects(addr, len, IORESOURCE_SYSTEM_RAM,
			      IORES_DESC_NONE) != REGION_INTERSECTS)
		return -EFAULT;
	return 0;
}

/*
 * Bus addresses are physical addresses, or (dma_translated) physical
 * addresses plus SIMBOARD_DMA_OFFSET; anything below the offset then is
 * no mapping of the device's and is refused.
 */
static int dma_translate(struct simboard_dev *sd, u64 *addr, size_t len)
{
	if (!sd->spec.dma_translated)
		return 0;
	if (*addr < SIMBOARD_DMA_OFFSET)
		return -EFAULT;
	*addr -= SIMBOARD_DMA_OFFSET;
	return 0;
}

int simboard_dma_read(struct simboard_dev *sd, u64 addr, void *buf, size_t len)
{
	int ret = dma_translate(sd, &addr, len) ?: dma_check(sd, addr, len);

	if (!ret)
		memcpy(buf, phys_to_virt(addr), len);
	return ret;
}
EXPORT_SYMBOL_GPL(simboard_dma_read);

int simboard_dma_write(struct simboard_dev *sd, u64 addr, const void *buf,
		       size_t len)
{
	int ret = dma_translate(sd, &addr, len) ?: dma_check(sd, addr, len);

	if (!ret)
		memcpy(phys_to_virt(addr), buf, len);
	return ret;
}
EXPORT_SYMBOL_GPL(simboard_dma_write);

int simboard_dma_probe(struct simboard_dev *sd, u64 addr, size_t len)
{
	int ret = dma_translate(sd, &addr, len) ?: dma_check(sd, addr, len);

	if (ret)
		return ret;
	return pfn_valid(PHYS_PFN(addr)) && !page_count(pfn_to_page(PHYS_PFN(addr)));
}
EXPORT_SYMBOL_GPL(simboard_dma_probe);

/*
 * A driver about to bind to a device behind the translating bridge gets
 * its DMA window (the driver core frees it again at unbind).
 */
static int simboard_bus_notify(struct notifier_block *nb, unsigned long action,
			       void *data)
{
	struct device *dev = data;
	struct pci_dev *pdev = to_pci_dev(dev);
	struct bus_dma_region *map;
	struct simboard_dev *sd;
	bool translated;

	if (action != BUS_NOTIFY_BIND_DRIVER || pdev->bus->ops != &simboard_pci_ops ||
	    dev->dma_range_map)
		return NOTIFY_DONE;
	rcu_read_lock();
	sd = simboard_lookup_cfg(bus_to_root(pdev->bus), pdev->bus->number,
				 pdev->devfn);
	translated = sd && sd->spec.dma_translated;
	rcu_read_unlock();
	if (!translated)
		return NOTIFY_DONE;
	map = kcalloc(2, sizeof(*map), GFP_KERNEL);
	if (!map)
		return notifier_from_errno(-ENOMEM);
	map[0].cpu_start = 0;
	map[0].dma_start = SIMBOARD_DMA_OFFSET;
	map[0].size = SIMBOARD_DMA_OFFSET;
	map[0].offset = 0 - SIMBOARD_DMA_OFFSET;
	dev->dma_range_map = map;
	return NOTIFY_OK;
}

static struct notifier_block simboard_bus_nb = {
	.notifier_call = simboard_bus_notify,
};

/* ---- root buses and devices ---- */

struct simboard_dev *simboard_lookup(const char *name)
{
	struct simboard_dev *sd;

	list_for_each_entry_rcu(sd, &simboard_devices, node)
		if (!sd->is_bridge && !strcmp(sd->name, name))
			return sd;
	return NULL;
}
EXPORT_SYMBOL_GPL(simboard_lookup);

struct pci_dev *simboard_pci_dev(struct simboard_dev *sd)
{
	return pci_get_domain_bus_and_slot(domain, simboard_dev_busnr(sd),
					   sd->devfn);
}
EXPORT_SYMBOL_GPL(simboard_pci_dev);

struct simboard_dev *simboard_find_dev(const char *name)
{
	struct simboard_dev *sd;

	lockdep_assert_held(&simboard_mutex);
	list_for_each_entry(sd, &simboard_devices, node)
		if (!sd->is_bridge && !strcmp(sd->name, name))
			return sd;
	return NULL;
}

static struct simboard_root *root_covering(int busnr)
{
	struct simboard_root *root;

	list_for_each_entry(root, &simboard_roots, node)
		if (busnr >= root->first && busnr <= root->last)
			return root;
	return NULL;
}

/* Root bus @first decoding buses @first..@last, created on first use. */
static struct simboard_root *simboard_get_root(int first, int last)
{
	struct pci_host_bridge *bridge;
	struct simboard_root *root;
	LIST_HEAD(resources);
	int busnr;

	root = root_covering(first);
	if (root) {
		if (root->first != first || root->last < last)
			return ERR_PTR(-EBUSY);
		return root;
	}
	for (busnr = first; busnr <= last; busnr++)
		if (root_covering(busnr))
			return ERR_PTR(-EBUSY);

	root = kzalloc(sizeof(*root), GFP_KERNEL);
	if (!root)
		return ERR_PTR(-ENOMEM);
	root->first = first;
	root->last = last;
	root->sysdata.domain = domain;
	root->sysdata.node = NUMA_NO_NODE;
	root->busn = (struct resource) {
		.name = "simboard buses",
		.start = first,
		.end = last,
		.flags = IORESOURCE_BUS,
	};
	pci_add_resource(&resources, &root->busn);
	/* Every root bus allocates its BARs from the one reserved window. */
	pci_add_resource(&resources, &simboard_window);
	root->bus = pci_create_root_bus(&simboard_pdev->dev, first,
					&simboard_pci_ops, &root->sysdata,
					&resources);
	if (!root->bus) {
		pci_free_resource_list(&resources);
		kfree(root);
		return ERR_PTR(-ENODEV);
	}
	/* As firmware that keeps AER, PME and hotplug: no port services. */
	bridge = to_pci_host_bridge(root->bus->bridge);
	bridge->native_aer = 0;
	bridge->native_pme = 0;
	bridge->native_pcie_hotplug = 0;
	bridge->native_shpc_hotplug = 0;
	bridge->native_ltr = 0;
	bridge->native_dpc = 0;
	list_add_tail(&root->node, &simboard_roots);
	return root;
}

static int free_devfn(struct simboard_root *root, u8 busnr)
{
	struct simboard_dev *sd;
	unsigned long used = 0;

	list_for_each_entry(sd, &simboard_devices, node)
		if (sd->root == root && simboard_dev_busnr(sd) == busnr)
			__set_bit(PCI_SLOT(sd->devfn), &used);
	return find_first_zero_bit(&used, 32) < 32 ?
	       PCI_DEVFN(find_first_zero_bit(&used, 32), 0) : -ENOSPC;
}

static struct simboard_dev *simboard_alloc_dev(struct simboard_root *root,
					       u8 busnr)
{
	struct simboard_dev *sd;
	int devfn = free_devfn(root, busnr);

	if (devfn < 0)
		return ERR_PTR(devfn);
	sd = kzalloc(sizeof(*sd), GFP_KERNEL);
	if (!sd)
		return ERR_PTR(-ENOMEM);
	raw_spin_lock_init(&sd->lock);
	init_irq_work(&sd->msi_work, simboard_msi_deliver);
	init_irq_work(&sd->intx_work, simboard_intx_deliver);
	sd->root = root;
	sd->devfn = devfn;
	sd->busnr = busnr;
	sd->domain_nr = domain;
	return sd;
}

static struct simboard_dev *find_bridge_to(struct simboard_root *root, u8 busnr)
{
	struct simboard_dev *sd;

	list_for_each_entry(sd, &simboard_devices, node)
		if (sd->is_bridge && sd->root == root &&
		    sd->cfg[PCI_SECONDARY_BUS] == busnr)
			return sd;
	return NULL;
}

/*
 * Firmware's part: place BARs in the window before the kernel scans the
 * device, the way a BIOS does at boot.  (The kernel's own assignment
 * would not use this window: it keeps to addresses above the top of RAM.)
 * Each BAR is naturally aligned, at least one page.
 */
static int window_alloc(unsigned long pages, unsigned long *first)
{
	unsigned long idx;

	idx = bitmap_find_next_zero_area(simboard_window_map,
					 simboard_window_pages, 0, pages,
					 pages - 1);
	if (idx >= simboard_window_pages)
		return -ENOSPC;
	bitmap_set(simboard_window_map, idx, pages);
	*first = idx;
	return 0;
}

static void window_free(struct simboard_dev *sd)
{
	int i;

	for (i = 0; i < PCI_STD_NUM_BARS; i++)
		if (sd->span[i].n)
			bitmap_clear(simboard_window_map, sd->span[i].first,
				     sd->span[i].n);
}

static unsigned long bar_pages(const struct simboard_bar_spec *b)
{
	return b->size ? DIV_ROUND_UP(b->size, PAGE_SIZE) : 0;
}

static void set_bar(struct simboard_dev *sd, int i, u64 addr)
{
	int reg = PCI_BASE_ADDRESS_0 + 4 * i;

	cfg_put(sd->cfg, reg, 4, (cfg_get(sd->cfg, reg, 4) & ~PCI_BASE_ADDRESS_MEM_MASK) |
		lower_32_bits(addr));
	if (sd->spec.bar[i].is64)
		cfg_put(sd->cfg, reg + 4, 4, upper_32_bits(addr));
}

static int place_bars(struct simboard_dev *sd)
{
	int i, ret;

	for (i = 0; i < PCI_STD_NUM_BARS; i++) {
		unsigned long n = bar_pages(&sd->spec.bar[i]);

		if (!n || sd->spec.unassigned & BIT(i))
			continue;
		ret = window_alloc(n, &sd->span[i].first);
		if (ret) {
			window_free(sd);
			memset(sd->span, 0, sizeof(sd->span));
			return ret;
		}
		sd->span[i].n = n;
		set_bar(sd, i, simboard_window.start +
			((u64)sd->span[i].first << PAGE_SHIFT));
	}
	return 0;
}

/*
 * Behind a bridge: one block of the window, at least the 1 MiB that a
 * bridge window decodes, holds the device's BARs, largest first so that
 * each stays naturally aligned; the bridge's memory window covers it.
 */
static int place_bridged_bars(struct simboard_dev *br, struct simboard_dev *sd)
{
	unsigned long total = 0, n, off = 0;
	bool done[PCI_STD_NUM_BARS] = { };
	u64 base, end;
	int i, k, ret;

	for (i = 0; i < PCI_STD_NUM_BARS; i++)
		total += bar_pages(&sd->spec.bar[i]);
	n = roundup_pow_of_two(max(total, SZ_1M >> PAGE_SHIFT));
	ret = window_alloc(n, &br->span[0].first);
	if (ret)
		return ret;
	br->span[0].n = n;
	base = simboard_window.start + ((u64)br->span[0].first << PAGE_SHIFT);
	end = base + ((u64)n << PAGE_SHIFT) - 1;
	cfg_put(br->cfg, PCI_MEMORY_BASE, 2, (base >> 16) & PCI_MEMORY_RANGE_MASK);
	cfg_put(br->cfg, PCI_MEMORY_LIMIT, 2, (end >> 16) & PCI_MEMORY_RANGE_MASK);

	for (k = 0; k < PCI_STD_NUM_BARS; k++) {
		int best = -1;

		for (i = 0; i < PCI_STD_NUM_BARS; i++)
			if (!done[i] && bar_pages(&sd->spec.bar[i]) &&
			    (best < 0 || sd->spec.bar[i].size > sd->spec.bar[best].size))
				best = i;
		if (best < 0)
			break;
		done[best] = true;
		set_bar(sd, best, base + ((u64)off << PAGE_SHIFT));
		off += bar_pages(&sd->spec.bar[best]);
	}
	return 0;
}

static void simboard_free_dev(struct simboard_dev *sd)
{
	window_free(sd);
	list_del_rcu(&sd->node);
	synchronize_rcu();
	irq_work_sync(&sd->msi_work);
	if (sd->intx_virq) {
		irq_work_sync(&sd->intx_work);
		irq_free_desc(sd->intx_virq);
	}
	if (sd->nw1c)
		atomic_dec(&simboard_behaviours);
	kfree(sd);
}

/* Remove the PCI device at the place where @sd answers, if the kernel has one. */
static void remove_pci_dev(struct simboard_dev *sd)
{
	struct pci_dev *pdev;

	pdev = pci_get_domain_bus_and_slot(domain, simboard_dev_busnr(sd),
					   sd->devfn);
	if (pdev) {
		pci_stop_and_remove_bus_device(pdev);
		pci_dev_put(pdev);
	}
}

/*
 * Plug a device in: scan its bus, claim the BARs that firmware placed,
 * clear and preset the register memory, turn memory decoding on as
 * firmware would, and only then offer the device to the drivers.
 */
static int simboard_plug(struct simboard_dev *sd)
{
	struct pci_bus *bus = sd->root->bus;
	struct pci_dev *pdev;
	unsigned int i;
	int ret = 0;

	pci_lock_rescan_remove();
	pci_scan_child_bus(bus);
	pci_bus_claim_resources(bus);
	pdev = pci_get_domain_bus_and_slot(domain, sd->busnr, sd->devfn);
	if (!pdev) {
		ret = -ENODEV;
		goto out;
	}
	for (i = 0; i < PCI_STD_NUM_BARS; i++) {
		void __iomem *p;

		/* A BAR that a header fix-up dropped is not the kernel's. */
		if (!sd->spec.bar[i].size || sd->spec.unassigned & BIT(i) ||
		    !pdev->resource[i].flags)
			continue;
		p = window_ptr(simboard_bar_addr(sd, i), sd->spec.bar[i].size);
		if (!p || !pdev->resource[i].parent ||
		    pci_resource_start(pdev, i) != simboard_bar_addr(sd, i)) {
			dev_err(&simboard_pdev->dev, "%s: BAR %u at %#llx not claimed: %pR\n",
				sd->name, i, simboard_bar_addr(sd, i),
				&pdev->resource[i]);
			ret = -ENOSPC;
			break;
		}
		memset_io(p, 0, sd->spec.bar[i].size);
	}
	for (i = 0; !ret && i < sd->spec.npresets; i++)
		if (!(sd->spec.unassigned & BIT(sd->spec.preset[i].bar)))
			simboard_bar_write32(sd, sd->spec.preset[i].bar,
					     sd->spec.preset[i].off,
					     sd->spec.preset[i].val);
	WRITE_ONCE(sd->msi_domain, dev_get_msi_domain(&pdev->dev));
	/* The line's interrupt, as firmware routing would have given it. */
	if (sd->intx_virq)
		pdev->irq = sd->intx_virq;
	if (!ret) {
		u16 cmd;

		/* Keep what a header fix-up turned on. */
		pci_read_config_word(pdev, PCI_COMMAND, &cmd);
		pci_write_config_word(pdev, PCI_COMMAND, cmd | PCI_COMMAND_MEMORY);
		pci_bus_add_devices(bus);
	}
	pci_dev_put(pdev);
	if (ret)
		remove_pci_dev(sd);
out:
	pci_unlock_rescan_remove();
	return ret;
}

int simboard_create(const char *name, const char *profile,
		    const struct simboard_spec *spec)
{
	struct simboard_dev *sd, *br = NULL;
	struct simboard_root *root;
	bool new_bridge = false;
	int ret;

	lockdep_assert_held(&simboard_mutex);
	if (simboard_find_dev(name))
		return -EEXIST;
	if (spec->bridge_root >= 0) {
		if (spec->bridge_root >= spec->bus)
			return -EINVAL;
		root = simboard_get_root(spec->bridge_root, spec->bus);
		if (IS_ERR(root))
			return PTR_ERR(root);
		br = find_bridge_to(root, spec->bus);
		if (!br) {
			br = simboard_alloc_dev(root, root->first);
			if (IS_ERR(br))
				return PTR_ERR(br);
			br->is_bridge = true;
			cfg_init_bridge(br, root->first, spec->bus);
			list_add_tail_rcu(&br->node, &simboard_devices);
			new_bridge = true;
		} else {
			/* Its window was sized for the device already behind it. */
			return -EBUSY;
		}
	} else {
		root = simboard_get_root(spec->bus, spec->bus);
		if (IS_ERR(root))
			return PTR_ERR(root);
	}

	sd = simboard_alloc_dev(root, spec->bus);
	if (IS_ERR(sd)) {
		ret = PTR_ERR(sd);
		goto err_bridge;
	}
	strscpy(sd->name, name, sizeof(sd->name));
	sd->profile = profile;
	sd->spec = *spec;
	sd->bridge = br;
	cfg_init_endpoint(sd);
	ret = br ? place_bridged_bars(br, sd) : place_bars(sd);
	if (!ret && spec->intx)
		ret = simboard_intx_alloc(sd);
	if (ret) {
		kfree(sd);
		goto err_bridge;
	}
	list_add_tail_rcu(&sd->node, &simboard_devices);
	if (br)
		br->children++;

	ret = simboard_plug(sd);
	if (ret) {
		if (br)
			br->children--;
		simboard_free_dev(sd);
		goto err_bridge;
	}
	simboard_debugfs_add(sd);
	dev_info(&simboard_pdev->dev, "%s: %04x:%04x at %04x:%02x:%02x.%d\n",
		 name, spec->vendor, spec->device, domain, spec->bus,
		 PCI_SLOT(sd->devfn), PCI_FUNC(sd->devfn));
	return 0;

err_bridge:
	if (new_bridge) {
		pci_lock_rescan_remove();
		remove_pci_dev(br);
		pci_unlock_rescan_remove();
		simboard_free_dev(br);
	}
	return ret;
}

/* Hot removal: the driver unbinds, the device and an empty bridge go. */
int simboard_destroy(struct simboard_dev *sd)
{
	struct simboard_dev *br = sd->bridge;

	lockdep_assert_held(&simboard_mutex);
	/* Waits for control-file calls in flight; they never take the mutex. */
	debugfs_remove_recursive(sd->dir);
	pci_lock_rescan_remove();
	remove_pci_dev(sd);
	if (br && br->children == 1)
		remove_pci_dev(br);
	pci_unlock_rescan_remove();
	model_detach(sd);
	simboard_free_dev(sd);
	if (br && !--br->children)
		simboard_free_dev(br);
	return 0;
}

/* The most recently created device that is not a bridge, or NULL. */
static struct simboard_dev *last_device(struct list_head *head)
{
	struct simboard_dev *sd;

	list_for_each_entry_reverse(sd, head, node)
		if (!sd->is_bridge)
			return sd;
	return NULL;
}

static void simboard_remove_roots(void)
{
	struct simboard_root *root, *tmp;

	list_for_each_entry_safe(root, tmp, &simboard_roots, node) {
		struct pci_host_bridge *bridge = to_pci_host_bridge(root->bus->bridge);

		pci_lock_rescan_remove();
		pci_stop_root_bus(root->bus);
		pci_remove_root_bus(root->bus);
		pci_unlock_rescan_remove();
		/*
		 * pci_remove_root_bus() only deletes the host bridge's device:
		 * the reference pci_create_root_bus() handed over frees it,
		 * its windows and its name.
		 */
		put_device(&bridge->dev);
		list_del(&root->node);
		kfree(root);
	}
}

static int simboard_window_init(void)
{
	resource_size_t base = mem_base, size = mem_size;
	struct resource *reserved;

	if (!size || base + size < base || base + size > SZ_4G ||
	    (base | size) & (SZ_1M - 1)) {
		pr_err("simboard: window %#lx+%#lx must be MiB-aligned below 4 GiB\n",
		       mem_base, mem_size);
		return -EINVAL;
	}
	/* ioremap refuses RAM the kernel manages: the range must be reserved. */
	if (region_intersects(base, size, IORESOURCE_MEM, IORES_DESC_RESERVED) !=
	    REGION_INTERSECTS) {
		pr_err("simboard: %#lx+%#lx is not reserved RAM; boot with memmap=%luM$%#lx\n",
		       mem_base, mem_size, mem_size >> 20, mem_base);
		return -ENODEV;
	}
	simboard_window.start = base;
	simboard_window.end = base + size - 1;
	/*
	 * Nest inside the e820 "Reserved" entry that covers the range, so
	 * that BARs claimed in the window do not collide with it.  Module
	 * init: the top level of the tree holds still while we look.
	 */
	for (reserved = iomem_resource.child; reserved; reserved = reserved->sibling)
		if (reserved->start <= base && reserved->end >= simboard_window.end)
			break;
	if (request_resource(reserved ?: &iomem_resource, &simboard_window)) {
		pr_err("simboard: window %pR conflicts in the resource tree\n",
		       &simboard_window);
		return -EBUSY;
	}
	simboard_window_pages = size >> PAGE_SHIFT;
	simboard_window_map = bitmap_zalloc(simboard_window_pages, GFP_KERNEL);
	simboard_window_virt = ioremap(base, size);
	if (!simboard_window_virt || !simboard_window_map) {
		bitmap_free(simboard_window_map);
		if (simboard_window_virt)
			iounmap(simboard_window_virt);
		release_resource(&simboard_window);
		return -ENOMEM;
	}
	return 0;
}

static void simboard_window_exit(void)
{
	bitmap_free(simboard_window_map);
	iounmap(simboard_window_virt);
	release_resource(&simboard_window);
}

static int __init simboard_init(void)
{
	int ret;

	ret = simboard_window_init();
	if (ret)
		return ret;
	simboard_pdev = platform_device_register_simple("simboard",
						PLATFORM_DEVID_NONE, NULL, 0);
	if (IS_ERR(simboard_pdev)) {
		ret = PTR_ERR(simboard_pdev);
		goto err_window;
	}
	ret = bus_register_notifier(&pci_bus_type, &simboard_bus_nb);
	if (ret)
		goto err_pdev;
	ret = simboard_debugfs_init();
	if (ret) {
		bus_unregister_notifier(&pci_bus_type, &simboard_bus_nb);
		goto err_pdev;
	}
	dev_info(&simboard_pdev->dev, "PCI domain %04x, BAR window %pR\n",
		 domain, &simboard_window);
	return 0;

err_pdev:
	platform_device_unregister(simboard_pdev);
err_window:
	simboard_window_exit();
	return ret;
}

static void __exit simboard_exit(void)
{
	struct simboard_dev *sd;

	/* No control file is open here: each holds a module reference. */
	mutex_lock(&simboard_mutex);
	for (;;) {
		sd = last_device(&simboard_devices);
		if (!sd)
			break;
		simboard_destroy(sd);
	}
	mutex_unlock(&simboard_mutex);
	debugfs_remove_recursive(simboard_debugfs);
	bus_unregister_notifier(&pci_bus_type, &simboard_bus_nb);
	simboard_remove_roots();
	platform_device_unregister(simboard_pdev);
	simboard_window_exit();
}

module_init(simboard_init);
module_exit(simboard_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Simulated board: emulated PCI devices for the guest tests");
