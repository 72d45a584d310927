// SPDX-License-Identifier: GPL-2.0
/*
 * bufwin: the character device through which the user-space forwarding
 * software learns the BAR addresses of the ASICs and line-card FPGAs
 * (ioctls of type 'w'), describes the line cards' secondary switches,
 * limits a line-card link to 2.5 GT/s, and maps device BARs, a 512 MiB
 * DMA pool and a 5 MiB line-card DMA buffer.  The enumeration behind the
 * tables is in chr_mmap_enum.c.
 *
 * The device maps physical memory for its callers: opening and mapping it
 * take CAP_SYS_RAWIO or CAP_SYS_ADMIN, and a mapping never reaches past
 * its BAR or buffer.
 */
#include <linux/module.h>
#include <linux/fs.h>
#include <linux/cdev.h>
#include <linux/device.h>
#include <linux/dma-mapping.h>
#include <linux/io.h>
#include <linux/ioport.h>
#include <linux/mm.h>
#include <linux/semaphore.h>
#include <linux/slab.h>
#include <linux/uaccess.h>
#include <linux/capability.h>
#include <linux/sched.h>

#include "chr_mmap.h"

#define DEV_NAME		"bufwin"
#define NUM_MINORS		256
#define DMA_SEG_COUNT		4
#define DMA_SEG_ROOM		5
#define DMA_SEG_SIZE		0x8000000U	/* 128 MiB */
#define DMA_POOL_SIZE		0x20000000ULL	/* 512 MiB */
#define LC_DMA_SIZE		0x500000U	/* 5 MiB */
#define DUMP_TEXT_LIMIT		3968

int zdp_drv_log_level = 3;
module_param(zdp_drv_log_level, int, 0644);
MODULE_PARM_DESC(zdp_drv_log_level, "Debug Loglevel:dflt:3, 0-7, cmddsp-16");

/*
 * Without a contiguous allocator large enough for 128 MiB segments the
 * pool can come from a range reserved at boot (memmap=SIZE$BASE), given
 * here; bus address = physical address (no IOMMU in front of it).
 */
static unsigned long dma_reserve_base;
module_param(dma_reserve_base, ulong, 0444);
MODULE_PARM_DESC(dma_reserve_base, "Physical start of a boot-reserved range for the DMA pool and line-card buffer (0: coherent DMA allocations)");
static unsigned long dma_reserve_size;
module_param(dma_reserve_size, ulong, 0444);
MODULE_PARM_DESC(dma_reserve_size, "Size of that range (at least 517 MiB)");

struct dma_seg {
	void *virt;
	u64 bus;
	u32 size;
};

struct dma_rpool {
	struct dma_seg *seg;	/* room for DMA_SEG_ROOM, DMA_SEG_COUNT used */
	u64 total;
	u32 count;
};

static dev_t chr_devt;
static struct cdev chr_cdev;
static struct class *chr_class;
static struct device *chr_dev;
/* Held for the whole of every ioctl: enumerations never run twice at once. */
static struct semaphore chr_sem;

static struct dma_rpool dma_rpool;
static void *lc_dma_virt_addr;
static u64 lc_dma_phy_addr;
static void *dma_reserve_virt;

/* Dump window, set through the dump file. */
static u32 dma_buffer_index, dma_mem_offset, dma_mem_size;

static bool chr_mmap_capable(void)
{
	return capable(CAP_SYS_RAWIO) || capable(CAP_SYS_ADMIN);
}

/* ---- DMA memory ---- */

static void *chr_dma_alloc(size_t size, u64 off, u64 *bus)
{
	dma_addr_t handle;
	void *virt;

	if (dma_reserve_virt) {
		*bus = dma_reserve_base + off;
		return dma_reserve_virt + off;
	}
	virt = dma_alloc_coherent(chr_dev, size, &handle, GFP_KERNEL);
	*bus = handle;
	return virt;
}

