// SPDX-License-Identifier: GPL-2.0
/*
 * Simulated PCIe switch fabric of a supervisor board, for bufwin's device
 * enumeration: root ports, a master switch (PLX 8733 or Microsemi 8532)
 * with its downstream ports, line-card secondary switches, and the maker's
 * ASICs and FPGAs below them, on a software host bridge in a PCI domain of
 * its own.  Every function has an emulated configuration space: type-1
 * bridges with bus numbers and memory windows preset as firmware leaves
 * them, PCI Express capabilities (Link Control 2 writable), 64-bit memory
 * BARs placed in a RAM range that the command line reserved.
 *
 * Parameters: topo= one of the topologies below (default "plx"),
 * mem_base/mem_size: the reserved range (memmap=SIZE$BASE), domain.
 * Each BAR 0 starts with the word 0xb0000000 | (node index << 8) | bar.
 * /sys/kernel/debug/pcieswitch/nodes lists "NAME BDF VVVV:DDDD" per node.
 */
#include <linux/module.h>
#include <linux/platform_device.h>
#include <linux/pci.h>
#include <linux/io.h>
#include <linux/ioport.h>
#include <linux/slab.h>
#include <linux/debugfs.h>
#include <linux/seq_file.h>
#include <asm/unaligned.h>

static char *topo = "plx";
module_param(topo, charp, 0444);
MODULE_PARM_DESC(topo, "Topology: plx, microsemi, both, local, stray");
static unsigned long mem_base = 0x44000000;
module_param(mem_base, ulong, 0444);
MODULE_PARM_DESC(mem_base, "Start of the reserved RAM that backs the BARs");
static unsigned long mem_size = SZ_64M;
module_param(mem_size, ulong, 0444);
MODULE_PARM_DESC(mem_size, "Size of the reserved RAM that backs the BARs");
static int domain = 0x10001;
module_param(domain, int, 0444);
MODULE_PARM_DESC(domain, "PCI domain of the fabric");

enum node_kind { RP, USP, DSP, EP };

#define PCIE_CAP	0x40
#define MAX_NODES	40
#define NBARS		3		/* 64-bit BARs at 0x10, 0x18, 0x20 */

struct node_spec {
	const char *name;
	enum node_kind kind;
	u16 vendor, device;
	u8 devfn;		/* on the parent's secondary bus (root bus 0) */
	s8 parent;		/* index of the upstream bridge; -1: root bus */
	u32 bar[NBARS];		/* endpoint BAR sizes */
};

#define MB	SZ_1M
#define K64	SZ_64K
#define ASIC(n, id, fn, p)	{ n, EP, 0x1e3d, id, fn, p, { MB, K64, K64 } }
#define FPGA(n, id, p)		{ n, EP, 0x1e3d, id, 0, p, { K64 } }
#define PORT(n, k, v, d, fn, p)	{ n, k, v, d, fn, p, { } }
#define RPORT(n, fn)		{ n, RP, 0x1e3d, 0xb000, fn, -1, { } }

/*
 * The PLX board: ports 1 (remote supervisor, slot 9, behind its own PLX
 * 8713), 2 (slot 1, a line card with three ASICs behind a PLX 8713),
 * 3 (slot 4, one ASIC 0x0206), 4 (slot 0, one ASIC), 5 (slot 2, a line-card
 * FPGA), 8 (test slot 10, an FPGA that has no place in the tables) and 9
 * (slot 8, the local supervisor FPGA); local ASICs below root ports 00:03.0,
 * 00:03.1 and 00:03.2; a G SR function and a test FPGA below root ports of
 * their own.
 */
