// SPDX-License-Identifier: GPL-2.0
/*
 * fabuser: hands a function block of the PCIe FPGA to user space through
 * UIO: map 0 is the block's (or run's) register window, and the block's
 * interrupt, where it has one, becomes UIO events.  Binds to the "fabuser"
 * devices that fabhost creates.
 *
 * Blocks are 256-byte units in the BAR, so a window rarely starts on a page
 * or fills one, and the UIO core's own physical mapping refuses both.  Map
 * 0 is therefore mapped here as the pages that hold the window; user space
 * finds the block at the map's offset within the mapping (the UIO
 * convention, sysfs maps/map0/offset), while addr and size stay those of
 * the window itself.
 */
#include <linux/interrupt.h>
#include <linux/mm.h>
#include <linux/module.h>
#include <linux/platform_device.h>
#include <linux/uio_driver.h>

static irqreturn_t tavrel_fpga_uio_irq_handler(int irq, struct uio_info *info)
{
	return IRQ_HANDLED;
}

/* mmap offset 0 (map index 0) only; uio_mmap() has checked the length */
static int tavrel_fpga_uio_mmap(struct uio_info *info, struct vm_area_struct *vma)
{
	struct uio_mem *mem = &info->mem[0];

	if (vma->vm_pgoff)
		return -EINVAL;
	vma->vm_page_prot = pgprot_noncached(vma->vm_page_prot);
	return remap_pfn_range(vma, vma->vm_start, mem->addr >> PAGE_SHIFT,
			       vma->vm_end - vma->vm_start, vma->vm_page_prot);
}

static int tavrel_fpga_uio_probe(struct platform_device *pdev)
{
	struct uio_info *info;
	struct resource *res;
	int irq;

	info = devm_kzalloc(&pdev->dev, sizeof(*info), GFP_KERNEL);
	if (!info)
		return -ENOMEM;
	res = platform_get_resource(pdev, IORESOURCE_MEM, 0);
	if (!res)
		return -ENXIO;
	irq = platform_get_irq_optional(pdev, 0);

	info->name = pdev->name;
	info->version = "1.0";
	info->mem[0].memtype = UIO_MEM_PHYS;
	info->mem[0].addr = res->start;
	info->mem[0].size = resource_size(res);
	info->mem[0].offs = res->start & ~PAGE_MASK;
	info->irq = irq >= 0 ? irq : UIO_IRQ_NONE;
	info->irq_flags = 0;
	info->handler = tavrel_fpga_uio_irq_handler;
	info->mmap = tavrel_fpga_uio_mmap;
	platform_set_drvdata(pdev, info);
	return uio_register_device(&pdev->dev, info);
}

static int tavrel_fpga_uio_remove(struct platform_device *pdev)
{
	uio_unregister_device(platform_get_drvdata(pdev));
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
