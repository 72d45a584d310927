// SPDX-License-Identifier: GPL-2.0
/*
 * Route-processor framework, PCI side: binds the board's FPGAs by its
 * table, maps their BAR 0, sets the board identity from the main-board
 * (MB) FPGA, arms the board's single MSI and splits that interrupt by its
 * status register into the board's interrupt groups; the other
 * supervisor's FPGA over the backplane.
 */
#include <linux/module.h>
#include <linux/pci.h>
#include <linux/interrupt.h>
#include <linux/io.h>
#include <linux/mutex.h>

#include "rp.h"
#include "regio.h"

#define RP_PCI_HDR	"CPLD_PCIE"

struct rp_fpga rp_fpgas[RP_FPGA_NR];
static bool rp_pci_registered;
/* The MSI, looked up once at probe: the lookup may sleep. */
static int rp_msi_irq;

u32 rp_reg_read(void __iomem *addr)
{
	return regio_readl(addr);
}

void rp_reg_write(void __iomem *addr, u32 val)
{
	regio_writel(val, addr);
}

void __iomem *rp_fpga_holds(int fpga, u64 off, u64 len)
{
	void __iomem *base;

	if (fpga < 0 || fpga >= RP_FPGA_NR)
		return NULL;
	base = READ_ONCE(rp_fpgas[fpga].base);
	if (!base || len > rp_fpgas[fpga].len ||
	    off > rp_fpgas[fpga].len - len)
		return NULL;
	return base + off;
}

/* The mapping of @fpga's register at @off, or NULL. */
static void __iomem *rp_addr(int fpga, u32 off)
{
	return rp_fpga_holds(fpga, off, 4);
}

u32 rp_read(int fpga, u32 off)
{
	void __iomem *addr = rp_addr(fpga, off);

	return addr ? rp_reg_read(addr) : 0;
}

void rp_write(int fpga, u32 off, u32 val)
{
	void __iomem *addr = rp_addr(fpga, off);

	if (addr)
		rp_reg_write(addr, val);
}

u32 rp_modify_keep(int fpga, u32 off, u32 clear, u32 set, u32 keep)
{
	unsigned long flags;
	u32 val;

	spin_lock_irqsave(&cpld_lock, flags);
	val = ((rp_read(fpga, off) & ~clear) | set) & keep;
	rp_write(fpga, off, val);
	spin_unlock_irqrestore(&cpld_lock, flags);
	return val;
}

u32 rp_modify(int fpga, u32 off, u32 clear, u32 set)
{
	return rp_modify_keep(fpga, off, clear, set, ~0u);
}

u32 rp_locked_read(int fpga, u32 off)
{
	unsigned long flags;
	u32 v;

	spin_lock_irqsave(&cpld_lock, flags);
	v = rp_read(fpga, off);
	spin_unlock_irqrestore(&cpld_lock, flags);
	return v;
}

void rp_locked_write(int fpga, u32 off, u32 val)
{
	unsigned long flags;

	spin_lock_irqsave(&cpld_lock, flags);
	rp_write(fpga, off, val);
	spin_unlock_irqrestore(&cpld_lock, flags);
}

/*
 * The board's MSI.  Each group with a source pending in the status runs
 * once, in the board's order; the handlers mask and queue, this writes no
 * register.  The cookie's mapping stays while the interrupt is requested.
 */
