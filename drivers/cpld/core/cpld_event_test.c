// SPDX-License-Identifier: GPL-2.0
/*
 * KUnit tests of the CPLD core's interrupt-event queue.  The queue code is
 * compiled into this module on its own, with a cache name of its own so
 * that it can run beside a loaded CPLD module.
 */
#include <kunit/test.h>
#include <linux/module.h>

#define CPLD_EVENT_CACHE_NAME "cpld_event_test"
#include "cpld_event.c"

int zdp_drv_log_level;

static int cpld_event_test_init(struct kunit *test)
{
	return cpld_core_interrupt_init(CPLD_EVENT_RESERVE);
}

static void cpld_event_test_exit(struct kunit *test)
{
	cpld_core_interrupt_exit();
}

static void cpld_event_empty_queue(struct kunit *test)
{
	KUNIT_EXPECT_NULL(test, cpld_core_interrupt_current());
	/* a NULL record is ignored */
	cpld_core_interrupt_dequeue(NULL);
	KUNIT_EXPECT_NULL(test, cpld_core_interrupt_current());
}

/* Records leave in arrival order whatever their type. */
static void cpld_event_fifo_across_types(struct kunit *test)
{
	static const struct { s32 type; u32 status; } in[] = {
		{ CPLD_EVENT_CARD, 0x00040002 },
		{ CPLD_EVENT_LOCAL, 0x00000001 },
		{ CPLD_EVENT_EHSA, 0x01000008 },
		{ CPLD_EVENT_CHASSIS, 0x00000010 },
		{ CPLD_EVENT_CARD, 0x00000004 },
	};
	struct cpld_core_interrupt_event *ev;
	int i;

	for (i = 0; i < ARRAY_SIZE(in); i++)
		cpld_core_interrupt_enqueue(in[i].type, in[i].status, 0);

	for (i = 0; i < ARRAY_SIZE(in); i++) {
		ev = cpld_core_interrupt_current();
		KUNIT_ASSERT_NOT_NULL(test, ev);
		KUNIT_EXPECT_EQ(test, ev->type, in[i].type);
		KUNIT_EXPECT_EQ(test, ev->status, in[i].status);
		KUNIT_EXPECT_EQ(test, ev->extra, 0u);
		KUNIT_EXPECT_EQ(test, ev->consumed, 0u);
		cpld_core_interrupt_dequeue(ev);
	}
	KUNIT_EXPECT_NULL(test, cpld_core_interrupt_current());
}

/* Peeking neither removes nor marks the oldest record. */
static void cpld_event_current_is_a_peek(struct kunit *test)
{
	struct cpld_core_interrupt_event *a, *b;

	cpld_core_interrupt_enqueue(CPLD_EVENT_CARD, 0x1, 0);
	cpld_core_interrupt_enqueue(CPLD_EVENT_EHSA, 0x2, 0);
	a = cpld_core_interrupt_current();
	b = cpld_core_interrupt_current();
	KUNIT_ASSERT_NOT_NULL(test, a);
	KUNIT_EXPECT_PTR_EQ(test, a, b);
	KUNIT_EXPECT_EQ(test, a->consumed, 0u);
	KUNIT_EXPECT_EQ(test, a->type, (s32)CPLD_EVENT_CARD);
}

/*
 * The queue is not bounded by the reserve, producers may run with
 * interrupts off, and records still queued are freed at exit (the
 * cache would complain about live objects otherwise).
 */
static void cpld_event_beyond_reserve_atomic(struct kunit *test)
{
	struct cpld_core_interrupt_event *ev;
	unsigned long flags;
	int i, n = 0;

	local_irq_save(flags);
	for (i = 0; i < 4 * CPLD_EVENT_RESERVE; i++)
		cpld_core_interrupt_enqueue(CPLD_EVENT_LOCAL, i, i);
	local_irq_restore(flags);

	list_for_each_entry(ev, &cpld_interrupt_queue, list) {
		KUNIT_EXPECT_EQ(test, ev->status, (u32)n);
		n++;
	}
	KUNIT_EXPECT_EQ(test, n, 4 * CPLD_EVENT_RESERVE);
	/* left queued on purpose: the exit step must free them */
}

