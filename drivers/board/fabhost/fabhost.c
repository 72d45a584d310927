// SPDX-License-Identifier: GPL-2.0
/*
 * fabhost: PCI driver of the PCIe FPGA whose functions sit as a chain of
 * function blocks in one memory BAR.
 *
 * The root block at offset 0 holds the version and a table of block sizes
 * (in 256-byte units); the blocks follow one another from the end of the
 * root block.  Every block starts with a 16-bit word whose bits 6-13 are
 * its type, and the magic 0x5E2B7A91 at offset 0x10.  Probe walks the
 * chain and creates one platform device per block, or per run of equal
 * consecutive blocks, named after the driver that serves the type, with
 * the block's window as memory resource 0 and, for the types that have
 * one, an interrupt of our own domain: the interrupt block (type 0x26)
 * turns the FPGA's single MSI into up to ten sources with an event count
 * each.  The count and acknowledge words of the sources follow one another
 * from 0xE0, so a one-unit (256-byte) interrupt block only has room for
 * sources 0-3; sources whose registers lie beyond the block's end are not
 * served, and nothing is ever read or written outside the block.
 *
 * The kernel we ship does not build the MFD core, so the devices are made
 * here the way mfd_add_devices() makes them: children of the PCI device,
 * automatic instance ids, the memory window inserted below the BAR, the
 * interrupt mapped through the domain, the ACPI child node whose address
 * is the block's offset.
 */
#include <linux/acpi.h>
#include <linux/interrupt.h>
#include <linux/irq.h>
#include <linux/irqchip/chained_irq.h>
#include <linux/irqdomain.h>
#include <linux/module.h>
#include <linux/msi.h>
#include <linux/pci.h>
#include <linux/platform_device.h>
#include <linux/slab.h>
#include <linux/spinlock.h>

#include "regio.h"

#define FAB_VENDOR		0x1E3D
#define FAB_MAGIC		0x5E2B7A91
#define FAB_BLK_UNIT		256

/* header of every block */
#define FAB_HDR			0x00
#define FAB_HDR_MAGIC		0x10
/* root block */
#define FAB_ROOT_VER		0x20	/* 16-bit second, byte 0x22 first, 0x23 third */
#define FAB_ROOT_VER_LO		0x24	/* fourth */
#define FAB_ROOT_COUNT		0x40
#define FAB_ROOT_SIZES		0x44
#define FAB_MAX_BLOCKS		254

#define FAB_TYPE_ROOT		0x23
#define FAB_TYPE_IRQ		0x26
#define FAB_TYPE_END		0xFF

/* interrupt block */
#define FAB_IRQ_SOURCES		10
#define FAB_IRQ_MSI_LO(n)	(0x30 + 12 * (n))
#define FAB_IRQ_MSI_HI(n)	(0x34 + 12 * (n))
#define FAB_IRQ_MSI_DATA(n)	(0x38 + 12 * (n))
#define FAB_IRQ_PENDING		0xD0
#define FAB_IRQ_UNMASK		0xD8
#define FAB_IRQ_MASK		0xDC
#define FAB_IRQ_COUNT(n)	(0xE0 + 8 * (n))
#define FAB_IRQ_ACK(n)		(0xE4 + 8 * (n))

struct tavrel_fpga_blk {
	u8 type;
	const char *name;
	unsigned int nirqs;
};

/*
 * The one table of block types: the device each type becomes and how many
 * interrupts it takes.  Searched first to last; the last row (type 0) is
 * every type not listed.  The SPI flash and watchdog blocks have rows of
 * their own so that they reach their drivers and are never handed to user
 * space as plain user I/O blocks besides.
 */
static const struct tavrel_fpga_blk tavrel_fpga_blks[] = {
	{ FAB_TYPE_ROOT, "fabuser", 0 },
	{ 0x48, "fabtwi", 0 },
	{ 0x21, "fabuser", 0 },
	{ 0x25, "fabuser", 1 },
	{ 0x63, "fabzone", 0 },
	{ 0x59, "fabpower", 0 },
	{ 0x4E, "fabnor", 1 },
	{ 0x57, "fabdog", 1 },
	{ 0, "fabuser", 0 },
};