static const struct node_spec topo_plx[] = {
	/* 0 */ RPORT("rp1", PCI_DEVFN(1, 0)),
	/* 1 */ PORT("plx", USP, 0x10b5, 0x8733, 0, 0),
	/* 2 */ PORT("plx.1", DSP, 0x10b5, 0x8733, PCI_DEVFN(1, 0), 1),
	/* 3 */ PORT("rsup", USP, 0x10b5, 0x8713, 0, 2),
	/* 4 */ PORT("rsup.0", DSP, 0x10b5, 0x8713, PCI_DEVFN(0, 0), 3),
	/* 5 */ FPGA("rsup-fpga", 0x1202, 4),
	/* 6 */ PORT("rsup.2", DSP, 0x10b5, 0x8713, PCI_DEVFN(2, 0), 3),
	/* 7 */ ASIC("rsup-d2", 0x0201, 0, 6),
	/* 8 */ PORT("plx.2", DSP, 0x10b5, 0x8733, PCI_DEVFN(2, 0), 1),
	/* 9 */ PORT("lc1", USP, 0x10b5, 0x8713, 0, 8),
	/* 10 */ PORT("lc1.1", DSP, 0x10b5, 0x8713, PCI_DEVFN(1, 0), 9),
	/* 11 */ ASIC("lc1-a", 0x0401, 0, 10),
	/* 12 */ PORT("lc1.2", DSP, 0x10b5, 0x8713, PCI_DEVFN(2, 0), 9),
	/* 13 */ ASIC("lc1-b", 0x0202, 0, 12),
	/* 14 */ PORT("lc1.3", DSP, 0x10b5, 0x8713, PCI_DEVFN(3, 0), 9),
	/* 15 */ ASIC("lc1-c", 0x0058, 0, 14),
	/* 16 */ PORT("plx.3", DSP, 0x10b5, 0x8733, PCI_DEVFN(3, 0), 1),
	/* 17 */ { "lc4-asic", EP, 0x1e3d, 0x0206, 0, 16, { MB } },
	/* 18 */ PORT("plx.4", DSP, 0x10b5, 0x8733, PCI_DEVFN(4, 0), 1),
	/* 19 */ ASIC("lc0-asic", 0x0202, 0, 18),
	/* 20 */ PORT("plx.5", DSP, 0x10b5, 0x8733, PCI_DEVFN(5, 0), 1),
	/* 21 */ FPGA("lc2-fpga", 0x1601, 20),
	/* 22 */ PORT("plx.8", DSP, 0x10b5, 0x8733, PCI_DEVFN(8, 0), 1),
	/* 23 */ FPGA("test-fpga", 0x1602, 22),
	/* 24 */ PORT("plx.9", DSP, 0x10b5, 0x8733, PCI_DEVFN(9, 0), 1),
	/* 25 */ FPGA("lsup-fpga", 0x1201, 24),
	/* 26 */ RPORT("rp3.0", PCI_DEVFN(3, 0)),
	/* 27 */ ASIC("lsup-d0", 0x0201, 0, 26),
	/* 28 */ RPORT("rp3.1", PCI_DEVFN(3, 1)),
	/* 29 */ ASIC("lsup-d1", 0x0201, 0, 28),
	/* 30 */ RPORT("rp3.2", PCI_DEVFN(3, 2)),
	/* 31 */ ASIC("lsup-d2", 0x0201, 0, 30),
	/* 32 */ RPORT("rp5", PCI_DEVFN(5, 0)),
	/* 33 */ ASIC("g-sr", 0x0200, 0, 32),
	/* 34 */ RPORT("rp6", PCI_DEVFN(6, 0)),
	/* 35 */ { "sma", EP, 0x10ee, 0x0505, 0, 34, { K64 } },
};

/* The Microsemi board: port 3 (slot 0) one ASIC, 6 (slot 8) the local FPGA. */
static const struct node_spec topo_microsemi[] = {
	/* 0 */ RPORT("rp1", PCI_DEVFN(1, 0)),
	/* 1 */ PORT("msw", USP, 0x11f8, 0x8532, 0, 0),
	/* 2 */ PORT("msw.0", DSP, 0x11f8, 0x8532, PCI_DEVFN(0, 0), 1),
	/* 3 */ PORT("msw.3", DSP, 0x11f8, 0x8532, PCI_DEVFN(3, 0), 1),
	/* 4 */ ASIC("lc0-asic", 0x0202, 0, 3),
	/* 5 */ PORT("msw.6", DSP, 0x11f8, 0x8532, PCI_DEVFN(6, 0), 1),
	/* 6 */ FPGA("lsup-fpga", 0x1281, 5),
	/* 7 */ PORT("msw.1", DSP, 0x11f8, 0x8532, PCI_DEVFN(1, 0), 1),
	/* 8 */ FPGA("lc1-fpga", 0x1601, 7),
};

