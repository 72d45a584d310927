// SPDX-License-Identifier: GPL-2.0
/*
 * bufwin's enumeration: the maker's devices behind the supervisor's master
 * PCIe switch, the logical slot of the board that carries each and its
 * position there, and their BAR addresses, in the tables that the ioctls
 * hand out and mmap maps.
 */
#include <linux/kernel.h>
#include <linux/pci.h>

#include "chr_mmap.h"

#define PLX_VENDOR_ID		0x10B5
#define MICROSEMI_VENDOR_ID	0x11F8
#define PLX8733_ID		0x8733
#define PLX8713_ID		0x8713
#define MICROSEMI8532_ID	0x8532

struct zrvt_entry zrvt_table[NUM_TABLE_SLOTS][NUM_ZRVT_POS];
struct fpga_entry fpga_table[NUM_TABLE_SLOTS];
struct dev_entry dev_table[MMAP_TYPE_COUNT];
struct sec_pcie_slot sec_pcie_slot_table[NUM_TABLE_SLOTS];
struct pci_dev *dsp_pdev[NUM_LSLOTS];

static_assert(sizeof(struct sec_pcie_slot) == 40);
static_assert(sizeof(struct chr_mmap_bar_info) == 40);

/* The master switch: set once at load. */
static u32 master_pcie_sw_dev_id = 0xFFFFFFFF;
static int master_pcie_sw_port_count;
static const struct port_slot *master_pcie_sw_ports;

static const struct port_slot plx8733_ports[] = {
	{ 0, 8 }, { 1, 9 }, { 2, 1 }, { 3, 4 }, { 4, 0 }, { 5, 2 },
	{ 8, 10 }, { 9, 8 }, { 10, 7 }, { 11, 6 }, { 12, 5 }, { 13, 3 },
};

static const struct port_slot microsemi8532_ports[] = {
	{ 0, 9 }, { 1, 1 }, { 2, 4 }, { 3, 0 }, { 4, 2 }, { 5, 10 },
	{ 6, 8 }, { 7, 7 }, { 8, 6 }, { 9, 5 }, { 10, 3 },
};

/* Legacy rows: port, logical slot or ASIC position, mmap type. */
struct legacy_port {
	u8 port;
	u8 value;
	u8 mmap_type;
};

static const struct legacy_port plx8733_ports_legacy[] = {
	{ 0, 8, 107 }, { 1, 9, 3 }, { 2, 1, 40 }, { 3, 4, 70 }, { 4, 0, 30 },
	{ 5, 2, 50 }, { 8, 10, 14 }, { 9, 8, 1 }, { 10, 7, 100 }, { 11, 6, 90 },
	{ 12, 5, 80 }, { 13, 3, 60 },
};

static const struct legacy_port plx8713_lc_ports_legacy[] = {
	{ 0, 9, 0 }, { 1, 0, 0 }, { 2, 1, 0 }, { 3, 2, 0 }, { 4, 3, 0 },
};

static const struct legacy_port plx8713_rsup_ports_legacy[] = {
	{ 0, 9, 107 }, { 1, 9, 3 }, { 2, 2, 25 }, { 3, 1, 24 }, { 4, 0, 23 },
};

static const u16 sup_fpga_ids[] = { 0x1201, 0x1202, 0x1281, 0x1282, 0x1231, 0x1232 };
static const u16 zorvath_ids[] = { 0x0201, 0x0202, 0x0058, 0x0401, 0x0207, 0x0208, 0x0206 };
static const u16 lc_fpga_ids[] = { 0x1601, 0x1602, 0x1301 };

static bool id_in(u16 id, const u16 *ids, size_t n)
{
	while (n--)
		if (ids[n] == id)
			return true;
	return false;
}

#define ID_IN(id, table)	id_in(id, table, ARRAY_SIZE(table))