static void chr_dma_free(size_t size, void *virt, u64 bus)
{
	if (!dma_reserve_virt)
		dma_free_coherent(chr_dev, size, virt, bus);
}

/* Page frame behind a buffer, for the user mapping. */
static unsigned long chr_dma_pfn(void *virt, u64 bus)
{
	if (dma_reserve_virt)
		return PHYS_PFN(bus);
	return page_to_pfn(virt_to_page(virt));
}

static int chr_reserve_init(void)
{
	if (!dma_reserve_base)
		return 0;
	if (dma_reserve_size < DMA_POOL_SIZE + LC_DMA_SIZE ||
	    dma_reserve_base & ~PAGE_MASK ||
	    dma_reserve_base + dma_reserve_size < dma_reserve_base ||
	    region_intersects(dma_reserve_base, dma_reserve_size, IORESOURCE_MEM,
			      IORES_DESC_RESERVED) != REGION_INTERSECTS) {
		pr_err("chr_mmap: %#lx+%#lx is no reserved range of %llu bytes\n",
		       dma_reserve_base, dma_reserve_size, DMA_POOL_SIZE + LC_DMA_SIZE);
		return -EINVAL;
	}
	dma_reserve_virt = memremap(dma_reserve_base, DMA_POOL_SIZE + LC_DMA_SIZE,
				    MEMREMAP_WB);
	return dma_reserve_virt ? 0 : -ENOMEM;
}

static void chr_reserve_exit(void)
{
	if (dma_reserve_virt)
		memunmap(dma_reserve_virt);
	dma_reserve_virt = NULL;
}

static void free_dma_pool(void)
{
	int i;

	if (!dma_rpool.seg)
		return;
	chr_crit("chr_mmap: Freeing DMA Reserve Pool. %d segs", dma_rpool.count);
	for (i = 0; i < dma_rpool.count; i++) {
		struct dma_seg *s = &dma_rpool.seg[i];

		chr_info("chr_mmap: Seg %d: size %u virt %p bus %llx", i, s->size,
			 s->virt, s->bus);
		chr_dma_free(s->size, s->virt, s->bus);
	}
	kfree(dma_rpool.seg);
	dma_rpool.seg = NULL;
	dma_rpool.count = 0;
	dma_rpool.total = 0;
}

static int alloc_dma_pool(void)
{
	int i;

	dma_rpool.seg = kcalloc(DMA_SEG_ROOM, sizeof(*dma_rpool.seg), GFP_KERNEL);
	if (!dma_rpool.seg) {
		chr_err("chr_mmap: alloc_dma_pool: dbuf alloc fail.");
		return -ENOMEM;
	}
	chr_dev->dma_mask = &chr_dev->coherent_dma_mask;
	if (!dma_set_mask(chr_dev, DMA_BIT_MASK(64)))
		dma_set_coherent_mask(chr_dev, DMA_BIT_MASK(64));

	for (i = 0; i < DMA_SEG_COUNT; i++) {
		struct dma_seg *s = &dma_rpool.seg[i];

		s->virt = chr_dma_alloc(DMA_SEG_SIZE, (u64)i * DMA_SEG_SIZE, &s->bus);
		if (!s->virt) {
			chr_crit("chr_mmap: DMA pool allocation failed!");
			free_dma_pool();
			return -ENOMEM;
		}
		s->size = DMA_SEG_SIZE;
		dma_rpool.count++;
		/* Each buffer starts with its own bus address. */
		*(u64 *)s->virt = s->bus;
		chr_info("chr_mmap: DMA Res Pool: Seg %d:%p->%llx Size %d MB(%d bytes)",
			 i, s->virt, s->bus, DMA_SEG_SIZE >> 20, DMA_SEG_SIZE);
	}
	dma_rpool.total = DMA_POOL_SIZE;
	chr_info("chr_mmap: DMA Res Pool: Total Size %llu", dma_rpool.total);
	return 0;
}

