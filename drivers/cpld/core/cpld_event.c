// SPDX-License-Identifier: GPL-2.0
/*
 * Interrupt-event queue of the CPLD core.  Producers (interrupt handlers,
 * register-emulating stores, the exported packet-ready call) append
 * records without sleeping; readers peek at the oldest record and remove
 * it only through the per-type clear commands, so events leave strictly in
 * arrival order.  The queue holds at most CPLD_EVENT_MAX records: while
 * nobody reads, newer events are dropped and counted, and each such burst
 * is logged once.
 */
#include <linux/slab.h>
#include <linux/mempool.h>
#include <linux/list.h>
#include <linux/spinlock.h>

#include "cpld_core.h"

#ifndef CPLD_EVENT_CACHE_NAME
#define CPLD_EVENT_CACHE_NAME "cpld"
#endif

DEFINE_SPINLOCK(cpld_interrupt_status_lock);
LIST_HEAD(cpld_interrupt_queue);
static struct kmem_cache *cpld_interrupt_cache;
static mempool_t *cpld_interrupt_pool;
/* Under cpld_interrupt_status_lock: records queued, events dropped. */
static unsigned int cpld_interrupt_count;
static unsigned long cpld_interrupt_dropped;
static bool cpld_interrupt_dropping;	/* a burst of drops is going on */

/* Unlink @ev and give it back; the queue lock is held. */
static void cpld_event_free(struct cpld_core_interrupt_event *ev)
{
	list_del(&ev->list);
	mempool_free(ev, cpld_interrupt_pool);
	cpld_interrupt_count--;
}

int cpld_core_interrupt_init(int count)
{
	cpld_interrupt_cache = kmem_cache_create(CPLD_EVENT_CACHE_NAME,
				sizeof(struct cpld_core_interrupt_event), 0,
				SLAB_HWCACHE_ALIGN, NULL);
	if (!cpld_interrupt_cache)
		return -ENOMEM;

	cpld_interrupt_pool = mempool_create_slab_pool(count,
						       cpld_interrupt_cache);
	if (!cpld_interrupt_pool) {
		kmem_cache_destroy(cpld_interrupt_cache);
		cpld_interrupt_cache = NULL;
		return -ENOMEM;
	}
	INIT_LIST_HEAD(&cpld_interrupt_queue);
	cpld_interrupt_count = 0;
	cpld_interrupt_dropping = false;
	return 0;
}

/*
 * Free records still queued, then the pool and the cache.  The records
 * must go back to the pool first: a cache destroyed with live objects
 * complains and leaks them.  Safe to call when init never ran or failed.
 */
void cpld_core_interrupt_exit(void)
{
	struct cpld_core_interrupt_event *ev, *tmp;
	unsigned long flags;
	LIST_HEAD(drained);

	if (!cpld_interrupt_pool)
		return;

	spin_lock_irqsave(&cpld_interrupt_status_lock, flags);
	list_splice_init(&cpld_interrupt_queue, &drained);
	cpld_interrupt_count = 0;
	spin_unlock_irqrestore(&cpld_interrupt_status_lock, flags);

	list_for_each_entry_safe(ev, tmp, &drained, list) {
		list_del(&ev->list);
		mempool_free(ev, cpld_interrupt_pool);
	}
	mempool_destroy(cpld_interrupt_pool);
	cpld_interrupt_pool = NULL;
	kmem_cache_destroy(cpld_interrupt_cache);
	cpld_interrupt_cache = NULL;
}

/* Callable from interrupt context and with cpld_lock held. */
void cpld_core_interrupt_enqueue(s32 type, u32 status, u32 extra)
{
	struct cpld_core_interrupt_event *ev;
	unsigned long flags;

	spin_lock_irqsave(&cpld_interrupt_status_lock, flags);
	/* No pool yet (probe failed or not run): nothing to queue into. */
	if (!cpld_interrupt_pool) {
		spin_unlock_irqrestore(&cpld_interrupt_status_lock, flags);
		return;
	}
	if (cpld_interrupt_count >= CPLD_EVENT_MAX) {
		cpld_interrupt_dropped++;
		if (!cpld_interrupt_dropping)
			cpld_err("cpld event queue full (%u records): dropping events until they are read\n",
				 cpld_interrupt_count);
		cpld_interrupt_dropping = true;
		spin_unlock_irqrestore(&cpld_interrupt_status_lock, flags);
		return;
	}
	ev = mempool_alloc(cpld_interrupt_pool, GFP_ATOMIC);
	if (!ev) {
		spin_unlock_irqrestore(&cpld_interrupt_status_lock, flags);
		return;
	}
	if (cpld_interrupt_dropping)
		cpld_err("cpld event queue: %lu events dropped in all\n",
			 cpld_interrupt_dropped);
	cpld_interrupt_dropping = false;
	cpld_interrupt_count++;
	ev->type = type;
	ev->status = status;
	ev->extra = extra;
	ev->consumed = 0;
	list_add_tail(&ev->list, &cpld_interrupt_queue);
	cpld_info("cpld e: %p %d %08X\n", ev, type, status);
	spin_unlock_irqrestore(&cpld_interrupt_status_lock, flags);
}