static const char *get_zorvath_dev_string(u16 id)
{
	switch (id) {
	case 0x0201:
		return "D";
	case 0x0202:
	case 0x0058:
	case 0x0401:
		return "G";
	case 0x0207:
		return "GS";
	case 0x0208:
		return "ES";
	default:
		return "?";
	}
}

static inline u8 port_of(struct pci_dev *pdev)
{
	return pdev->devfn >> 3;
}

/* Replace a table's device reference, holding the new one. */
static void set_pdev(struct pci_dev **slot, struct pci_dev *pdev)
{
	struct pci_dev *old = *slot;

	*slot = pci_dev_get(pdev);
	pci_dev_put(old);
}

static const struct legacy_port *legacy_row(const struct legacy_port *t,
					    size_t n, u8 port)
{
	size_t i;

	for (i = 0; i < n; i++)
		if (t[i].port == port)
			return &t[i];
	return NULL;
}

#define LEGACY_ROW(t, port)	legacy_row(t, ARRAY_SIZE(t), port)

/* Logical slot of the master switch's port @port, or -1. */
static int lslot_of_port(u8 port)
{
	int i;

	for (i = 0; i < master_pcie_sw_port_count; i++)
		if (master_pcie_sw_ports[i].port == port)
			return master_pcie_sw_ports[i].lslot;
	return -1;
}

static void record_dsp(struct pci_dev *pdev, const char *name)
{
	int slot = lslot_of_port(port_of(pdev));

	chr_info("chr_mmap: Found %s DSP#%d (devfn 0x%x) for LC slot %d",
		 name, port_of(pdev), pdev->devfn, slot);
	if (slot >= 0 && slot < NUM_LSLOTS)
		set_pdev(&dsp_pdev[slot], pdev);
}

void chr_mmap_detect_master(void)
{
	struct pci_dev *pdev;
	int i;

	for (i = 0; i < NUM_LSLOTS; i++)
		set_pdev(&dsp_pdev[i], NULL);

	pdev = pci_get_device(PLX_VENDOR_ID, PLX8733_ID, NULL);
	if (pdev) {
		chr_info("chr_mmap: Local SUP has PLX8733");
		master_pcie_sw_dev_id = PLX8733_ID;
		master_pcie_sw_port_count = ARRAY_SIZE(plx8733_ports);
		master_pcie_sw_ports = plx8733_ports;
		do {
			if (pdev->devfn != 0)
				record_dsp(pdev, "PLX8733");
		} while ((pdev = pci_get_device(PLX_VENDOR_ID, PLX8733_ID, pdev)));
	}

	pdev = pci_get_device(MICROSEMI_VENDOR_ID, MICROSEMI8532_ID, NULL);
	if (pdev) {
		chr_info("chr_mmap: Local SUP has MICROSEMI8532");
		master_pcie_sw_dev_id = MICROSEMI8532_ID;
		master_pcie_sw_port_count = ARRAY_SIZE(microsemi8532_ports);
		master_pcie_sw_ports = microsemi8532_ports;
		do {
			struct pci_dev *up = pci_upstream_bridge(pdev);

			if (port_of(pdev) != 0 ||
			    (up && up->vendor == MICROSEMI_VENDOR_ID &&
			     up->device == MICROSEMI8532_ID))
				record_dsp(pdev, "MICROSEMI8532");
		} while ((pdev = pci_get_device(MICROSEMI_VENDOR_ID, MICROSEMI8532_ID, pdev)));
	}
}

int platform_get_lslot_of_lc(struct pci_dev *pdev)
{
	struct pci_dev *br;

	if (!pdev) {
		chr_err("pdev is NULL!");
		return -1;
	}
	if (!pdev->bus || !pdev->bus->self)
		return -1;
	br = pdev->bus->self;
	if (br->device == master_pcie_sw_dev_id)
		return lslot_of_port(port_of(br));

	/* One bridge up: none means a root port, the local supervisor. */
	if (!br->bus)
		return -1;
	if (!br->bus->self)
		return LSLOT_LOCAL_SUP;
	br = br->bus->self;
	for (;;) {
		if (br->device == master_pcie_sw_dev_id)
			return lslot_of_port(port_of(br));
		if (!br->bus) {
			chr_err("Unable to find parent bus!");
			return -1;
		}
		if (!br->bus->self) {
			chr_err("Reached root complex - no valid PCIe switch found!");
			return -1;
		}
		br = br->bus->self;
	}
}