/* One per PCI device with an interrupt block; its driver data. */
struct tavrel_fpga_irq_ctx {
	spinlock_t lock;		/* read-modify-write of mask/unmask */
	struct irq_domain *domain;
	void __iomem *regs;		/* the interrupt block */
	unsigned int nsrc;		/* sources inside it: 0..nsrc-1 */
	int irq;			/* the FPGA's MSI */
};

/* One device to create, filled during the walk. */
struct tavrel_fpga_cell {
	const char *name;
	u64 start, end;			/* relative to the BAR, inclusive */
	unsigned int nirqs;
	unsigned int hwirq[1];		/* domain sources, from hwirq[0] */
	u64 acpi_addr;
};

static inline u32 fab_rd(void __iomem *base, u32 off)
{
	return regio_readl(base + off);
}

static inline void fab_wr(void __iomem *base, u32 off, u32 val)
{
	regio_writel(val, base + off);
}

static u16 fab_rd16(void __iomem *base, u32 off)
{
	return fab_rd(base, off & ~3u) >> (8 * (off & 2));
}

static u8 fab_blk_type(void __iomem *base, u64 start)
{
	return (fab_rd(base, start + FAB_HDR) >> 6) & 0xFF;
}

static const struct tavrel_fpga_blk *fab_blk_row(u8 type)
{
	const struct tavrel_fpga_blk *row = tavrel_fpga_blks;

	while (row->type && row->type != type)
		row++;
	return row;
}

/*
 * The sources an interrupt block of @size bytes has room for: those whose
 * count and acknowledge words (the last of a source's registers) lie inside
 * it.  Blocks come in 256-byte units, so every block holds sources 0-3.
 */
static unsigned int fab_irq_fit(u64 size)
{
	if (size < FAB_IRQ_ACK(0) + 4)
		return 0;
	return min_t(u64, FAB_IRQ_SOURCES, (size - FAB_IRQ_COUNT(0)) / 8);
}

static void fab_drain(struct tavrel_fpga_irq_ctx *ctx, unsigned int n)
{
	u32 count = fab_rd(ctx->regs, FAB_IRQ_COUNT(n));

	while (count--)
		fab_rd(ctx->regs, FAB_IRQ_ACK(n));
}

static void tavrel_fpga_irq_setbit(struct irq_data *d, u32 reg)
{
	struct tavrel_fpga_irq_ctx *ctx = irq_data_get_irq_chip_data(d);
	unsigned long flags;
	u32 v;

	spin_lock_irqsave(&ctx->lock, flags);
	v = fab_rd(ctx->regs, reg);
	fab_wr(ctx->regs, reg, v | BIT(irqd_to_hwirq(d)));
	spin_unlock_irqrestore(&ctx->lock, flags);
}

static void tavrel_fpga_irq_mask(struct irq_data *d)
{
	tavrel_fpga_irq_setbit(d, FAB_IRQ_MASK);
}

static void tavrel_fpga_irq_unmask(struct irq_data *d)
{
	tavrel_fpga_irq_setbit(d, FAB_IRQ_UNMASK);
}

static struct irq_chip tavrel_fpga_irq_chip = {
	.name = "TAVREL",
	.irq_mask = tavrel_fpga_irq_mask,
	.irq_unmask = tavrel_fpga_irq_unmask,
};

static int tavrel_fpga_irq_map(struct irq_domain *dom, unsigned int virq,
			       irq_hw_number_t hw)
{
	struct tavrel_fpga_irq_ctx *ctx = dom->host_data;
	struct msi_msg msg;

	/* every source raises the FPGA's one MSI */
	get_cached_msi_msg(ctx->irq, &msg);
	fab_wr(ctx->regs, FAB_IRQ_MSI_LO(hw), msg.address_lo);
	fab_wr(ctx->regs, FAB_IRQ_MSI_HI(hw), msg.address_hi);
	fab_wr(ctx->regs, FAB_IRQ_MSI_DATA(hw), msg.data);
	/* events from before the mapping are nobody's */
	fab_drain(ctx, hw);

	irq_set_chip_and_handler(virq, &tavrel_fpga_irq_chip, handle_simple_irq);
	irq_set_chip_data(virq, ctx);
	irq_set_noprobe(virq);
	return 0;
}

static void tavrel_fpga_irq_unmap(struct irq_domain *dom, unsigned int virq)
{
	irq_set_chip_and_handler(virq, NULL, NULL);
	irq_set_chip_data(virq, NULL);
}

