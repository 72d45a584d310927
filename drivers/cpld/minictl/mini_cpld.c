// SPDX-License-Identifier: GPL-2.0
/*
 * Mini PCI CPLD driver: the CPLD of two small platforms whose only duty
 * is to say what board this is.  Probe reads one identification register
 * in BAR 2 of the maker's PCI device 0x0177, sets the board identity from
 * it and offers the "cpld" character device (which refuses every ioctl)
 * and the board_type and board_subtype files.
 */
#include <linux/module.h>
#include <linux/platform_device.h>
#include <linux/miscdevice.h>
#include <linux/pci.h>
#include <linux/fs.h>
#include <linux/poll.h>
#include <linux/io.h>

#include "cpld_core.h"

#define MINI_PCI_VENDOR		0x1e3d
#define MINI_PCI_DEVICE		0x0177
#define MINI_ID_BAR		2
#define MINI_ID_REG		0x10bc

/* Identification register fields */
#define MINI_ID_PLATFORM(id)	((id) >> 28)
#define MINI_ID_BOARD(id)	(((id) >> 20) & 0xff)
#define MINI_ANY_BOARD		(~0U)

#define MINI_BOARD_RP		16
#define MINI_BOARD_CC		48

struct mini_board {
	u32 platform;
	u32 board;		/* board code, or MINI_ANY_BOARD */
	u32 subtype;
	u32 bdtype;
	const char *name;
};

static const struct mini_board mini_boards[] = {
	{ 1, MINI_ANY_BOARD, 70, MINI_BOARD_RP, "TORMANE-MINI-RP" },
	{ 2, 0x20, 91, MINI_BOARD_RP, "TORMANE-MINI-RP2" },
	{ 2, 0x30, 10, MINI_BOARD_CC, "TORMANE-MINI-CC" },
	{ 2, 0x31, 11, MINI_BOARD_CC, "TORMANE-MINI-CC2" },
};

static struct platform_device *cpld_platform_dev;
/* Set once probe registered the misc device; remove deregisters only then. */
static bool cpld_misc_registered;

static ssize_t board_subtype_show(struct device *dev,
				  struct device_attribute *attr, char *buf)
{
	const char *name = "UN";
	int i;

	for (i = 0; i < ARRAY_SIZE(mini_boards); i++)
		if (mini_boards[i].bdtype == vbrd_gbdtype &&
		    mini_boards[i].subtype == vbrd_subtype)
			name = mini_boards[i].name;
	return sysfs_emit(buf, "%s", name);
}
static DEVICE_ATTR_RO(board_subtype);

static struct attribute *mini_attrs[] = {
	&dev_attr_board_type.attr,
	&dev_attr_board_subtype.attr,
	NULL
};

static const struct attribute_group mini_group = {
	.attrs = mini_attrs,
};

/* Only dev of the context is used here. */
static int cpld_open(struct inode *inode, struct file *file)
{
	unsigned int minor = iminor(inode);
	struct cpld_ctx *ctx;

	if (minor != CPLD_MINOR) {
		cpld_err("invalid device minor number: %d\n", minor);
		return -EINVAL;
	}
	ctx = cpld_core_ctx_alloc(cpld_platform_dev);
	if (!ctx)
		return -ENOMEM;
	file->private_data = ctx;
	return 0;
}

/* This CPLD raises no events. */
static __poll_t cpld_poll(struct file *file, poll_table *wait)
{
	return 0;
}

/*
 * The 'z' commands pass the same checks as on every CPLD module, then are
 * refused: this board has none of them.
 */
static long cpld_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	long ret = cpld_core_ioctl_check(file, cmd, arg);

	if (!ret) {
		cpld_err("ioctl not implemented: type=%d number=%d\n",
			 _IOC_TYPE(cmd), _IOC_NR(cmd));
		ret = -ENOTTY;
	}
	cpld_info("rtn = %ld\n", ret);
	return ret;
}

static const struct file_operations cpld_fops =
	CPLD_CORE_FOPS(cpld_open, cpld_core_release, cpld_poll, cpld_ioctl,
		       NULL);

static struct miscdevice cpld_miscdev = {
	.minor = CPLD_MINOR,
	.name = "cpld",
	.fops = &cpld_fops,
};

static const struct mini_board *mini_lookup(u32 id)
{
	int i;

	for (i = 0; i < ARRAY_SIZE(mini_boards); i++)
		if (mini_boards[i].platform == MINI_ID_PLATFORM(id) &&
		    (mini_boards[i].board == MINI_ANY_BOARD ||
		     mini_boards[i].board == MINI_ID_BOARD(id)))
			return &mini_boards[i];
	return NULL;
}

