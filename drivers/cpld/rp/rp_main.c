// SPDX-License-Identifier: GPL-2.0
/*
 * Route-processor framework: module life cycle, the platform devices and
 * the "cpld" platform driver, the character devices (open, release, poll,
 * mmap of the FPGA BARs, the ioctl dispatcher), the epoch write into the
 * SB FPGA, the supervisor hand-over at panic or reboot, the chipset
 * reset trigger and the TAM register window.
 */
#include <linux/module.h>
#include <linux/platform_device.h>
#include <linux/miscdevice.h>
#include <linux/fs.h>
#include <linux/mm.h>
#include <linux/poll.h>
#include <linux/slab.h>
#include <linux/notifier.h>
#include <linux/panic_notifier.h>
#include <linux/reboot.h>
#include <linux/compat.h>
#include <linux/timer.h>
#include <linux/timekeeping.h>
#include <linux/io.h>
#include <linux/uaccess.h>
#include <linux/bcd.h>
#include <asm/unaligned.h>

#include "rp.h"

#define RP_PCI_HDR		"CPLD_PCIE"
#define RP_EPOCH_PERIOD		(300 * HZ)
/* TAM window: 32 bytes at this offset of the SB FPGA's BAR 0 */
#define RP_TAM_OFFSET		0x12000
#define RP_TAM_SIZE		32
/* MB board type register */
#define RP_BT_SLOT		BIT(8)
#define RP_BT_TAM		BIT(15)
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

static struct platform_device *cpld_platform_dev;
static struct platform_device *cpld_virtual_cc_dev;
static struct platform_device *cpld_virtual_fp_dev;
static struct platform_device *sbfpga_dev;
static struct platform_device *tbfpga_dev;
static struct platform_device *dbfpga_dev;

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
	return !!(rp_mb_read(rp_board->reg_board_type) & RP_BT_SLOT);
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

/* ---- commands and records every board shares ---- */

