// SPDX-License-Identifier: GPL-2.0
/*
 * Test driver of the simulated board: binds its test device the way a
 * platform driver binds real hardware (managed enable, BAR 0 mapped, bus
 * mastering, a coherent DMA buffer, MSI) and records what its interrupt
 * handler sees, in debugfs (simprobe/<pci name>/).
 */
#include <linux/module.h>
#include <linux/pci.h>
#include <linux/interrupt.h>
#include <linux/dma-mapping.h>
#include <linux/debugfs.h>
#include <linux/uaccess.h>

#include "regio.h"

#define SIMPROBE_STATUS		0x04	/* latched events, write one to clear */
#define SIMPROBE_DMA_LEN	64

struct simprobe {
	void __iomem *regs;
	u32 sel;		/* register offset selected through "reg" */
	struct dentry *dir;
	void *dma_buf;
	dma_addr_t dma_addr;
	struct debugfs_blob_wrapper dma_blob;
	u32 irqs;
	u32 irqs_in_hardirq;
	u32 last_status;
	u32 nvec;
};

static struct dentry *simprobe_root;

static u32 simprobe_read(struct simprobe *sp, u32 off)
{
	return regio_readl(sp->regs + off);
}

static void simprobe_write(struct simprobe *sp, u32 off, u32 val)
{
	regio_writel(val, sp->regs + off);
}

/* Acknowledge what the status register latched, as a real driver does. */
static irqreturn_t simprobe_irq(int irq, void *data)
{
	struct simprobe *sp = data;
	u32 status = simprobe_read(sp, SIMPROBE_STATUS);

	simprobe_write(sp, SIMPROBE_STATUS, status);
	WRITE_ONCE(sp->last_status, status);
	WRITE_ONCE(sp->irqs, sp->irqs + 1);
	if (in_hardirq())
		WRITE_ONCE(sp->irqs_in_hardirq, sp->irqs_in_hardirq + 1);
	return IRQ_HANDLED;
}

/*
 * "reg": write "OFF [VALUE]" to select a BAR 0 register (and store VALUE
 * through the driver's accessor); read it back through the accessor.
 */
static ssize_t simprobe_reg_write(struct file *file, const char __user *ubuf,
				  size_t count, loff_t *ppos)
{
	struct simprobe *sp = file->private_data;
	char buf[32], *s = buf, *w;
	u32 off, val;

	if (count >= sizeof(buf) || copy_from_user(buf, ubuf, count))
		return -EINVAL;
	buf[count] = 0;
	w = strsep(&s, " ");
	if (kstrtou32(w, 0, &off) || off & 3 || off >= SZ_4K)
		return -EINVAL;
	if (s) {
		if (kstrtou32(strim(s), 0, &val))
			return -EINVAL;
		simprobe_write(sp, off, val);
	}
	sp->sel = off;
	return count;
}

static ssize_t simprobe_reg_read(struct file *file, char __user *ubuf,
				 size_t count, loff_t *ppos)
{
	struct simprobe *sp = file->private_data;
	char out[16];
	int n;

	if (*ppos)
		return 0;
	n = scnprintf(out, sizeof(out), "0x%08x\n", simprobe_read(sp, sp->sel));
	return simple_read_from_buffer(ubuf, count, ppos, out, n);
}

static const struct file_operations simprobe_reg_fops = {
	.owner = THIS_MODULE,
	.open = simple_open,
	.read = simprobe_reg_read,
	.write = simprobe_reg_write,
	.llseek = default_llseek,
};

static int simprobe_probe(struct pci_dev *pdev, const struct pci_device_id *id)
{
	struct simprobe *sp;
	int ret, nvec;

	sp = devm_kzalloc(&pdev->dev, sizeof(*sp), GFP_KERNEL);
	if (!sp)
		return -ENOMEM;
	ret = pcim_enable_device(pdev);
	if (ret)
		return ret;
	ret = pcim_iomap_regions(pdev, BIT(0), "simprobe");
	if (ret)
		return ret;
	sp->regs = pcim_iomap_table(pdev)[0];
	pci_set_master(pdev);

	ret = dma_set_mask_and_coherent(&pdev->dev, DMA_BIT_MASK(32));
	if (ret)
		return ret;
	sp->dma_buf = dmam_alloc_coherent(&pdev->dev, SIMPROBE_DMA_LEN,
					  &sp->dma_addr, GFP_KERNEL);
	if (!sp->dma_buf)
		return -ENOMEM;

	nvec = pci_alloc_irq_vectors(pdev, 1, 4, PCI_IRQ_MSI);
	if (nvec < 0)
		return nvec;
	sp->nvec = nvec;
	ret = devm_request_irq(&pdev->dev, pci_irq_vector(pdev, 0), simprobe_irq,
			       0, "simprobe", sp);
	if (ret)
		return ret;

	sp->dir = debugfs_create_dir(pci_name(pdev), simprobe_root);
	debugfs_create_u32("irqs", 0444, sp->dir, &sp->irqs);
	debugfs_create_u32("irqs_in_hardirq", 0444, sp->dir, &sp->irqs_in_hardirq);
	debugfs_create_x32("last_status", 0444, sp->dir, &sp->last_status);
	debugfs_create_u32("nvec", 0444, sp->dir, &sp->nvec);
	debugfs_create_file("reg", 0600, sp->dir, sp, &simprobe_reg_fops);
	debugfs_create_x64("dma_addr", 0444, sp->dir, (u64 *)&sp->dma_addr);
	sp->dma_blob.data = sp->dma_buf;
	sp->dma_blob.size = SIMPROBE_DMA_LEN;
	debugfs_create_blob("dma_buf", 0444, sp->dir, &sp->dma_blob);
	pci_set_drvdata(pdev, sp);
	dev_info(&pdev->dev, "bound: %d MSI vector(s)\n", nvec);
	return 0;
}

static void simprobe_remove(struct pci_dev *pdev)
{
	struct simprobe *sp = pci_get_drvdata(pdev);

	debugfs_remove_recursive(sp->dir);
	dev_info(&pdev->dev, "unbound after %u interrupt(s)\n", sp->irqs);
}

static const struct pci_device_id simprobe_ids[] = {
	{ PCI_DEVICE(0x1e3d, 0xfff0) },
	{ }
};
MODULE_DEVICE_TABLE(pci, simprobe_ids);

static struct pci_driver simprobe_driver = {
	.name = "simprobe",
	.id_table = simprobe_ids,
	.probe = simprobe_probe,
	.remove = simprobe_remove,
};

static int __init simprobe_init(void)
{
	int ret;

	simprobe_root = debugfs_create_dir("simprobe", NULL);
	ret = pci_register_driver(&simprobe_driver);
	if (ret)
		debugfs_remove_recursive(simprobe_root);
	return ret;
}

static void __exit simprobe_exit(void)
{
	pci_unregister_driver(&simprobe_driver);
	debugfs_remove_recursive(simprobe_root);
}

module_init(simprobe_init);
module_exit(simprobe_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Test driver of the simulated board");