/*
 * Both switches: the Microsemi tables rule.  The PLX side carries only a
 * line-card FPGA, which no Microsemi port places, next to the Microsemi's
 * ASIC on port 4 (slot 2).
 */
static const struct node_spec topo_both[] = {
	/* 0 */ RPORT("rp1", PCI_DEVFN(1, 0)),
	/* 1 */ PORT("plx", USP, 0x10b5, 0x8733, 0, 0),
	/* 2 */ PORT("plx.4", DSP, 0x10b5, 0x8733, PCI_DEVFN(4, 0), 1),
	/* 3 */ FPGA("plx-fpga", 0x1601, 2),
	/* 4 */ PORT("plx.2", DSP, 0x10b5, 0x8733, PCI_DEVFN(2, 0), 1),
	/* 5 */ RPORT("rp2", PCI_DEVFN(2, 0)),
	/* 6 */ PORT("msw", USP, 0x11f8, 0x8532, 0, 5),
	/* 7 */ PORT("msw.4", DSP, 0x11f8, 0x8532, PCI_DEVFN(4, 0), 6),
	/* 8 */ ASIC("msw-asic", 0x0202, 0, 7),
	/* 9 */ PORT("msw.2", DSP, 0x11f8, 0x8532, PCI_DEVFN(2, 0), 6),
};

/* No master switch: the local ASICs only. */
static const struct node_spec topo_local[] = {
	/* 0 */ RPORT("rp3.0", PCI_DEVFN(3, 0)),
	/* 1 */ ASIC("lsup-d0", 0x0201, 0, 0),
	/* 2 */ RPORT("rp3.1", PCI_DEVFN(3, 1)),
	/* 3 */ ASIC("lsup-d1", 0x0202, 0, 2),
};

/* An ASIC below a root port that is none of the local supervisor's. */
static const struct node_spec topo_stray[] = {
	/* 0 */ RPORT("rp4", PCI_DEVFN(4, 0)),
	/* 1 */ ASIC("stray", 0x0202, 0, 0),
};

static const struct {
	const char *name;
	const struct node_spec *nodes;
	unsigned int n;
} topologies[] = {
	{ "plx", topo_plx, ARRAY_SIZE(topo_plx) },
	{ "microsemi", topo_microsemi, ARRAY_SIZE(topo_microsemi) },
	{ "both", topo_both, ARRAY_SIZE(topo_both) },
	{ "local", topo_local, ARRAY_SIZE(topo_local) },
	{ "stray", topo_stray, ARRAY_SIZE(topo_stray) },
};

struct sw_node {
	const struct node_spec *spec;
	struct sw_node *parent;
	/* Guards cfg: configuration cycles arrive under the raw pci_lock. */
	raw_spinlock_t lock;
	u8 cfg[PCI_CFG_SPACE_EXP_SIZE];
	u8 wmask[PCI_CFG_SPACE_EXP_SIZE];
};

static struct sw_node nodes[MAX_NODES];
static unsigned int nnodes;
static struct platform_device *sw_pdev;
static struct pci_bus *sw_root;
static struct resource sw_window = { .name = "pcieswitch", .flags = IORESOURCE_MEM };
static struct resource sw_busn = { .name = "pcieswitch buses", .start = 0,
				   .end = 255, .flags = IORESOURCE_BUS };
static void __iomem *sw_virt;
static struct dentry *sw_dir;

static inline bool is_bridge(const struct sw_node *n)
{
	return n->spec->kind != EP;
}

