// SPDX-License-Identifier: GPL-2.0
/*
 * Route-processor framework: module life cycle, the platform devices and
 * the "cpld" platform driver, the character devices of the board's node
 * table (open, release, poll, mmap of the FPGA BARs, the ioctl
 * dispatcher), the epoch write into the SB FPGA, the supervisor hand-over
 * at panic or reboot and the TAM register window.
 */
#include <linux/module.h>
#include <linux/platform_device.h>
#include <linux/miscdevice.h>
#include <linux/fs.h>
#include <linux/mm.h>
#include <linux/slab.h>
#include <linux/notifier.h>
#include <linux/panic_notifier.h>
#include <linux/reboot.h>
#include <linux/compat.h>
#include <linux/timer.h>
#include <linux/timekeeping.h>
#include <linux/io.h>

#include "rp.h"

#define RP_PCI_HDR		"CPLD_PCIE"
#define RP_EPOCH_PERIOD		(300 * HZ)
/* EHSA control and status, supervisor monitor notification */
#define RP_ME_CLAIM		BIT(4)
#define RP_LOCAL_ACTIVE		BIT(10)
#define RP_NOTIFY_PEER		BIT(12)
#define RP_ME_SET		BIT(1)

const struct rp_board *rp_board;

int cpldslot = -1;
module_param(cpldslot, int, 0444);
MODULE_PARM_DESC(cpldslot, "Force the slot number information 0|1");

/*
 * Armed with CPLD_BYPASS_REBOOT_ARM by an outside module, the panic and
 * reboot notifiers leave the board alone.  This module never writes it.
 */
u32 bypass_reboot_notification;
EXPORT_SYMBOL_GPL(bypass_reboot_notification);

/* The mapping of the board's CPLD register file, for other modules. */
EXPORT_SYMBOL(cpld_iomem);

static struct platform_device *cpld_platform_dev;
static struct platform_device *cpld_virtual_cc_dev;
static struct platform_device *cpld_virtual_fp_dev;
static struct platform_device *sbfpga_dev;
/* The board's further platform devices ("tbfpga", ...), in its order. */
static struct platform_device *rp_pdevs[4];

DECLARE_WAIT_QUEUE_HEAD(cpld_virtual_cc_user_sleep_q);
static DECLARE_WAIT_QUEUE_HEAD(cpld_virtual_fp_user_sleep_q);

/*
 * The one open context of each virtual node.  Guarded by rp_vnode_lock,
 * which the card interrupt takes too (hence with interrupts disabled):
 * release unhooks the context under it before freeing it.
 */
static DEFINE_SPINLOCK(rp_vnode_lock);
static struct cpld_ctx *cpld_virtual_cc_ctx;
static struct cpld_ctx *cpld_virtual_fp_ctx;

static struct timer_list epoch_write_timer;
static void __iomem *rp_tam;

/* ---- register helpers shared with the board ---- */

int rp_my_slot(void)
{
	if (cpldslot >= 0)
		return cpldslot;
	return !!(rp_mb_read(rp_board->reg_board_type) & rp_board->slot_bit);
}

u32 get_tam_reset(void)
{
	void __iomem *tam = READ_ONCE(rp_tam);

	return tam ? rp_reg_read(tam) : 0;
}

int set_tam_reset(u32 val)
{
	void __iomem *tam = READ_ONCE(rp_tam);

	if (!tam)
		return 0;
	rp_reg_write(tam, val);
	return 1;
}

void rp_event(s32 type, u32 status)
{
	cpld_core_interrupt_enqueue(type, status, 0);
}

void rp_virtual_cc_notify(void)
{
	unsigned long flags;

	spin_lock_irqsave(&rp_vnode_lock, flags);
	if (cpld_virtual_cc_ctx)
		WRITE_ONCE(cpld_virtual_cc_ctx->pending, 1);
	spin_unlock_irqrestore(&rp_vnode_lock, flags);
	wake_up_interruptible(&cpld_virtual_cc_user_sleep_q);
}