static const struct irq_domain_ops tavrel_fpga_irq_domain_ops = {
	.map = tavrel_fpga_irq_map,
	.unmap = tavrel_fpga_irq_unmap,
	.xlate = irq_domain_xlate_onecell,
};

static void tavrel_fpga_isr(struct irq_desc *desc)
{
	struct tavrel_fpga_irq_ctx *ctx = irq_desc_get_handler_data(desc);
	struct irq_chip *chip = irq_desc_get_chip(desc);
	unsigned long pending;
	unsigned int n;

	chained_irq_enter(chip, desc);
	/* a source without registers in the block cannot be drained: left alone */
	pending = fab_rd(ctx->regs, FAB_IRQ_PENDING) & GENMASK(ctx->nsrc - 1, 0);
	for_each_set_bit(n, &pending, ctx->nsrc) {
		fab_drain(ctx, n);
		/* a source nobody mapped is drained and dropped */
		generic_handle_domain_irq(ctx->domain, n);
	}
	chained_irq_exit(chip, desc);
}

static void tavrel_fpga_irq_teardown(struct pci_dev *pdev,
				     struct tavrel_fpga_irq_ctx *ctx)
{
	unsigned int n, virq;

	irq_set_chained_handler_and_data(ctx->irq, NULL, NULL);
	for (n = 0; n < ctx->nsrc; n++) {
		virq = irq_find_mapping(ctx->domain, n);
		if (virq)
			irq_dispose_mapping(virq);
	}
	irq_domain_remove(ctx->domain);
	pci_free_irq_vectors(pdev);
}

static int fab_remove_child(struct device *dev, void *data)
{
	if (dev_is_platform(dev))
		platform_device_unregister(to_platform_device(dev));
	return 0;
}

static void fab_remove_cells(struct pci_dev *pdev)
{
	device_for_each_child_reverse(&pdev->dev, NULL, fab_remove_child);
}

static struct acpi_device *fab_acpi_node(struct device *parent, u64 addr)
{
	struct acpi_device *adev = ACPI_COMPANION(parent);
	struct acpi_device *child;

	if (!adev)
		return NULL;
	child = acpi_find_child_device(adev, addr, false);
	return child ?: adev;
}

static int fab_add_cell(struct pci_dev *pdev, struct resource *bar,
			const struct tavrel_fpga_irq_ctx *ctx,
			const struct tavrel_fpga_cell *cell)
{
	struct irq_domain *domain = ctx ? ctx->domain : NULL;
	struct resource res[2] = {};
	struct platform_device *cdev;
	unsigned int i, nres = 1;
	int ret;

	cdev = platform_device_alloc(cell->name, PLATFORM_DEVID_AUTO);
	if (!cdev)
		return -ENOMEM;
	cdev->dev.parent = &pdev->dev;
	ACPI_COMPANION_SET(&cdev->dev, fab_acpi_node(&pdev->dev, cell->acpi_addr));

	res[0].name = cell->name;
	res[0].flags = IORESOURCE_MEM;
	res[0].start = bar->start + cell->start;
	res[0].end = bar->start + cell->end;
	res[0].parent = bar;
	for (i = 0; i < cell->nirqs && domain; i++, nres++) {
		if (cell->hwirq[0] + i >= ctx->nsrc) {
			dev_warn(&pdev->dev, "block at 0x%08llx: source %u lies beyond the interrupt block, not served\n",
				 cell->start, cell->hwirq[0] + i);
			break;
		}
		ret = irq_create_mapping(domain, cell->hwirq[0] + i);
		if (!ret) {
			ret = -EINVAL;
			goto fail;
		}
		res[nres].flags = IORESOURCE_IRQ;
		res[nres].start = res[nres].end = ret;
	}
	ret = platform_device_add_resources(cdev, res, nres);
	if (ret)
		goto fail;
	ret = platform_device_add(cdev);
	if (ret)
		goto fail;
	return 0;
fail:
	platform_device_put(cdev);
	return ret;
}

static int fab_add_cells(struct pci_dev *pdev, struct resource *bar,
			 const struct tavrel_fpga_irq_ctx *ctx,
			 const struct tavrel_fpga_cell *cells, unsigned int n)
{
	unsigned int i;
	int ret;

	for (i = 0; i < n; i++) {
		ret = fab_add_cell(pdev, bar, ctx, &cells[i]);
		if (ret) {
			fab_remove_cells(pdev);
			return ret;
		}
	}
	return 0;
}