/* A 64-bit memory BAR as bus address, read from configuration space. */
u64 get_baseadr_from_pdev(struct pci_dev *pdev, int n)
{
	u32 lo, hi;
	int reg = PCI_BASE_ADDRESS_0 + 8 * n;

	if (!pdev)
		return 0;
	pci_read_config_dword(pdev, reg, &lo);
	pci_read_config_dword(pdev, reg + 4, &hi);
	if (lo & PCI_BASE_ADDRESS_MEM_TYPE_64)
		return (u64)hi << 32 | (lo & ~0xFULL);
	return lo & ~0xFULL;
}

static void record_zrvt(struct pci_dev *pdev, int slot, int pos)
{
	struct zrvt_entry *e = &zrvt_table[slot][pos];

	set_pdev(&e->pdev, pdev);
	e->bar0 = get_baseadr_from_pdev(pdev, 0);
	if (pdev->device == 0x0206) {
		e->bar1 = e->bar0 + 0x1FE00000;
		e->bar2 = e->bar0 + 0x80000000ULL;
	} else {
		e->bar1 = get_baseadr_from_pdev(pdev, 1);
		e->bar2 = get_baseadr_from_pdev(pdev, 2);
	}
}

static void record_dev(struct pci_dev *pdev, u32 type)
{
	set_pdev(&dev_table[type].pdev, pdev);
	dev_table[type].bar0 = get_baseadr_from_pdev(pdev, 0);
	dev_table[type].mmap_type = type;
}

/* Position of a local-supervisor ASIC by the root port above it, or -1. */
static int local_sup_pos(struct pci_dev *parent)
{
	switch (parent->devfn) {
	case 0x18:
		return 0;
	case 0x19:
		return 1;
	case 0x1A:
		return 2;
	default:
		return -1;
	}
}

/* One Zorvath ASIC: 0 placed or skipped, -1 the enumeration fails. */
static int probe_zorvath(struct pci_dev *pdev)
{
	const char *variant = get_zorvath_dev_string(pdev->device);
	struct pci_dev *parent;
	int slot, pos = -1, i;

	slot = platform_get_lslot_of_lc(pdev);
	if (slot < 0) {
		chr_err("chr_mmap: Invalid lslot %d found!!", slot);
		return -1;
	}
	parent = pci_upstream_bridge(pdev);
	if (!parent) {
		chr_err("chr_mmap: parent_pdev is NULL!");
		return -1;
	}
	if (slot == LSLOT_LOCAL_SUP) {
		pos = local_sup_pos(parent);
		if (pos < 0) {
			chr_err("chr_mmap: Unable to find Zorvath ID for local SUP parent devfn %u",
				parent->devfn);
			return -1;
		}
		chr_info("chr_mmap: This is Zorvath-%s%d", variant, pos);
	} else if (parent->device == master_pcie_sw_dev_id) {
		chr_info("chr_mmap: This LC has 1 ASIC");
		pos = 0;
	} else if (slot < NUM_TABLE_SLOTS &&
		   parent->device == sec_pcie_slot_table[slot].dev_id) {
		const struct sec_pcie_slot *sec = &sec_pcie_slot_table[slot];

		chr_info("chr_mmap: This LC has multiple ASICs");
		for (i = 0; i < SEC_PCIE_PAIRS; i++)
			if (sec->pair[i].port == port_of(parent))
				break;
		if (i == SEC_PCIE_PAIRS) {
			chr_err("chr_mmap: Reached Max port for secondary PCIe switch");
			return -1;
		}
		pos = sec->pair[i].pos;
		if (pos == SEC_PCIE_NO_ASIC)
			return 0;
		if (pos & 0x80) {
			chr_err("chr_mmap: Invalid zrvt id %d found!!", pos);
			return -1;
		}
	} else {
		chr_dbg("chr_mmap: Undefined parent switch found for lslot %d!", slot);
		return 0;
	}
	/* The table holds slots 0-9 and positions 0-3: others have no place. */
	if (slot >= NUM_TABLE_SLOTS || pos >= NUM_ZRVT_POS) {
		chr_info("chr_mmap: No table place for slotid: %d, zrvtid: %d", slot, pos);
		return 0;
	}
	record_zrvt(pdev, slot, pos);
	chr_info("chr_mmap: Zorvath found: slotid: %d, zrvtid: %d", slot, pos);
	return 0;
}