/* ---- character devices ---- */

/* The board's further platform device called @name, or NULL. */
static struct platform_device *rp_pdev_named(const char *name)
{
	int i;

	for (i = 0; rp_board->pdevs && rp_board->pdevs[i] &&
		    i < ARRAY_SIZE(rp_pdevs); i++)
		if (!strcmp(rp_board->pdevs[i], name))
			return rp_pdevs[i];
	return NULL;
}

/* The board's node of @minor, or NULL. */
static const struct rp_node *rp_node_of(unsigned int minor)
{
	unsigned int i;

	for (i = 0; i < rp_board->nr_nodes; i++)
		if (rp_board->nodes[i].minor == minor)
			return &rp_board->nodes[i];
	return NULL;
}

static int cpld_open(struct inode *inode, struct file *file)
{
	unsigned int minor = iminor(inode);
	struct cpld_ctx **owner = NULL;
	struct cpld_ctx *ctx;
	unsigned long flags;

	ctx = cpld_core_ctx_alloc(NULL);
	if (!ctx)
		return -ENOMEM;

	switch (rp_node_of(minor) ? minor : 0) {
	case CPLD_MINOR:
		ctx->dev = cpld_platform_dev;
		break;
	case RP_MINOR_SBFPGA:
		ctx->dev = sbfpga_dev;
		break;
	case RP_MINOR_TBFPGA:
		ctx->dev = rp_pdev_named("tbfpga");
		break;
	case RP_MINOR_VIRTUAL_CC:
		owner = &cpld_virtual_cc_ctx;
		ctx->waitq = &cpld_virtual_cc_user_sleep_q;
		ctx->dev = cpld_virtual_cc_dev;
		break;
	case RP_MINOR_VIRTUAL_FP:
		owner = &cpld_virtual_fp_ctx;
		ctx->waitq = &cpld_virtual_fp_user_sleep_q;
		ctx->dev = cpld_virtual_fp_dev;
		break;
	default:
		cpld_err("Invalid device minor number; %d\n", minor);
		kfree(ctx);
		return -EINVAL;
	}

	if (owner) {
		spin_lock_irqsave(&rp_vnode_lock, flags);
		if (*owner) {
			spin_unlock_irqrestore(&rp_vnode_lock, flags);
			if (minor == RP_MINOR_VIRTUAL_CC)
				cpld_err("Virtual CC IRQ context already used\n");
			else
				cpld_err("Virtual FP IRQ context already used\n");
			kfree(ctx);
			return -ENOSPC;
		}
		*owner = ctx;
		spin_unlock_irqrestore(&rp_vnode_lock, flags);
	}
	file->private_data = ctx;
	return 0;
}

static int cpld_release(struct inode *inode, struct file *file)
{
	struct cpld_ctx *ctx = file->private_data;
	unsigned long flags;

	spin_lock_irqsave(&rp_vnode_lock, flags);
	if (ctx && cpld_virtual_cc_ctx == ctx)
		cpld_virtual_cc_ctx = NULL;
	if (ctx && cpld_virtual_fp_ctx == ctx)
		cpld_virtual_fp_ctx = NULL;
	spin_unlock_irqrestore(&rp_vnode_lock, flags);
	return cpld_core_release(inode, file);
}

/* Whether [@start, @start + @len) lies inside a bound FPGA's BAR. */
static bool rp_in_bar(u64 start, u64 len)
{
	int i;

	for (i = 0; i < RP_FPGA_NR; i++)
		if (rp_fpgas[i].start && start >= rp_fpgas[i].start &&
		    rp_fpga_holds(i, start - rp_fpgas[i].start, len))
			return true;
	return false;
}

/* The names the mapping messages give their node's mmap. */
static const char *rp_mmap_fn(unsigned int minor)
{
	switch (minor) {
	case CPLD_MINOR:
		return "cpld_mmap";
	case RP_MINOR_SBFPGA:
		return "cpldsb_mmap";
	}
	return "cpldtb_mmap";
}

