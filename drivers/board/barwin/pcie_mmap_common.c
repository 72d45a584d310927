// SPDX-License-Identifier: GPL-2.0
/*
 * Records of the bound FPGAs' memory BARs and the operations of the user
 * mappings made from them.
 *
 * A record is referenced by the list while its device is bound, by every
 * live mapping of one of its regions and by a running lookup; the last
 * reference frees it, so a device can go while user space still maps it.
 * When a device goes, its pages are taken out of every process that maps
 * them: pages are inserted at fault time under dc_sem for reading, and the
 * removal marks the record and unmaps its ranges under dc_sem for writing,
 * so no process keeps or regains a page of a removed BAR; later accesses
 * get SIGBUS until the mapping is unmapped.
 */
#include <linux/sched.h>

#include "barwin.h"

static const struct {
	u16 devid;
	const char *kind;
} piom_kinds[] = {
	{ 0x1601, "FPGA Caddon remote" },
	{ 0x1602, "FPGA Caddon local" },
	{ 0x1301, "FPGA Velmo" },
};

const char *piom_kind(u16 devid)
{
	int i;

	for (i = 0; i < ARRAY_SIZE(piom_kinds); i++)
		if (piom_kinds[i].devid == devid)
			return piom_kinds[i].kind;
	return "NextGen PCIe device";
}

void piom_devinfo_put(struct piom_devinfo *di)
{
	if (!refcount_dec_and_test(&di->refcount))
		return;
	if (!list_empty(&di->link))
		pr_warn("Devinfo %p released for %s\n", di, di->name);
	pci_dev_put(di->pdev);
	kfree(di);
}

/* The BARs of a device that hold a mapping window, by index. */
static int piom_bars(struct pci_dev *pdev, bool wide, int *bars)
{
	int step = wide ? 2 : 1, n = 0, i;

	for (i = 0; i < PCI_STD_NUM_BARS; i += step) {
		if (!(pci_resource_flags(pdev, i) & IORESOURCE_MEM))
			continue;
		if (!pci_resource_end(pdev, i) || !pci_resource_len(pdev, i))
			continue;
		bars[n++] = i;
	}
	return n;
}

int piom_add_devinfo(struct pci_dev *pdev)
{
	bool wide = pci_resource_flags(pdev, 0) & IORESOURCE_MEM_64;
	int bars[PCI_STD_NUM_BARS], n, i;
	struct piom_devinfo *di, *e;

	n = piom_bars(pdev, wide, bars);
	if (!n) {
		pr_info("barwin:No regions found for dev %s\n", pci_name(pdev));
		return 1;
	}

	di = kzalloc(struct_size(di, regions, n), GFP_KERNEL);
	if (!di) {
		pr_err("barwin:Add DevInfo:Failed to allocate devinfo struct.\n");
		return -ENOMEM;
	}
	INIT_LIST_HEAD(&di->link);
	di->pdev = pci_dev_get(pdev);
	refcount_set(&di->refcount, 1);
	di->wide = wide;
	snprintf(di->name, sizeof(di->name), "%s %s", pci_name(pdev),
		 piom_kind(pdev->device));
	di->devid = pdev->device;
	di->nregions = n;
	for (i = 0; i < n; i++) {
		di->regions[i].start = pci_resource_start(pdev, bars[i]);
		di->regions[i].end = pci_resource_end(pdev, bars[i]);
		di->regions[i].owner = di;
		atomic_set(&di->regions[i].map_count, 0);
		di->regions[i].flags = BIT(bars[i]);
	}

	down_write(&pio_drv_ctx->dc_sem);
	list_for_each_entry(e, &pio_drv_ctx->list, link) {
		if (!strncmp(e->name, pci_name(pdev), strlen(pci_name(pdev)))) {
			up_write(&pio_drv_ctx->dc_sem);
			pr_info("barwin:Entry already present for dev %s\n", pci_name(pdev));
			piom_devinfo_put(di);
			return 0;
		}
	}
	list_add_tail(&di->link, &pio_drv_ctx->list);
	up_write(&pio_drv_ctx->dc_sem);
	pr_info("barwin:Discovered regions for dev %s\n", pci_name(pdev));
	return 0;
}

