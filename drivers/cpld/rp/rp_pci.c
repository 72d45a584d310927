// SPDX-License-Identifier: GPL-2.0
/*
 * Route-processor framework, PCI side: binds the board's FPGAs, maps
 * their BAR 0, sets the board identity from the main-board (MB) FPGA,
 * arms its single MSI and splits that interrupt by the sub-interrupt
 * status register into the board's interrupt groups.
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
/* The MB FPGA's interrupt, looked up once: the lookup may sleep. */
static int rp_msi_irq;

u32 rp_reg_read(void __iomem *addr)
{
	return regio_readl(addr);
}

void rp_reg_write(void __iomem *addr, u32 val)
{
	regio_writel(val, addr);
}

/* The mapping of @fpga when @off lies inside it, else NULL. */
static void __iomem *rp_addr(int fpga, u32 off)
{
	void __iomem *base;

	if (fpga < 0 || fpga >= RP_FPGA_NR)
		return NULL;
	base = READ_ONCE(rp_fpgas[fpga].base);
	if (!base || (u64)off + 4 > rp_fpgas[fpga].len)
		return NULL;
	return base + off;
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

u32 rp_modify(int fpga, u32 off, u32 clear, u32 set)
{
	unsigned long flags;
	u32 val;

	spin_lock_irqsave(&cpld_lock, flags);
	val = (rp_read(fpga, off) & ~clear) | set;
	rp_write(fpga, off, val);
	spin_unlock_irqrestore(&cpld_lock, flags);
	return val;
}

/*
 * The MB FPGA's MSI.  The sub-interrupt status reads 0 for every pending
 * source; each group whose sources are pending runs once, in the board's
 * order.  The handlers mask and queue; this writes no register.
 */
static irqreturn_t fpga_msi_interrupt(int irq, void *cookie)
{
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

	status = rp_reg_read(f->map + rp_board->reg_sub_status);
	pr_info("\n%s: Sub interrupt status bit 0x%x\n", RP_PCI_HDR, status);
	for (g = rp_board->irq_groups; g && g->pending; g++)
		if (~status & g->pending)
			g->handler(status);

	wake_up_interruptible(&cpld_user_sleep_q);
	return IRQ_HANDLED;
}

static int fpga_pcie_enable_fpga(struct pci_dev *pdev, struct rp_fpga *f,
				 bool master)
{
	resource_size_t start, len;
	void __iomem *base;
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
	base = f->map;
	if (!base && start && len)
		base = ioremap(start, len);
	if (!base) {
		pr_alert("%s: ioremap error (%s)\n", RP_PCI_HDR, __func__);
		ret = -EFAULT;
		goto err_release;
	}

	f->len = len;
	f->pdev = pdev;
	f->start = start;
	f->map = base;
	WRITE_ONCE(f->base, base);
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

/* Board identity, interrupt sources masked and released, controller on. */
static void rp_mb_setup(const struct rp_board *board)
{
	u32 code = rp_mb_read(board->reg_board_type) & 0xFF;

	if (code == board->board_code) {
		vbrd_subtype = code;
	} else {
		vbrd_subtype = 0;
		cpld_err("Unknown Board Subtype\n");
	}
	vbrd_bdtype = RP_BOARD_RP;
	vbrd_gbdtype = RP_BOARD_RP;

	pr_info("%s: clearing all interrupts\n", RP_PCI_HDR);
	rp_mb_write(board->reg_sub_mask, 0xFFFFFFFF);
	rp_mb_write(board->reg_sub_status, 0xFFFFFFFF);
	pr_info("%s: Enable avl irq\n", RP_PCI_HDR);
	rp_mb_write(board->reg_irq_enable, board->irq_enable_val);
}

int rp_fpga_enable(struct pci_dev *pdev, struct rp_fpga *f, bool master)
{
	return fpga_pcie_enable_fpga(pdev, f, master);
}

void rp_fpga_disable(struct pci_dev *pdev)
{
	fpga_pcie_disable(pdev);
}

/*
 * The function is let go (probe failed after the mapping was published, or
 * it is removed): its readers lose the mapping before its regions are
 * released.  The mapping itself stays until module exit, for a reader
 * that took it just before.
 */
void rp_fpga_unpublish(struct rp_fpga *f)
{
	int role = f - rp_fpgas;

	f->pdev = NULL;
	WRITE_ONCE(f->base, NULL);
	if (role == RP_FPGA_MB)
		WRITE_ONCE(cpld_iomem, NULL);
	if (rp_board->fpga_bound)
		rp_board->fpga_bound(role, NULL);
}

static int fpga_pcie_probe_mb(struct pci_dev *pdev)
{
	const struct rp_board *board = rp_board;
	struct rp_fpga *f = &rp_fpgas[RP_FPGA_MB];
	int ret;

	ret = fpga_pcie_enable_fpga(pdev, f, true);
	if (ret) {
		pr_alert("%s: fpga_pci_enable failed: %d (%s)\n", RP_PCI_HDR,
			 ret, __func__);
		return ret;
	}
	WRITE_ONCE(cpld_iomem, (void __force *)f->base);
	rp_mb_write(board->reg_mgmt, board->mgmt_val);

	ret = pci_alloc_irq_vectors(pdev, 1, 1, PCI_IRQ_MSI);
	if (ret < 0) {
		pr_alert("%s: failed to enable MSI: %d(%s)\n", RP_PCI_HDR, ret,
			 __func__);
		goto err_disable;
	}
	WRITE_ONCE(rp_msi_irq, pci_irq_vector(pdev, 0));
	ret = request_irq(rp_msi_irq, fpga_msi_interrupt, IRQF_SHARED,
			  "cpld_msi", f);
	if (ret) {
		pr_alert("%s: failed to request irq %d (%s)\n", RP_PCI_HDR,
			 rp_msi_irq, __func__);
		ret = -EFAULT;
		goto err_vectors;
	}

	rp_mb_setup(board);
	pr_info("%s(%s): CPLD Board Sub Type - 0x%08x\n", RP_PCI_HDR, __func__,
		vbrd_subtype);
	return 0;

err_vectors:
	pci_free_irq_vectors(pdev);
err_disable:
	rp_fpga_unpublish(f);
	fpga_pcie_disable(pdev);
	return ret;
}

static int fpga_pcie_probe(struct pci_dev *pdev, const struct pci_device_id *id)
{
	const struct rp_board *board = rp_board;
	unsigned int i;
	int ret;

	pr_info("%s: %s enter\n", RP_PCI_HDR, __func__);
	if (board->pci_probe)
		return board->pci_probe(pdev);
	for (i = 0; i < board->nr_fpgas; i++)
		if (board->fpgas[i].device == pdev->device)
			break;
	if (i == board->nr_fpgas)
		return -ENODEV;

	pr_info("%s: enable %s FPGA pci\n", RP_PCI_HDR, board->fpgas[i].what);
	if (board->fpgas[i].role == RP_FPGA_MB)
		ret = fpga_pcie_probe_mb(pdev);
	else
		ret = fpga_pcie_enable_fpga(pdev, &rp_fpgas[board->fpgas[i].role],
					    true);
	if (!ret && board->fpga_bound)
		board->fpga_bound(board->fpgas[i].role,
				  &rp_fpgas[board->fpgas[i].role]);
	pr_info("%s: %s exit\n", RP_PCI_HDR, __func__);
	return ret;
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
 * The MB interrupt goes first; the mapping is withdrawn before the regions
 * are released, and stays mapped until module exit, as a register file or
 * command may have taken it just before.
 */
static void fpga_pcie_remove(struct pci_dev *pdev)
{
	struct rp_fpga *f = rp_fpga_of(pdev);

	pr_info("%s: %s enter\n", RP_PCI_HDR, __func__);
	if (rp_board->pci_remove) {
		rp_board->pci_remove(pdev);
		return;
	}
	if (f == &rp_fpgas[RP_FPGA_MB]) {
		free_irq(rp_msi_irq, f);
		WRITE_ONCE(rp_msi_irq, 0);
		pci_free_irq_vectors(pdev);
	}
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

/* Unbinds every FPGA: the MB interrupt is freed here. */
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