static void cfg_set(struct sw_node *n, int where, int size, u32 val, u32 wmask)
{
	int i;

	for (i = 0; i < size; i++) {
		n->cfg[where + i] = val >> (8 * i);
		n->wmask[where + i] = wmask >> (8 * i);
	}
}

static u32 cfg_get(const struct sw_node *n, int where, int size)
{
	switch (size) {
	case 1:
		return n->cfg[where];
	case 2:
		return get_unaligned_le16(n->cfg + where);
	default:
		return get_unaligned_le32(n->cfg + where);
	}
}

static u8 node_busnr(const struct sw_node *n)
{
	return n->parent ? READ_ONCE(n->parent->cfg[PCI_SECONDARY_BUS]) : 0;
}

static struct sw_node *lookup(unsigned int busnr, unsigned int devfn)
{
	unsigned int i;

	for (i = 0; i < nnodes; i++)
		if (nodes[i].spec->devfn == devfn && node_busnr(&nodes[i]) == busnr)
			return &nodes[i];
	return NULL;
}

static int sw_cfg_read(struct pci_bus *bus, unsigned int devfn, int where,
		       int size, u32 *val)
{
	struct sw_node *n;
	unsigned long flags;

	if (where < 0 || where + size > PCI_CFG_SPACE_EXP_SIZE) {
		PCI_SET_ERROR_RESPONSE(val);
		return PCIBIOS_BAD_REGISTER_NUMBER;
	}
	n = lookup(bus->number, devfn);
	if (!n) {
		PCI_SET_ERROR_RESPONSE(val);
		return PCIBIOS_DEVICE_NOT_FOUND;
	}
	raw_spin_lock_irqsave(&n->lock, flags);
	*val = cfg_get(n, where, size);
	raw_spin_unlock_irqrestore(&n->lock, flags);
	return PCIBIOS_SUCCESSFUL;
}

static int sw_cfg_write(struct pci_bus *bus, unsigned int devfn, int where,
			int size, u32 val)
{
	struct sw_node *n;
	unsigned long flags;
	int i;

	if (where < 0 || where + size > PCI_CFG_SPACE_EXP_SIZE)
		return PCIBIOS_BAD_REGISTER_NUMBER;
	n = lookup(bus->number, devfn);
	if (!n)
		return PCIBIOS_DEVICE_NOT_FOUND;
	raw_spin_lock_irqsave(&n->lock, flags);
	for (i = 0; i < size; i++) {
		u8 m = n->wmask[where + i];

		n->cfg[where + i] = (n->cfg[where + i] & ~m) | ((val >> (8 * i)) & m);
	}
	raw_spin_unlock_irqrestore(&n->lock, flags);
	return PCIBIOS_SUCCESSFUL;
}

static struct pci_ops sw_pci_ops = {
	.read = sw_cfg_read,
	.write = sw_cfg_write,
};

static void init_pcie(struct sw_node *n)
{
	static const u8 type[] = {
		[RP] = PCI_EXP_TYPE_ROOT_PORT, [USP] = PCI_EXP_TYPE_UPSTREAM,
		[DSP] = PCI_EXP_TYPE_DOWNSTREAM, [EP] = PCI_EXP_TYPE_ENDPOINT,
	};
	const int c = PCIE_CAP;

	cfg_set(n, c, 1, PCI_CAP_ID_EXP, 0);
	cfg_set(n, c + 1, 1, 0, 0);
	cfg_set(n, c + PCI_EXP_FLAGS, 2, 2 | (type[n->spec->kind] << 4), 0);
	cfg_set(n, c + PCI_EXP_DEVCAP, 4, 0, 0);
	cfg_set(n, c + PCI_EXP_DEVCTL, 2, 0x2810, 0x7fff);
	/* Four lanes, up to 8 GT/s, trained at 8 GT/s; target 8 GT/s. */
	cfg_set(n, c + PCI_EXP_LNKCAP, 4, 0x43 | ((u32)PCI_SLOT(n->spec->devfn) << 24), 0);
	cfg_set(n, c + PCI_EXP_LNKCTL, 2, 0, 0x00cb);
	cfg_set(n, c + PCI_EXP_LNKSTA, 2, 0x43, 0);
	cfg_set(n, c + PCI_EXP_DEVCAP2, 4, 0, 0);
	cfg_set(n, c + PCI_EXP_LNKCAP2, 4, 0x0e, 0);
	cfg_set(n, c + PCI_EXP_LNKCTL2, 2, 3, 0x0fff);
	cfg_set(n, PCI_CAPABILITY_LIST, 1, c, 0);
	cfg_set(n, PCI_STATUS, 2, PCI_STATUS_CAP_LIST, 0);
}

