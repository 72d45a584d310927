// SPDX-License-Identifier: GPL-2.0
/*
 * The SDK's view of an ASIC: the user I/O device (map 0 the registers,
 * map 1 the 64 KiB DMA buffer, one event per interrupt), the limit on its
 * open descriptors, the device control files, and the reference rule that
 * keeps the context while user space still needs it after remove.
 */
#include <linux/mm.h>
#include <linux/pci.h>
#include <linux/slab.h>
#include <linux/sysfs.h>

#include "fwdnic.h"

#define to_qd(dev) ((struct quessa_data *)dev_get_drvdata(dev))

/*
 * An address space through which the user I/O device is mapped: each
 * device node opened has its own, and every mapping of the device, the
 * user I/O core's or ours, hangs off the one of the file it was made
 * through.
 */
struct quessa_uio_file {
	struct list_head node;		/* quessa_data.uio_files */
	struct address_space *mapping;
	unsigned int opens;
};

/* Called with quessa_devs_mutex held. */
static struct quessa_uio_file *uio_file_find(struct quessa_data *qd,
					     struct address_space *mapping)
{
	struct quessa_uio_file *f;

	list_for_each_entry(f, &qd->uio_files, node)
		if (f->mapping == mapping)
			return f;
	return NULL;
}

/* ---- references ---- */

static bool quessa_device_unused(struct quessa_data *qd)
{
	return !qd->open_count && !qd->map_count && !qd->hold_count && !qd->pdev;
}

void quessa_device_put(struct quessa_data *qd)
{
	mutex_lock(&quessa_devs_mutex);
	if (quessa_device_unused(qd)) {
		pr_info("fwdnic_device uio%d: %s: free\n", qd->index, __func__);
		qd->uio.priv = NULL;
		quessa_free_device(qd);
	} else {
		pr_info("fwdnic_device uio%d: %s: open_count=%ld, pci_dev is %s\n",
			qd->index, __func__, qd->open_count,
			qd->pdev ? "present" : "removed");
	}
	mutex_unlock(&quessa_devs_mutex);
}

/* Drops a hold taken under quessa_devs_mutex (hold_count++). */
void quessa_device_unhold(struct quessa_data *qd)
{
	mutex_lock(&quessa_devs_mutex);
	if (!--qd->hold_count && quessa_device_unused(qd)) {
		qd->uio.priv = NULL;
		quessa_free_device(qd);
	}
	mutex_unlock(&quessa_devs_mutex);
}

static int quessa_uio_open(struct uio_info *info, struct inode *inode)
{
	struct quessa_data *qd = info->priv;
	struct quessa_uio_file *f;
	int ret = 0;

	mutex_lock(&quessa_devs_mutex);
	if (!qd->pdev) {
		pr_info("fwdnic_device uio%d: open: attempt to open a file descriptor after pci_remove\n",
			qd->index);
		ret = -ENODEV;
	} else if (qd->open_count >= qd->max_open_fd) {
		dev_err(&qd->pdev->dev, "open: error, open_count=%ld has reached the max limit\n",
			qd->open_count);
		ret = -EBUSY;
	} else {
		f = uio_file_find(qd, inode->i_mapping);
		if (!f) {
			f = kzalloc(sizeof(*f), GFP_KERNEL);
			if (!f) {
				ret = -ENOMEM;
				goto out;
			}
			f->mapping = inode->i_mapping;
			list_add(&f->node, &qd->uio_files);
		}
		f->opens++;
		dev_info(&qd->pdev->dev, "open: open_count=%ld, max=%ld\n",
			 qd->open_count, qd->max_open_fd);
		qd->open_count++;
	}
out:
	mutex_unlock(&quessa_devs_mutex);
	return ret;
}

static int quessa_uio_release(struct uio_info *info, struct inode *inode)
{
	struct quessa_data *qd = info->priv;
	struct quessa_uio_file *f;

	mutex_lock(&quessa_devs_mutex);
	pr_info("fwdnic_device uio%d: release: open_count=%ld\n", qd->index,
		qd->open_count);
	if (qd->open_count > 0)
		qd->open_count--;
	/* the file's last mapping went before it: the user I/O core's rule */
	f = uio_file_find(qd, inode->i_mapping);
	if (f && !--f->opens) {
		list_del(&f->node);
		kfree(f);
	}
	mutex_unlock(&quessa_devs_mutex);
	quessa_device_put(qd);
	return 0;
}