/*
 * Map an FPGA's BAR into user space.  A fixed-window node maps from
 * register 0, whatever the page offset; a physical node maps the physical
 * pages the offset names, which must lie inside one bound FPGA's BAR.
 * Neither may be longer than its FPGA's BAR (the whole length counted),
 * and an FPGA that is not bound has nothing to map.  Only a shared
 * mapping reaches the registers: a private one would take its stores
 * into a copy, so it is refused.
 */
static int rp_node_mmap(struct file *file, struct vm_area_struct *vma)
{
	unsigned int minor = iminor(file_inode(file));
	const struct rp_node *node = rp_node_of(minor);
	const char *fn = rp_mmap_fn(minor);
	unsigned long len = vma->vm_end - vma->vm_start;
	unsigned long pfn;
	struct rp_fpga *f;

	if (!node)
		return -ENODEV;
	f = &rp_fpgas[node->role];
	if (node->map_name)
		strscpy(f->name, node->map_name, sizeof(f->name));
	if (!(vma->vm_flags & VM_MAYSHARE)) {
		pr_alert("%s(%s): private mapping refused, map it shared (%s)\n",
			 RP_PCI_HDR, f->name, fn);
		return -EINVAL;
	}
	if (!READ_ONCE(f->base) || !f->start) {
		pr_alert("%s(%s): no FPGA to map (%s)\n", RP_PCI_HDR, f->name, fn);
		return -ENODEV;
	}
	if (len > f->len) {
		pr_alert("%s(%s): invalid size 0x%08lx expected 0x%08llx (%s)\n",
			 RP_PCI_HDR, f->name, len, f->len, fn);
		return -ENODEV;
	}
	pfn = f->start >> PAGE_SHIFT;
	if (node->phys) {
		pfn = vma->vm_pgoff;
		cpld_info("%s mmap: phys_addr 0x%llx size 0x%lx\n", f->name,
			  (u64)pfn << PAGE_SHIFT, len);
	}
	if (!PAGE_ALIGNED(len)) {
		len = PAGE_ALIGN(len);
		pr_alert("%s(%s): rounded size to %lu (%s)\n", RP_PCI_HDR,
			 f->name, len, fn);
	}
	if (node->phys && !rp_in_bar((u64)pfn << PAGE_SHIFT, len))
		return -EINVAL;
	vma->vm_flags |= VM_IO | VM_DONTEXPAND | VM_DONTDUMP;
	vma->vm_page_prot = pgprot_noncached(vma->vm_page_prot);
	if (remap_pfn_range(vma, vma->vm_start, pfn, len, vma->vm_page_prot)) {
		pr_alert("%s(%s): remap_pfn_range error (%s)\n", RP_PCI_HDR,
			 f->name, fn);
		return -EAGAIN;
	}
	return 0;
}

/* The board's commands after the checks every CPLD module makes. */
static long cpld_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	const struct rp_ioctl *c;
	long ret;
	int role;

	ret = cpld_core_ioctl_check(file, cmd, arg);
	if (ret)
		return ret;

	for (c = rp_board->ioctls; c && c->cmd; c++)
		if (c->cmd == cmd)
			break;
	if (!c || !c->cmd) {
		pr_err("IOCTL not implemented: type=%d, number=%d\n",
		       _IOC_TYPE(cmd), _IOC_NR(cmd));
		return rp_board->ioctl_unknown;
	}
	for (role = 0; role < RP_FPGA_NR; role++)
		if ((c->needs & BIT(role)) && !rp_bound(role))
			return -ENODEV;

	/*
	 * No lock around a command: some sleep for seconds (resets, power
	 * cycle, IAP) and must not hold up the others, event fetch and
	 * acknowledge above all.  The event queue marks and removes its
	 * oldest record under its own lock, register read-modify-writes hold
	 * cpld_lock, and the remote supervisor's mapping has its own mutex.
	 */
	return c->fn(arg);
}