static int alloc_lc_dma(void)
{
	lc_dma_virt_addr = chr_dma_alloc(LC_DMA_SIZE, DMA_POOL_SIZE, &lc_dma_phy_addr);
	if (!lc_dma_virt_addr) {
		pr_err("Failed to allocate dma buffer for LC's\n");
		chr_err("chr_mmap: LC DMA pool allocation failed!");
		return -ENOMEM;
	}
	*(u64 *)lc_dma_virt_addr = lc_dma_phy_addr;
	chr_info("chr_mmap: Allocated DMA buffer virt address %p physical address %llx",
		 lc_dma_virt_addr, lc_dma_phy_addr);
	return 0;
}

static void free_lc_dma(void)
{
	if (lc_dma_virt_addr)
		chr_dma_free(LC_DMA_SIZE, lc_dma_virt_addr, lc_dma_phy_addr);
	lc_dma_virt_addr = NULL;
}

/* ---- sysfs files ---- */

static ssize_t loglevel_show(struct device *dev, struct device_attribute *attr,
			     char *buf)
{
	return sysfs_emit(buf, "%d\n", zdp_drv_log_level);
}

static ssize_t loglevel_store(struct device *dev, struct device_attribute *attr,
			      const char *buf, size_t count)
{
	unsigned int val;
	int ret = kstrtouint(buf, 0, &val);

	if (ret) {
		chr_err("chr_mmap: kstrouint failed returned %d", ret);
		return ret;
	}
	if (val == 16)
		chr_mmap_display_tables();
	else
		zdp_drv_log_level = val;
	return count;
}
static DEVICE_ATTR_RW(loglevel);

static u64 dump_limit(u32 index)
{
	return index == 1 ? LC_DMA_SIZE : DMA_SEG_SIZE;
}

/* Kernel address of dump buffer @index: 1 the line-card buffer, 2-5 segments. */
static void *dump_buffer(u32 index)
{
	if (index == 1)
		return lc_dma_virt_addr;
	if (index >= 2 && index < 2 + DMA_SEG_COUNT && dma_rpool.seg &&
	    index - 2 < dma_rpool.count)
		return dma_rpool.seg[index - 2].virt;
	return NULL;
}

static ssize_t dump_show(struct device *dev, struct device_attribute *attr,
			 char *buf)
{
	u32 index = READ_ONCE(dma_buffer_index);
	u64 start = READ_ONCE(dma_mem_offset) & ~0xFULL;
	u64 len = ALIGN((u64)READ_ONCE(dma_mem_size), 16);
	u64 limit = dump_limit(index), off;
	const u8 *base;
	int n = 0;

	if (!lc_dma_virt_addr || !dma_rpool.seg)
		return sysfs_emit(buf, "DMA NOT EXIST\n");
	base = dump_buffer(index);
	/* 64-bit arithmetic: offset + size cannot wrap past the limit. */
	if (!base || start >= limit)
		return 0;
	if (start + len > limit)
		len = limit - start;
	for (off = start; off < start + len && n <= DUMP_TEXT_LIMIT; off += 16) {
		const u32 *w = (const u32 *)(base + off);

		n += scnprintf(buf + n, PAGE_SIZE - n, "%#08x: %08x %08x %08x %08x\n",
			       (u32)off, swab32(le32_to_cpu(w[0])), swab32(le32_to_cpu(w[1])),
			       swab32(le32_to_cpu(w[2])), swab32(le32_to_cpu(w[3])));
	}
	return n;
}

static ssize_t dump_store(struct device *dev, struct device_attribute *attr,
			  const char *buf, size_t count)
{
	u32 index, off, size;
	u64 limit;

	if (sscanf(buf, "%x %x %x", &index, &off, &size) != 3)
		return count;
	limit = dump_limit(index);
	if (off > limit - 1) {
		pr_info("Memory offset %#x is invalid\n", off);
		return count;
	}
	if ((u64)off + size >= limit) {
		pr_info("Memory size %u is invalid\n", size);
		return count;
	}
	WRITE_ONCE(dma_buffer_index, index);
	WRITE_ONCE(dma_mem_offset, off);
	WRITE_ONCE(dma_mem_size, size);
	return count;
}
/* DMA memory is the data path's: its contents are for root only. */
static DEVICE_ATTR(dump, 0600, dump_show, dump_store);