static bool has_sibling_functions(const struct node_spec *s,
				  const struct node_spec *all, unsigned int n)
{
	unsigned int i;

	for (i = 0; i < n; i++)
		if (&all[i] != s && all[i].parent == s->parent &&
		    PCI_SLOT(all[i].devfn) == PCI_SLOT(s->devfn))
			return true;
	return false;
}

static void init_common(struct sw_node *n, bool multifunction)
{
	const struct node_spec *s = n->spec;
	u8 hdr = is_bridge(n) ? PCI_HEADER_TYPE_BRIDGE : PCI_HEADER_TYPE_NORMAL;

	cfg_set(n, PCI_VENDOR_ID, 2, s->vendor, 0);
	cfg_set(n, PCI_DEVICE_ID, 2, s->device, 0);
	cfg_set(n, PCI_COMMAND, 2, 0, PCI_COMMAND_MEMORY | PCI_COMMAND_MASTER |
		PCI_COMMAND_PARITY | PCI_COMMAND_SERR | PCI_COMMAND_INTX_DISABLE);
	cfg_set(n, PCI_REVISION_ID, 4, (is_bridge(n) ? PCI_CLASS_BRIDGE_PCI << 16 :
		PCI_CLASS_NETWORK_OTHER << 16) | 1, 0);
	cfg_set(n, PCI_CACHE_LINE_SIZE, 1, 0, 0xff);
	cfg_set(n, PCI_HEADER_TYPE, 1, hdr | (multifunction ? 0x80 : 0), 0);
	cfg_set(n, PCI_INTERRUPT_LINE, 1, 0, 0xff);
	init_pcie(n);
}

/*
 * Firmware's part, depth first: bus numbers in order, each bridge window a
 * 1 MiB-aligned block covering its subtree, each BAR naturally aligned.
 */
static int assign(struct sw_node *n, u8 *nextbus, u64 *ptr)
{
	unsigned int i;
	int ret;

	if (!is_bridge(n)) {
		for (i = 0; i < NBARS; i++) {
			u32 size = n->spec->bar[i];
			int reg = PCI_BASE_ADDRESS_0 + 8 * i;

			if (!size)
				continue;
			*ptr = ALIGN(*ptr, size);
			if (*ptr + size > sw_window.end + 1)
				return -ENOSPC;
			cfg_set(n, reg, 4, lower_32_bits(*ptr) | PCI_BASE_ADDRESS_MEM_TYPE_64,
				~(size - 1) & PCI_BASE_ADDRESS_MEM_MASK);
			cfg_set(n, reg + 4, 4, upper_32_bits(*ptr), 0xffffffff);
			*ptr += size;
		}
		return 0;
	}

	{
		u8 secondary = (*nextbus)++;
		u64 base;

		cfg_set(n, PCI_PRIMARY_BUS, 1, node_busnr(n), 0xff);
		cfg_set(n, PCI_SECONDARY_BUS, 1, secondary, 0xff);
		cfg_set(n, PCI_SEC_LATENCY_TIMER, 1, 0, 0xff);
		cfg_set(n, PCI_IO_BASE, 1, 0xf0, 0);
		cfg_set(n, PCI_PREF_MEMORY_BASE, 2, 0xfff0, 0);
		cfg_set(n, PCI_BRIDGE_CONTROL, 2, 0, 0x0fff);
		*ptr = ALIGN(*ptr, SZ_1M);
		base = *ptr;
		for (i = 0; i < nnodes; i++) {
			if (nodes[i].parent != n)
				continue;
			ret = assign(&nodes[i], nextbus, ptr);
			if (ret)
				return ret;
		}
		cfg_set(n, PCI_SUBORDINATE_BUS, 1, *nextbus - 1, 0xff);
		*ptr = ALIGN(*ptr, SZ_1M);
		if (*ptr == base) {
			/* Nothing below: a closed window. */
			cfg_set(n, PCI_MEMORY_BASE, 2, 0xfff0, PCI_MEMORY_RANGE_MASK & 0xffff);
			cfg_set(n, PCI_MEMORY_LIMIT, 2, 0, PCI_MEMORY_RANGE_MASK & 0xffff);
		} else {
			if (*ptr > sw_window.end + 1)
				return -ENOSPC;
			cfg_set(n, PCI_MEMORY_BASE, 2, (base >> 16) & PCI_MEMORY_RANGE_MASK,
				PCI_MEMORY_RANGE_MASK & 0xffff);
			cfg_set(n, PCI_MEMORY_LIMIT, 2, ((*ptr - 1) >> 16) & PCI_MEMORY_RANGE_MASK,
				PCI_MEMORY_RANGE_MASK & 0xffff);
		}
	}
	return 0;
}