/* Take the pages of every region of @di out of every process. */
static void piom_unmap_user(struct piom_devinfo *di)
{
	int i;

	for (i = 0; i < di->nregions; i++)
		unmap_mapping_range(pio_drv_ctx->inode->i_mapping, di->regions[i].start,
				    di->regions[i].end - di->regions[i].start + 1, 1);
}

void piom_del_devinfo(struct pci_dev *pdev)
{
	struct piom_devinfo *di, *found = NULL;

	down_write(&pio_drv_ctx->dc_sem);
	list_for_each_entry(di, &pio_drv_ctx->list, link) {
		if (strncmp(di->name, pci_name(pdev), strlen(pci_name(pdev))))
			continue;
		pr_info("barwin:Matched pdev name, Del DevInfo:PCI Dev %s, DevId %x.\n",
			di->name, di->devid);
		if (di->pdev != pdev) {
			/* another device's record: it stays */
			pr_warn("barwin:Mismatch %s -- %p - %p\n", di->name, di->pdev, pdev);
			break;
		}
		found = di;
		break;
	}
	if (!found) {
		pio_drv_ctx->mismatch++;
		up_write(&pio_drv_ctx->dc_sem);
		return;
	}
	found->removed = 1;
	list_del_init(&found->link);
	piom_unmap_user(found);
	up_write(&pio_drv_ctx->dc_sem);
	piom_devinfo_put(found);
}

void piom_cleanup_all_devinfo(void)
{
	struct piom_devinfo *di, *tmp;
	LIST_HEAD(gone);

	pr_info("barwin:cleanup:Pruning map info list.\n");
	down_write(&pio_drv_ctx->dc_sem);
	list_splice_init(&pio_drv_ctx->list, &gone);
	list_for_each_entry(di, &gone, link)
		di->removed = 1;
	up_write(&pio_drv_ctx->dc_sem);

	list_for_each_entry_safe(di, tmp, &gone, link) {
		list_del_init(&di->link);
		piom_unmap_user(di);
		piom_devinfo_put(di);
	}
}

/*
 * The region of a listed record that holds [start, start + len - 1], with
 * a reference on its record for the caller, or NULL.
 */
struct piom_ioma *piom_ioma_lookup(u64 start, u64 len)
{
	struct piom_devinfo *di;
	u64 last = start + len - 1;
	int i;

	if (!len || last < start)
		return NULL;
	down_read(&pio_drv_ctx->dc_sem);
	list_for_each_entry(di, &pio_drv_ctx->list, link) {
		for (i = 0; i < di->nregions; i++) {
			struct piom_ioma *r = &di->regions[i];

			if (r->start <= start && r->end >= last) {
				refcount_inc(&di->refcount);
				up_read(&pio_drv_ctx->dc_sem);
				return r;
			}
		}
	}
	up_read(&pio_drv_ctx->dc_sem);
	return NULL;
}

void piom_devinfo_dump(struct piom_devinfo *di)
{
	int i;

	pr_info("barwin:dump:PCI Dev %s, DevId 0x%x. Reg Count %d. %s\n",
		di->name, di->devid, di->nregions, di->wide ? "64 bit" : "");
	for (i = 0; i < di->nregions; i++) {
		struct piom_ioma *r = &di->regions[i];

		pr_info("barwin:dump:PCI Dev %s, DevId 0x%x Reg 0x%llx - 0x%llx sz 0x%llx, flags 0x%x mapped %d\n",
			di->name, di->devid, r->start, r->end, r->end - r->start + 1,
			r->flags, atomic_read(&r->map_count));
	}
	if (di->removed)
		pr_info("barwin:dump:map info removed.\n");
}