static ssize_t info_show(struct device *dev, struct device_attribute *attr,
			 char *buf)
{
	struct dma_seg none = { }, *s[DMA_SEG_COUNT];
	int i;

	for (i = 0; i < DMA_SEG_COUNT; i++)
		s[i] = dma_rpool.seg && i < dma_rpool.count ? &dma_rpool.seg[i] : &none;
	return sysfs_emit(buf,
		"DMA Info:\n"
		"\tLC Physical Buffer Address   : 0x%p\n"
		"\tLC Kernel Virtual Address    : 0x%p\n"
		"\tLC Len                       : %d Bytes\n"
		"\tPhysical Buffer Address seg1 : 0x%p\n"
		"\tKernel Virtual Address seg1  : 0x%p\n"
		"\tPhysical Buffer Address seg2 : 0x%p\n"
		"\tKernel Virtual Address seg2  : 0x%p\n"
		"\tPhysical Buffer Address seg3 : 0x%p\n"
		"\tKernel Virtual Address seg3  : 0x%p\n"
		"\tPhysical Buffer Address seg4 : 0x%p\n"
		"\tKernel Virtual Address seg4  : 0x%p\n"
		"\tDma Len                      : %d Bytes\n",
		(void *)(uintptr_t)lc_dma_phy_addr, lc_dma_virt_addr, LC_DMA_SIZE,
		(void *)(uintptr_t)s[0]->bus, s[0]->virt,
		(void *)(uintptr_t)s[1]->bus, s[1]->virt,
		(void *)(uintptr_t)s[2]->bus, s[2]->virt,
		(void *)(uintptr_t)s[3]->bus, s[3]->virt, DMA_SEG_SIZE);
}
static DEVICE_ATTR_RO(info);

/* ---- ioctls ---- */

static int chr_ioctl_get_bars(void __user *uarg, bool legacy)
{
	struct chr_mmap_bar_info info;

	if (copy_from_user(&info, uarg, sizeof(info))) {
		chr_err("chr_mmap: Unable to copy from user ioctl info!");
		chr_err("chr_mmap: Unable to copy user ioctl info for PCIe information!");
		return -EINVAL;
	}
	if (info.reenum == 1) {
		chr_info("chr_mmap: Calling chr_mmap_probe from ioctl ...");
		if (legacy ? chr_mmap_probe_legacy() : chr_mmap_probe())
			return -ENODEV;
	}
	if (info.slot >= NUM_TABLE_SLOTS) {
		chr_err("chr_mmap: Invalid ioctl slot_id = %d!", info.slot);
		return -EINVAL;
	}
	if (info.pos == CHR_MMAP_FPGA_POS) {
		info.bar0 = fpga_table[info.slot].bar0;
	} else if (info.pos >= NUM_ZRVT_POS) {
		chr_err("chr_mmap: Invalid ioctl zrvt_id = %d!", info.pos);
		return -EINVAL;
	} else {
		const struct zrvt_entry *e = &zrvt_table[info.slot][info.pos];

		info.bar0 = e->bar0;
		info.bar1 = e->bar1;
		info.bar2 = e->bar2;
	}
	if (!info.bar0) {
		chr_err("chr_mmap: No device at this slot_id:%d/zrvt_id:%d!",
			info.slot, info.pos);
		return -ENODEV;
	}
	if (copy_to_user(uarg, &info, sizeof(info))) {
		chr_err("chr_mmap: Unable to copy to user ioctl info!");
		return -EINVAL;
	}
	return 0;
}