static const struct file_operations cpld_fops =
	CPLD_CORE_FOPS(cpld_open, cpld_release, cpld_core_poll, cpld_ioctl,
		       rp_node_mmap);
static const struct file_operations cpld_virtual_fops =
	CPLD_CORE_FOPS(cpld_open, cpld_release, cpld_core_virtual_poll, NULL,
		       NULL);
static const struct file_operations cpldfpga_fops =
	CPLD_CORE_FOPS(cpld_open, cpld_release, cpld_core_poll, NULL,
		       rp_node_mmap);

/* Every node a board may have, with its registration failure message. */
static struct {
	struct miscdevice misc;
	const char *fail;
	bool registered;
} rp_misc[] = {
	{ { .minor = CPLD_MINOR, .name = "cpld", .fops = &cpld_fops },
	  "Misc device register failed" },
	{ { .minor = RP_MINOR_VIRTUAL_CC, .name = "cpld-virtual-cc",
	    .fops = &cpld_virtual_fops },
	  "misc virtual CC device register failed" },
	{ { .minor = RP_MINOR_VIRTUAL_FP, .name = "cpld-virtual-fp",
	    .fops = &cpld_virtual_fops },
	  "misc virtual FP device register failed" },
	{ { .minor = RP_MINOR_SBFPGA, .name = "sbfpga", .fops = &cpldfpga_fops },
	  "misc virtual SB device register failed" },
	{ { .minor = RP_MINOR_TBFPGA, .name = "tbfpga", .fops = &cpldfpga_fops },
	  "misc virtual TB device register failed" },
};

/* Register the board's node of @minor; 0 when it has none. */
static int rp_misc_register(unsigned int minor)
{
	int i, ret;

	for (i = 0; i < ARRAY_SIZE(rp_misc); i++) {
		if (rp_misc[i].misc.minor != minor)
			continue;
		ret = cpld_core_misc_register(&rp_misc[i].misc, rp_misc[i].fail);
		if (ret)
			return ret;
		rp_misc[i].registered = true;
	}
	return 0;
}

static void rp_misc_deregister(void)
{
	int i;

	for (i = ARRAY_SIZE(rp_misc) - 1; i >= 0; i--) {
		if (rp_misc[i].registered)
			misc_deregister(&rp_misc[i].misc);
		rp_misc[i].registered = false;
	}
}

/* ---- the "cpld" platform driver ---- */

/*
 * The event queue, "cpld", the board's files, then its other nodes in
 * their table order; a failure unwinds what this probe registered.
 */
static int cpld_probe(struct platform_device *pdev)
{
	unsigned int i;
	int ret;

	ret = cpld_core_interrupt_init(CPLD_EVENT_RESERVE);
	if (ret) {
		cpld_err("Failed to initialize interrupt caching\n");
		return ret;
	}

	ret = rp_misc_register(rp_board->nodes[0].minor);
	if (ret)
		goto err_queue;

	if (rp_sysfs_add(&pdev->dev))
		cpld_err("Failed to create sys file for CPLD regiser\n");

	for (i = 1; i < rp_board->nr_nodes; i++) {
		ret = rp_misc_register(rp_board->nodes[i].minor);
		if (ret)
			goto err_nodes;
	}
	return 0;

err_nodes:
	rp_misc_deregister();
err_queue:
	/* Nothing can have queued: the PCI driver starts after this. */
	cpld_core_interrupt_exit();
	return ret;
}

static int cpld_remove(struct platform_device *pdev)
{
	rp_misc_deregister();
	return 0;
}

static struct platform_driver cpld_drv = {
	.probe = cpld_probe,
	.remove = cpld_remove,
	.driver = {
		.name = "cpld",
		/* The event queue lives from probe to module exit. */
		.suppress_bind_attrs = true,
	},
};

/* ---- panic and reboot ---- */

