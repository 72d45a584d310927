// SPDX-License-Identifier: GPL-2.0
/*
 * FPGA register-mapping device: user space maps the registers of the
 * line-card FPGAs through /dev/tavrel/fpgaiomem, giving the physical
 * address as the mmap offset.  The range must lie inside one memory BAR
 * of a bound FPGA; it is mapped uncached and never executable.  Writing
 * the device's fpgaiomem_info file prints the records to the kernel log.
 */
#include <linux/device.h>
#include <linux/fs.h>
#include <linux/mount.h>
#include <linux/pseudo_fs.h>
#include <linux/module.h>
#include <linux/sched.h>
#include <linux/slab.h>

#include "barwin.h"

#define FPGA_IOM_NAME		"fpgaiomem"
#define FPGA_IOM_MINORS		256

int fpga_iom_log_level;
module_param(fpga_iom_log_level, int, 0644);
MODULE_PARM_DESC(fpga_iom_log_level, "Loglevel : verbose : 0xff");

struct pio_drv_ctx *pio_drv_ctx;

static struct fpga_iom_dc {
	int major;
	struct class *class;
	struct device *dev;
} *fpga_iom_dc;

static int piom_open(struct inode *inode, struct file *file)
{
	/* every mapping is filed in one place, whatever the node */
	file->f_mapping = pio_drv_ctx->inode->i_mapping;
	return 0;
}

static int piom_release(struct inode *inode, struct file *file)
{
	return 0;
}

static int fpga_iom_mmap(struct file *file, struct vm_area_struct *vma)
{
	u64 phys = (u64)vma->vm_pgoff << PAGE_SHIFT;
	u64 len = vma->vm_end - vma->vm_start;
	struct piom_ioma *r;

	if (fpga_iom_log_level == 0xff)
		pr_info("fpgaiomem:fpga_iom_map:proc %s(%d) Attempted to map IO Addr %llx sz %llx vaddr = 0x%lx\n",
			current->comm, task_pid_nr(current), phys, len, vma->vm_start);

	if (vma->vm_flags & VM_EXEC) {
		pr_err("fpgaiomem:fpga_iom_map:Exec permissions are not allowed.\n");
		return -EPERM;
	}
	/*
	 * Registers are shared with the device: a private (copy-on-write)
	 * mapping of them means nothing, and the page-frame insertion at
	 * fault time refuses one outright.
	 */
	if (!(vma->vm_flags & VM_MAYSHARE)) {
		pr_err("fpgaiomem:fpga_iom_map:Private mappings are not allowed.\n");
		return -EINVAL;
	}

	r = piom_ioma_lookup(phys, len);
	if (!r) {
		pr_warn("fpga_iom_map:Invalid mapping range : %llx : sz %llx\n", phys, len);
		piom_devinfo_list_dump();
		return -EIO;
	}

	/* registers: uncached, not in core dumps, never executable */
	vma->vm_flags |= VM_IO | VM_PFNMAP | VM_DONTEXPAND | VM_DONTDUMP;
	vma->vm_flags &= ~VM_MAYEXEC;
	vma->vm_page_prot = pgprot_noncached(vma->vm_page_prot);
	vma->vm_ops = &fpga_iom_vm_ops;
	vma->vm_private_data = r;

	r->flags |= PIOM_REGION_MAPPED;
	atomic64_inc(&pio_drv_ctx->total_maps);
	piom_vm_first_open(vma);
	piom_devinfo_put(r->owner);
	return 0;
}

static const struct file_operations fpga_iom_fops = {
	.owner = THIS_MODULE,
	.open = piom_open,
	.release = piom_release,
	.mmap = fpga_iom_mmap,
};

static ssize_t fpgaiomem_info_store(struct device *dev,
				    struct device_attribute *attr,
				    const char *buf, size_t count)
{
	piom_devinfo_list_dump();
	return count;
}
static DEVICE_ATTR_WO(fpgaiomem_info);

static char *fpga_iom_devnode(struct device *dev, umode_t *mode)
{
	return kasprintf(GFP_KERNEL, "tavrel/%s", dev_name(dev));
}