static irqreturn_t fpga_msi_interrupt(int irq, void *cookie)
{
	const struct rp_irq *ri = rp_board->irq;
	const struct rp_irq_group *g;
	struct rp_fpga *f = cookie;
	u32 status;

	pr_info("\n%s: Received interrupt %d\n", RP_PCI_HDR, irq);
	if (!f) {
		pr_info("\n%s: fpga device irq %d null device\n", RP_PCI_HDR, irq);
		return IRQ_HANDLED;
	}
	if (!f->pdev) {
		pr_info("\n%s: fpga pdev irq %d null device\n", RP_PCI_HDR, irq);
		return IRQ_HANDLED;
	}
	if (irq != READ_ONCE(rp_msi_irq)) {
		pr_info("\n%s: unexpected fpga irq %d\n", RP_PCI_HDR, irq);
		return IRQ_HANDLED;
	}

	status = rp_reg_read(f->map + ri->status);
	pr_info("\n%s: %s 0x%x\n", RP_PCI_HDR, ri->status_msg, status);
	for (g = ri->groups; g && g->pending; g++)
		if (rp_pending(status, g->pending))
			g->handler(g, status);

	wake_up_interruptible(&cpld_user_sleep_q);
	return IRQ_HANDLED;
}

/*
 * Enable @pdev, request its regions as "cpldpcie" and map all of BAR 0
 * into @f (published only once the whole probe succeeded); undone on
 * failure.
 */
static int fpga_pcie_enable_fpga(struct pci_dev *pdev, struct rp_fpga *f,
				 bool master)
{
	resource_size_t start, len;
	void __iomem *map;
	int ret;

	ret = pci_enable_device(pdev);
	if (ret) {
		pr_alert("%s: pci_enable_device failed %d (%s)\n", RP_PCI_HDR,
			 ret, __func__);
		return ret;
	}
	ret = pci_request_regions(pdev, "cpldpcie");
	if (ret) {
		pr_alert("%s: pci_request_region failed %d (%s)\n", RP_PCI_HDR,
			 ret, __func__);
		goto err_disable;
	}

	start = pci_resource_start(pdev, 0);
	len = pci_resource_end(pdev, 0) ? pci_resource_len(pdev, 0) : 0;
	pr_info("%s: fpga mmio_start=%lx fpga mmio_len=%lx\n", RP_PCI_HDR,
		(unsigned long)start, (unsigned long)len);

	/*
	 * An FPGA that comes back at the BAR already mapped keeps that
	 * mapping.  One at another BAR is refused while this module is
	 * loaded: the old mapping may be in use (register files, commands,
	 * pointers other modules took), so it can neither be unmapped nor
	 * replaced under them.
	 */
	if (f->map && (f->start != start || f->len != len)) {
		pr_alert("%s: %s: BAR 0 moved from %llx to %llx while mapped, reload the module to bind it (%s)\n",
			 RP_PCI_HDR, pci_name(pdev), (u64)f->start, (u64)start,
			 __func__);
		ret = -EBUSY;
		goto err_release;
	}
	map = f->map;
	if (!map && start && len)
		map = ioremap(start, len);
	if (!map) {
		pr_alert("%s: ioremap error (%s)\n", RP_PCI_HDR, __func__);
		ret = -EFAULT;
		goto err_release;
	}

	f->len = len;
	f->pdev = pdev;
	f->start = start;
	f->map = map;
	if (master)
		pci_set_master(pdev);
	return 0;

err_release:
	pci_release_regions(pdev);
err_disable:
	pci_disable_device(pdev);
	return ret;
}

static void fpga_pcie_disable(struct pci_dev *pdev)
{
	pci_release_regions(pdev);
	pci_disable_device(pdev);
}

/* The FPGA of role @role's row of the board's table. */
static const struct rp_fpga_id *rp_fpga_id_of(int role)
{
	unsigned int i;

	for (i = 0; i < rp_board->nr_fpgas; i++)
		if (rp_board->fpgas[i].role == role)
			return &rp_board->fpgas[i];
	return NULL;
}

/* Readers see @f's mapping, under its role and its other names. */
static void rp_fpga_publish(struct rp_fpga *f, void __iomem *base)
{
	const struct rp_fpga_id *fid = rp_fpga_id_of(f - rp_fpgas);
	int i;

	WRITE_ONCE(f->base, base);
	if (f == &rp_fpgas[RP_FPGA_MB])
		WRITE_ONCE(cpld_iomem, (void __force *)base);
	for (i = 0; fid && i < ARRAY_SIZE(fid->alias) && fid->alias[i]; i++)
		WRITE_ONCE(*fid->alias[i], base);
}