/*
 * Quiesce frees the DMA buffer and gives the BAR back: no map may lead
 * there any more.  The maps are emptied (size 0), so that neither the
 * user I/O core nor our own mmap and fault handlers hand out their pages
 * again, and every mapping made so far loses its pages; the next access
 * faults (bus error).  Called before the buffer and the BAR go.
 */
void quessa_uio_revoke(struct quessa_data *qd)
{
	struct quessa_uio_file *f;
	int i;

	if (!qd->uio_registered)
		return;
	/* the user I/O core looks at the maps under its info_lock */
	mutex_lock(&qd->uio.uio_dev->info_lock);
	mutex_lock(&quessa_devs_mutex);
	for (i = 0; i < MAX_UIO_MAPS; i++) {
		qd->uio.mem[i].size = 0;
		qd->uio.mem[i].addr = 0;
		qd->uio.mem[i].internal_addr = NULL;
	}
	list_for_each_entry(f, &qd->uio_files, node)
		unmap_mapping_range(f->mapping, 0, 0, 1);
	mutex_unlock(&quessa_devs_mutex);
	mutex_unlock(&qd->uio.uio_dev->info_lock);
}

/*
 * Unregistered, the user I/O core calls no hook any more: the files
 * still open close without a release, so they are forgotten here.
 */
void quessa_uio_unregister(struct quessa_data *qd)
{
	struct quessa_uio_file *f, *n;

	if (!qd->uio_registered)
		return;
	uio_unregister_device(&qd->uio);
	qd->uio_registered = false;
	mutex_lock(&quessa_devs_mutex);
	list_for_each_entry_safe(f, n, &qd->uio_files, node) {
		list_del(&f->node);
		kfree(f);
	}
	mutex_unlock(&quessa_devs_mutex);
}

/*
 * The legacy line is masked by the interrupt handler (INTx disable); the
 * SDK unmasks it by writing 1 to the user I/O device once it has
 * acknowledged the ASIC, 0 masks it.  Nothing to do with MSI.
 */
static int quessa_uio_irqcontrol(struct uio_info *info, s32 on)
{
	struct quessa_data *qd = info->priv;
	struct pci_dev *pdev = qd->pdev;

	if (qd->msi)
		return -ENOSYS;
	if (pdev && qd->irq_requested)
		pci_intx(pdev, !!on);
	return 0;
}

/* ---- the driver's own mapping (m_use_uio_mmap 0) ---- */

static void quessa_vma_open(struct vm_area_struct *vma)
{
	struct quessa_data *qd = vma->vm_private_data;

	mutex_lock(&quessa_devs_mutex);
	qd->map_count++;
	mutex_unlock(&quessa_devs_mutex);
}

static void quessa_vma_close(struct vm_area_struct *vma)
{
	struct quessa_data *qd = vma->vm_private_data;

	mutex_lock(&quessa_devs_mutex);
	qd->map_count--;
	mutex_unlock(&quessa_devs_mutex);
	quessa_device_put(qd);
}

static vm_fault_t quessa_uio_vma_fault(struct vm_fault *vmf)
{
	struct vm_area_struct *vma = vmf->vma;
	struct quessa_data *qd = vma->vm_private_data;
	int mi = vma->vm_pgoff;	/* map index: the mapping starts at its page */
	unsigned long off;
	struct uio_mem *mem;
	struct page *page;
	void *addr;

	mutex_lock(&quessa_devs_mutex);
	if (!qd->pdev) {
		mutex_unlock(&quessa_devs_mutex);
		pr_info("fwdnic_device uio%d: vma_fault: mi=%d, a mapped memory is accessed after pci_remove\n",
			qd->index, mi);
		return VM_FAULT_SIGBUS;
	}
	if (mi > 4 || !qd->uio.mem[mi].size) {
		mutex_unlock(&quessa_devs_mutex);
		return VM_FAULT_SIGBUS;
	}
	mem = &qd->uio.mem[mi];
	off = (vmf->pgoff - mi) << PAGE_SHIFT;
	if (off >= mem->size) {
		mutex_unlock(&quessa_devs_mutex);
		return VM_FAULT_SIGBUS;
	}
	addr = (void *)(unsigned long)mem->addr + off;
	page = mem->memtype == UIO_MEM_LOGICAL ? virt_to_page(addr) :
		vmalloc_to_page(addr);
	get_page(page);
	mutex_unlock(&quessa_devs_mutex);
	vmf->page = page;
	return 0;
}