static void list_dev_table(void)
{
	int i;

	chr_info("chr_mmap: Print BAR addresses for all Tavrel PCIe devices ...");
	for (i = 0; i < MMAP_TYPE_COUNT; i++) {
		if (!dev_table[i].bar0)
			continue;
		chr_dbg("chr_mmap: Mmap_type=%u", dev_table[i].mmap_type);
		chr_dbg("chr_mmap: base=%llx", dev_table[i].bar0);
	}
}

int chr_mmap_probe(void)
{
	struct pci_dev *pdev = NULL;
	bool any = false;
	int i, j;

	for (i = 0; i < MMAP_TYPE_COUNT; i++)
		dev_table[i].bar0 = 0;
	for (i = 0; i < NUM_TABLE_SLOTS; i++) {
		for (j = 0; j < NUM_ZRVT_POS; j++)
			zrvt_table[i][j].bar0 = 0;
		fpga_table[i].bar0 = 0;
	}

	chr_info("chr_mmap: Char-Mmap Driver: Identifying multiple ZorvathXX's ...");
	while ((pdev = pci_get_device(TAVREL_VENDOR_ID, PCI_ANY_ID, pdev))) {
		any = true;
		if (ID_IN(pdev->device, sup_fpga_ids)) {
			struct pci_dev *up = pci_upstream_bridge(pdev);
			bool local = up && up->device == PLX8733_ID;
			int idx = local ? LOCAL_SUP_FPGA : REMOTE_SUP_FPGA;

			record_dev(pdev, idx);
			chr_info("chr_mmap: %s SUP FPGA found", local ? "Local" : "Remote");
		} else if (ID_IN(pdev->device, zorvath_ids)) {
			if (probe_zorvath(pdev)) {
				pci_dev_put(pdev);
				return -1;
			}
		} else if (ID_IN(pdev->device, lc_fpga_ids)) {
			int slot = platform_get_lslot_of_lc(pdev);

			if (slot < 0 || slot >= NUM_TABLE_SLOTS) {
				chr_info("chr_mmap: No table place for FPGA at slotid: %d", slot);
				continue;
			}
			set_pdev(&fpga_table[slot].pdev, pdev);
			fpga_table[slot].bar0 = get_baseadr_from_pdev(pdev, 0);
			chr_info("chr_mmap: FPGA found at slotid: %d", slot);
		}
	}
	if (!any) {
		chr_err("chr_mmap: pdev is NULL!");
		return 0;
	}
	list_dev_table();
	return 0;
}

/* ---- legacy enumeration ---- */

static bool is_upstream(struct pci_dev *br, u16 device)
{
	return br && br->device == device;
}

/* The bridge two levels above @br (a PLX 8713 port): its PLX 8733 port. */
static struct pci_dev *plx8733_above(struct pci_dev *br)
{
	struct pci_dev *up = pci_upstream_bridge(br);

	up = up ? pci_upstream_bridge(up) : NULL;
	return is_upstream(up, PLX8733_ID) ? up : NULL;
}

