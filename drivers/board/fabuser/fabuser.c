// SPDX-License-Identifier: GPL-2.0
/*
 * fabuser: hands a function block of the PCIe FPGA to user space through
 * UIO.  The block's interrupt, where it has one, becomes UIO events; its
 * register window (memory resource 0, the block or run of blocks) is
 * claimed for the device and reached in one of two ways:
 *
 *  - a window that covers whole pages and nothing else is UIO map 0,
 *    mapped shared (a private copy of registers means nothing);
 *  - blocks are 256-byte units, so most windows share a page with their
 *    neighbours, and mapping that page would hand user space the other
 *    blocks' registers too (the I2C engine, the power words, the
 *    interrupt block's MSI address and data).  Such a window is never
 *    mapped: the device's "window" file reads and writes it, 32-bit words
 *    at 4-byte aligned offsets, and nothing beyond its end.
 */
#include <linux/interrupt.h>
#include <linux/io.h>
#include <linux/mm.h>
#include <linux/module.h>
#include <linux/platform_device.h>
#include <linux/sysfs.h>
#include <linux/uio_driver.h>
#include <asm/unaligned.h>

struct tavrel_fpga_uio {
	struct uio_info info;
	/* the window, for the "window" file when it is not mappable */
	void __iomem *regs;
	struct bin_attribute window;
};

static irqreturn_t tavrel_fpga_uio_irq_handler(int irq, struct uio_info *info)
{
	return IRQ_HANDLED;
}

/* Map 0 only (page offset 0), shared only; uio_mmap() checked the length. */
static int tavrel_fpga_uio_mmap(struct uio_info *info, struct vm_area_struct *vma)
{
	struct uio_mem *mem = &info->mem[0];

	if (vma->vm_pgoff || !(vma->vm_flags & VM_MAYSHARE))
		return -EINVAL;
	vma->vm_page_prot = pgprot_noncached(vma->vm_page_prot);
	return remap_pfn_range(vma, vma->vm_start, mem->addr >> PAGE_SHIFT,
			       vma->vm_end - vma->vm_start, vma->vm_page_prot);
}

/* The window's registers, one 32-bit access per word; sysfs keeps to its size. */
static ssize_t tavrel_fpga_uio_window_rw(struct tavrel_fpga_uio *u, char *buf,
					 loff_t off, size_t count, bool write)
{
	size_t i;

	if (!IS_ALIGNED(off, 4) || !IS_ALIGNED(count, 4))
		return -EINVAL;
	for (i = 0; i < count; i += 4) {
		if (write)
			iowrite32(get_unaligned((u32 *)(buf + i)), u->regs + off + i);
		else
			put_unaligned(ioread32(u->regs + off + i), (u32 *)(buf + i));
	}
	return count;
}

static ssize_t tavrel_fpga_uio_window_read(struct file *f, struct kobject *kobj,
					   struct bin_attribute *attr, char *buf,
					   loff_t off, size_t count)
{
	return tavrel_fpga_uio_window_rw(attr->private, buf, off, count, false);
}

static ssize_t tavrel_fpga_uio_window_write(struct file *f, struct kobject *kobj,
					    struct bin_attribute *attr, char *buf,
					    loff_t off, size_t count)
{
	return tavrel_fpga_uio_window_rw(attr->private, buf, off, count, true);
}

static void tavrel_fpga_uio_window_remove(void *data)
{
	struct platform_device *pdev = data;
	struct tavrel_fpga_uio *u = platform_get_drvdata(pdev);

	device_remove_bin_file(&pdev->dev, &u->window);
}

/* A window that shares no page with anything else can be mapped. */
static bool tavrel_fpga_uio_owns_pages(const struct resource *res)
{
	return PAGE_ALIGNED(res->start) && PAGE_ALIGNED(resource_size(res));
}

static int tavrel_fpga_uio_add_window(struct platform_device *pdev,
				      struct tavrel_fpga_uio *u,
				      const struct resource *res)
{
	struct device *dev = &pdev->dev;
	int ret;

	dev_info(dev, "window %pR shares a page with other blocks: not mapped, served by its window file\n",
		 res);
	u->regs = devm_ioremap(dev, res->start, resource_size(res));
	if (!u->regs)
		return -ENOMEM;
	sysfs_bin_attr_init(&u->window);
	u->window.attr.name = "window";
	u->window.attr.mode = 0600;
	u->window.size = resource_size(res);
	u->window.read = tavrel_fpga_uio_window_read;
	u->window.write = tavrel_fpga_uio_window_write;
	u->window.private = u;
	ret = device_create_bin_file(dev, &u->window);
	if (ret)
		return ret;
	return devm_add_action_or_reset(dev, tavrel_fpga_uio_window_remove, pdev);
}

static int tavrel_fpga_uio_probe(struct platform_device *pdev)
{
	struct device *dev = &pdev->dev;
	struct tavrel_fpga_uio *u;
	struct resource *res;
	int irq, ret;

	u = devm_kzalloc(dev, sizeof(*u), GFP_KERNEL);
	if (!u)
		return -ENOMEM;
	res = platform_get_resource(pdev, IORESOURCE_MEM, 0);
	if (!res)
		return -ENXIO;
	/* the window is this device's alone */
	if (!devm_request_mem_region(dev, res->start, resource_size(res), dev_name(dev)))
		return -EBUSY;
	irq = platform_get_irq_optional(pdev, 0);
	platform_set_drvdata(pdev, u);

	u->info.name = pdev->name;
	u->info.version = "1.0";
	if (tavrel_fpga_uio_owns_pages(res)) {
		u->info.mem[0].memtype = UIO_MEM_PHYS;
		u->info.mem[0].addr = res->start;
		u->info.mem[0].size = resource_size(res);
		u->info.mmap = tavrel_fpga_uio_mmap;
	} else {
		ret = tavrel_fpga_uio_add_window(pdev, u, res);
		if (ret)
			return ret;
	}
	u->info.irq = irq >= 0 ? irq : UIO_IRQ_NONE;
	u->info.irq_flags = 0;
	u->info.handler = tavrel_fpga_uio_irq_handler;
	return uio_register_device(dev, &u->info);
}

static int tavrel_fpga_uio_remove(struct platform_device *pdev)
{
	struct tavrel_fpga_uio *u = platform_get_drvdata(pdev);

	uio_unregister_device(&u->info);
	return 0;
}

static struct platform_driver tavrel_fpga_uio_driver = {
	.driver = { .name = "fabuser" },
	.probe = tavrel_fpga_uio_probe,
	.remove = tavrel_fpga_uio_remove,
};
module_platform_driver(tavrel_fpga_uio_driver);

MODULE_ALIAS("platform:fabuser");
MODULE_DESCRIPTION("PCIe FPGA function blocks as user I/O devices");
MODULE_LICENSE("GPL");