static int chr_ioctl_set_sec_switch(void __user *uarg)
{
	struct sec_pcie_slot rec;

	if (copy_from_user(&rec, uarg, sizeof(rec))) {
		chr_err("chr_mmap: Unable to copy user ioctl info for PCIe information!");
		return -EINVAL;
	}
	/* The table has 10 entries: byte 0 must index one of them. */
	if (rec.slot >= NUM_TABLE_SLOTS)
		return -EINVAL;
	sec_pcie_slot_table[rec.slot] = rec;
	return 0;
}

static int chr_ioctl_clr_sec_switch(void __user *uarg)
{
	u8 slot;

	if (copy_from_user(&slot, uarg, sizeof(slot))) {
		chr_err("chr_mmap: Unable to copy user ioctl info for clearing PCIe information!");
		return -EINVAL;
	}
	if (slot >= NUM_TABLE_SLOTS)
		return -EINVAL;
	memset(&sec_pcie_slot_table[slot], 0, sizeof(sec_pcie_slot_table[slot]));
	return 0;
}

static int chr_ioctl_set_gen1(void __user *uarg)
{
	struct pci_dev *pdev;
	u16 lnkctl2;
	u8 slot;

	if (copy_from_user(&slot, uarg, sizeof(slot))) {
		chr_err("chr_mmap: Unable to copy user ioctl info for applying PCIe speed config!");
		return -EFAULT;
	}
	if (slot >= NUM_LSLOTS) {
		chr_err("chr_mmap: Invalid slot_id for applying PCIe speed config!");
		return -EINVAL;
	}
	pdev = dsp_pdev[slot];
	if (!pdev) {
		chr_err("chr_mmap: NULL pdev for lslot %d for applying PCIe speed config!", slot);
		return -ENODEV;
	}
	pcie_capability_read_word(pdev, PCI_EXP_LNKCTL2, &lnkctl2);
	if ((lnkctl2 & PCI_EXP_LNKCTL2_TLS) != PCI_EXP_LNKCTL2_TLS_2_5GT) {
		lnkctl2 = (lnkctl2 & ~PCI_EXP_LNKCTL2_TLS) | PCI_EXP_LNKCTL2_TLS_2_5GT;
		pcie_capability_write_word(pdev, PCI_EXP_LNKCTL2, lnkctl2);
	}
	pcie_capability_read_word(pdev, PCI_EXP_LNKCTL2, &lnkctl2);
	chr_info("chr_mmap: lslot %d link control 2 now %#x", slot, lnkctl2);
	return 0;
}

static long chr_mmap_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	void __user *uarg = (void __user *)arg;
	long ret;

	if (down_interruptible(&chr_sem)) {
		chr_info("chr_mmap: ioctl request interrupted");
		return -ERESTARTSYS;
	}
	if (cmd == CHR_MMAP_IOC_LEGACY_GET_BARS) {
		chr_info("chr_mmap: Handling IOCTL for: pid %d type=%d, number=%d",
			 task_pid_nr(current), CHR_MMAP_IOC_TYPE, 101);
		ret = chr_ioctl_get_bars(uarg, true);
		goto out;
	}
	if (_IOC_TYPE(cmd) != CHR_MMAP_IOC_TYPE) {
		chr_err("chr_mmap: invalid ioctl type: type=%d, number=%d",
			_IOC_TYPE(cmd), _IOC_NR(cmd));
		ret = -ENOTTY;
		goto out;
	}
	chr_info("chr_mmap: Handling IOCTL for: pid %d type=%d, number=%d",
		 task_pid_nr(current), _IOC_TYPE(cmd), _IOC_NR(cmd));
	switch (_IOC_NR(cmd)) {
	case _IOC_NR(CHR_MMAP_IOC_GET_BARS):
		ret = chr_ioctl_get_bars(uarg, false);
		break;
	case _IOC_NR(CHR_MMAP_IOC_SET_SEC_SWITCH):
		ret = chr_ioctl_set_sec_switch(uarg);
		break;
	case _IOC_NR(CHR_MMAP_IOC_CLR_SEC_SWITCH):
		ret = chr_ioctl_clr_sec_switch(uarg);
		break;
	case _IOC_NR(CHR_MMAP_IOC_SET_GEN1):
		ret = chr_ioctl_set_gen1(uarg);
		break;
	default:
		chr_err("chr_mmap: CHRMMAP IOCTL not implemented for cmd=%d!", _IOC_NR(cmd));
		ret = -EFAULT;
		break;
	}