struct fab_walk {
	struct tavrel_fpga_cell *cells;
	unsigned int ncells;
	unsigned int nirqs;		/* domain sources handed out */
	u64 irq_start, irq_end;		/* interrupt block, inclusive; end 0: none */
};

/*
 * Walk blocks 1..N.  The walk never reads past the BAR: a block that would
 * reach beyond it, or has no size, ends the chain.  A block with a bad
 * magic is skipped and breaks a run, so the blocks around it are never
 * merged into one window across it.
 */
static void fab_walk_chain(struct pci_dev *pdev, void __iomem *base,
			   u64 len, u32 count, struct fab_walk *w)
{
	struct device *dev = &pdev->dev;
	u64 start = (u64)fab_rd16(base, FAB_ROOT_SIZES) * FAB_BLK_UNIT;
	int prev = -1;			/* type of the run being built */
	u32 k;

	for (k = 1; k <= count; k++) {
		u64 size = (u64)fab_rd16(base, FAB_ROOT_SIZES + 2 * k) * FAB_BLK_UNIT;
		u64 end = start + size;
		const struct tavrel_fpga_blk *row;
		struct tavrel_fpga_cell *c;
		u32 magic;
		u8 type;

		if (!size || end > len) {
			dev_warn(dev, "block %u at 0x%08llx size 0x%llx leaves the BAR: chain ends\n",
				 k, start, size);
			return;
		}
		magic = fab_rd(base, start + FAB_HDR_MAGIC);
		if (magic != FAB_MAGIC) {
			dev_warn(dev, "bad block at 0x%08x magic:0x%08x\n",
				 (u32)start, magic);
			prev = -1;
			goto next;
		}
		type = fab_blk_type(base, start);
		if (type == FAB_TYPE_END)
			return;
		if (type == FAB_TYPE_IRQ) {
			if (w->irq_end)
				dev_warn(dev, "second interrupt block at 0x%08llx ignored\n",
					 start);
			else {
				w->irq_start = start;
				w->irq_end = end - 1;
			}
			prev = -1;
			goto next;
		}
		if (type == prev) {
			w->cells[w->ncells - 1].end = end - 1;
			goto next;
		}
		row = fab_blk_row(type);
		c = &w->cells[w->ncells++];
		c->name = row->name;
		c->start = start;
		c->end = end - 1;
		c->acpi_addr = start;
		if (row->nirqs) {
			if (w->nirqs + row->nirqs > FAB_IRQ_SOURCES) {
				dev_warn(dev, "block at 0x%08llx: no interrupt source left\n",
					 start);
			} else {
				c->nirqs = row->nirqs;
				c->hwirq[0] = w->nirqs;
				w->nirqs += row->nirqs;
			}
		}
		prev = type;
next:
		start = end;
	}
}

static int tavrel_fpga_irq_setup(struct pci_dev *pdev, struct resource *bar,
				 const struct fab_walk *w,
				 struct tavrel_fpga_irq_ctx **ctxp)
{
	u64 size = w->irq_end - w->irq_start + 1;
	struct tavrel_fpga_irq_ctx *ctx;
	int ret;

	ctx = devm_kzalloc(&pdev->dev, sizeof(*ctx), GFP_KERNEL);
	if (!ctx)
		return -ENOMEM;
	spin_lock_init(&ctx->lock);
	/* the block's whole window, as the size table gives it, and no more */
	ctx->regs = devm_ioremap(&pdev->dev, bar->start + w->irq_start, size);
	if (!ctx->regs)
		return -ENOMEM;
	ctx->nsrc = fab_irq_fit(size);
	if (ctx->nsrc < FAB_IRQ_SOURCES)
		dev_info(&pdev->dev, "interrupt block at 0x%08llx holds %u of %u sources (0x%llx bytes)\n",
			 w->irq_start, ctx->nsrc, FAB_IRQ_SOURCES, size);
	ret = pci_alloc_irq_vectors(pdev, 1, 1, PCI_IRQ_MSI);
	if (ret < 1) {
		dev_err(&pdev->dev, "failed allocating MSI IRQ vector\n");
		return -ENODEV;
	}
	ctx->irq = pci_irq_vector(pdev, 0);
	ctx->domain = irq_domain_create_linear(dev_fwnode(&pdev->dev),
					       ctx->nsrc,
					       &tavrel_fpga_irq_domain_ops, ctx);
	if (!ctx->domain) {
		pci_free_irq_vectors(pdev);
		return -ENOMEM;
	}
	irq_set_chained_handler_and_data(ctx->irq, tavrel_fpga_isr, ctx);
	pci_set_drvdata(pdev, ctx);
	*ctxp = ctx;
	return 0;
}