/*
 * The function is let go (removed, or the module goes): its readers lose
 * the mapping before its regions are released.  The mapping itself stays
 * until module exit, for a reader that took it just before.
 */
static void rp_fpga_unpublish(struct rp_fpga *f)
{
	rp_fpga_publish(f, NULL);
	f->pdev = NULL;
}

/* Board identity from the MB FPGA's board type register. */
static void rp_identity(void)
{
	const struct rp_board *board = rp_board;
	u32 code = rp_mb_read(board->reg_board_type) & 0xFF;
	const struct rp_identity *id;

	vbrd_subtype = 0;
	for (id = board->ids; id && id->name; id++)
		if (id->code == code) {
			vbrd_subtype = id->subtype;
			break;
		}
	if (!vbrd_subtype)
		cpld_err("Unknown Board Subtype\n");
	vbrd_bdtype = RP_BOARD_RP;
	vbrd_gbdtype = RP_BOARD_RP;
	pr_info("%s(%s): CPLD Board Sub Type - 0x%08x\n", RP_PCI_HDR, __func__,
		vbrd_subtype);
}

/*
 * The board's MSI on the FPGA @f that raises it: every source masked and
 * its latch released first, then one vector requested.
 */
static int rp_irq_request(struct pci_dev *pdev, struct rp_fpga *f)
{
	const struct rp_irq *ri = rp_board->irq;
	int ret;

	if (ri->mask) {
		pr_info("%s: clearing all interrupts\n", RP_PCI_HDR);
		rp_reg_write(f->map + ri->mask, 0xFFFFFFFF);
		rp_reg_write(f->map + ri->status, 0xFFFFFFFF);
	}
	ret = pci_alloc_irq_vectors(pdev, 1, 1, PCI_IRQ_MSI);
	if (ret < 0) {
		pr_alert("%s: failed to enable MSI: %d(%s)\n", RP_PCI_HDR, ret,
			 __func__);
		return ret;
	}
	WRITE_ONCE(rp_msi_irq, pci_irq_vector(pdev, 0));
	ret = request_irq(rp_msi_irq, fpga_msi_interrupt, IRQF_SHARED,
			  ri->name, f);
	if (ret) {
		pr_alert("%s: failed to request irq %d (%s)\n", RP_PCI_HDR,
			 rp_msi_irq, __func__);
		WRITE_ONCE(rp_msi_irq, 0);
		pci_free_irq_vectors(pdev);
		return -EFAULT;
	}
	pr_info("%s: irq requested %d (%s)\n", RP_PCI_HDR, rp_msi_irq, __func__);
	return 0;
}

static void rp_irq_free(struct pci_dev *pdev, struct rp_fpga *f)
{
	free_irq(rp_msi_irq, f);
	WRITE_ONCE(rp_msi_irq, 0);
	pci_free_irq_vectors(pdev);
}

static int rp_fpga_row(struct pci_dev *pdev)
{
	unsigned int i;

	if (rp_board->fpga_of)
		return rp_board->fpga_of(pdev);
	for (i = 0; i < rp_board->nr_fpgas; i++)
		if (rp_board->fpgas[i].device == pdev->device)
			return i;
	return -ENODEV;
}

static bool rp_is_irq_fpga(const struct rp_fpga *f)
{
	return rp_board->irq && f == &rp_fpgas[rp_board->irq->role];
}

/*
 * Map the function, write the board's presets of its role, arm the MSI on
 * the FPGA that raises it, and only then publish the mapping: a failure
 * leaves nothing that reaches the function's released regions.
 */