void piom_devinfo_list_dump(void)
{
	struct piom_devinfo *di;

	if (test_bit(PIOM_UNLOADING, &pio_drv_ctx->flags))
		return;
	pr_info("barwin:-----------------------------------------------\n=======[PCIe Device IOMapping Info]-----------------\n");
	pr_info("barwin:DC Flags 0x%lx Total map stats %lld mismatch count %u\n",
		pio_drv_ctx->flags, (long long)atomic64_read(&pio_drv_ctx->total_maps),
		pio_drv_ctx->mismatch);
	down_read(&pio_drv_ctx->dc_sem);
	list_for_each_entry(di, &pio_drv_ctx->list, link)
		piom_devinfo_dump(di);
	up_read(&pio_drv_ctx->dc_sem);
	pr_info("barwin:-----------------------------------------------\n");
}

static void piom_vm_open(struct vm_area_struct *vma)
{
	struct piom_ioma *r = vma->vm_private_data;
	struct piom_devinfo *di;

	if (!r)
		return;
	di = r->owner;
	refcount_inc(&di->refcount);
	atomic_inc(&r->map_count);
	pr_info("barwin:piom_vm_open:proc %s(%d) mapped:PCI Dev %s, DevId %x start %lx sz %lx vaddr = 0x%lx map count %d\n",
		current->comm, task_pid_nr(current), di->name, di->devid,
		vma->vm_pgoff << PAGE_SHIFT, vma->vm_end - vma->vm_start,
		vma->vm_start, atomic_read(&r->map_count));
}

static void piom_vm_close(struct vm_area_struct *vma)
{
	struct piom_ioma *r = vma->vm_private_data;
	struct piom_devinfo *di;

	if (!r)
		return;
	di = r->owner;
	pr_info("barwin:piom_vm_close:proc %s(%d) map [%llx - %llx] :PCI Dev %s, DevId %x vaddr = 0x%lx map count %d\n",
		current->comm, task_pid_nr(current), r->start, r->end, di->name,
		di->devid, vma->vm_start, atomic_read(&r->map_count));
	atomic_dec(&r->map_count);
	piom_devinfo_put(di);
}

/*
 * Pages come in as they are touched, while the device is there; a
 * removed device's ranges give SIGBUS.
 */
static vm_fault_t piom_vm_fault(struct vm_fault *vmf)
{
	struct vm_area_struct *vma = vmf->vma;
	struct piom_ioma *r = vma->vm_private_data;
	unsigned long pfn;
	vm_fault_t ret = VM_FAULT_SIGBUS;

	if (!r)
		return VM_FAULT_SIGBUS;
	pfn = vma->vm_pgoff + ((vmf->address - vma->vm_start) >> PAGE_SHIFT);

	down_read(&pio_drv_ctx->dc_sem);
	if (!r->owner->removed && PFN_PHYS(pfn) >= r->start &&
	    PFN_PHYS(pfn) + PAGE_SIZE - 1 <= r->end)
		ret = vmf_insert_pfn(vma, vmf->address, pfn);
	up_read(&pio_drv_ctx->dc_sem);
	return ret;
}

static int piom_vm_access(struct vm_area_struct *vma, unsigned long addr,
			  void *buf, int len, int write)
{
	if (!vma->vm_private_data)
		pr_warn("Null IO Memory %s(%d)\n", current->comm, task_pid_nr(current));
	return generic_access_phys(vma, addr, buf, len, write);
}

const struct vm_operations_struct fpga_iom_vm_ops = {
	.open = piom_vm_open,
	.close = piom_vm_close,
	.fault = piom_vm_fault,
	.access = piom_vm_access,
};

/* The caller's first mapping of a region: counted like a copy. */
void piom_vm_first_open(struct vm_area_struct *vma)
{
	piom_vm_open(vma);
}