static int build(const struct node_spec *spec, unsigned int n)
{
	u64 ptr = sw_window.start;
	u8 nextbus = 1;
	unsigned int i;
	int ret;

	if (n > MAX_NODES)
		return -E2BIG;
	nnodes = n;
	for (i = 0; i < n; i++) {
		raw_spin_lock_init(&nodes[i].lock);
		nodes[i].spec = &spec[i];
		nodes[i].parent = spec[i].parent < 0 ? NULL : &nodes[spec[i].parent];
		init_common(&nodes[i], PCI_FUNC(spec[i].devfn) == 0 &&
			    has_sibling_functions(&spec[i], spec, n));
	}
	for (i = 0; i < n; i++) {
		if (nodes[i].parent)
			continue;
		ret = assign(&nodes[i], &nextbus, &ptr);
		if (ret)
			return ret;
	}
	/* Clear the BAR memory and mark each BAR 0 with the node's index. */
	memset_io(sw_virt, 0, ptr - sw_window.start);
	for (i = 0; i < n; i++) {
		u64 bar0;

		if (is_bridge(&nodes[i]) || !spec[i].bar[0])
			continue;
		bar0 = (cfg_get(&nodes[i], PCI_BASE_ADDRESS_0, 4) & PCI_BASE_ADDRESS_MEM_MASK) |
		       (u64)cfg_get(&nodes[i], PCI_BASE_ADDRESS_1, 4) << 32;
		writel(0xb0000000 | (i << 8), sw_virt + (bar0 - sw_window.start));
	}
	return 0;
}

