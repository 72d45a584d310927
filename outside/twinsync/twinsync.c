// SPDX-License-Identifier: GPL-2.0
/*
 * Stand-in for the supervisor redundancy module.  It performs no
 * switch-over; it runs the fast-switch callbacks registered with it and
 * records what the CPLD modules asked of it so tests can read it back,
 * from debugfs (/sys/kernel/debug/twinsync/) or twinsync_read_record():
 *   <op>_calls        number of calls
 *   <op>_hardirq      1 when the last call ran in hard-interrupt context
 *   <op>_worker       1 when the last call ran in a workqueue worker
 *   fastswitch_state, fastswitch_card, softirq_card, softirq_ehsa
 *                     last arguments
 * Writing a file sets it (write 0 to reset a counter).  Every record is an
 * atomic so that cpld_softirq_fastswitch is safe in hard-interrupt context.
 */
#include <linux/module.h>
#include <linux/atomic.h>
#include <linux/debugfs.h>
#include <linux/preempt.h>
#include <linux/sched.h>
#include <linux/mutex.h>

#include "twinsync.h"

static atomic_t switchover_calls;
static atomic_t switchover_hardirq;
static atomic_t switchover_worker;
static atomic_t fastswitch_calls;
static atomic_t fastswitch_hardirq;
static atomic_t fastswitch_worker;
static atomic_t fastswitch_state;
static atomic_t fastswitch_card;
static atomic_t softirq_calls;
static atomic_t softirq_hardirq;
static atomic_t softirq_card;
static atomic_t softirq_ehsa;

static struct dentry *twinsync_dir;

#define TWINSYNC_MAX_CALLBACKS	4
/* Guards the callback table; callbacks run under it and may sleep. */
static DEFINE_MUTEX(twinsync_callback_lock);
static twinsync_fastswitch_fn twinsync_callbacks[TWINSYNC_MAX_CALLBACKS];

static int twinsync_in_worker(void)
{
	return in_task() && (current->flags & PF_WQ_WORKER);
}

int cpld_ha_switchover_event(void)
{
	atomic_set(&switchover_hardirq, !!in_hardirq());
	atomic_set(&switchover_worker, twinsync_in_worker());
	atomic_inc(&switchover_calls);
	return 0;
}
EXPORT_SYMBOL(cpld_ha_switchover_event);

/* Runs every registered callback before it returns; may sleep. */
int cpld_ha_call_all_fastswitch_callbacks(u32 state, u32 card_status)
{
	int i;

	atomic_set(&fastswitch_state, state);
	atomic_set(&fastswitch_card, card_status);
	atomic_set(&fastswitch_hardirq, !!in_hardirq());
	atomic_set(&fastswitch_worker, twinsync_in_worker());
	mutex_lock(&twinsync_callback_lock);
	for (i = 0; i < TWINSYNC_MAX_CALLBACKS; i++)
		if (twinsync_callbacks[i])
			twinsync_callbacks[i](state, card_status);
	mutex_unlock(&twinsync_callback_lock);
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

int twinsync_register_fastswitch_callback(twinsync_fastswitch_fn fn)
{
	int i, ret = -ENOSPC;

	mutex_lock(&twinsync_callback_lock);
	for (i = 0; i < TWINSYNC_MAX_CALLBACKS; i++) {
		if (!twinsync_callbacks[i]) {
			twinsync_callbacks[i] = fn;
			ret = 0;
			break;
		}
	}
	mutex_unlock(&twinsync_callback_lock);
	return ret;
}
EXPORT_SYMBOL_GPL(twinsync_register_fastswitch_callback);

void twinsync_unregister_fastswitch_callback(twinsync_fastswitch_fn fn)
{
	int i;

	mutex_lock(&twinsync_callback_lock);
	for (i = 0; i < TWINSYNC_MAX_CALLBACKS; i++)
		if (twinsync_callbacks[i] == fn)
			twinsync_callbacks[i] = NULL;
	mutex_unlock(&twinsync_callback_lock);
}
EXPORT_SYMBOL_GPL(twinsync_unregister_fastswitch_callback);

void twinsync_read_record(struct twinsync_record *r)
{
	r->switchover_calls = atomic_read(&switchover_calls);
	r->switchover_hardirq = atomic_read(&switchover_hardirq);
	r->switchover_worker = atomic_read(&switchover_worker);
	r->fastswitch_calls = atomic_read(&fastswitch_calls);
	r->fastswitch_hardirq = atomic_read(&fastswitch_hardirq);
	r->fastswitch_worker = atomic_read(&fastswitch_worker);
	r->fastswitch_state = atomic_read(&fastswitch_state);
	r->fastswitch_card = atomic_read(&fastswitch_card);
	r->softirq_calls = atomic_read(&softirq_calls);
	r->softirq_hardirq = atomic_read(&softirq_hardirq);
	r->softirq_card = atomic_read(&softirq_card);
	r->softirq_ehsa = atomic_read(&softirq_ehsa);
}
EXPORT_SYMBOL_GPL(twinsync_read_record);

static const struct {
	const char *name;
	atomic_t *val;
} twinsync_files[] = {
	{ "switchover_calls", &switchover_calls },
	{ "switchover_hardirq", &switchover_hardirq },
	{ "switchover_worker", &switchover_worker },
	{ "fastswitch_calls", &fastswitch_calls },
	{ "fastswitch_hardirq", &fastswitch_hardirq },
	{ "fastswitch_worker", &fastswitch_worker },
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