static const struct vm_operations_struct quessa_logical_vm_ops = {
	.open = quessa_vma_open,
	.close = quessa_vma_close,
	.fault = quessa_uio_vma_fault,
};

static const struct vm_operations_struct quessa_physical_vm_ops = {
	.open = quessa_vma_open,
	.close = quessa_vma_close,
#ifdef CONFIG_HAVE_IOREMAP_PROT
	.access = generic_access_phys,
#endif
};

static int quessa_uio_mmap(struct uio_info *info, struct vm_area_struct *vma)
{
	struct quessa_data *qd = info->priv;
	int mi = vma->vm_pgoff;
	struct uio_mem *mem = &info->mem[mi];
	unsigned long len = vma->vm_end - vma->vm_start;
	int ret;

	/* device memory is shared with the device: no private copies */
	if (!(vma->vm_flags & VM_SHARED))
		return -EINVAL;
	vma->vm_private_data = qd;
	switch (mem->memtype) {
	case UIO_MEM_PHYS:
		if (mem->addr & ~PAGE_MASK)
			return -ENODEV;
		if (len > PAGE_ALIGN(mem->size))
			return -EINVAL;
		vma->vm_ops = &quessa_physical_vm_ops;
		vma->vm_page_prot = pgprot_noncached(vma->vm_page_prot);
		ret = remap_pfn_range(vma, vma->vm_start, mem->addr >> PAGE_SHIFT,
				      len, vma->vm_page_prot);
		if (ret)
			return ret;
		break;
	case UIO_MEM_LOGICAL:
	case UIO_MEM_VIRTUAL:
		vma->vm_flags |= VM_DONTEXPAND | VM_DONTDUMP;
		vma->vm_ops = &quessa_logical_vm_ops;
		break;
	default:
		return -EINVAL;
	}
	quessa_vma_open(vma);
	return 0;
}

int quessa_uio_register(struct quessa_data *qd)
{
	struct pci_dev *pdev = qd->pdev;
	struct uio_info *info = &qd->uio;
	int ret;

	info->name = qd->name;
	info->version = QUESSA_VERSION;
	info->mem[0].name = "Device MMIO";
	info->mem[0].memtype = UIO_MEM_PHYS;
	info->mem[0].addr = qd->bar_start;
	info->mem[0].size = qd->bar_len;
	info->mem[0].internal_addr = qd->regs;
	info->mem[1].name = "Coherent DMA buffer";
	info->mem[1].memtype = UIO_MEM_LOGICAL;
	info->mem[1].addr = (phys_addr_t)(unsigned long)qd->dma_va;
	info->mem[1].size = QUESSA_DMA_BUF_SIZE;
	info->irq = UIO_IRQ_CUSTOM;
	info->priv = qd;
	info->open = quessa_uio_open;
	info->release = quessa_uio_release;
	info->irqcontrol = quessa_uio_irqcontrol;
	if (!m_use_uio_mmap)
		info->mmap = quessa_uio_mmap;
	ret = uio_register_device(&pdev->dev, info);
	if (ret)
		return ret;
	qd->uio_registered = true;
	qd->index = info->uio_dev->minor;
	return 0;
}

/* ---- device control files ---- */

void quessa_pci_event_set(struct quessa_data *qd, u64 event)
{
	WRITE_ONCE(qd->pci_event, event);
	if (qd->pdev && qd->files)
		sysfs_notify(&qd->pdev->dev.kobj, NULL, "quessa_pci_event");
}

static ssize_t quessa_max_open_fd_show(struct device *dev,
				       struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "%lu\n", READ_ONCE(to_qd(dev)->max_open_fd));
}

static ssize_t quessa_max_open_fd_store(struct device *dev,
					struct device_attribute *attr,
					const char *buf, size_t count)
{
	struct quessa_data *qd = to_qd(dev);
	unsigned long v;
	int ret = kstrtoul(buf, 0, &v);

	if (ret)
		return ret;
	if (!v || v > LONG_MAX)
		return -EINVAL;
	mutex_lock(&quessa_devs_mutex);
	dev_info(dev, "max_open_fd: was=%ld, now=%ld\n", qd->max_open_fd, (long)v);
	qd->max_open_fd = v;
	mutex_unlock(&quessa_devs_mutex);
	return count;
}
static DEVICE_ATTR_RW(quessa_max_open_fd);