/*
 * Take this supervisor out of the redundancy: clear ME_SET and ME_CLAIM,
 * and on a standby that had declared itself ready pulse the notify line
 * to the peer.  A board without a peer only logs.  Runs in panic context:
 * no lock, no sleep.
 */
static int cpld_rp_panic_reboot(struct notifier_block *nb, unsigned long event,
				void *unused)
{
	const struct rp_sup *sup = rp_board->sup;
	u32 mon, ehsa, val, me_set;

	cpld_info("==RECEIVED PANIC/REBOOT NOTIFICATION==\n");
	cpld_info("Setting EHSA to non active state\n");
	if (READ_ONCE(bypass_reboot_notification) == CPLD_BYPASS_REBOOT_ARM) {
		pr_alert("==PANIC/REBOOT ACTIONS BYPASSED AT USER REQUEST==\n");
		return NOTIFY_DONE;
	}
	if (sup && rp_bound(RP_FPGA_MB)) {
		mon = rp_mb_read(sup->supmon);
		me_set = mon & RP_ME_SET;
		rp_mb_write(sup->supmon, (mon & 0xFFFF) & ~RP_ME_SET);

		ehsa = rp_mb_read(sup->ehsa);
		val = (ehsa & 0xFFFF) & ~RP_ME_CLAIM;
		rp_mb_write(sup->ehsa, val);
		cpld_info("EHSA:Setting ME_SET & ME_CLAIM to 0. EHSA status:0x%x meset:0x%x\n",
			  val, me_set);

		if (!(ehsa & RP_LOCAL_ACTIVE) && me_set) {
			cpld_info("EHSA:Standby SUP:Notify Peer INT_U\n");
			val &= ~(RP_ME_CLAIM | RP_NOTIFY_PEER);
			rp_mb_write(sup->ehsa, val);
			rp_mb_write(sup->ehsa, val | RP_NOTIFY_PEER);
			rp_mb_write(sup->ehsa, val);
		}
	}
	cpld_info("Deasserting CP_READY bit\n");
	return NOTIFY_DONE;
}

/* ---- epoch seconds ---- */

static void rp_epoch_write(void)
{
	rp_write(RP_FPGA_SB, rp_board->sb_epoch, (u32)ktime_get_real_seconds());
}

static void epoch_write_timer_callback(struct timer_list *t)
{
	rp_epoch_write();
	mod_timer(&epoch_write_timer, jiffies + RP_EPOCH_PERIOD);
}

/* ---- life cycle ---- */

/*
 * The SB FPGA's TAM window, on a board that says it carries one.  Only
 * from a bound SB FPGA whose BAR reaches the window.
 */
static void rp_tam_map(void)
{
	const struct rp_tam *t = rp_board->tam;
	struct rp_fpga *sb = &rp_fpgas[RP_FPGA_SB];

	if (!sb->base || !sb->start || sb->len < t->off + t->size) {
		cpld_err("Failed to create sys file for TAM Reset regiser\n");
		return;
	}
	WRITE_ONCE(rp_tam, ioremap(sb->start + t->off, t->size));
	if (!rp_tam)
		cpld_err("Failed to create sys file for TAM Reset regiser\n");
}

static void rp_tam_unmap(void)
{
	void __iomem *tam = rp_tam;

	WRITE_ONCE(rp_tam, NULL);
	if (tam)
		iounmap(tam);
}

/* A known board whose type register says it carries the TAM window. */
static bool rp_has_tam(void)
{
	const struct rp_identity *id;
	u32 bt;

	if (!rp_board->tam || !rp_bound(RP_FPGA_MB))
		return false;
	bt = rp_mb_read(rp_board->reg_board_type);
	for (id = rp_board->ids; id && id->name; id++)
		if (id->code == (bt & 0xFF))
			return bt & rp_board->tam->present;
	return false;
}

static void rp_unregister_pdevs(void)
{
	int i;

	for (i = ARRAY_SIZE(rp_pdevs) - 1; i >= 0; i--)
		cpld_core_pdev_unregister(&rp_pdevs[i]);
	cpld_core_pdev_unregister(&sbfpga_dev);
}