static const struct pci_device_id fpga_iom_pci_ids[] = {
	{ PCI_DEVICE(0x1e3d, 0x1601) },
	{ PCI_DEVICE(0x1e3d, 0x1602) },
	{ PCI_DEVICE(0x1e3d, 0x1301) },
	{ }
};
MODULE_DEVICE_TABLE(pci, fpga_iom_pci_ids);

static bool fpga_iom_known(u16 devid)
{
	const struct pci_device_id *id;

	for (id = fpga_iom_pci_ids; id->vendor; id++)
		if (id->device == devid)
			return true;
	return false;
}

static int fpga_iom_pci_probe(struct pci_dev *pdev, const struct pci_device_id *id)
{
	int ret;

	if (!fpga_iom_known(pdev->device))
		return 0;
	if (test_bit(PIOM_UNLOADING, &pio_drv_ctx->flags))
		return -ENODEV;

	pr_info("fpgaiomem:PCI probe: Add PCI Device %s, DevId %x (%s).\n",
		pci_name(pdev), pdev->device, piom_kind(pdev->device));
	if (pci_enable_device(pdev)) {
		pr_err("fpgaiomem:Failed to enable MMIO for Velmo: %s\n", pci_name(pdev));
		return -EPERM;
	}
	pci_set_master(pdev);
	pr_info("fpgaiomem:Enabled MMIO and MASTER for Velmo: %s!\n", pci_name(pdev));

	ret = piom_add_devinfo(pdev);
	if (ret)
		pr_warn("PCI probe: adding map info fails w/ err %d\n", ret);
	return 0;
}

static void fpga_iom_pci_remove(struct pci_dev *pdev)
{
	if (test_bit(PIOM_UNLOADING, &pio_drv_ctx->flags))
		return;
	pr_info("fpgaiomem:Remove PCI Device %s, DevId %x(%s).\n",
		pci_name(pdev), pdev->device, piom_kind(pdev->device));
	piom_del_devinfo(pdev);
	pci_disable_device(pdev);
}

static struct pci_driver fpga_iom_pci_driver = {
	.name = FPGA_IOM_NAME,
	.id_table = fpga_iom_pci_ids,
	.probe = fpga_iom_pci_probe,
	.remove = fpga_iom_pci_remove,
};

/* A private inode whose mapping holds every user mapping of the device. */
#define BARWIN_FS_MAGIC		0x6261726e

static int barwin_init_fs_context(struct fs_context *fc)
{
	return init_pseudo(fc, BARWIN_FS_MAGIC) ? 0 : -ENOMEM;
}

static struct file_system_type barwin_fs_type = {
	.name = "barwin",
	.init_fs_context = barwin_init_fs_context,
	.kill_sb = kill_anon_super,
};

static int piom_inode_init(void)
{
	pio_drv_ctx->mnt = kern_mount(&barwin_fs_type);
	if (IS_ERR(pio_drv_ctx->mnt))
		return PTR_ERR(pio_drv_ctx->mnt);
	pio_drv_ctx->inode = alloc_anon_inode(pio_drv_ctx->mnt->mnt_sb);
	if (IS_ERR(pio_drv_ctx->inode)) {
		kern_unmount(pio_drv_ctx->mnt);
		return PTR_ERR(pio_drv_ctx->inode);
	}
	return 0;
}

static void piom_inode_exit(void)
{
	iput(pio_drv_ctx->inode);
	kern_unmount(pio_drv_ctx->mnt);
}

static void fpga_iom_remove_chardev(void)
{
	pr_info("fpgaiomem:Cleaning up char dev interface.\n");
	if (!IS_ERR_OR_NULL(fpga_iom_dc->dev)) {
		device_remove_file(fpga_iom_dc->dev, &dev_attr_fpgaiomem_info);
		device_destroy(fpga_iom_dc->class, MKDEV(fpga_iom_dc->major, 0));
	}
	if (!IS_ERR_OR_NULL(fpga_iom_dc->class))
		class_destroy(fpga_iom_dc->class);
	__unregister_chrdev(fpga_iom_dc->major, 0, FPGA_IOM_MINORS, FPGA_IOM_NAME);
}

