/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The power commands of the FPGA's power blocks (fabpower, fabzone): a
 * restart becomes a power cycle, a halt or power-off a power-off, each one
 * command word written into the block.  Included by the one source of
 * each module: every module has its own copy, list and lock.
 *
 * The word takes the power away at once, so it is written last, after
 * device_shutdown() has let the disks flush their caches.  The reboot
 * notifier chain runs before that; these paths run after it:
 *  - restart and power-off: the kernel's sys-off handlers of the prepare
 *    stage (x86 never runs the restart handler chain, and on the power-off
 *    chain the firmware's handler would take the power before a default
 *    one ran);
 *  - halt, which has no sys-off stage: the system-core shutdown, the last
 *    step before the CPUs stop.
 * A kexec reboot runs none of them: it is no power cycle.
 */
#ifndef _FAB_POWER_H
#define _FAB_POWER_H

#include <linux/device.h>
#include <linux/list.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/notifier.h>
#include <linux/platform_device.h>
#include <linux/reboot.h>
#include <linux/syscore_ops.h>

#include "regio.h"

/* A block's command register and words, with the messages that go with them. */
struct fab_power_cmds {
	u32 reg;
	u32 cycle, off;
	const char *cycle_msg, *off_msg;
};

struct fab_power {
	void __iomem *regs;
	const struct fab_power_cmds *cmds;
	struct list_head halt_link;	/* on fab_power_halting */
};

static LIST_HEAD(fab_power_halting);	/* the devices to power off at halt */
static DEFINE_MUTEX(fab_power_lock);	/* fab_power_halting */

static void fab_power_command(struct fab_power *p, bool cycle)
{
	const struct fab_power_cmds *c = p->cmds;

	pr_notice("%s\n", cycle ? c->cycle_msg : c->off_msg);
	regio_writel(cycle ? c->cycle : c->off, p->regs + c->reg);
}

static int fab_power_restart(struct sys_off_data *data)
{
	fab_power_command(data->cb_data, true);
	return NOTIFY_DONE;
}

static int fab_power_off(struct sys_off_data *data)
{
	fab_power_command(data->cb_data, false);
	return NOTIFY_DONE;
}

static void fab_power_halt(void)
{
	struct fab_power *p;

	if (system_state != SYSTEM_HALT)
		return;
	mutex_lock(&fab_power_lock);
	list_for_each_entry(p, &fab_power_halting, halt_link)
		fab_power_command(p, false);
	mutex_unlock(&fab_power_lock);
}

static struct syscore_ops fab_power_syscore = {
	.shutdown = fab_power_halt,
};

static void fab_power_unlist(void *data)
{
	struct fab_power *p = data;

	mutex_lock(&fab_power_lock);
	list_del(&p->halt_link);
	mutex_unlock(&fab_power_lock);
}

/* Hand the device's commands to the restart, power-off and halt paths. */
static int fab_power_register(struct device *dev, struct fab_power *p)
{
	int ret;

	ret = devm_register_sys_off_handler(dev, SYS_OFF_MODE_RESTART_PREPARE,
					    SYS_OFF_PRIO_DEFAULT, fab_power_restart, p);
	if (ret)
		return ret;
	ret = devm_register_sys_off_handler(dev, SYS_OFF_MODE_POWER_OFF_PREPARE,
					    SYS_OFF_PRIO_DEFAULT, fab_power_off, p);
	if (ret)
		return ret;
	mutex_lock(&fab_power_lock);
	list_add_tail(&p->halt_link, &fab_power_halting);
	mutex_unlock(&fab_power_lock);
	return devm_add_action_or_reset(dev, fab_power_unlist, p);
}

/* The module: its platform driver and the halt hook. */
#define module_fab_power_driver(__drv)					\
static int __init __drv##_init(void)					\
{									\
	int ret;							\
									\
	register_syscore_ops(&fab_power_syscore);			\
	ret = platform_driver_register(&__drv);				\
	if (ret)							\
		unregister_syscore_ops(&fab_power_syscore);		\
	return ret;							\
}									\
module_init(__drv##_init);						\
static void __exit __drv##_exit(void)					\
{									\
	platform_driver_unregister(&__drv);				\
	unregister_syscore_ops(&fab_power_syscore);			\
}									\
module_exit(__drv##_exit)

#endif /* _FAB_POWER_H */