static int rp_register_pdevs(void)
{
	char fail[48];
	int i, ret;

	if (rp_has_tam()) {
		ret = cpld_core_pdev_register(&sbfpga_dev, "sbfpga", NULL, 0,
					      "Failed to register sbfpga device");
		if (ret)
			return ret;
		rp_tam_map();
	}
	for (i = 0; rp_board->pdevs && rp_board->pdevs[i]; i++) {
		if (WARN_ON(i == ARRAY_SIZE(rp_pdevs)))
			return -EINVAL;
		snprintf(fail, sizeof(fail), "Failed to register %s device",
			 rp_board->pdevs[i]);
		ret = cpld_core_pdev_register(&rp_pdevs[i], rp_board->pdevs[i],
					      NULL, 0, fail);
		if (ret)
			return ret;
	}
	return 0;
}

/* Every user entry point and the interrupt are gone: free the rest. */
static void rp_teardown(void)
{
	rp_unregister_pdevs();
	rp_tam_unmap();
	rp_pci_unmap();
	rp_remote_release();
	cpld_core_cleanup_module();
	cpld_core_sysctl_unregister();
}

int rp_module_init(const struct rp_board *board)
{
	int ret;

	rp_board = board;
	cpld_info("cpld %s module init\n", board->name);
	if (vbrd_gbdtype != RP_BOARD_RP) {
		cpld_err("unknown board type\n");
		return -ERESTARTSYS;
	}

	ret = cpld_core_sysctl_register();
	if (ret)
		return ret;
	cpld_core_notifiers_register(cpld_rp_panic_reboot);

	ret = cpld_core_pdev_register(&cpld_platform_dev, "cpld", NULL, 0,
				      "Failed to register cpld device");
	if (ret)
		goto err_notifiers;
	ret = cpld_core_pdev_register(&cpld_virtual_cc_dev, "cpld-virtual-cc",
				      NULL, 0,
				      "Failed to register virtual CC device");
	if (ret)
		goto err_devs;
	ret = cpld_core_pdev_register(&cpld_virtual_fp_dev, "cpld-virtual-fp",
				      NULL, 0,
				      "Failed to register virtual FP device");
	if (ret)
		goto err_devs;

	ret = platform_driver_register(&cpld_drv);
	if (ret) {
		cpld_err("driver registe failed\n");
		goto err_devs;
	}
	rp_pci_init();

	ret = rp_register_pdevs();
	if (ret)
		goto err_pci;

	timer_setup(&epoch_write_timer, epoch_write_timer_callback, 0);
	if (board->sb_epoch) {
		rp_epoch_write();
		mod_timer(&epoch_write_timer, jiffies + RP_EPOCH_PERIOD);
	}
	return 0;

err_pci:
	rp_pci_exit();
	platform_driver_unregister(&cpld_drv);
err_devs:
	cpld_core_pdev_unregister(&cpld_virtual_fp_dev);
	cpld_core_pdev_unregister(&cpld_virtual_cc_dev);
	cpld_core_pdev_unregister(&cpld_platform_dev);
err_notifiers:
	cpld_core_notifiers_unregister();
	rp_teardown();
	return ret;
}

/*
 * Stop what can enter the module first (timer, notifiers, the MSI with
 * the PCI driver, the character devices and files with the platform
 * driver), then free what they used: mappings and the event pool.
 */
void rp_module_exit(void)
{
	del_timer_sync(&epoch_write_timer);
	cpld_core_notifiers_unregister();
	rp_pci_exit();
	platform_driver_unregister(&cpld_drv);
	cpld_core_pdev_unregister(&cpld_virtual_cc_dev);
	cpld_core_pdev_unregister(&cpld_virtual_fp_dev);
	cpld_core_pdev_unregister(&cpld_platform_dev);
	rp_teardown();
	cpld_info("cpld module cleanup done...\n");
}