static int tavrel_fpga_probe(struct pci_dev *pdev, const struct pci_device_id *id)
{
	int barno = id->driver_data;
	struct resource *bar = &pdev->resource[barno];
	struct tavrel_fpga_irq_ctx *ctx = NULL;
	struct fab_walk w = {};
	void __iomem *base;
	u64 len, root;
	u32 count, ver;
	int ret;

	ret = pcim_enable_device(pdev);
	if (ret)
		return ret;
	len = pci_resource_len(pdev, barno);
	if (!(pci_resource_flags(pdev, barno) & IORESOURCE_MEM) || len < FAB_BLK_UNIT)
		return -ENODEV;
	base = pci_iomap(pdev, barno, 0);
	if (!base)
		return -ENOMEM;

	if (fab_rd(base, FAB_HDR_MAGIC) != FAB_MAGIC) {
		ret = -ENODEV;
		goto unmap;
	}
	ver = fab_rd(base, FAB_ROOT_VER);
	dev_info(&pdev->dev, "%d.%d.%d-%d\n", (ver >> 16) & 0xFF, ver & 0xFFFF,
		 ver >> 24, fab_rd(base, FAB_ROOT_VER_LO));

	count = fab_rd(base, FAB_ROOT_COUNT);
	root = (u64)fab_rd16(base, FAB_ROOT_SIZES) * FAB_BLK_UNIT;
	/* the size table and the root block must lie inside the BAR */
	if (count > FAB_MAX_BLOCKS || !root || root > len ||
	    FAB_ROOT_SIZES + 2 * (count + 1) > len) {
		ret = -EINVAL;
		goto unmap;
	}

	w.cells = kcalloc(count + 1, sizeof(*w.cells), GFP_KERNEL);
	if (!w.cells) {
		ret = -ENOMEM;
		goto unmap;
	}
	w.cells[0].name = fab_blk_row(FAB_TYPE_ROOT)->name;
	w.cells[0].start = 0;
	w.cells[0].end = root - 1;
	w.ncells = 1;
	fab_walk_chain(pdev, base, len, count, &w);
	pci_iounmap(pdev, base);

	if (w.irq_end) {
		ret = tavrel_fpga_irq_setup(pdev, bar, &w, &ctx);
		if (ret)
			goto free;
	}

	ret = fab_add_cells(pdev, bar, ctx, w.cells, w.ncells);
	kfree(w.cells);
	if (ret) {
		dev_err(&pdev->dev, "failed to add MFD devices\n");
		if (ctx) {
			tavrel_fpga_irq_teardown(pdev, ctx);
			pci_set_drvdata(pdev, NULL);
		}
		return ret;
	}
	pci_set_master(pdev);
	return 0;

unmap:
	pci_iounmap(pdev, base);
	return ret;
free:
	kfree(w.cells);
	return ret;
}

static void tavrel_fpga_remove(struct pci_dev *pdev)
{
	struct tavrel_fpga_irq_ctx *ctx = pci_get_drvdata(pdev);

	fab_remove_cells(pdev);
	if (ctx)
		tavrel_fpga_irq_teardown(pdev, ctx);
}

static const struct pci_device_id tavrel_fpga_ids[] = {
	{ PCI_DEVICE(FAB_VENDOR, 0x0177), .driver_data = 2 },
	{ PCI_DEVICE(FAB_VENDOR, 0x017A), .driver_data = 0 },
	{ PCI_DEVICE(FAB_VENDOR, 0x0187), .driver_data = 0 },
	{ }
};
MODULE_DEVICE_TABLE(pci, tavrel_fpga_ids);

static struct pci_driver tavrel_fpga_driver = {
	.name = "fabhost",
	.id_table = tavrel_fpga_ids,
	.probe = tavrel_fpga_probe,
	.remove = tavrel_fpga_remove,
};
module_pci_driver(tavrel_fpga_driver);

MODULE_DESCRIPTION("PCIe FPGA function blocks: platform devices and interrupts");
MODULE_LICENSE("GPL");
