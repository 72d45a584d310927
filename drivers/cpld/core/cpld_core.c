// SPDX-License-Identifier: GPL-2.0
/*
 * Shared CPLD core: register accessors, log level and its sysctl, board
 * identity, and the probe of a CPLD at the fixed physical window.
 */
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/sysctl.h>
#include <linux/io.h>
#include <linux/fs.h>
#include <linux/slab.h>
#include <linux/capability.h>
#include <linux/uaccess.h>
#include <linux/poll.h>
#include <linux/device.h>
#include <linux/platform_device.h>
#include <linux/miscdevice.h>
#include <linux/notifier.h>
#include <linux/panic_notifier.h>
#include <linux/reboot.h>

#include "cpld_core.h"

static u32 cpld_read_dev(void *addr)
{
	return READ_ONCE(*(u32 *)addr);
}

static void cpld_write_dev(void *addr, u32 val)
{
	WRITE_ONCE(*(u32 *)addr, val);
}

/* Every register access goes through this table. */
const struct cpld_file_operations cpld_file_ops = {
	.read = cpld_read_dev,
	.write = cpld_write_dev,
};

void *cpld_iomem;
DEFINE_SPINLOCK(cpld_lock);
DEFINE_SPINLOCK(cpld_global_irq_lock);
DECLARE_WAIT_QUEUE_HEAD(cpld_user_sleep_q);
int cpld_debug;

int zdp_drv_log_level;
module_param(zdp_drv_log_level, int, 0644);
MODULE_PARM_DESC(zdp_drv_log_level, "Debug Loglevel:dflt-0, info-1, debug-2");

u32 vbrd_bdtype = 16;
EXPORT_SYMBOL(vbrd_bdtype);
u32 vbrd_gbdtype = 16;
EXPORT_SYMBOL(vbrd_gbdtype);
u32 vbrd_subtype = 2;
EXPORT_SYMBOL(vbrd_subtype);
u32 vbrd_board_vtype;
EXPORT_SYMBOL(vbrd_board_vtype);
u32 vbrd_fp_subtype = 9;
EXPORT_SYMBOL(vbrd_fp_subtype);
void *cpld_external_region_0;
EXPORT_SYMBOL(cpld_external_region_0);

/* Resources of a CPLD at the fixed window; only a PCI-less board uses them. */
struct resource cpld_resource[9] = {
	DEFINE_RES_MEM_NAMED(CPLD_CORE_PHYS_BASE, CPLD_CORE_WINDOW_SIZE, "cpld"),
	DEFINE_RES_IRQ_NAMED(0, "cpld"),
	DEFINE_RES_IRQ_NAMED(0, "cpld"),
	DEFINE_RES_IRQ_NAMED(0, "cpld"),
	DEFINE_RES_IRQ_NAMED(0, "cpld"),
	DEFINE_RES_MEM_NAMED(CPLD_CORE_PHYS_BASE + 0x100, 0x100, "cpld"),
	DEFINE_RES_IRQ_NAMED(0, "cpld"),
	DEFINE_RES_IRQ_NAMED(0, "cpld"),
	DEFINE_RES_IRQ_NAMED(0, "cpld"),
};

/*
 * Writes to /proc/sys/cpld/debug become the driver log level, even when
 * the integer parser rejected part of the input.
 */
static int cpld_log_level(struct ctl_table *table, int write, void *buffer,
			  size_t *lenp, loff_t *ppos)
{
	int ret = proc_dointvec(table, write, buffer, lenp, ppos);

	if (write)
		zdp_drv_log_level = cpld_debug;
	return ret;
}

static struct ctl_table cpld_sysctl_table[] = {
	{
		.procname = "debug",
		.data = &cpld_debug,
		.maxlen = sizeof(int),
		.mode = 0644,
		.proc_handler = cpld_log_level,
	},
	{ }
};

static struct ctl_table_header *cpld_sysctl_hdr;

int cpld_core_sysctl_register(void)
{
	cpld_sysctl_hdr = register_sysctl("cpld", cpld_sysctl_table);
	return cpld_sysctl_hdr ? 0 : -ENOMEM;
}

void cpld_core_sysctl_unregister(void)
{
	unregister_sysctl_table(cpld_sysctl_hdr);
	cpld_sysctl_hdr = NULL;
}

static struct notifier_block cpld_panic_block = { .priority = -1 };
static struct notifier_block cpld_reboot_block = { .priority = -1 };

void cpld_core_notifiers_register(int (*fn)(struct notifier_block *nb,
					    unsigned long event, void *data))
{
	cpld_panic_block.notifier_call = fn;
	cpld_reboot_block.notifier_call = fn;
	cpld_info("Registering panic callback\n");
	if (atomic_notifier_chain_register(&panic_notifier_list,
					   &cpld_panic_block))
		cpld_err("Failed to register panic callback\n");
	cpld_info("Registering reboot callback\n");
	if (register_reboot_notifier(&cpld_reboot_block))
		cpld_err("Failed to register reboot callback\n");
}

void cpld_core_notifiers_unregister(void)
{
	if (atomic_notifier_chain_unregister(&panic_notifier_list,
					     &cpld_panic_block))
		cpld_err("Failed to unregister panic callback\n");
	if (unregister_reboot_notifier(&cpld_reboot_block))
		cpld_err("Failed to unregister reboot callback\n");
}