out:
	up(&chr_sem);
	return ret;
}

/* ---- mmap ---- */

static void chr_vma_flags(struct vm_area_struct *vma)
{
	vma->vm_flags |= VM_IO | VM_DONTEXPAND | VM_DONTDUMP;
}

/*
 * Map a device BAR uncached from its first byte.  Only the BAR itself is
 * mapped: past its size the mapping has no pages.
 */
static int chr_map_bar(struct vm_area_struct *vma, struct pci_dev *pdev, u64 addr)
{
	unsigned long len = vma->vm_end - vma->vm_start;
	u64 size = pdev ? PAGE_ALIGN(pci_resource_len(pdev, 0)) : 0;

	if (!size)
		return -ENODEV;
	if (len > size) {
		chr_info("chr_mmap: mapping of %lu bytes limited to the BAR's %llu", len, size);
		len = size;
	}
	chr_vma_flags(vma);
	vma->vm_page_prot = pgprot_noncached(vma->vm_page_prot);
	if (remap_pfn_range(vma, vma->vm_start, PHYS_PFN(addr), len, vma->vm_page_prot)) {
		chr_err("chr_mmap: Char-Mmap remap failed");
		return -EAGAIN;
	}
	return 0;
}

static int chr_map_pool(struct vm_area_struct *vma)
{
	unsigned long len = vma->vm_end - vma->vm_start, off = 0;
	u32 i;

	chr_vma_flags(vma);
	for (i = 0; i < dma_rpool.count && off < len; i++) {
		struct dma_seg *s = &dma_rpool.seg[i];
		unsigned long n = min_t(unsigned long, len - off, s->size);

		if (remap_pfn_range(vma, vma->vm_start + off, chr_dma_pfn(s->virt, s->bus),
				    n, vma->vm_page_prot)) {
			chr_err("chr_mmap: Mapping Kernel Memory to USpace failed.");
			return -EAGAIN;
		}
		off += n;
	}
	if (off < len)
		chr_info("chr_mmap: Alert:Mmap requested morethan DMA Reserve Buffer!.");
	return 0;
}

static int chr_map_lc(struct vm_area_struct *vma)
{
	unsigned long len = vma->vm_end - vma->vm_start;

	chr_vma_flags(vma);
	if (len > LC_DMA_SIZE) {
		pr_err("Request mmap size is greater than allocated DMA buffer\n");
		return -EACCES;
	}
	if (remap_pfn_range(vma, vma->vm_start, chr_dma_pfn(lc_dma_virt_addr, lc_dma_phy_addr),
			    len, vma->vm_page_prot)) {
		pr_err("Mapping kernel memory to user space failed.\n");
		return -EAGAIN;
	}
	pr_info("chr_mmap: KtoU-MAP: vaddr : %p paddr : %llx sz %llu \n",
		lc_dma_virt_addr, lc_dma_phy_addr, (u64)len);
	return 0;
}

static const char *const dev_target_names[MMAP_TYPE_COUNT] = {
	[LOCAL_SUP_FPGA] = "LOCAL_SUP_FPGA",
	[REMOTE_SUP_FPGA] = "REMOTE_SUP_FPGA",
	[ZORVATH_D_0] = "ZORVATH_D_0",
	[ZORVATH_D_1] = "ZORVATH_D_1",
	[ZORVATH_D_2] = "ZORVATH_D_2",
	[ZORVATH_D_REM_0] = "ZORVATH_D_REM_0",
	[ZORVATH_D_REM_1] = "ZORVATH_D_REM_1",
	[ZORVATH_D_REM_2] = "ZORVATH_D_REM_2",
};