int rp_copy_out(unsigned long arg, const void *data, size_t len)
{
	return copy_to_user((void __user *)arg, data, len) ? -EFAULT : 0;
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

void rp_ehsa_record(u32 e, u8 *out)
{
	int k;

	for (k = 0; k < 14; k++)
		out[k] = (e >> (13 - k)) & 1;
	out[14] = (e >> 14) & 1;
}

void rp_version_record(u32 ver, bool bcd0, u8 *out)
{
	int i;

	memset(out, 0, 20);
	for (i = 0; i < 4; i++) {
		u8 b = (ver >> (8 * i)) & 0xFF;

		out[i] = (i || bcd0) ? bcd2bin(b) : b;
	}
	put_unaligned_le32(1, out + 4);
	put_unaligned_le32(vbrd_subtype == rp_board->board_code ?
			   rp_board->version_tag : 0, out + 12);
}

long rp_ioctl_get_resetreason(unsigned long arg)
{
	u32 val = rp_reset_reason(true), code = 0;
	u8 rec[_IOC_SIZE(0x80047A82)];
	unsigned int i;

	cpld_info("reset_reg is 0x%08x", val);
	for (i = 0; i < rp_board->nr_reset_reasons; i++)
		if (val & BIT(rp_board->reset_reasons[i].bit)) {
			code = rp_board->reset_reasons[i].code;
			break;
		}
	put_unaligned_le32(code, rec);
	return rp_copy_out(arg, rec, sizeof(rec));
}

/* Flags of the oldest event's type; the event is marked as reported. */
long rp_ioctl_rp_irq_status(unsigned long arg)
{
	u8 rec[_IOC_SIZE(0x80057AD8)] = { };
	s32 type;
	u32 status;

	cpld_info("CPLD_IOCGRPIRQSTATUS\n");
	if (cpld_core_interrupt_report(&type, &status)) {
		cpld_info("cpld q: %d %08X\n", type, status);
		if (type >= CPLD_EVENT_LOCAL && type <= CPLD_EVENT_EHSA)
			rec[type - 1] = 1;
	}
	return rp_copy_out(arg, rec, sizeof(rec));
}

/* ---- character devices ---- */

static int cpld_open(struct inode *inode, struct file *file)
{
	unsigned int minor = iminor(inode);
	struct cpld_ctx **owner = NULL;
	struct cpld_ctx *ctx;
	unsigned long flags;

	ctx = cpld_core_ctx_alloc(NULL);
	if (!ctx)
		return -ENOMEM;

	switch (minor) {
	case CPLD_MINOR:
		ctx->dev = cpld_platform_dev;
		break;
	case RP_MINOR_SBFPGA:
		ctx->dev = sbfpga_dev;
		break;
	case RP_MINOR_TBFPGA:
		if (!rp_board->has_tb)
			goto invalid;
		ctx->dev = tbfpga_dev;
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
invalid:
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

static __poll_t cpld_poll(struct file *file, poll_table *wait)
{
	poll_wait(file, &cpld_user_sleep_q, wait);
	/* Only compared with NULL: the record may go away right after. */
	if (cpld_core_interrupt_current())
		return EPOLLIN | EPOLLRDNORM;
	return 0;
}

/* Readable once per card interrupt for the node's owner. */
static __poll_t cpld_virtual_fru_poll(struct file *file, poll_table *wait)
{
	struct cpld_ctx *ctx = file->private_data;

	if (!ctx || !ctx->waitq)
		return EPOLLERR;
	poll_wait(file, ctx->waitq, wait);
	if (xchg(&ctx->pending, 0))
		return EPOLLIN | EPOLLRDNORM;
	return 0;
}

/*
 * Map an FPGA's BAR 0 into user space.  The mapping always starts at
 * register 0; it may not be longer than the BAR, the whole length
 * counted, and an FPGA that was not bound has nothing to map.
 */
static int cpldfpga_mmap(struct vm_area_struct *vma, struct rp_fpga *f,
			 const char *fn)
{
	unsigned long len = vma->vm_end - vma->vm_start;

	if (!READ_ONCE(f->base) || !f->start) {
		pr_alert("%s(%s): no FPGA to map (%s)\n", RP_PCI_HDR, f->name, fn);
		return -ENODEV;
	}
	if (len > f->len) {
		pr_alert("%s(%s): invalid size 0x%08lx expected 0x%08llx (%s)\n",
			 RP_PCI_HDR, f->name, len, f->len, fn);
		return -ENODEV;
	}
	if (!PAGE_ALIGNED(len)) {
		len = PAGE_ALIGN(len);
		pr_alert("%s(%s): rounded size to %lu (%s)\n", RP_PCI_HDR,
			 f->name, len, fn);
	}
	vma->vm_flags |= VM_IO | VM_DONTEXPAND | VM_DONTDUMP;
	vma->vm_page_prot = pgprot_noncached(vma->vm_page_prot);
	if (remap_pfn_range(vma, vma->vm_start, f->start >> PAGE_SHIFT, len,
			    vma->vm_page_prot)) {
		pr_alert("%s(%s): remap_pfn_range error (%s)\n", RP_PCI_HDR,
			 f->name, fn);
		return -EAGAIN;
	}
	return 0;
}

static int cpld_mmap(struct file *file, struct vm_area_struct *vma)
{
	if (rp_board->mmap)
		return rp_board->mmap(file, vma);
	strscpy(rp_fpgas[RP_FPGA_MB].name, "cpld0",
		sizeof(rp_fpgas[RP_FPGA_MB].name));
	return cpldfpga_mmap(vma, &rp_fpgas[RP_FPGA_MB], __func__);
}

static int cpldsb_mmap(struct file *file, struct vm_area_struct *vma)
{
	if (rp_board->sb_mmap_name)
		strscpy(rp_fpgas[RP_FPGA_SB].name, rp_board->sb_mmap_name,
			sizeof(rp_fpgas[RP_FPGA_SB].name));
	return cpldfpga_mmap(vma, &rp_fpgas[RP_FPGA_SB], __func__);
}

static int cpldtb_mmap(struct file *file, struct vm_area_struct *vma)
{
	return cpldfpga_mmap(vma, &rp_fpgas[RP_FPGA_TB], __func__);
}

/* The board's commands after the checks every CPLD module makes. */
static long cpld_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	const struct rp_ioctl *c;
	long ret;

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

	/*
	 * No lock around a command: some sleep for seconds (resets, power
	 * cycle, IAP) and must not hold up the others, event fetch and
	 * acknowledge above all.  The event queue marks and removes its
	 * oldest record under its own lock, register read-modify-writes hold
	 * cpld_lock, and the remote supervisor's mapping has its own mutex.
	 */
	return c->fn(arg);
}

#ifdef CONFIG_COMPAT
static long cpld_ioctl32(struct file *file, unsigned int cmd,
			 unsigned long arg)
{
	return cpld_ioctl(file, cmd, (unsigned long)compat_ptr(arg));
}
#else
#define cpld_ioctl32 NULL
#endif

static const struct file_operations cpld_fops = {
	.owner = THIS_MODULE,
	.open = cpld_open,
	.release = cpld_release,
	.poll = cpld_poll,
	.unlocked_ioctl = cpld_ioctl,
	.compat_ioctl = cpld_ioctl32,
	.mmap = cpld_mmap,
	.llseek = noop_llseek,
};

static const struct file_operations cpld_virtual_fops = {
	.owner = THIS_MODULE,
	.open = cpld_open,
	.release = cpld_release,
	.poll = cpld_virtual_fru_poll,
	.llseek = noop_llseek,
};

static const struct file_operations cpldsb_fops = {
	.owner = THIS_MODULE,
	.open = cpld_open,
	.release = cpld_release,
	.poll = cpld_poll,
	.mmap = cpldsb_mmap,
	.llseek = noop_llseek,
};

static const struct file_operations cpldtb_fops = {
	.owner = THIS_MODULE,
	.open = cpld_open,
	.release = cpld_release,
	.poll = cpld_poll,
	.mmap = cpldtb_mmap,
	.llseek = noop_llseek,
};

static struct miscdevice cpld_miscdev = {
	.minor = CPLD_MINOR, .name = "cpld", .fops = &cpld_fops,
};
static struct miscdevice cpld_virtual_cc_miscdev = {
	.minor = RP_MINOR_VIRTUAL_CC, .name = "cpld-virtual-cc",
	.fops = &cpld_virtual_fops,
};
static struct miscdevice cpld_virtual_fp_miscdev = {
	.minor = RP_MINOR_VIRTUAL_FP, .name = "cpld-virtual-fp",
	.fops = &cpld_virtual_fops,
};
static struct miscdevice cpldsb_miscdev = {
	.minor = RP_MINOR_SBFPGA, .name = "sbfpga", .fops = &cpldsb_fops,
};
static struct miscdevice cpldtb_miscdev = {
	.minor = RP_MINOR_TBFPGA, .name = "tbfpga", .fops = &cpldtb_fops,
};

/* The nodes after "cpld", in registration order, with their messages. */
static const struct {
	struct miscdevice *misc;
	const char *fail;
	bool tb_only;
	bool sb;	/* an SB FPGA service */
} rp_nodes[] = {
	{ &cpld_virtual_cc_miscdev, "misc virtual CC device register failed" },
	{ &cpld_virtual_fp_miscdev, "misc virtual FP device register failed" },
	{ &cpldsb_miscdev, "misc virtual SB device register failed", false, true },
	{ &cpldtb_miscdev, "misc virtual TB device register failed", true, true },
};
static int rp_nodes_registered;

static void rp_nodes_deregister(void)
{
	while (rp_nodes_registered > 0)
		misc_deregister(rp_nodes[--rp_nodes_registered].misc);
}

/* ---- chipset reset ---- */

static ssize_t cf9_trigger_store(struct device *dev,
				 struct device_attribute *attr,
				 const char *buf, size_t count)
{
	/* Full reset of the host through the chipset's reset control. */
	outb(6, 0xCF9);
	return -EINVAL;
}
static DEVICE_ATTR_WO(cf9_trigger);

/* ---- the "cpld" platform driver ---- */

static int cpld_probe(struct platform_device *pdev)
{
	int ret, i;

	ret = cpld_core_interrupt_init(CPLD_EVENT_RESERVE);
	if (ret) {
		cpld_err("Failed to initialize interrupt caching\n");
		return ret;
	}

	ret = misc_register(&cpld_miscdev);
	if (ret) {
		cpld_err("Misc device register failed\n");
		goto err_queue;
	}

	ret = rp_sysfs_add(&pdev->dev);
	if (!rp_board->no_sb)
		ret |= device_create_file(&pdev->dev, &dev_attr_cf9_trigger);
	if (ret)
		cpld_err("Failed to create sys file for CPLD regiser\n");

	rp_nodes_registered = 0;
	for (i = 0; i < ARRAY_SIZE(rp_nodes); i++) {
		if (rp_nodes[i].tb_only && !rp_board->has_tb)
			break;
		if (rp_nodes[i].sb && rp_board->no_sb)
			break;
		ret = misc_register(rp_nodes[i].misc);
		if (ret) {
			cpld_err("%s\n", rp_nodes[i].fail);
			goto err_nodes;
		}
		rp_nodes_registered = i + 1;
	}
	return 0;

err_nodes:
	rp_nodes_deregister();
	device_remove_file(&pdev->dev, &dev_attr_cf9_trigger);
	misc_deregister(&cpld_miscdev);
err_queue:
	/* Nothing can have queued: the PCI driver starts after this. */
	cpld_core_interrupt_exit();
	return ret;
}

static int cpld_remove(struct platform_device *pdev)
{
	misc_deregister(&cpld_miscdev);
	rp_nodes_deregister();
	device_remove_file(&pdev->dev, &dev_attr_cf9_trigger);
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
 * to the peer.  Runs in panic context: no lock, no sleep.
 */
static int cpld_rp_panic_reboot(struct notifier_block *nb, unsigned long event,
				void *unused)
{
	const struct rp_board *board = rp_board;
	u32 mon, ehsa, val, me_set;

	cpld_info("==RECEIVED PANIC/REBOOT NOTIFICATION==\n");
	cpld_info("Setting EHSA to non active state\n");
	if (READ_ONCE(bypass_reboot_notification) == CPLD_BYPASS_REBOOT_ARM) {
		pr_alert("==PANIC/REBOOT ACTIONS BYPASSED AT USER REQUEST==\n");
		return NOTIFY_DONE;
	}
	if (board->no_sb) {
		/* Nothing to hand over on this board. */
		cpld_info("Deasserting CP_READY bit\n");
		return NOTIFY_DONE;
	}
	if (!READ_ONCE(rp_fpgas[RP_FPGA_MB].base))
		return NOTIFY_DONE;

	mon = rp_mb_read(board->reg_supmon);
	me_set = mon & RP_ME_SET;
	rp_mb_write(board->reg_supmon, (mon & 0xFFFF) & ~RP_ME_SET);

	ehsa = rp_mb_read(board->reg_ehsa);
	val = (ehsa & 0xFFFF) & ~RP_ME_CLAIM;
	rp_mb_write(board->reg_ehsa, val);
	cpld_info("EHSA:Setting ME_SET & ME_CLAIM to 0. EHSA status:0x%x meset:0x%x\n",
		  val, me_set);

	if (!(ehsa & RP_LOCAL_ACTIVE) && me_set) {
		cpld_info("EHSA:Standby SUP:Notify Peer INT_U\n");
		val &= ~(RP_ME_CLAIM | RP_NOTIFY_PEER);
		rp_mb_write(board->reg_ehsa, val);
		rp_mb_write(board->reg_ehsa, val | RP_NOTIFY_PEER);
		rp_mb_write(board->reg_ehsa, val);
	}
	cpld_info("Deasserting CP_READY bit\n");
	return NOTIFY_DONE;
}

static struct notifier_block cpld_panic_block = {
	.notifier_call = cpld_rp_panic_reboot,
	.priority = -1,
};

static struct notifier_block cpld_reboot_block = {
	.notifier_call = cpld_rp_panic_reboot,
	.priority = -1,
};

static void rp_notifiers_register(void)
{
	if (atomic_notifier_chain_register(&panic_notifier_list,
					   &cpld_panic_block))
		cpld_err("Failed to register panic callback\n");
	if (register_reboot_notifier(&cpld_reboot_block))
		cpld_err("Failed to register reboot notfier\n");
}

static void rp_notifiers_unregister(void)
{
	if (atomic_notifier_chain_unregister(&panic_notifier_list,
					     &cpld_panic_block))
		cpld_err("Failed to unregister panic block\n");
	if (unregister_reboot_notifier(&cpld_reboot_block))
		cpld_err("Failed to unregister reboot block\n");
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

static void rp_unregister_pdev(struct platform_device **pdev)
{
	if (!IS_ERR_OR_NULL(*pdev))
		platform_device_unregister(*pdev);
	*pdev = NULL;
}

static int rp_register_pdev(struct platform_device **pdev, const char *name,
			    const char *fail)
{
	*pdev = platform_device_register_simple(name, PLATFORM_DEVID_NONE,
						NULL, 0);
	if (IS_ERR(*pdev)) {
		*pdev = NULL;
		cpld_err("%s\n", fail);
		return -ERESTARTSYS;
	}
	return 0;
}

/*
 * The SB FPGA's TAM window, on a board that says it carries one.  Only
 * from a bound SB FPGA whose BAR reaches the window.
 */
static void rp_tam_map(void)
{
	struct rp_fpga *sb = &rp_fpgas[RP_FPGA_SB];

	if (!sb->base || !sb->start || sb->len < RP_TAM_OFFSET + RP_TAM_SIZE) {
		cpld_err("Failed to create sys file for TAM Reset regiser\n");
		return;
	}
	WRITE_ONCE(rp_tam, ioremap(sb->start + RP_TAM_OFFSET, RP_TAM_SIZE));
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

/* Every user entry point and the interrupt are gone: free the rest. */
static void rp_teardown(void)
{
	rp_unregister_pdev(&dbfpga_dev);
	rp_unregister_pdev(&tbfpga_dev);
	rp_unregister_pdev(&sbfpga_dev);
	rp_tam_unmap();
	rp_pci_unmap();
	cpld_core_cleanup_module();
	cpld_core_sysctl_unregister();
}

int rp_module_init(const struct rp_board *board)
{
	u32 bt;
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
	rp_notifiers_register();

	ret = rp_register_pdev(&cpld_platform_dev, "cpld",
			       "Failed to register cpld device");
	if (ret)
		goto err_notifiers;
	ret = rp_register_pdev(&cpld_virtual_cc_dev, "cpld-virtual-cc",
			       "Failed to register virtual CC device");
	if (ret)
		goto err_devs;
	ret = rp_register_pdev(&cpld_virtual_fp_dev, "cpld-virtual-fp",
			       "Failed to register virtual FP device");
	if (ret)
		goto err_devs;

	ret = platform_driver_register(&cpld_drv);
	if (ret) {
		cpld_err("driver registe failed\n");
		goto err_devs;
	}
	rp_pci_init();

	/* Without a bound MB FPGA there is no board register to ask. */
	bt = rp_fpgas[RP_FPGA_MB].base ? rp_mb_read(board->reg_board_type) : 0;
	if (!board->no_sb && rp_fpgas[RP_FPGA_MB].base && (bt & 0xFF) == board->board_code &&
	    (bt & RP_BT_TAM)) {
		ret = rp_register_pdev(&sbfpga_dev, "sbfpga",
				       "Failed to register sbfpga device");
		if (ret)
			goto err_pci;
		rp_tam_map();
	}
	if (board->has_tb) {
		ret = rp_register_pdev(&tbfpga_dev, "tbfpga",
				       "Failed to register tbfpga device");
		if (ret)
			goto err_pci;
		ret = rp_register_pdev(&dbfpga_dev, "dbfpga",
				       "Failed to register dbfpga device");
		if (ret)
			goto err_pci;
	}

	timer_setup(&epoch_write_timer, epoch_write_timer_callback, 0);
	if (!board->no_sb) {
		rp_epoch_write();
		mod_timer(&epoch_write_timer, jiffies + RP_EPOCH_PERIOD);
	}
	return 0;

err_pci:
	rp_pci_exit();
	platform_driver_unregister(&cpld_drv);
err_devs:
	rp_unregister_pdev(&cpld_virtual_fp_dev);
	rp_unregister_pdev(&cpld_virtual_cc_dev);
	rp_unregister_pdev(&cpld_platform_dev);
err_notifiers:
	rp_notifiers_unregister();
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
	rp_notifiers_unregister();
	rp_pci_exit();
	platform_driver_unregister(&cpld_drv);
	rp_unregister_pdev(&cpld_virtual_cc_dev);
	rp_unregister_pdev(&cpld_virtual_fp_dev);
	rp_unregister_pdev(&cpld_platform_dev);
	rp_teardown();
	cpld_info("cpld module cleanup done...\n");
}
