// SPDX-License-Identifier: GPL-2.0
/*
 * Header fix-ups for the platform's own PCI devices (vendor 0x1E3D).
 *
 * The Zorvath forwarding ASICs announce a class and BAR types that the
 * kernel must not take as they stand: their class becomes "memory
 * controller, other", their memory BARs 64-bit prefetchable, BAR 4 goes
 * away on some models, and decoding, bus mastering, parity and SERR
 * reporting are turned on before a driver binds.
 *
 * Device 0x0162 cannot mask its MSI-X vectors reliably: it is marked so
 * that its interrupts are allocated without reservation mode.
 */
#include <linux/init.h>
#include <linux/ioport.h>
#include <linux/kernel.h>
#include <linux/pci.h>

#define PCI_VENDOR_ID_TAVREL		0x1e3d
#define TAVREL_ZORVATH_CLASS		0x058000	/* memory controller, other */
#define TAVREL_ZORVATH_COMMAND		(PCI_COMMAND_MEMORY | PCI_COMMAND_MASTER | \
					 PCI_COMMAND_PARITY | PCI_COMMAND_SERR)
#define TAVREL_64BIT_PREFETCH		(IORESOURCE_MEM_64 | IORESOURCE_PREFETCH)

static int tavrel_1e3d_quirk_debug;

static int __init tavrel_1e3d_quirk_debug_setup(char *str)
{
	tavrel_1e3d_quirk_debug = 1;
	return 1;
}
__setup("tavrel_1e3d_quirk_debug", tavrel_1e3d_quirk_debug_setup);

/* BAR rules of one ASIC model. */
struct zorvath_bar_rule {
	u16 device;
	bool bar2;		/* BAR 2 64-bit prefetchable when present */
	bool bar4;		/* BAR 4 64-bit prefetchable when present */
	bool release4;		/* then BAR 4 (a memory BAR) is dropped */
};

static const struct zorvath_bar_rule zorvath_bar_rules[] = {
	{ 0x0200, false, false, false },
	{ 0x0201, true,  false, true  },
	{ 0x0202, true,  false, true  },
	{ 0x0203, true,  true,  true  },
	{ 0x0204, true,  true,  false },
	{ 0x0205, true,  true,  false },
	{ 0x0206, true,  true,  false },
	{ 0x0207, true,  true,  true  },
	{ 0x0208, true,  true,  false },
};

static void tavrel__1e3d_print_pci_resources(struct pci_dev *dev)
{
	int i;

	for (i = 0; i < PCI_NUM_RESOURCES; i++) {
		struct resource *r = &dev->resource[i];
		resource_size_t sz = r->end ? resource_size(r) : 0;

		if (!r->flags)
			continue;
		dev_info(&dev->dev, "%s: 0x%x: BAR %d:%pR flags 0x%lx sz %pa\n",
			 "quirk_tavrel_1e3d_zorvath", dev->device, i, r,
			 r->flags, &sz);
	}
}

static void zorvath_prefetch64(struct resource *r, bool only_when_present)
{
	if (only_when_present && !(r->flags & IORESOURCE_TYPE_BITS))
		return;
	r->flags |= TAVREL_64BIT_PREFETCH;
}

static void zorvath_release_bar4(struct pci_dev *dev)
{
	struct resource *r = &dev->resource[4];

	if ((r->flags & IORESOURCE_TYPE_BITS) != IORESOURCE_MEM)
		return;
	if (r->parent)
		release_resource(r);
	r->start = 0;
	r->end = 0;
	r->flags = 0;
}

static void quirk_tavrel_1e3d_zorvath(struct pci_dev *dev)
{
	const struct zorvath_bar_rule *rule = NULL;
	u16 cmd;
	int i;

	if (dev->hdr_type != PCI_HEADER_TYPE_NORMAL)
		return;
	for (i = 0; i < ARRAY_SIZE(zorvath_bar_rules); i++)
		if (zorvath_bar_rules[i].device == dev->device)
			rule = &zorvath_bar_rules[i];

	/* Models without a BAR rule show what they have, switch or not. */
	if (tavrel_1e3d_quirk_debug || !rule)
		tavrel__1e3d_print_pci_resources(dev);

	dev->class = TAVREL_ZORVATH_CLASS;

	if (rule) {
		if (rule->bar4)
			zorvath_prefetch64(&dev->resource[4], true);
		if (rule->release4)
			zorvath_release_bar4(dev);
		if (rule->bar2)
			zorvath_prefetch64(&dev->resource[2], true);
		zorvath_prefetch64(&dev->resource[0], false);
	}

	pci_read_config_word(dev, PCI_COMMAND, &cmd);
	pci_write_config_word(dev, PCI_COMMAND, cmd | TAVREL_ZORVATH_COMMAND);

	if (tavrel_1e3d_quirk_debug)
		tavrel__1e3d_print_pci_resources(dev);
}
DECLARE_PCI_FIXUP_HEADER(PCI_VENDOR_ID_TAVREL, 0x0058, quirk_tavrel_1e3d_zorvath);
DECLARE_PCI_FIXUP_HEADER(PCI_VENDOR_ID_TAVREL, 0x0200, quirk_tavrel_1e3d_zorvath);
DECLARE_PCI_FIXUP_HEADER(PCI_VENDOR_ID_TAVREL, 0x0201, quirk_tavrel_1e3d_zorvath);
DECLARE_PCI_FIXUP_HEADER(PCI_VENDOR_ID_TAVREL, 0x0202, quirk_tavrel_1e3d_zorvath);
DECLARE_PCI_FIXUP_HEADER(PCI_VENDOR_ID_TAVREL, 0x0203, quirk_tavrel_1e3d_zorvath);
DECLARE_PCI_FIXUP_HEADER(PCI_VENDOR_ID_TAVREL, 0x0204, quirk_tavrel_1e3d_zorvath);
DECLARE_PCI_FIXUP_HEADER(PCI_VENDOR_ID_TAVREL, 0x0205, quirk_tavrel_1e3d_zorvath);
DECLARE_PCI_FIXUP_HEADER(PCI_VENDOR_ID_TAVREL, 0x0206, quirk_tavrel_1e3d_zorvath);
DECLARE_PCI_FIXUP_HEADER(PCI_VENDOR_ID_TAVREL, 0x0207, quirk_tavrel_1e3d_zorvath);
DECLARE_PCI_FIXUP_HEADER(PCI_VENDOR_ID_TAVREL, 0x0208, quirk_tavrel_1e3d_zorvath);
DECLARE_PCI_FIXUP_HEADER(PCI_VENDOR_ID_TAVREL, 0x0209, quirk_tavrel_1e3d_zorvath);

static void quirk_broken_msix_masking(struct pci_dev *dev)
{
	dev->broken_msix_masking = 1;
}
DECLARE_PCI_FIXUP_HEADER(PCI_VENDOR_ID_TAVREL, 0x0162, quirk_broken_msix_masking);