/* A target named by the first device with these ids. */
static int chr_map_first(struct vm_area_struct *vma, u16 vendor, u16 device,
			 const char *name)
{
	struct pci_dev *pdev = pci_get_device(vendor, device, NULL);
	u64 bar0 = get_baseadr_from_pdev(pdev, 0);
	int ret;

	chr_info("chr_mmap: MMaping for %s ...", name);
	if (!bar0) {
		chr_info("chr_mmap: %s not ready ...", name);
		pci_dev_put(pdev);
		return -ENODEV;
	}
	ret = chr_map_bar(vma, pdev, bar0);
	pci_dev_put(pdev);
	return ret;
}

static int chr_map_dev_table(struct vm_area_struct *vma, unsigned long type)
{
	char name[24];

	if (dev_target_names[type])
		strscpy(name, dev_target_names[type], sizeof(name));
	else
		snprintf(name, sizeof(name), "SLOT%lu_G_%lu", (type - 30) / 10, (type - 30) % 10);
	chr_info("chr_mmap: MMaping for %s ...", name);
	if (!dev_table[type].bar0) {
		chr_err("chr_mmap: %s not ready ...", name);
		return -ENODEV;
	}
	return chr_map_bar(vma, dev_table[type].pdev, dev_table[type].bar0);
}

static int chr_mmap(struct file *file, struct vm_area_struct *vma)
{
	unsigned long type = vma->vm_pgoff;

	/* The descriptor may have reached a process without the capability. */
	if (!chr_mmap_capable())
		return -EPERM;

	switch (type) {
	case LOCAL_SUP_FPGA:
	case REMOTE_SUP_FPGA:
	case ZORVATH_D_0 ... ZORVATH_D_REM_2:
		return chr_map_dev_table(vma, type);
	case 2:
		chr_info("chr_mmap: MMaping for type 2 ...");
		chr_info("chr_mmap: type 2 not ready ...");
		return -ENODEV;
	case TEST_SMA: {
		struct pci_dev *pdev = pci_get_device(0x10EE, 0x0505, NULL);
		u64 bar0 = get_baseadr_from_pdev(pdev, 0);
		int ret;

		chr_info("chr_mmap: MMaping for TEST_SMA ...");
		if (bar0) {
			ret = chr_map_bar(vma, pdev, bar0);
		} else if (dev_table[ZORVATH_D_2].bar0) {
			ret = chr_map_bar(vma, dev_table[ZORVATH_D_2].pdev,
					  dev_table[ZORVATH_D_2].bar0);
		} else {
			chr_err("chr_mmap: ZORVATH_D_2 and TEST_SMA not ready");
			ret = -ENODEV;
		}
		pci_dev_put(pdev);
		return ret;
	}
	case DMA_BUFFER:
		chr_info("chr_mmap: MMaping for DMA_BUFFER ...");
		return chr_map_pool(vma);
	case ZORVATH_G_0058:
		return chr_map_first(vma, TAVREL_VENDOR_ID, 0x0058, "ZORVATH_G_0058");
	case ZORVATH_G_0:
		return chr_map_first(vma, TAVREL_VENDOR_ID, 0x0202, "ZORVATH_G_0");
	case ZORVATH_G_SR_0:
		return chr_map_first(vma, TAVREL_VENDOR_ID, 0x0200, "ZORVATH_G_SR_0");
	case LC_DMA_BUFFER:
		chr_info("chr_mmap: MMaping for LC_DMA_BUFFER ...");
		return chr_map_lc(vma);
	default:
		if (type >= SLOT0_G_0 && type <= SLOT0_G_0 + 73 && (type - SLOT0_G_0) % 10 < 4)
			return chr_map_dev_table(vma, type);
		chr_err("chr_mmap: BUFWIN invalid option %lx", type);
		return -ENODEV;
	}
}

