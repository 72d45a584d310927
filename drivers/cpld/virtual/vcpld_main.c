// SPDX-License-Identifier: GPL-2.0
/*
 * Virtual-CPLD framework: module life cycle, the "cpld" and
 * "cpld-virtual-fp" character devices and the panic/reboot notifier.
 */
#include <linux/module.h>
#include <linux/platform_device.h>
#include <linux/miscdevice.h>
#include <linux/fs.h>
#include <linux/slab.h>
#include <linux/mutex.h>
#include <linux/notifier.h>
#include <linux/panic_notifier.h>
#include <linux/reboot.h>
#include <linux/compat.h>

#include "vcpld.h"

struct platform_device *cpld_platform_dev;
struct platform_device *cpld_virtual_fp_dev;

/* Owner of minor 16; set and cleared with cmpxchg/xchg. */
static struct cpld_ctx *cpld_virtual_fp_ctx;
static DECLARE_WAIT_QUEUE_HEAD(cpld_virtual_fp_user_sleep_q);

/*
 * Serialises every ioctl of the module, and with it every dequeue, and
 * the changes of the ioctl dispatch table.
 */
static DEFINE_MUTEX(cpld_ioctl_mutex);

static int cpld_open(struct inode *inode, struct file *file)
{
	unsigned int minor = iminor(inode);
	struct cpld_ctx *ctx;

	ctx = cpld_core_ctx_alloc(NULL);
	if (!ctx)
		return -ENOMEM;

	switch (minor) {
	case CPLD_MINOR:
		ctx->dev = cpld_platform_dev;
		break;
	case CPLD_VIRTUAL_FP_MINOR:
		ctx->waitq = &cpld_virtual_fp_user_sleep_q;
		ctx->dev = cpld_virtual_fp_dev;
		/* Of two simultaneous opens exactly one owns the device. */
		if (cmpxchg(&cpld_virtual_fp_ctx, NULL, ctx)) {
			cpld_err("Virtual FP IRQ already used");
			kfree(ctx);
			return -ENOSPC;
		}
		break;
	default:
		cpld_err("invalid device minor number: %d\n", minor);
		kfree(ctx);
		return -EINVAL;
	}
	file->private_data = ctx;
	return 0;
}

static int cpld_release(struct inode *inode, struct file *file)
{
	/* The owner of minor 16 gives it up; other files change nothing. */
	if (file->private_data)
		cmpxchg(&cpld_virtual_fp_ctx, file->private_data, NULL);
	return cpld_core_release(inode, file);
}

static long cpld_ioctl_unlocked(struct file *file, unsigned int cmd,
				unsigned long arg)
{
	long ret;

	mutex_lock(&cpld_ioctl_mutex);
	ret = cpld_ioctl(file, cmd, arg);
	mutex_unlock(&cpld_ioctl_mutex);
	return ret;
}

static const struct file_operations cpld_fops =
	CPLD_CORE_FOPS(cpld_open, cpld_release, cpld_core_poll,
		       cpld_ioctl_unlocked, NULL);
static const struct file_operations cpld_virtual_fru_fops =
	CPLD_CORE_FOPS(cpld_open, cpld_release, cpld_core_virtual_poll, NULL,
		       NULL);

static struct miscdevice cpld_miscdev = {
	.minor = CPLD_MINOR,
	.name = "cpld",
	.fops = &cpld_fops,
};

static struct miscdevice cpld_virtual_fp_miscdev = {
	.minor = CPLD_VIRTUAL_FP_MINOR,
	.name = "cpld-virtual-fp",
	.fops = &cpld_virtual_fru_fops,
};

static void cpld_free_shadow(void)
{
	unsigned long flags;
	void *shadow;

	/*
	 * Cleared under cpld_lock before it is freed: the exported helpers
	 * test the pointer under that lock and then use the block.
	 */
	spin_lock_irqsave(&cpld_lock, flags);
	shadow = cpld_iomem;
	WRITE_ONCE(cpld_iomem, NULL);
	spin_unlock_irqrestore(&cpld_lock, flags);
	kfree(shadow);
}

