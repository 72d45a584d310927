// SPDX-License-Identifier: GPL-2.0
/*
 * Test driver of the MSI-X fix-up: binds the simulated board's device
 * 0x0162 (which the kernel marks as unable to mask its MSI-X vectors) and
 * 0x0163 (the same device without the mark), allocates four MSI-X vectors
 * as a driver would and records, in debugfs (msixprobe/<pci name>), what
 * the kernel made of them:
 *
 *   broken_msix_masking  the device's mark
 *   vectors              vectors allocated
 *   mask_broken          descriptors carrying msix_mask_broken
 *   can_reserve          interrupts left in reservation mode
 */
#include <linux/debugfs.h>
#include <linux/irq.h>
#include <linux/module.h>
#include <linux/msi.h>
#include <linux/pci.h>
#include <linux/seq_file.h>

#define MSIXPROBE_VECTORS	4

struct msixprobe {
	struct dentry *file;
	int vectors;
	int mask_broken;
	int can_reserve;
};

static struct dentry *msixprobe_root;

static int msixprobe_show(struct seq_file *m, void *v)
{
	struct pci_dev *pdev = m->private;
	struct msixprobe *mp = pci_get_drvdata(pdev);

	seq_printf(m, "broken_msix_masking %u\nvectors %d\nmask_broken %d\ncan_reserve %d\n",
		   pdev->broken_msix_masking, mp->vectors, mp->mask_broken,
		   mp->can_reserve);
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(msixprobe);

static int msixprobe_probe(struct pci_dev *pdev, const struct pci_device_id *id)
{
	struct msixprobe *mp;
	int i, ret;

	mp = devm_kzalloc(&pdev->dev, sizeof(*mp), GFP_KERNEL);
	if (!mp)
		return -ENOMEM;
	ret = pci_enable_device_mem(pdev);
	if (ret)
		return ret;
	ret = pci_alloc_irq_vectors(pdev, MSIXPROBE_VECTORS, MSIXPROBE_VECTORS,
				    PCI_IRQ_MSIX);
	if (ret < 0) {
		pci_disable_device(pdev);
		return ret;
	}
	mp->vectors = ret;
	for (i = 0; i < mp->vectors; i++) {
		int virq = pci_irq_vector(pdev, i);
		struct msi_desc *desc = irq_get_msi_desc(virq);

		if (desc && desc->pci.msi_attrib.msix_mask_broken)
			mp->mask_broken++;
		if (irqd_can_reserve(irq_get_irq_data(virq)))
			mp->can_reserve++;
	}
	pci_set_drvdata(pdev, mp);
	mp->file = debugfs_create_file(pci_name(pdev), 0444, msixprobe_root,
				       pdev, &msixprobe_fops);
	return 0;
}

static void msixprobe_remove(struct pci_dev *pdev)
{
	struct msixprobe *mp = pci_get_drvdata(pdev);

	debugfs_remove(mp->file);
	pci_free_irq_vectors(pdev);
	pci_disable_device(pdev);
}

static const struct pci_device_id msixprobe_ids[] = {
	{ PCI_DEVICE(0x1e3d, 0x0162) },
	{ PCI_DEVICE(0x1e3d, 0x0163) },
	{ }
};
MODULE_DEVICE_TABLE(pci, msixprobe_ids);

static struct pci_driver msixprobe_driver = {
	.name = "msixprobe",
	.id_table = msixprobe_ids,
	.probe = msixprobe_probe,
	.remove = msixprobe_remove,
};

static int __init msixprobe_init(void)
{
	int ret;

	msixprobe_root = debugfs_create_dir("msixprobe", NULL);
	ret = pci_register_driver(&msixprobe_driver);
	if (ret)
		debugfs_remove(msixprobe_root);
	return ret;
}

static void __exit msixprobe_exit(void)
{
	pci_unregister_driver(&msixprobe_driver);
	debugfs_remove(msixprobe_root);
}

module_init(msixprobe_init);
module_exit(msixprobe_exit);
MODULE_DESCRIPTION("Test driver of the MSI-X masking fix-up");
MODULE_LICENSE("GPL");