int cpld_core_pdev_register(struct platform_device **pdev, const char *name,
			    struct resource *res, unsigned int nres,
			    const char *fail)
{
	*pdev = platform_device_register_simple(name, PLATFORM_DEVID_NONE,
						res, nres);
	if (IS_ERR(*pdev)) {
		*pdev = NULL;
		cpld_err("%s\n", fail);
		return -ERESTARTSYS;
	}
	return 0;
}

void cpld_core_pdev_unregister(struct platform_device **pdev)
{
	if (!IS_ERR_OR_NULL(*pdev))
		platform_device_unregister(*pdev);
	*pdev = NULL;
}

int cpld_core_misc_register(struct miscdevice *misc, const char *fail)
{
	int ret = misc_register(misc);

	if (ret)
		cpld_err("%s\n", fail);
	return ret;
}

/* A context for an open file of the "cpld" device family. */
struct cpld_ctx *cpld_core_ctx_alloc(struct platform_device *dev)
{
	struct cpld_ctx *ctx = kzalloc(sizeof(*ctx), GFP_KERNEL);

	if (!ctx) {
		cpld_err("failed to allocate context\n");
		return NULL;
	}
	ctx->dev = dev;
	return ctx;
}

int cpld_core_release(struct inode *inode, struct file *file)
{
	struct cpld_ctx *ctx = file->private_data;

	if (!ctx) {
		cpld_err("null context passed to release\n");
		return -ENODEV;
	}
	ctx->dev = NULL;
	file->private_data = NULL;
	kfree(ctx);
	return 0;
}

__poll_t cpld_core_poll(struct file *file, poll_table *wait)
{
	if (!file->private_data) {
		cpld_err("null context passed poll\n");
		return EPOLLERR;
	}
	poll_wait(file, &cpld_user_sleep_q, wait);
	/* Only compared against NULL: the record may go away right after. */
	if (cpld_core_interrupt_current())
		return EPOLLIN | EPOLLRDNORM;
	return 0;
}

__poll_t cpld_core_virtual_poll(struct file *file, poll_table *wait)
{
	struct cpld_ctx *ctx = file->private_data;

	if (!ctx || !ctx->waitq) {
		cpld_err("null context passed poll\n");
		return EPOLLERR;
	}
	poll_wait(file, ctx->waitq, wait);
	if (xchg(&ctx->pending, 0)) {
		cpld_info("Virtual FRU IRQ Event\n");
		return EPOLLIN | EPOLLRDNORM;
	}
	return 0;
}

static ssize_t board_type_show(struct device *dev,
			       struct device_attribute *attr, char *buf)
{
	const char *name = "UN";

	switch (vbrd_gbdtype) {
	case 16:
		name = "RP";
		break;
	case 32:
		name = "FP";
		break;
	case 48:
	case 80:
		name = "CC";
		break;
	}
	return sysfs_emit(buf, "%s", name);
}
DEVICE_ATTR_RO(board_type);

/*
 * The checks every CPLD module makes before it looks at an ioctl
 * command: type 'z', a number above 0x6A, CAP_SYS_ADMIN, a user range
 * for the direction bits, and a context bound to a device.  Returns 0
 * when the command may be dispatched.
 */
int cpld_core_ioctl_check(struct file *file, u32 cmd, unsigned long arg)
{
	struct cpld_ctx *ctx = file->private_data;
	void __user *uarg = (void __user *)arg;
	u32 type = _IOC_TYPE(cmd), nr = _IOC_NR(cmd);

	if (type != CPLD_IOC_TYPE) {
		cpld_err("invalid ioctl type: type=%d number=%d\n", type, nr);
		return -ENOTTY;
	}
	if (nr <= 0x6A) {
		cpld_err("invalid ioctl number: type=%d number=%d\n",
			 CPLD_IOC_TYPE, nr);
		return -ENOTTY;
	}
	if (!capable(CAP_SYS_ADMIN)) {
		if (zdp_drv_log_level > 0)
			pr_info("%s: cpld ioctl invalid permission\n", __func__);
		return -EPERM;
	}
	if ((_IOC_DIR(cmd) & _IOC_READ) && !access_ok(uarg, _IOC_SIZE(cmd))) {
		cpld_err("address not writeable\n");
		return -EFAULT;
	}
	if ((_IOC_DIR(cmd) & _IOC_WRITE) && !access_ok(uarg, _IOC_SIZE(cmd))) {
		cpld_err("address not readable\n");
		return -EFAULT;
	}
	if (!ctx) {
		cpld_err("invalid context\n");
		return -ENODEV;
	}
	if (!ctx->dev) {
		cpld_err("invalid device\n");
		return -ENODEV;
	}
	return 0;
}

/* Map a CPLD that sits at the fixed physical window. */
int cpld_core_probe(void)
{
	void __iomem *base;

	base = ioremap(CPLD_CORE_PHYS_BASE, CPLD_CORE_WINDOW_SIZE);
	if (!base) {
		cpld_err("cpld ioremap failed: addr=%d size=%d\n",
			 CPLD_CORE_PHYS_BASE, CPLD_CORE_WINDOW_SIZE);
		return -ENOMEM;
	}
	cpld_iomem = (void __force *)base;
	cpld_info("**********************************************\n");
	cpld_info("CPLD_CORE_PROBE: ADDR OF CPLD_IOMEM IS [%p]\n", cpld_iomem);
	cpld_info("**********************************************\n");
	return 0;
}

/* The core's unload step. */
void cpld_core_cleanup_module(void)
{
	cpld_core_interrupt_exit();
}