static ssize_t quessa_device_quiesce_show(struct device *dev,
					  struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "device is %s\n",
			  READ_ONCE(to_qd(dev)->quiesced) ? "quiesced" : "not quiesced");
}

static ssize_t quessa_device_quiesce_store(struct device *dev,
					   struct device_attribute *attr,
					   const char *buf, size_t count)
{
	quessa_pci_quiesce(to_pci_dev(dev));
	return count;
}
static DEVICE_ATTR_RW(quessa_device_quiesce);

static ssize_t sdk_kernel_compat_version_show(struct device *dev,
					      struct device_attribute *attr,
					      char *buf)
{
	memcpy(buf, "1.0.0", 5);
	return 5;
}

static ssize_t sdk_kernel_compat_version_store(struct device *dev,
					       struct device_attribute *attr,
					       const char *buf, size_t count)
{
	unsigned long v;
	int ret = kstrtoul(buf, 0, &v);

	if (ret)
		return ret;
	WRITE_ONCE(to_qd(dev)->sdk_compat_version, (u32)v);
	return count;
}
static DEVICE_ATTR_RW(sdk_kernel_compat_version);

static ssize_t quessa_pci_event_show(struct device *dev,
				     struct device_attribute *attr, char *buf)
{
	u64 ev = READ_ONCE(to_qd(dev)->pci_event);

	memcpy(buf, &ev, sizeof(ev));
	return sizeof(ev);
}
static DEVICE_ATTR_RO(quessa_pci_event);

static ssize_t quessa_dma_pa_show(struct device *dev,
				  struct device_attribute *attr, char *buf)
{
	u64 pa = READ_ONCE(to_qd(dev)->dma_pa);

	memcpy(buf, &pa, sizeof(pa));
	return sizeof(pa);
}
static DEVICE_ATTR_RO(quessa_dma_pa);

static ssize_t quessa_interrupt_count_show(struct device *dev,
					   struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "%llu\n",
			  (unsigned long long)atomic64_read(&to_qd(dev)->irq_count));
}
static DEVICE_ATTR_RO(quessa_interrupt_count);

static ssize_t quessa_sdk_version_show(struct device *dev,
				       struct device_attribute *attr, char *buf)
{
	memcpy(buf, QUESSA_VERSION, sizeof(QUESSA_VERSION) - 1);
	return sizeof(QUESSA_VERSION) - 1;
}
static DEVICE_ATTR_RO(quessa_sdk_version);

static ssize_t quessa_interrupt_count_clear_store(struct device *dev,
						  struct device_attribute *attr,
						  const char *buf, size_t count)
{
	atomic64_set(&to_qd(dev)->irq_count, 0);
	return count;
}
static DEVICE_ATTR_WO(quessa_interrupt_count_clear);

/* In the order they are created and removed. */
static const struct device_attribute *const quessa_files[] = {
	&dev_attr_quessa_max_open_fd,
	&dev_attr_quessa_device_quiesce,
	&dev_attr_sdk_kernel_compat_version,
	&dev_attr_quessa_pci_event,
	&dev_attr_quessa_dma_pa,
	&dev_attr_quessa_interrupt_count,
	&dev_attr_quessa_sdk_version,
	&dev_attr_quessa_interrupt_count_clear,
};

int quessa_create_sysfs(struct pci_dev *pdev)
{
	struct quessa_data *qd = pci_get_drvdata(pdev);
	int i, ret;

	for (i = 0; i < ARRAY_SIZE(quessa_files); i++) {
		ret = device_create_file(&pdev->dev, quessa_files[i]);
		if (ret) {
			while (--i >= 0)
				device_remove_file(&pdev->dev, quessa_files[i]);
			return ret;
		}
	}
	qd->files = true;
	return 0;
}

void quessa_remove_sysfs(struct pci_dev *pdev)
{
	struct quessa_data *qd = pci_get_drvdata(pdev);
	int i;

	if (qd)
		qd->files = false;
	for (i = 0; i < ARRAY_SIZE(quessa_files); i++)
		device_remove_file(&pdev->dev, quessa_files[i]);
}
