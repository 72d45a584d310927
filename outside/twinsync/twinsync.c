// SPDX-License-Identifier: GPL-2.0
/*
 * Stand-in for the supervisor redundancy module.  It performs no
 * switch-over; it records what the CPLD modules asked of it so tests can
 * read it back from debugfs (/sys/kernel/debug/twinsync/):
 *   <op>_calls        number of calls
 *   <op>_hardirq      1 when the last call ran in hard-interrupt context
 *   fastswitch_state, fastswitch_card, softirq_card, softirq_ehsa
 *                     last arguments
 * Writing a file sets it (write 0 to reset a counter).  Every record is an
 * atomic so that cpld_softirq_fastswitch is safe in hard-interrupt context.
 */
#include <linux/module.h>
#include <linux/atomic.h>
#include <linux/debugfs.h>
#include <linux/preempt.h>

#include "twinsync.h"

static atomic_t switchover_calls;
static atomic_t switchover_hardirq;
static atomic_t fastswitch_calls;
static atomic_t fastswitch_hardirq;
static atomic_t fastswitch_state;
static atomic_t fastswitch_card;
static atomic_t softirq_calls;
static atomic_t softirq_hardirq;
static atomic_t softirq_card;
static atomic_t softirq_ehsa;

static struct dentry *twinsync_dir;

int cpld_ha_switchover_event(void)
{
	atomic_set(&switchover_hardirq, !!in_hardirq());
	atomic_inc(&switchover_calls);
	return 0;
}
EXPORT_SYMBOL(cpld_ha_switchover_event);

int cpld_ha_call_all_fastswitch_callbacks(u32 state, u32 card_status)
{
	atomic_set(&fastswitch_state, state);
	atomic_set(&fastswitch_card, card_status);
	atomic_set(&fastswitch_hardirq, !!in_hardirq());
	atomic_inc(&fastswitch_calls);
	return 0;
}
EXPORT_SYMBOL(cpld_ha_call_all_fastswitch_callbacks);

/* Called in hard-interrupt context: atomics only. */
int cpld_softirq_fastswitch(u32 card_status, u32 ehsa_status)
{
	atomic_set(&softirq_card, card_status);
	atomic_set(&softirq_ehsa, ehsa_status);
	atomic_set(&softirq_hardirq, !!in_hardirq());
	atomic_inc(&softirq_calls);
	return 0;
}
EXPORT_SYMBOL(cpld_softirq_fastswitch);

static const struct {
	const char *name;
	atomic_t *val;
} twinsync_files[] = {
	{ "switchover_calls", &switchover_calls },
	{ "switchover_hardirq", &switchover_hardirq },
	{ "fastswitch_calls", &fastswitch_calls },
	{ "fastswitch_hardirq", &fastswitch_hardirq },
	{ "fastswitch_state", &fastswitch_state },
	{ "fastswitch_card", &fastswitch_card },
	{ "softirq_calls", &softirq_calls },
	{ "softirq_hardirq", &softirq_hardirq },
	{ "softirq_card", &softirq_card },
	{ "softirq_ehsa", &softirq_ehsa },
};

static int __init twinsync_init(void)
{
	int i;

	twinsync_dir = debugfs_create_dir("twinsync", NULL);
	for (i = 0; i < ARRAY_SIZE(twinsync_files); i++)
		debugfs_create_atomic_t(twinsync_files[i].name, 0600,
					twinsync_dir, twinsync_files[i].val);
	return 0;
}

static void __exit twinsync_exit(void)
{
	debugfs_remove_recursive(twinsync_dir);
}

module_init(twinsync_init);
module_exit(twinsync_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Supervisor redundancy stand-in for tests");