static int chr_mmap_open(struct inode *inode, struct file *file)
{
	/* Mappings reach physical memory: raw I/O or administration only. */
	if (!chr_mmap_capable())
		return -EPERM;
	return 0;
}

static int chr_mmap_release(struct inode *inode, struct file *file)
{
	return 0;
}

static const struct file_operations chr_mmap_fops = {
	.owner = THIS_MODULE,
	.open = chr_mmap_open,
	.release = chr_mmap_release,
	.unlocked_ioctl = chr_mmap_ioctl,
	.mmap = chr_mmap,
	.llseek = noop_llseek,
};

/* ---- load and unload ---- */

static int __init chr_mmap_init(void)
{
	int ret;

	sema_init(&chr_sem, 1);
	ret = alloc_chrdev_region(&chr_devt, 0, NUM_MINORS, DEV_NAME);
	if (ret) {
		chr_alert("chr_mmap: Char-Mmap Driver init failed major_num=%d", ret);
		return ret;
	}
	chr_info("chr_mmap: Char-Mmap Driver %d", MAJOR(chr_devt));
	cdev_init(&chr_cdev, &chr_mmap_fops);
	chr_cdev.owner = THIS_MODULE;
	ret = cdev_add(&chr_cdev, chr_devt, NUM_MINORS);
	if (ret)
		goto err_region;

	chr_class = class_create(THIS_MODULE, DEV_NAME);
	if (IS_ERR(chr_class)) {
		ret = PTR_ERR(chr_class);
		goto err_cdev;
	}
	chr_dev = device_create(chr_class, NULL, chr_devt, NULL, DEV_NAME);
	if (IS_ERR(chr_dev)) {
		ret = PTR_ERR(chr_dev);
		goto err_class;
	}

	chr_mmap_detect_master();

	ret = chr_reserve_init();
	if (ret)
		goto err_device;
	ret = alloc_dma_pool();
	if (ret)
		goto err_reserve;
	ret = device_create_file(chr_dev, &dev_attr_info);
	if (ret)
		goto err_pool;
	ret = device_create_file(chr_dev, &dev_attr_dump);
	if (ret)
		goto err_info;
	ret = alloc_lc_dma();
	if (ret)
		goto err_dump;
	if (chr_mmap_probe()) {
		chr_crit("chr_mmap: PCIe probe failed!");
		ret = -ENODEV;
		goto err_lc;
	}
	if (device_create_file(chr_dev, &dev_attr_loglevel))
		chr_err("chr_mmap: Sysfs creation failed for loglevel");
	return 0;

err_lc:
	free_lc_dma();
err_dump:
	device_remove_file(chr_dev, &dev_attr_dump);
err_info:
	device_remove_file(chr_dev, &dev_attr_info);
err_pool:
	free_dma_pool();
err_reserve:
	chr_reserve_exit();
err_device:
	chr_mmap_release_tables();
	device_destroy(chr_class, chr_devt);
err_class:
	class_destroy(chr_class);
err_cdev:
	cdev_del(&chr_cdev);
err_region:
	unregister_chrdev_region(chr_devt, NUM_MINORS);
	return ret;
}

static void __exit chr_mmap_exit(void)
{
	device_remove_file(chr_dev, &dev_attr_loglevel);
	device_remove_file(chr_dev, &dev_attr_dump);
	device_remove_file(chr_dev, &dev_attr_info);
	free_dma_pool();
	free_lc_dma();
	chr_reserve_exit();
	chr_mmap_release_tables();
	device_destroy(chr_class, chr_devt);
	class_destroy(chr_class);
	cdev_del(&chr_cdev);
	unregister_chrdev_region(chr_devt, NUM_MINORS);
	chr_crit("chr_mmap: Char-Mmap Driver Uninstalled");
}

module_init(chr_mmap_init);
module_exit(chr_mmap_exit);

MODULE_LICENSE("GPL v2");
MODULE_DESCRIPTION("Norvex Char Mmap Driver");
MODULE_VERSION("1.1");