static u32 get_mmap_type_legacy(struct pci_dev *pdev)
{
	struct pci_dev *up = pci_upstream_bridge(pdev), *top;
	const struct legacy_port *row, *top_row;
	u32 type;

	switch (pdev->device) {
	case 0x1201:
	case 0x1202:
		return is_upstream(up, PLX8733_ID) ? LOCAL_SUP_FPGA : REMOTE_SUP_FPGA;
	case 0x0201:
		if (PCI_FUNC(pdev->devfn) == 1) {
			chr_info("chr_mmap: This is SR Function,");
			chr_info("chr_mmap: Skip entering in dev_table ...");
			return MMAP_TYPE_NONE;
		}
		if (is_upstream(up, PLX8713_ID)) {
			row = LEGACY_ROW(plx8713_rsup_ports_legacy, port_of(up));
			return row ? row->mmap_type : MMAP_TYPE_NONE;
		}
		if (!up)
			return MMAP_TYPE_NONE;
		switch (up->devfn) {
		case 0x18:
			return ZORVATH_D_0;
		case 0x19:
			return ZORVATH_D_1;
		case 0x1A:
			return ZORVATH_D_2;
		default:
			return MMAP_TYPE_NONE;
		}
	case 0x0202:
	case 0x0401:
	case 0x0058:
		if (PCI_FUNC(pdev->devfn) == 1)
			return MMAP_TYPE_NONE;
		if (is_upstream(up, PLX8733_ID)) {
			row = LEGACY_ROW(plx8733_ports_legacy, port_of(up));
			return row ? row->mmap_type : MMAP_TYPE_NONE;
		}
		if (is_upstream(up, PLX8713_ID)) {
			row = LEGACY_ROW(plx8713_lc_ports_legacy, port_of(up));
			top = plx8733_above(up);
			top_row = top ? LEGACY_ROW(plx8733_ports_legacy, port_of(top)) : NULL;
			if (!row || !top_row)
				return MMAP_TYPE_NONE;
			type = top_row->mmap_type + row->value;
			return type < MMAP_TYPE_NONE ? type : MMAP_TYPE_NONE;
		}
		return MMAP_TYPE_NONE;
	default:
		return MMAP_TYPE_NONE;
	}
}

static int get_slot_zrvt_ids_legacy(struct pci_dev *pdev, int *slot, int *pos)
{
	struct pci_dev *up = pci_upstream_bridge(pdev), *top;
	const struct legacy_port *row;

	switch (pdev->device) {
	case 0x0202:
	case 0x0401:
	case 0x0058:
		if (is_upstream(up, PLX8733_ID)) {
			row = LEGACY_ROW(plx8733_ports_legacy, port_of(up));
			if (!row)
				return -1;
			*slot = row->value;
			*pos = 0;
			return 0;
		}
		if (is_upstream(up, PLX8713_ID)) {
			row = LEGACY_ROW(plx8713_lc_ports_legacy, port_of(up));
			top = plx8733_above(up);
			if (!row || !top)
				return -1;
			*pos = row->value;
			row = LEGACY_ROW(plx8733_ports_legacy, port_of(top));
			if (!row)
				return -1;
			*slot = row->value;
			return 0;
		}
		return -1;
	case 0x0201:
		if (is_upstream(up, PLX8713_ID)) {
			*slot = LSLOT_REMOTE_SUP;
			switch (port_of(up)) {
			case 0:
			case 1:
				*pos = 9;
				return 0;
			case 2:
				*pos = 2;
				return 0;
			case 3:
				*pos = 1;
				return 0;
			case 4:
				*pos = 0;
				return 0;
			default:
				return -1;
			}
		}
		if (!up)
			return -1;
		*slot = LSLOT_LOCAL_SUP;
		*pos = local_sup_pos(up);
		return *pos < 0 ? -1 : 0;
	default:
		return -1;
	}
}