static int fpga_iom_add_chardev(void)
{
	int ret;

	ret = __register_chrdev(0, 0, FPGA_IOM_MINORS, FPGA_IOM_NAME, &fpga_iom_fops);
	if (ret < 0) {
		pr_err("fpgaiomem:char interface registration failed w/ err %d\n", ret);
		return ret;
	}
	fpga_iom_dc->major = ret;

	fpga_iom_dc->class = class_create(THIS_MODULE, FPGA_IOM_NAME);
	if (IS_ERR(fpga_iom_dc->class)) {
		ret = PTR_ERR(fpga_iom_dc->class);
		pr_err("fpgaiomem:classdev creation failed. w/ err %d\n", ret);
		goto err;
	}
	fpga_iom_dc->class->devnode = fpga_iom_devnode;

	fpga_iom_dc->dev = device_create(fpga_iom_dc->class, NULL,
					 MKDEV(fpga_iom_dc->major, 0), NULL,
					 FPGA_IOM_NAME);
	if (IS_ERR(fpga_iom_dc->dev)) {
		ret = PTR_ERR(fpga_iom_dc->dev);
		pr_err("fpgaiomem:device creation failed. w/ err %d\n", ret);
		goto err;
	}
	ret = device_create_file(fpga_iom_dc->dev, &dev_attr_fpgaiomem_info);
	if (ret) {
		pr_err("fpgaiomem:Failed to create barwin_info attr err %d.\n", ret);
		device_destroy(fpga_iom_dc->class, MKDEV(fpga_iom_dc->major, 0));
		fpga_iom_dc->dev = NULL;
		goto err;
	}
	return 0;

err:
	fpga_iom_remove_chardev();
	return ret;
}

static int __init fpga_iom_init(void)
{
	int ret;

	fpga_iom_dc = kzalloc(sizeof(*fpga_iom_dc), GFP_KERNEL);
	if (!fpga_iom_dc) {
		pr_err("fpgaiomem:Failed to allocated memory for Module context.\n");
		ret = -ENOMEM;
		goto fail;
	}
	pio_drv_ctx = kzalloc(sizeof(*pio_drv_ctx), GFP_KERNEL);
	if (!pio_drv_ctx) {
		pr_err("fpgaiomem:Failed to allocated memory for  PIO module context.\n");
		ret = -ENOMEM;
		goto fail_dc;
	}
	init_rwsem(&pio_drv_ctx->dc_sem);
	INIT_LIST_HEAD(&pio_drv_ctx->list);
	ret = piom_inode_init();
	if (ret)
		goto fail_ctx;

	ret = fpga_iom_add_chardev();
	if (ret)
		goto fail_inode;

	ret = pci_register_driver(&fpga_iom_pci_driver);
	if (ret) {
		pr_err("fpgaiomem:Failed to register pci device driver w/ err %d\n", ret);
		fpga_iom_remove_chardev();
		goto fail_inode;
	}
	set_bit(PIOM_PCI_REGISTERED, &pio_drv_ctx->flags);
	pr_info("fpgaiomem:FPGA_IOM Map Module loaded successfully.\n");
	return 0;

fail_inode:
	piom_inode_exit();
fail_ctx:
	kfree(pio_drv_ctx);
fail_dc:
	kfree(fpga_iom_dc);
fail:
	pr_err("fpgaiomem:FPGA_IOM MAP Module loading failed w/ err %d\n", ret);
	return ret;
}

static void __exit fpga_iom_exit(void)
{
	pr_info("fpgaiomem:Remove module initiated.\n");
	set_bit(PIOM_UNLOADING, &pio_drv_ctx->flags);
	if (test_bit(PIOM_PCI_REGISTERED, &pio_drv_ctx->flags))
		pci_unregister_driver(&fpga_iom_pci_driver);
	piom_cleanup_all_devinfo();
	fpga_iom_remove_chardev();
	piom_inode_exit();
	kfree(pio_drv_ctx);
	kfree(fpga_iom_dc);
	pr_info("fpgaiomem:FPGA_IOM Map Module unloaded successfully.\n");
}

module_init(fpga_iom_init);
module_exit(fpga_iom_exit);

MODULE_DESCRIPTION("Tavrel FPGA IO Memory map Driver");
MODULE_VERSION("1.0");
MODULE_LICENSE("GPL v2");