static int cpld_probe(struct platform_device *pdev)
{
	void *shadow;
	int ret;

	cpld_info("cpld probe\n");

	shadow = kzalloc(CPLD_SHADOW_SIZE, GFP_KERNEL);
	if (!shadow) {
		cpld_err("cpld iomem alloc failed: size=%d\n",
			 CPLD_CORE_WINDOW_SIZE);
		return -ENOMEM;
	}
	WRITE_ONCE(cpld_iomem, shadow);
	cpld_init_virtual(shadow);
	cpld_fastswitch_init();

	ret = cpld_core_interrupt_init(CPLD_EVENT_RESERVE);
	if (ret)
		goto err_shadow;

	ret = cpld_core_misc_register(&cpld_miscdev, "misc device register failed");
	if (ret)
		goto err_queue;
	ret = cpld_core_misc_register(&cpld_virtual_fp_miscdev,
				      "misc virtual FP device register failed");
	if (ret)
		goto err_misc;
	return 0;

err_misc:
	misc_deregister(&cpld_miscdev);
err_queue:
	cpld_core_interrupt_exit();
err_shadow:
	cpld_free_shadow();
	return ret;
}

/* Runs only after a probe that registered both devices. */
static int cpld_remove(struct platform_device *pdev)
{
	misc_deregister(&cpld_miscdev);
	misc_deregister(&cpld_virtual_fp_miscdev);
	return 0;
}

static struct platform_driver cpld_drv = {
	.probe = cpld_probe,
	.remove = cpld_remove,
	.driver = {
		.name = "cpld",
		.dev_groups = cpld_virtual_groups,
		/* The shadow block lives from probe to module exit. */
		.suppress_bind_attrs = true,
	},
};

static int __init cpld_init(void)
{
	int ret;

	cpld_info("cpld module init\n");

	ret = cpld_core_sysctl_register();
	if (ret)
		return ret;

	cpld_core_notifiers_register(cpld_core_panic_reboot);

	ret = cpld_core_pdev_register(&cpld_platform_dev, "cpld", NULL, 0,
				      "device register failed");
	if (ret)
		goto err_notifiers;
	ret = cpld_core_pdev_register(&cpld_virtual_fp_dev, "cpld-virtual-fp",
				      NULL, 0, "virtual FP device register failed");
	if (ret)
		goto err_cpld_dev;

	ret = platform_driver_register(&cpld_drv);
	if (ret) {
		cpld_err("driver register failed\n");
		goto err_fp_dev;
	}

	/*
	 * Probe has made "cpld" reachable already: fill the dispatch table
	 * under the ioctl mutex, so that no ioctl sees a slot half written
	 * or emptied between its test and its call.
	 */
	mutex_lock(&cpld_ioctl_mutex);
	cpld_core_subscribe_ioctls();
	cpld_core_subscribe_non_rp_ioctls();
	cpld_ioctl_rp_subscribe_ioctls();
	/* 0x80137AC5 is served by its fallback, which also acks bits 0-2. */
	cpld_core_remove_ioctl(0x80137AC5);
	cpld_ioctl_fp_subscribe_ioctls();
	/* The FP reset enable/disable commands go through the packet-ready path. */
	cpld_core_remove_ioctl(0x00007AA7);
	cpld_core_remove_ioctl(0x00007AA8);
	mutex_unlock(&cpld_ioctl_mutex);
	return 0;

err_fp_dev:
	platform_device_unregister(cpld_virtual_fp_dev);
err_cpld_dev:
	platform_device_unregister(cpld_platform_dev);
err_notifiers:
	cpld_core_notifiers_unregister();
	cpld_core_sysctl_unregister();
	return ret;
}

static void __exit cpld_exit(void)
{
	cpld_core_notifiers_unregister();
	cpld_core_sysctl_unregister();
	platform_driver_unregister(&cpld_drv);
	platform_device_unregister(cpld_virtual_fp_dev);
	platform_device_unregister(cpld_platform_dev);
	/* The work items use the block and the queue: they finish first. */
	cpld_fastswitch_cleanup();
	cpld_kpp10_exit();
	cpld_core_cleanup_module();
	cpld_free_shadow();
	cpld_info("module cleanup\n");
}

module_init(cpld_init);
module_exit(cpld_exit);

MODULE_LICENSE("GPL");
MODULE_VERSION("1.0");
MODULE_DESCRIPTION("Vantor CPLD driver");
