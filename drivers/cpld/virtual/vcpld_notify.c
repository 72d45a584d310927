// SPDX-License-Identifier: GPL-2.0
/*
 * Panic and reboot notifier of the virtual-CPLD framework (the RP
 * variant is in vcpld_rp.c) and its bypass word.
 */
#include <linux/module.h>
#include <linux/notifier.h>
#include <linux/printk.h>

#include "vcpld.h"

/*
 * Armed with CPLD_BYPASS_REBOOT_ARM by an outside module, the notifiers
 * leave CP_READY alone.
 */
u32 bypass_reboot_notification;
EXPORT_SYMBOL_GPL(bypass_reboot_notification);

/*
 * Panic and reboot: take the board out of the ready state unless the
 * bypass is armed.  Runs without cpld_lock since it may run in panic
 * context; a module whose probe failed has no register block, and then
 * there is nothing to deassert.
 */
int cpld_core_panic_reboot(struct notifier_block *nb, unsigned long event,
			   void *unused)
{
	void *base = READ_ONCE(cpld_iomem);
	u32 val;

	cpld_info("==RECEIVED PANIC/REBOOT NOTIFICATION==\n");
	if (READ_ONCE(bypass_reboot_notification) == CPLD_BYPASS_REBOOT_ARM) {
		pr_alert("==PANIC/REBOOT ACTIONS BYPASSED AT USER REQUEST==\n");
		return NOTIFY_DONE;
	}
	if (!base)
		return NOTIFY_DONE;

	cpld_info("Deasserting CP_READY bit\n");
	val = cpld_read((u8 *)base + CPLD_CP_RESET_CONTROL);
	cpld_write((u8 *)base + CPLD_CP_RESET_CONTROL, val & ~CPLD_CP_READY);
	return NOTIFY_DONE;
}