/* Oldest queued record, or NULL; it stays queued and unmarked. */
struct cpld_core_interrupt_event *cpld_core_interrupt_current(void)
{
	struct cpld_core_interrupt_event *ev;
	unsigned long flags;

	spin_lock_irqsave(&cpld_interrupt_status_lock, flags);
	ev = list_first_entry_or_null(&cpld_interrupt_queue,
				      struct cpld_core_interrupt_event, list);
	spin_unlock_irqrestore(&cpld_interrupt_status_lock, flags);
	return ev;
}

void cpld_core_interrupt_dequeue(struct cpld_core_interrupt_event *ev)
{
	unsigned long flags;

	cpld_info("cpld interrupt dequeue\n");
	spin_lock_irqsave(&cpld_interrupt_status_lock, flags);
	if (ev) {
		cpld_info("cpld d: %p %d %08X\n", ev, ev->type, ev->status);
		cpld_event_free(ev);
	}
	spin_unlock_irqrestore(&cpld_interrupt_status_lock, flags);
}

/*
 * Mark the oldest record as reported to user space and give back its
 * type and status, all under the queue lock.  False with an empty queue.
 */
bool cpld_core_interrupt_report(s32 *type, u32 *status)
{
	struct cpld_core_interrupt_event *ev;
	unsigned long flags;

	spin_lock_irqsave(&cpld_interrupt_status_lock, flags);
	ev = list_first_entry_or_null(&cpld_interrupt_queue,
				      struct cpld_core_interrupt_event, list);
	if (ev) {
		ev->consumed = 1;
		*type = ev->type;
		*status = ev->status;
	}
	spin_unlock_irqrestore(&cpld_interrupt_status_lock, flags);
	return ev;
}

/* Status of the oldest record when it has been reported, else 0. */
u32 cpld_core_interrupt_reported_status(void)
{
	struct cpld_core_interrupt_event *ev;
	unsigned long flags;
	u32 status = 0;

	spin_lock_irqsave(&cpld_interrupt_status_lock, flags);
	ev = list_first_entry_or_null(&cpld_interrupt_queue,
				      struct cpld_core_interrupt_event, list);
	if (ev && ev->consumed)
		status = ev->status;
	spin_unlock_irqrestore(&cpld_interrupt_status_lock, flags);
	return status;
}

/*
 * Acknowledge the oldest record: when it has been reported and is of
 * @type, unlink and free it, after copying it to @out (when not NULL).
 * Peek and removal happen under one hold of the queue lock, so two
 * acknowledgements racing for the same record free it once; the loser
 * finds the next record (or none) instead.
 */
bool cpld_core_interrupt_ack(s32 type, struct cpld_core_interrupt_event *out)
{
	struct cpld_core_interrupt_event *ev;
	unsigned long flags;

	spin_lock_irqsave(&cpld_interrupt_status_lock, flags);
	ev = list_first_entry_or_null(&cpld_interrupt_queue,
				      struct cpld_core_interrupt_event, list);
	if (ev && ev->consumed && ev->type == type) {
		cpld_info("cpld d: %p %d %08X\n", ev, ev->type, ev->status);
		if (out)
			*out = *ev;
		cpld_event_free(ev);
	} else {
		ev = NULL;
	}
	spin_unlock_irqrestore(&cpld_interrupt_status_lock, flags);
	return ev;
}

/* Events dropped since load because the queue was full. */
unsigned long cpld_core_interrupt_dropped(void)
{
	unsigned long flags, n;

	spin_lock_irqsave(&cpld_interrupt_status_lock, flags);
	n = cpld_interrupt_dropped;
	spin_unlock_irqrestore(&cpld_interrupt_status_lock, flags);
	return n;
}