static int fpga_pcie_probe(struct pci_dev *pdev, const struct pci_device_id *id)
{
	const struct rp_fpga_id *fid;
	const struct rp_reg_val *init;
	struct rp_fpga *f;
	int row, ret;

	pr_info("%s: %s enter\n", RP_PCI_HDR, __func__);
	row = rp_fpga_row(pdev);
	if (row < 0)
		return row;
	fid = &rp_board->fpgas[row];
	f = &rp_fpgas[fid->role];

	pr_info("%s: enable %s FPGA pci\n", RP_PCI_HDR, fid->what);
	ret = fpga_pcie_enable_fpga(pdev, f, !fid->no_master);
	if (ret) {
		pr_alert("%s: fpga_pci_enable failed: %d (%s)\n", RP_PCI_HDR,
			 ret, __func__);
		return ret;
	}
	for (init = fid->init; init && init->off; init++)
		rp_reg_write(f->map + init->off, init->val);
	if (rp_is_irq_fpga(f)) {
		ret = rp_irq_request(pdev, f);
		if (ret) {
			f->pdev = NULL;
			fpga_pcie_disable(pdev);
			return ret;
		}
	}

	rp_fpga_publish(f, f->map);
	if (fid->role == RP_FPGA_MB)
		rp_identity();
	if (rp_is_irq_fpga(f) && rp_board->irq->enable) {
		pr_info("%s: Enable avl irq\n", RP_PCI_HDR);
		rp_write(fid->role, rp_board->irq->enable,
			 rp_board->irq->enable_val);
	}
	pr_info("BDF device bus %x: slot %x: fn %x\n", pdev->bus->number,
		PCI_SLOT(pdev->devfn), PCI_FUNC(pdev->devfn));
	pr_info("%s: %s exit\n", RP_PCI_HDR, __func__);
	return 0;
}

static struct rp_fpga *rp_fpga_of(struct pci_dev *pdev)
{
	int i;

	for (i = 0; i < RP_FPGA_NR; i++)
		if (rp_fpgas[i].pdev == pdev)
			return &rp_fpgas[i];
	return NULL;
}

/*
 * The interrupt goes first; the mapping is withdrawn before the regions
 * are released, and stays mapped until module exit, as a register file or
 * command may have taken it just before.
 */
static void fpga_pcie_remove(struct pci_dev *pdev)
{
	struct rp_fpga *f = rp_fpga_of(pdev);

	pr_info("%s: %s enter\n", RP_PCI_HDR, __func__);
	if (f && rp_is_irq_fpga(f))
		rp_irq_free(pdev, f);
	if (f)
		rp_fpga_unpublish(f);
	fpga_pcie_disable(pdev);
	pr_info("%s: %s exit\n", RP_PCI_HDR, __func__);
}

static struct pci_driver rp_pci_driver = {
	.name = "cpldpcie",
	.probe = fpga_pcie_probe,
	.remove = fpga_pcie_remove,
};

int rp_pci_init(void)
{
	int i, ret;

	pr_info("%s: %s enter\n", RP_PCI_HDR, __func__);
	memset(rp_fpgas, 0, sizeof(rp_fpgas));
	for (i = 0; i < RP_FPGA_NR; i++)
		snprintf(rp_fpgas[i].name, sizeof(rp_fpgas[i].name),
			 "cpldpcie%d", i);

	rp_pci_driver.id_table = rp_board->pci_ids;
	ret = pci_register_driver(&rp_pci_driver);
	if (ret) {
		pr_alert("%s: pci_register_driver failed %d (%s)\n", RP_PCI_HDR,
			 ret, __func__);
		return -ENODEV;
	}
	rp_pci_registered = true;
	if (rp_board->pci_scan)
		rp_board->pci_scan();
	pr_info("%s: %s exit\n", RP_PCI_HDR, __func__);
	return 0;
}

/* Unbinds every FPGA: the MSI is freed here. */
void rp_pci_exit(void)
{
	pr_info("%s: %s enter\n", RP_PCI_HDR, __func__);
	if (rp_pci_registered)
		pci_unregister_driver(&rp_pci_driver);
	rp_pci_registered = false;
	pr_info("%s: %s exit\n", RP_PCI_HDR, __func__);
}