static int cpld_event_count(void)
{
	struct cpld_core_interrupt_event *ev;
	int n = 0;

	list_for_each_entry(ev, &cpld_interrupt_queue, list)
		n++;
	return n;
}

/*
 * Nobody reads: the queue stops at CPLD_EVENT_MAX records, keeps the oldest
 * (those user space may already have been told of) and counts what it
 * dropped; once a record leaves, the next event is queued again.
 */
static void cpld_event_capped(struct kunit *test)
{
	struct cpld_core_interrupt_event *ev;
	unsigned long flags, before;
	int i;

	before = cpld_core_interrupt_dropped();
	local_irq_save(flags);
	for (i = 0; i < CPLD_EVENT_MAX + 10; i++)
		cpld_core_interrupt_enqueue(CPLD_EVENT_CARD, i, 0);
	local_irq_restore(flags);

	KUNIT_ASSERT_EQ(test, cpld_event_count(), CPLD_EVENT_MAX);
	KUNIT_EXPECT_EQ(test, cpld_core_interrupt_dropped() - before, 10ul);
	ev = list_last_entry(&cpld_interrupt_queue,
			     struct cpld_core_interrupt_event, list);
	KUNIT_EXPECT_EQ(test, ev->status, (u32)(CPLD_EVENT_MAX - 1));

	ev = cpld_core_interrupt_current();
	KUNIT_ASSERT_NOT_NULL(test, ev);
	KUNIT_EXPECT_EQ(test, ev->status, 0u);
	cpld_core_interrupt_dequeue(ev);
	cpld_core_interrupt_enqueue(CPLD_EVENT_LOCAL, 0xABC, 0);
	KUNIT_EXPECT_EQ(test, cpld_event_count(), CPLD_EVENT_MAX);
	ev = list_last_entry(&cpld_interrupt_queue,
			     struct cpld_core_interrupt_event, list);
	KUNIT_EXPECT_EQ(test, ev->status, 0xABCu);
	KUNIT_EXPECT_EQ(test, cpld_core_interrupt_dropped() - before, 10ul);
}

/* Without a pool (init never ran or failed) an enqueue changes nothing. */
static void cpld_event_no_pool(struct kunit *test)
{
	cpld_core_interrupt_exit();
	cpld_core_interrupt_enqueue(CPLD_EVENT_CARD, 0x1, 0);
	KUNIT_EXPECT_NULL(test, cpld_core_interrupt_current());
	/* a second exit is harmless */
	cpld_core_interrupt_exit();
}

static struct kunit_case cpld_event_cases[] = {
	KUNIT_CASE(cpld_event_empty_queue),
	KUNIT_CASE(cpld_event_fifo_across_types),
	KUNIT_CASE(cpld_event_current_is_a_peek),
	KUNIT_CASE(cpld_event_beyond_reserve_atomic),
	KUNIT_CASE(cpld_event_no_pool),
	{ }
};

static struct kunit_suite cpld_event_suite = {
	.name = "cpld_event",
	.init = cpld_event_test_init,
	.exit = cpld_event_test_exit,
	.test_cases = cpld_event_cases,
};

/* A suite of its own: its log holds what a failure reports. */
static struct kunit_case cpld_event_cap_cases[] = {
	KUNIT_CASE(cpld_event_capped),
	{ }
};

static struct kunit_suite cpld_event_cap_suite = {
	.name = "cpld_event_cap",
	.init = cpld_event_test_init,
	.exit = cpld_event_test_exit,
	.test_cases = cpld_event_cap_cases,
};
kunit_test_suites(&cpld_event_suite, &cpld_event_cap_suite);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("KUnit tests of the CPLD interrupt-event queue");