static int cpld_probe(struct platform_device *pdev)
{
	const struct mini_board *board;
	resource_size_t start, len;
	struct pci_dev *pci;
	void __iomem *bar;
	int ret = 0;
	u32 id;

	/* Without the identification device the driver binds and stays idle. */
	pci = pci_get_device(MINI_PCI_VENDOR, MINI_PCI_DEVICE, NULL);
	if (!pci)
		return 0;

	/*
	 * The BAR is read only while the device is enabled and its region is
	 * ours: another driver holding it keeps it.
	 */
	ret = pci_enable_device_mem(pci);
	if (ret) {
		cpld_err("cpld pci_enable_device failed: %d\n", ret);
		goto out_put;
	}
	ret = pci_request_region(pci, MINI_ID_BAR, KBUILD_MODNAME);
	if (ret) {
		cpld_err("cpld pci_request_region failed: %d\n", ret);
		goto out_disable;
	}

	/* The register must lie inside the BAR: a short BAR is not mapped. */
	start = pci_resource_start(pci, MINI_ID_BAR);
	len = pci_resource_len(pci, MINI_ID_BAR);
	bar = len >= MINI_ID_REG + 4 ? ioremap(start, len) : NULL;
	if (!bar) {
		cpld_err("cpld ioremap failed: addr=%x size=%x\n", (u32)start, (u32)len);
		ret = -ENOMEM;
		goto out_release;
	}

	id = cpld_read((void __force *)(bar + MINI_ID_REG));
	board = mini_lookup(id);
	if (!board) {
		if (MINI_ID_PLATFORM(id) == 2)
			cpld_err("cpld unsupported boardtype board_type %X\n",
				 MINI_ID_BOARD(id));
		else
			cpld_err("cpld unsupported boardtype and platform,board_type %X platform_id %X\n",
				 MINI_ID_BOARD(id), MINI_ID_PLATFORM(id));
		goto out_unmap;
	}
	vbrd_subtype = board->subtype;
	vbrd_bdtype = board->bdtype;
	vbrd_gbdtype = board->bdtype;
	pr_info("\nminictl board_type %X, subtype %X, gbdtype %X\n",
		MINI_ID_BOARD(id), vbrd_subtype, vbrd_gbdtype);

	ret = devm_device_add_group(&pdev->dev, &mini_group);
	if (ret)
		goto out_unmap;
	ret = cpld_core_misc_register(&cpld_miscdev, "misc device register failed");
	cpld_misc_registered = !ret;

out_unmap:
	/* The register is read once; nothing stays mapped or held. */
	iounmap(bar);
out_release:
	pci_release_region(pci, MINI_ID_BAR);
out_disable:
	pci_disable_device(pci);
out_put:
	pci_dev_put(pci);
	return ret;
}

static int cpld_remove(struct platform_device *pdev)
{
	if (cpld_misc_registered)
		misc_deregister(&cpld_miscdev);
	cpld_misc_registered = false;
	return 0;
}

static struct platform_driver cpld_drv = {
	.probe = cpld_probe,
	.remove = cpld_remove,
	.driver = {
		.name = "cpld",
	},
};

static int __init cpld_init(void)
{
	int ret;

	cpld_info("module init\n");
	ret = cpld_core_sysctl_register();
	if (ret)
		return ret;

	/* The fixed CPLD window and its interrupt; described, not used. */
	ret = cpld_core_pdev_register(&cpld_platform_dev, "cpld", cpld_resource,
				      2, "device register failed");
	if (ret)
		goto err_sysctl;
	ret = platform_driver_register(&cpld_drv);
	if (ret) {
		cpld_err("driver register failed\n");
		goto err_dev;
	}
	return 0;

err_dev:
	platform_device_unregister(cpld_platform_dev);
err_sysctl:
	cpld_core_sysctl_unregister();
	return ret;
}

static void __exit cpld_exit(void)
{
	cpld_core_sysctl_unregister();
	platform_driver_unregister(&cpld_drv);
	platform_device_unregister(cpld_platform_dev);
	cpld_info("CPLD module cleanup\n");
}

module_init(cpld_init);
module_exit(cpld_exit);

MODULE_LICENSE("GPL");
MODULE_VERSION("1.0");
MODULE_DESCRIPTION("Norvex Tormane Mini CPLD driver");