/* After every user of the mappings is gone. */
void rp_pci_unmap(void)
{
	int i;

	for (i = 0; i < RP_FPGA_NR; i++) {
		void __iomem *map = rp_fpgas[i].map;

		rp_fpga_unpublish(&rp_fpgas[i]);
		rp_fpgas[i].map = NULL;
		if (map)
			iounmap(map);
	}
}

/* ---- the other supervisor's FPGA ---- */

/*
 * The remote device whose regions this module holds, with a reference.
 * rp_remote_lock serialises the commands that look at it and bring the
 * device up (commands run concurrently).
 */
static DEFINE_MUTEX(rp_remote_lock);
static struct pci_dev *rp_remote_held;

static bool rp_bar_valid(resource_size_t start)
{
	return start && start != (resource_size_t)0xFFFFFFFFFFFFFFF0ULL;
}

static void rp_remote_bar(struct pci_dev *pdev, const char *what,
			  resource_size_t *start, resource_size_t *len)
{
	*start = pci_resource_start(pdev, 0);
	*len = pci_resource_end(pdev, 0) ?
	       pci_resource_end(pdev, 0) + 1 - *start : 0;
	cpld_info("remote %s BAR0/1: 0x%llx, size: 0x%llx\n", what,
		  (u64)*start, (u64)*len);
}

/* The BAR must hold every register the command uses: below @need. */
static void __iomem *rp_remote_ioremap(const char *what, resource_size_t start,
				       resource_size_t len, u32 need)
{
	if (len < need) {
		cpld_err("remote %s BAR 0 too small: 0x%llx bytes, registers up to 0x%x\n",
			 what, (u64)len, need);
		return NULL;
	}
	return ioremap(start, len);
}

static void __iomem *rp_map_remote_locked(struct pci_dev *pdev,
					  const char *what, u32 need)
{
	resource_size_t start, len;
	int ret;

	if (zdp_drv_log_level > 0)
		pr_info("%s: found remote %s\n", __func__, what);
	rp_remote_bar(pdev, what, &start, &len);
	if (rp_bar_valid(start) && len)
		return rp_remote_ioremap(what, start, len, need);
	if (rp_remote_held) {
		cpld_err("remote cpld BAR address invalid after re-enumeration\n");
		return NULL;
	}

	cpld_info("remote %s BAR0/1 invalid, try re-enumerating once\n", what);
	if (!start && pci_assign_resource(pdev, 0)) {
		cpld_err("Failed to assign resource to map remote\n");
		return NULL;
	}
	ret = pci_enable_device(pdev);
	if (ret) {
		cpld_err("Failed to enable pci devices.(%d)\n", ret);
		return NULL;
	}
	ret = pci_request_regions(pdev, "remote_cpldpcie");
	if (ret) {
		cpld_err("Failed to request pci region failed.(%d)\n", ret);
		pci_disable_device(pdev);
		return NULL;
	}
	rp_remote_held = pci_dev_get(pdev);
	rp_remote_bar(pdev, what, &start, &len);
	if (rp_bar_valid(start) && len)
		return rp_remote_ioremap(what, start, len, need);
	cpld_err("remote cpld BAR address invalid after re-enumeration\n");
	return NULL;
}

void __iomem *rp_map_remote(struct pci_dev *pdev, const char *what, u32 need)
{
	void __iomem *map;

	if (!pdev)
		return NULL;
	mutex_lock(&rp_remote_lock);
	map = rp_map_remote_locked(pdev, what, need);
	mutex_unlock(&rp_remote_lock);
	return map;
}

void rp_remote_release(void)
{
	struct pci_dev *pdev;

	mutex_lock(&rp_remote_lock);
	pdev = rp_remote_held;
	rp_remote_held = NULL;
	mutex_unlock(&rp_remote_lock);
	if (!pdev)
		return;
	pci_release_regions(pdev);
	pci_disable_device(pdev);
	pci_dev_put(pdev);
}