int chr_mmap_probe_legacy(void)
{
	struct pci_dev *pdev = NULL;
	int i, j, slot, pos;
	u32 type;

	for (i = 0; i < MMAP_TYPE_NONE; i++)
		dev_table[i].bar0 = 0;
	for (i = 0; i < NUM_TABLE_SLOTS; i++)
		for (j = 0; j < NUM_ZRVT_POS; j++)
			zrvt_table[i][j].bar0 = 0;
	chr_info("chr_mmap: Char-Mmap Driver: Identifying multiple ZorvathD's ...");

	while ((pdev = pci_get_device(TAVREL_VENDOR_ID, PCI_ANY_ID, pdev))) {
		type = get_mmap_type_legacy(pdev);
		if (type == MMAP_TYPE_NONE)
			chr_dbg("chr_mmap: Invalid MMAP_TYPE: %u", type);
		record_dev(pdev, type);
		switch (pdev->device) {
		case 0x0201:
		case 0x0202:
		case 0x0401:
		case 0x0058:
			break;
		default:
			continue;
		}
		if (get_slot_zrvt_ids_legacy(pdev, &slot, &pos)) {
			chr_err("chr_mmap: Fail to get slot id and zrvt id!");
			pci_dev_put(pdev);
			return -ENODEV;
		}
		/* Position 9 (the remote supervisor's ports 0 and 1) has no place. */
		if (slot < NUM_TABLE_SLOTS && pos < NUM_ZRVT_POS)
			record_zrvt(pdev, slot, pos);
	}
	list_dev_table();
	return 0;
}

/* ---- table dump (loglevel 16) ---- */

void chr_mmap_display_tables(void)
{
	int i, j;

	printk(KERN_EMERG "****Executing CHR_MMAP Display CMD*********\n");
	printk(KERN_EMERG "****WARNING: No protection*********\n");
	printk(KERN_EMERG "************ZRVT_TABLE***************\n");
	printk(KERN_EMERG "%12s%6c%-10s\n", "Lslot#/Asic#", ' ', "BAR_0_1");
	for (i = 0; i < NUM_TABLE_SLOTS; i++)
		for (j = 0; j < NUM_ZRVT_POS; j++)
			if (zrvt_table[i][j].bar0)
				printk(KERN_EMERG "%3c%d/%d%9c%#llx\n", ' ', i, j, ' ',
				       zrvt_table[i][j].bar0);
	printk(KERN_EMERG "************FPGA_TABLE***************\n");
	printk(KERN_EMERG "%6s%12c%-10s\n", "Lslot#", ' ', "BAR_0_1");
	for (i = 0; i < NUM_TABLE_SLOTS; i++)
		if (fpga_table[i].bar0)
			printk(KERN_EMERG "%3c%d%11c%#llx\n", ' ', i, ' ', fpga_table[i].bar0);
	printk(KERN_EMERG "************DEV_TABLE***************\n");
	printk(KERN_EMERG "%7s%10c%-10s\n", "EnumIdx", ' ', "BAR_0_1");
	for (i = 0; i < MMAP_TYPE_NONE; i++)
		if (dev_table[i].bar0)
			printk(KERN_EMERG "%-7d%6c%#10llx\n", i, ' ', dev_table[i].bar0);
	printk(KERN_EMERG "*************************************\n");
}

void chr_mmap_release_tables(void)
{
	int i, j;

	for (i = 0; i < NUM_TABLE_SLOTS; i++) {
		for (j = 0; j < NUM_ZRVT_POS; j++)
			set_pdev(&zrvt_table[i][j].pdev, NULL);
		set_pdev(&fpga_table[i].pdev, NULL);
	}
	for (i = 0; i < MMAP_TYPE_COUNT; i++)
		set_pdev(&dev_table[i].pdev, NULL);
	for (i = 0; i < NUM_LSLOTS; i++)
		set_pdev(&dsp_pdev[i], NULL);
}