static int nodes_show(struct seq_file *m, void *v)
{
	unsigned int i;

	for (i = 0; i < nnodes; i++)
		seq_printf(m, "%s %04x:%02x:%02x.%d %04x:%04x\n",
			   nodes[i].spec->name, domain, node_busnr(&nodes[i]),
			   PCI_SLOT(nodes[i].spec->devfn), PCI_FUNC(nodes[i].spec->devfn),
			   nodes[i].spec->vendor, nodes[i].spec->device);
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(nodes);

static int window_init(void)
{
	struct resource *r;

	if (!mem_size || (mem_base | mem_size) & (SZ_1M - 1) ||
	    mem_base + mem_size > SZ_4G) {
		pr_err("pcieswitch: window %#lx+%#lx must be MiB-aligned below 4 GiB\n",
		       mem_base, mem_size);
		return -EINVAL;
	}
	if (region_intersects(mem_base, mem_size, IORESOURCE_MEM, IORES_DESC_RESERVED) !=
	    REGION_INTERSECTS) {
		pr_err("pcieswitch: %#lx+%#lx is not reserved RAM; boot with memmap=%luM$%#lx\n",
		       mem_base, mem_size, mem_size >> 20, mem_base);
		return -ENODEV;
	}
	sw_window.start = mem_base;
	sw_window.end = mem_base + mem_size - 1;
	for (r = iomem_resource.child; r; r = r->sibling)
		if (r->start <= sw_window.start && r->end >= sw_window.end)
			break;
	if (request_resource(r ?: &iomem_resource, &sw_window))
		return -EBUSY;
	sw_virt = ioremap(mem_base, mem_size);
	if (!sw_virt) {
		release_resource(&sw_window);
		return -ENOMEM;
	}
	return 0;
}

static void window_exit(void)
{
	iounmap(sw_virt);
	release_resource(&sw_window);
}

static int __init pcieswitch_init(void)
{
	struct pci_host_bridge *bridge;
	static struct pci_sysdata sysdata;
	LIST_HEAD(resources);
	unsigned int i;
	int ret;

	for (i = 0; i < ARRAY_SIZE(topologies); i++)
		if (!strcmp(topo, topologies[i].name))
			break;
	if (i == ARRAY_SIZE(topologies)) {
		pr_err("pcieswitch: unknown topology %s\n", topo);
		return -EINVAL;
	}
	ret = window_init();
	if (ret)
		return ret;
	ret = build(topologies[i].nodes, topologies[i].n);
	if (ret)
		goto err_window;

	sw_pdev = platform_device_register_simple("pcieswitch", PLATFORM_DEVID_NONE,
						  NULL, 0);
	if (IS_ERR(sw_pdev)) {
		ret = PTR_ERR(sw_pdev);
		goto err_window;
	}
	sysdata.domain = domain;
	sysdata.node = NUMA_NO_NODE;
	pci_add_resource(&resources, &sw_busn);
	pci_add_resource(&resources, &sw_window);
	pci_lock_rescan_remove();
	sw_root = pci_create_root_bus(&sw_pdev->dev, 0, &sw_pci_ops, &sysdata,
				      &resources);
	if (!sw_root) {
		pci_unlock_rescan_remove();
		pci_free_resource_list(&resources);
		ret = -ENODEV;
		goto err_pdev;
	}
	/* As firmware that keeps AER, PME and hotplug: no port services. */
	bridge = to_pci_host_bridge(sw_root->bridge);
	bridge->native_aer = 0;
	bridge->native_pme = 0;
	bridge->native_pcie_hotplug = 0;
	bridge->native_shpc_hotplug = 0;
	bridge->native_ltr = 0;
	bridge->native_dpc = 0;
	pci_scan_child_bus(sw_root);
	pci_bus_claim_resources(sw_root);
	pci_bus_add_devices(sw_root);
	pci_unlock_rescan_remove();

	sw_dir = debugfs_create_dir("pcieswitch", NULL);
	debugfs_create_file("nodes", 0444, sw_dir, NULL, &nodes_fops);
	dev_info(&sw_pdev->dev, "topology %s: %u functions in domain %04x, BARs in %pR\n",
		 topo, nnodes, domain, &sw_window);
	return 0;

err_pdev:
	platform_device_unregister(sw_pdev);
err_window:
	window_exit();
	return ret;
}

static void __exit pcieswitch_exit(void)
{
	struct pci_host_bridge *bridge = to_pci_host_bridge(sw_root->bridge);

	debugfs_remove_recursive(sw_dir);
	pci_lock_rescan_remove();
	pci_stop_root_bus(sw_root);
	pci_remove_root_bus(sw_root);
	pci_unlock_rescan_remove();
	/* the removal only deletes the bridge's device: free it */
	put_device(&bridge->dev);
	platform_device_unregister(sw_pdev);
	window_exit();
}

module_init(pcieswitch_init);
module_exit(pcieswitch_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Simulated PCIe switch fabric for the device enumeration tests");
