// SPDX-License-Identifier: GPL-2.0
/*
 * KUnit tests of the parts of the virtual-CPLD framework that no ioctl of
 * alvenorctl or cyrrhenctl reaches: the RP interrupt handlers (run from
 * hard-interrupt context through an irq_work), the chassis throttle, the
 * backplane lock arbitration, the fast-switch work items and their calls
 * into the twinsync stand-in, the I2C lock file, the RP notifier, the
 * KPP10 ECSR access and the subscription groups the deliverables leave
 * out.  The framework sources are compiled into this module on their
 * own, over a shadow block of the test's, so the module is loaded while
 * no CPLD module is (they export the same names).
 *
 * The guest group prepares the lock files under /tmp (see tests/vcpld).
 */
#include <kunit/test.h>
#include <linux/module.h>
#include <linux/irq_work.h>
#include <linux/kthread.h>
#include <linux/completion.h>
#include <linux/delay.h>
#include <linux/namei.h>

#define CPLD_EVENT_CACHE_NAME "vcpld_rp_test"
#include "../core/cpld_core.c"
#include "../core/cpld_event.c"
#include "vcpld_ioctl.c"
#include "vcpld_ioctl_rp.c"
#include "vcpld_ioctl_fp.c"
#include "vcpld_rp.c"
#include "vcpld_ha.c"
#include "vcpld_kpp.c"
#include "vcpld_notify.c"

const u32 cpld_cp_version_offset = CPLD_CP_VERSION;

/* Files the guest group creates before it loads this module */
#define T_LOCK_PLAIN	"/tmp/vcpld_test_plain.lck"	/* regular file */
#define T_LOCK_LINK	"/tmp/vcpld_test_link.lck"	/* symlink to T_LOCK_TARGET */
#define T_LOCK_TARGET	"/tmp/vcpld_test_target"
#define T_LOCK_ABSENT	"/tmp/vcpld_test_absent.lck"	/* must not exist */

/* EHSA words */
#define T_ACTIVE	(1u << 24)
#define T_STANDBY	(2u << 24)
#define T_OTHER_ACTIVE	(1u << 16)
#define T_LINK(c)	((u32)(c) << 8)
/* An address no user copy accepts */
#define T_KERNEL_PTR	0xffff888000000000ul

static u32 *shadow;

static u32 reg(u32 off)
{
	return shadow[off / 4];
}

static void set_reg(u32 off, u32 val)
{
	shadow[off / 4] = val;
}

static int vcpld_test_init(struct kunit *test)
{
	shadow = kzalloc(CPLD_SHADOW_SIZE, GFP_KERNEL);
	KUNIT_ASSERT_NOT_NULL(test, shadow);
	cpld_iomem = shadow;
	vbrd_bdtype = CPLD_BOARD_RP;
	vbrd_gbdtype = CPLD_BOARD_RP;
	vbrd_subtype = 2;
	vbrd_fp_subtype = 9;
	other_rp_state = 0;
	atomic_set(&pending_chasint_count, 0);
	chasint_disabled = 0;
	bypass_reboot_notification = 0;
	cpld_ha_i2c_lock_path = T_LOCK_ABSENT;
	cpld_core_init_ioctl_hash();
	return cpld_core_interrupt_init(CPLD_EVENT_RESERVE);
}

static void vcpld_test_exit(struct kunit *test)
{
	cpld_fastswitch_cleanup();
	cpld_core_interrupt_exit();
	cpld_iomem = NULL;
	kfree(shadow);
	shadow = NULL;
}

/* The oldest event's type and status; type 0 when the queue is empty. */
static s32 head_type(u32 *status)
{
	struct cpld_core_interrupt_event *ev = cpld_core_interrupt_current();

	if (!ev)
		return 0;
	if (status)
		*status = ev->status;
	return ev->type;
}

static void drop_head(void)
{
	cpld_core_interrupt_dequeue(cpld_core_interrupt_current());
}

/* ---- handlers, run in hard-interrupt context ---- */

static int (*hardirq_handler)(void *context, int pending);
static int hardirq_result;

static void hardirq_fn(struct irq_work *w)
{
	hardirq_result = hardirq_handler(NULL, 1);
}

static int run_in_hardirq(int (*handler)(void *, int))
{
	struct irq_work w = IRQ_WORK_INIT_HARD(hardirq_fn);

	hardirq_handler = handler;
	hardirq_result = -1;
	irq_work_queue(&w);
	irq_work_sync(&w);
	return hardirq_result;
}

static void vcpld_handlers_ignore_no_pending(struct kunit *test)
{
	static int (*const handlers[])(void *, int) = {
		cpld_core_rp_local_interrupt_handler,
		cpld_core_rp_card_interrupt_handler,
		cpld_core_rp_zdp_modular_card_interrupt_handler,
		cpld_core_rp_ehsa_interrupt_handler,
	};
	int i;

	set_reg(CPLD_RP_CARDINT_STATUS, 0x7);
	set_reg(CPLD_RP_EHSAINT_STATUS, 0x3D);
	for (i = 0; i < ARRAY_SIZE(handlers); i++)
		KUNIT_EXPECT_EQ(test, handlers[i](NULL, 0), 0);
	KUNIT_EXPECT_EQ(test, head_type(NULL), 0);
	KUNIT_EXPECT_EQ(test, reg(CPLD_RP_LOCINT_MASK), 0u);
}

static void vcpld_local_handler(struct kunit *test)
{
	u32 status;

	set_reg(CPLD_RP_LOCINT_STATUS, 0x00C3);
	KUNIT_EXPECT_EQ(test, run_in_hardirq(cpld_core_rp_local_interrupt_handler), 1);
	KUNIT_EXPECT_EQ(test, reg(CPLD_RP_LOCINT_MASK), 0xFFFDFFFFu);
	KUNIT_EXPECT_EQ(test, head_type(&status), (s32)CPLD_EVENT_LOCAL);
	KUNIT_EXPECT_EQ(test, status, 0x00C3u);
}

/*
 * Card interrupt: acknowledged with the mask restored, queued, and the
 * front-panel fast switch started: twinsync hears of it at once in
 * hard-interrupt context, the callbacks later from the work item.
 */
static void vcpld_card_handler_fast_switch(struct kunit *test)
{
	const u32 card = 0x04000001, ehsa = T_ACTIVE | T_LINK(7);
	struct twinsync_record before, after;
	u32 status;

	twinsync_read_record(&before);
	set_reg(CPLD_RP_CARDINT_STATUS, card);
	set_reg(CPLD_RP_CARDINT_MASK, 0x00000100);
	set_reg(CPLD_RP_EHSAINT_STATUS, ehsa);
	KUNIT_EXPECT_EQ(test, run_in_hardirq(cpld_core_rp_card_interrupt_handler), 1);
	KUNIT_EXPECT_EQ(test, reg(CPLD_RP_CARDINT_MASK), 0x00000100u);
	KUNIT_EXPECT_EQ(test, reg(CPLD_RP_CARDINT_STATUS), card);
	KUNIT_EXPECT_EQ(test, head_type(&status), (s32)CPLD_EVENT_CARD);
	KUNIT_EXPECT_EQ(test, status, card);

	twinsync_read_record(&after);
	KUNIT_EXPECT_EQ(test, after.softirq_calls, before.softirq_calls + 1);
	KUNIT_EXPECT_EQ(test, after.softirq_hardirq, 1);
	KUNIT_EXPECT_EQ(test, after.softirq_card, card);
	KUNIT_EXPECT_EQ(test, after.softirq_ehsa, ehsa);

	cpld_fastswitch_cleanup();
	twinsync_read_record(&after);
	KUNIT_EXPECT_EQ(test, after.fastswitch_calls, before.fastswitch_calls + 1);
	KUNIT_EXPECT_EQ(test, after.fastswitch_state, 6u);
	KUNIT_EXPECT_EQ(test, after.fastswitch_card, card);
	KUNIT_EXPECT_EQ(test, after.fastswitch_hardirq, 0);
	KUNIT_EXPECT_EQ(test, after.fastswitch_worker, 1);
}

/* The modular card handler forgets a forced lock when the peer is gone. */
static void vcpld_modular_card_handler_peer(struct kunit *test)
{
	static const struct {
		u32 card;
		int state_after;
	} cases[] = {
		{ 0x00000100, 1 },	/* bit 8 set, bit 16 clear: peer there */
		{ 0x00010100, 0 },	/* bit 16 set */
		{ 0x00000000, 0 },	/* bit 8 clear */
	};
	int i;

	for (i = 0; i < ARRAY_SIZE(cases); i++) {
		other_rp_state = 1;
		set_reg(CPLD_RP_CARDINT_STATUS, cases[i].card);
		KUNIT_EXPECT_EQ(test,
			run_in_hardirq(cpld_core_rp_zdp_modular_card_interrupt_handler), 1);
		KUNIT_EXPECT_EQ_MSG(test, other_rp_state, cases[i].state_after,
				    "card 0x%08x", cases[i].card);
		drop_head();
	}
}

/* EHSA interrupt: queued and the RP work item decides on a switch-over. */
static void vcpld_ehsa_handler_switchover(struct kunit *test)
{
	static const struct {
		u32 ehsa, mask;
		bool event, switchover;
		u32 written;
	} cases[] = {
		/* standby, peer negotiating, switch request: switch over */
		{ T_STANDBY | BIT(3), 0, true, true, T_STANDBY | BIT(3) },
		/* peer active: no switch-over, the event all the same */
		{ T_STANDBY | T_OTHER_ACTIVE | BIT(3), 0, true, false,
		  T_STANDBY | T_OTHER_ACTIVE | BIT(3) },
		/* only bit 1: not an EHSA interrupt */
		{ BIT(1), 0, false, false, BIT(1) },
		/* bit 5 masked: acknowledged away, nothing left to report */
		{ BIT(5), BIT(5), false, false, 0 },
	};
	struct twinsync_record before, after;
	int i;

	for (i = 0; i < ARRAY_SIZE(cases); i++) {
		u32 status;

		twinsync_read_record(&before);
		set_reg(CPLD_RP_EHSAINT_STATUS, cases[i].ehsa);
		set_reg(CPLD_RP_EHSAINT_MASK, cases[i].mask);
		KUNIT_EXPECT_EQ(test,
			run_in_hardirq(cpld_core_rp_ehsa_interrupt_handler), 1);
		cpld_fastswitch_cleanup();
		twinsync_read_record(&after);
		KUNIT_EXPECT_EQ_MSG(test, reg(CPLD_RP_EHSAINT_STATUS),
				    cases[i].written, "case %d", i);
		KUNIT_EXPECT_EQ_MSG(test, reg(CPLD_RP_EHSAINT_MASK), cases[i].mask,
				    "case %d", i);
		KUNIT_EXPECT_EQ_MSG(test, head_type(&status),
				    cases[i].event ? CPLD_EVENT_EHSA : 0, "case %d", i);
		if (cases[i].event) {
			KUNIT_EXPECT_EQ(test, status, cases[i].ehsa);
			drop_head();
		}
		KUNIT_EXPECT_EQ_MSG(test, after.switchover_calls,
				    before.switchover_calls + cases[i].switchover,
				    "case %d", i);
		if (cases[i].switchover)
			KUNIT_EXPECT_EQ(test, after.switchover_worker, 1);
	}
}

/* ---- front-panel fast switch decisions ---- */

static void vcpld_fp_fastswitch_decisions(struct kunit *test)
{
	static const struct {
		u32 card, ehsa;
		int state;	/* -1: no callbacks */
	} cases[] = {
		{ 0x04000001, T_ACTIVE | T_LINK(7), 6 },
		{ 0x0C000001, T_ACTIVE | T_LINK(7), 7 },
		{ 0x08000002, T_ACTIVE | T_LINK(4), 5 },
		{ 0x00000001, T_ACTIVE | T_LINK(7), -1 },	/* neither 26 nor 27 */
		{ 0x0C000000, T_ACTIVE | T_LINK(7), -1 },	/* no bit 0-2 */
		{ 0x04000001, T_STANDBY | T_LINK(7), -1 },	/* not active */
		/* 10, 18, 26 set: callbacks unless 27, 19 and 11 are too */
		{ 0x04040401, T_ACTIVE | T_LINK(0xB), 0xA },
		{ 0x0C0C0C01, T_ACTIVE | T_LINK(0xB), -1 },
		{ 0x0C040C04, T_ACTIVE | T_LINK(0x3), 2 },
	};
	struct twinsync_record before, after;
	int i;

	for (i = 0; i < ARRAY_SIZE(cases); i++) {
		twinsync_read_record(&before);
		cpld_ha_schedule_fastswitch(cases[i].card, cases[i].ehsa,
					    CPLD_HA_FASTSWITCH_FP);
		cpld_fastswitch_cleanup();
		twinsync_read_record(&after);
		KUNIT_EXPECT_EQ_MSG(test, after.softirq_calls,
				    before.softirq_calls + 1, "case %d", i);
		KUNIT_EXPECT_EQ_MSG(test, after.fastswitch_calls,
				    before.fastswitch_calls + (cases[i].state >= 0),
				    "case %d", i);
		if (cases[i].state >= 0) {
			KUNIT_EXPECT_EQ_MSG(test, after.fastswitch_state,
					    (u32)cases[i].state, "case %d", i);
			KUNIT_EXPECT_EQ(test, after.fastswitch_card, cases[i].card);
		}
	}
	/* an unknown kind schedules nothing */
	twinsync_read_record(&before);
	cpld_ha_schedule_fastswitch(0x04000001, T_ACTIVE, 2);
	cpld_fastswitch_cleanup();
	twinsync_read_record(&after);
	KUNIT_EXPECT_EQ(test, after.softirq_calls, before.softirq_calls);
	KUNIT_EXPECT_EQ(test, after.fastswitch_calls, before.fastswitch_calls);
}

/* ---- the I2C lock file ---- */

static int t_flock(struct file *f, unsigned char type)
{
	return cpld_ha_flock(f, type);
}

static struct file *t_open(const char *path)
{
	struct file *f = filp_open(path, O_RDONLY | O_NOFOLLOW, 0);

	return IS_ERR(f) ? NULL : f;
}

/* What the fast-switch callback found: -EAGAIN means the file was locked. */
static const char *probe_path;
static int probe_result;

static void lock_probe(u32 state, u32 card)
{
	struct file *f = t_open(probe_path);

	probe_result = -ENOENT;
	if (!f)
		return;
	probe_result = t_flock(f, F_WRLCK);
	if (!probe_result)
		t_flock(f, F_UNLCK);
	filp_close(f, NULL);
}

static void run_fp_switch(void)
{
	cpld_ha_schedule_fastswitch(0x04000001, T_ACTIVE | T_LINK(7),
				    CPLD_HA_FASTSWITCH_FP);
	cpld_fastswitch_cleanup();
}

static void vcpld_i2c_lock_held_across_callbacks(struct kunit *test)
{
	struct file *f;

	KUNIT_ASSERT_EQ(test, twinsync_register_fastswitch_callback(lock_probe), 0);
	cpld_ha_i2c_lock_path = T_LOCK_PLAIN;
	probe_path = T_LOCK_PLAIN;
	run_fp_switch();
	twinsync_unregister_fastswitch_callback(lock_probe);
	/* the callbacks ran while the shared lock was held */
	KUNIT_EXPECT_EQ(test, probe_result, -EAGAIN);
	/* and it was given back afterwards */
	f = t_open(T_LOCK_PLAIN);
	KUNIT_ASSERT_NOT_NULL(test, f);
	KUNIT_EXPECT_EQ(test, t_flock(f, F_WRLCK), 0);
	t_flock(f, F_UNLCK);
	filp_close(f, NULL);
}

/* A symbolic link is not followed: its target is neither opened nor locked. */
static void vcpld_i2c_lock_no_symlink(struct kunit *test)
{
	struct twinsync_record before, after;
	struct path p;

	KUNIT_ASSERT_EQ(test, kern_path(T_LOCK_LINK, 0, &p), 0);
	KUNIT_ASSERT_TRUE(test, d_is_symlink(p.dentry));
	path_put(&p);

	twinsync_read_record(&before);
	KUNIT_ASSERT_EQ(test, twinsync_register_fastswitch_callback(lock_probe), 0);
	cpld_ha_i2c_lock_path = T_LOCK_LINK;
	probe_path = T_LOCK_TARGET;
	run_fp_switch();
	twinsync_unregister_fastswitch_callback(lock_probe);
	twinsync_read_record(&after);
	KUNIT_EXPECT_EQ(test, probe_result, 0);
	KUNIT_EXPECT_EQ(test, after.fastswitch_calls, before.fastswitch_calls + 1);
}

/* A missing lock file is not created, and the callbacks still run. */
static void vcpld_i2c_lock_not_created(struct kunit *test)
{
	struct twinsync_record before, after;
	struct path p;

	KUNIT_ASSERT_NE(test, kern_path(T_LOCK_ABSENT, 0, &p), 0);
	twinsync_read_record(&before);
	cpld_ha_i2c_lock_path = T_LOCK_ABSENT;
	run_fp_switch();
	twinsync_read_record(&after);
	KUNIT_EXPECT_EQ(test, after.fastswitch_calls, before.fastswitch_calls + 1);
	KUNIT_EXPECT_NE(test, kern_path(T_LOCK_ABSENT, 0, &p), 0);
}

/*
 * A holder of an exclusive lock that never lets go delays the callbacks
 * by a bounded time only: the work item does not wait for it.
 */
static void vcpld_i2c_lock_bounded_wait(struct kunit *test)
{
	struct twinsync_record before, after;
	unsigned long timeout;
	struct file *holder;

	holder = t_open(T_LOCK_PLAIN);
	KUNIT_ASSERT_NOT_NULL(test, holder);
	KUNIT_ASSERT_EQ(test, t_flock(holder, F_WRLCK), 0);

	twinsync_read_record(&before);
	cpld_ha_i2c_lock_path = T_LOCK_PLAIN;
	cpld_ha_schedule_fastswitch(0x04000001, T_ACTIVE | T_LINK(7),
				    CPLD_HA_FASTSWITCH_FP);
	/* ten times the bound, so that only a wait without bound fails */
	timeout = jiffies + msecs_to_jiffies(10 * CPLD_HA_LOCK_WAIT_MS);
	do {
		msleep(20);
		twinsync_read_record(&after);
	} while (after.fastswitch_calls == before.fastswitch_calls &&
		 time_before(jiffies, timeout));
	KUNIT_EXPECT_EQ(test, after.fastswitch_calls, before.fastswitch_calls + 1);

	t_flock(holder, F_UNLCK);
	filp_close(holder, NULL);
	cpld_fastswitch_cleanup();
}

/* The late board waits before its callbacks; the others do not (no timing). */
static void vcpld_switchover_ioctl(struct kunit *test)
{
	struct twinsync_record before, after;

	twinsync_read_record(&before);
	KUNIT_EXPECT_EQ(test, cpld_ioctl_rp_ha_switchover(0), 0);
	twinsync_read_record(&after);
	KUNIT_EXPECT_EQ(test, after.switchover_calls, before.switchover_calls + 1);
	KUNIT_EXPECT_EQ(test, after.switchover_worker, 0);
	KUNIT_EXPECT_EQ(test, after.switchover_hardirq, 0);
}

/* ---- chassis throttle ---- */

static void vcpld_chasint_throttle(struct kunit *test)
{
	struct cpld_core_interrupt_event *ev;
	int i;

	for (i = 0; i < CPLD_CHASINT_THRESHOLD; i++)
		cpld_core_rp_incr_pending_cnt();
	KUNIT_EXPECT_EQ(test, cpld_core_rp_throttle_chasint(), 0);
	KUNIT_EXPECT_EQ(test, cpld_core_rp_is_chasint_throttled(), 0u);
	cpld_core_rp_incr_pending_cnt();
	KUNIT_EXPECT_EQ(test, cpld_core_rp_throttle_chasint(), 1);
	KUNIT_EXPECT_EQ(test, cpld_core_rp_is_chasint_throttled(), 1u);

	/* two events left pending: enable leaves the mask alone */
	atomic_set(&pending_chasint_count, 2);
	cpld_core_interrupt_enqueue(CPLD_EVENT_CHASSIS, 0x1, 0);
	cpld_core_interrupt_enqueue(CPLD_EVENT_CHASSIS, 0x2, 0);
	set_reg(CPLD_RP_CHASINT_MASK, 0xFFFFFFFF);
	KUNIT_EXPECT_EQ(test, cpld_ioctl_rp_chassis_interrupt_enable(0x7FFF), 0);
	KUNIT_EXPECT_EQ(test, reg(CPLD_RP_CHASINT_MASK), 0xFFFFFFFFu);

	/* clear both: the first clear writes the register (not reported) */
	set_reg(CPLD_RP_CHASINT_STATUS, 0);
	KUNIT_EXPECT_EQ(test, cpld_ioctl_rp_chassis_interrupt_clear(0xFF), 0);
	KUNIT_EXPECT_EQ(test, reg(CPLD_RP_CHASINT_STATUS), 0x1Fu);
	KUNIT_EXPECT_EQ(test, atomic_read(&pending_chasint_count), 2);
	for (i = 0; i < 2; i++) {
		ev = cpld_core_interrupt_current();
		KUNIT_ASSERT_NOT_NULL(test, ev);
		ev->consumed = 1;
		KUNIT_EXPECT_EQ(test, cpld_ioctl_rp_chassis_interrupt_clear(0), 0);
	}
	KUNIT_EXPECT_EQ(test, atomic_read(&pending_chasint_count), 0);
	KUNIT_EXPECT_EQ(test, head_type(NULL), 0);
	/* a decrement at zero stays at zero */
	cpld_core_rp_decr_pending_cnt();
	KUNIT_EXPECT_EQ(test, atomic_read(&pending_chasint_count), 0);

	/* now the enable clears the throttle and unmasks the mapped bits */
	KUNIT_EXPECT_EQ(test, cpld_ioctl_rp_chassis_interrupt_enable(0x7FFF), 0);
	KUNIT_EXPECT_EQ(test, cpld_core_rp_is_chasint_throttled(), 0u);
	KUNIT_EXPECT_EQ(test, reg(CPLD_RP_CHASINT_MASK), 0xFFFC00E0u);
	KUNIT_EXPECT_EQ(test, cpld_ioctl_rp_chassis_interrupt_disable(0x21), 0);
	KUNIT_EXPECT_EQ(test, reg(CPLD_RP_CHASINT_MASK), 0xFFFC01E1u);
}

/* ---- backplane lock ---- */

static void vcpld_simple_bplock(struct kunit *test)
{
	static const struct {
		u32 before;
		unsigned long arg;
		int ret;
		u32 after;
	} cases[] = {
		{ 0, 1, 0, BIT(28) },
		{ BIT(20), 1, -EAGAIN, BIT(20) },
		{ BIT(28), 1, -EAGAIN, BIT(28) },
		{ BIT(28) | BIT(20) | 0xF00, 0, 0, BIT(20) | 0xF00 },
		{ 0x5, 0, 0, 0x5 },
		{ BIT(28), 2, -EINVAL, BIT(28) },
	};
	int i;

	for (i = 0; i < ARRAY_SIZE(cases); i++) {
		set_reg(CPLD_RP_EHSAINT_STATUS, cases[i].before);
		KUNIT_EXPECT_EQ_MSG(test,
			cpld_ioctl_rp_ehsa_backplane_lock_state(cases[i].arg),
			cases[i].ret, "case %d", i);
		KUNIT_EXPECT_EQ_MSG(test, reg(CPLD_RP_EHSAINT_STATUS),
				    cases[i].after, "case %d", i);
	}
	vbrd_gbdtype = CPLD_BOARD_FP;
	set_reg(CPLD_RP_EHSAINT_STATUS, 0);
	KUNIT_EXPECT_EQ(test, cpld_ioctl_rp_ehsa_backplane_lock_state(1), -EINVAL);
	KUNIT_EXPECT_EQ(test, reg(CPLD_RP_EHSAINT_STATUS), 0u);
}

static void vcpld_modular_bplock_try_release(struct kunit *test)
{
	static const struct {
		u32 before;
		int other_before;
		unsigned long arg;
		int ret;
		u32 after;
		int other_after;
	} cases[] = {
		{ 0, 1, 1, 0, BIT(28), 0 },		/* clean try */
		{ BIT(28), 0, 1, -EBUSY, BIT(28), 0 },	/* held already */
		{ BIT(20), 0, 1, -EAGAIN, BIT(20), 0 },	/* peer holds it */
		{ BIT(20) | BIT(28), 1, 1, -EBUSY, BIT(20) | BIT(28), 1 },
		{ BIT(20), 1, 1, 0, BIT(20) | BIT(28), 1 },	/* dead peer */
		{ BIT(28), 1, 0, 0, 0, 0 },		/* release, peer gone */
		{ BIT(28) | BIT(20), 1, 0, 0, BIT(20), 1 },
		{ 0, 0, 3, -EINVAL, 0, 0 },
	};
	int i;

	for (i = 0; i < ARRAY_SIZE(cases); i++) {
		set_reg(CPLD_RP_EHSAINT_STATUS, cases[i].before);
		other_rp_state = cases[i].other_before;
		KUNIT_EXPECT_EQ_MSG(test,
			cpld_ioctl_rp_zdp_modular_ehsa_backplane_lock_state(cases[i].arg),
			cases[i].ret, "case %d", i);
		KUNIT_EXPECT_EQ_MSG(test, reg(CPLD_RP_EHSAINT_STATUS),
				    cases[i].after, "case %d", i);
		KUNIT_EXPECT_EQ_MSG(test, other_rp_state, cases[i].other_after,
				    "case %d", i);
	}
}

/* A peer that never releases: forced after the wait, then tries succeed. */
static void vcpld_modular_bplock_forced(struct kunit *test)
{
	set_reg(CPLD_RP_EHSAINT_STATUS, BIT(20));
	KUNIT_EXPECT_EQ(test, cpld_ioctl_rp_zdp_modular_ehsa_backplane_lock_state(2), 0);
	KUNIT_EXPECT_EQ(test, reg(CPLD_RP_EHSAINT_STATUS), BIT(20) | BIT(28));
	KUNIT_EXPECT_EQ(test, other_rp_state, 1);
	KUNIT_EXPECT_EQ(test, cpld_ioctl_rp_zdp_modular_ehsa_backplane_lock_state(0), 0);
	KUNIT_EXPECT_EQ(test, reg(CPLD_RP_EHSAINT_STATUS), BIT(20));
	KUNIT_EXPECT_EQ(test, cpld_ioctl_rp_zdp_modular_ehsa_backplane_lock_state(1), 0);
	KUNIT_EXPECT_EQ(test, reg(CPLD_RP_EHSAINT_STATUS), BIT(20) | BIT(28));
}

struct bplock_waiter {
	struct completion done;
	int ret;
};

static int bplock_wait_thread(void *data)
{
	struct bplock_waiter *w = data;

	w->ret = cpld_ioctl_rp_zdp_modular_ehsa_backplane_lock_state(2);
	complete(&w->done);
	return 0;
}

/*
 * While one thread waits for the peer, the registers stay reachable: a
 * release by the peer, written under cpld_lock, ends the wait with a
 * normal acquisition instead of a forced one.
 */
static void vcpld_modular_bplock_wait_leaves_lock_free(struct kunit *test)
{
	struct bplock_waiter w = { .ret = -1 };
	struct task_struct *t;

	init_completion(&w.done);
	set_reg(CPLD_RP_EHSAINT_STATUS, BIT(20));
	t = kthread_run(bplock_wait_thread, &w, "vcpld_bplock");
	KUNIT_ASSERT_FALSE(test, IS_ERR(t));
	msleep(200);
	cpld_reg_modify(CPLD_RP_EHSAINT_STATUS, BIT(20), 0);
	KUNIT_ASSERT_TRUE(test, wait_for_completion_timeout(&w.done, 30 * HZ) > 0);
	KUNIT_EXPECT_EQ(test, w.ret, 0);
	KUNIT_EXPECT_EQ(test, reg(CPLD_RP_EHSAINT_STATUS), BIT(28));
	KUNIT_EXPECT_EQ(test, other_rp_state, 0);
}

/* The modular card report clears the peer state when the peer is gone. */
static void vcpld_modular_card_status_peer(struct kunit *test)
{
	/* only the peer state: the report's copy fails on a kernel pointer */
	set_reg(CPLD_RP_CARDINT_STATUS, 0x00010100);
	other_rp_state = 1;
	cpld_ioctl_rp_zdp_modular_card_interrupt_status(T_KERNEL_PTR);
	KUNIT_EXPECT_EQ(test, other_rp_state, 0);
	set_reg(CPLD_RP_CARDINT_STATUS, 0x00000100);
	other_rp_state = 1;
	cpld_ioctl_rp_zdp_modular_card_interrupt_status(T_KERNEL_PTR);
	KUNIT_EXPECT_EQ(test, other_rp_state, 1);
}

/* ---- notifier, cross-chassis, USB LED ---- */

static void vcpld_rp_notifier(struct kunit *test)
{
	set_reg(CPLD_RP_EHSAINT_STATUS, T_ACTIVE);
	set_reg(CPLD_CP_RESET_CONTROL, 0x3);
	bypass_reboot_notification = CPLD_BYPASS_REBOOT_ARM;
	cpld_core_rp_panic_reboot(NULL, 0, NULL);
	KUNIT_EXPECT_EQ(test, reg(CPLD_RP_EHSAINT_STATUS), 0x03000000u);
	KUNIT_EXPECT_EQ(test, reg(CPLD_CP_RESET_CONTROL), 0x3u);

	bypass_reboot_notification = 0;
	set_reg(CPLD_RP_EHSAINT_STATUS, 0);
	cpld_core_rp_panic_reboot(NULL, 0, NULL);
	KUNIT_EXPECT_EQ(test, reg(CPLD_RP_EHSAINT_STATUS), 0x03000000u);
	KUNIT_EXPECT_EQ(test, reg(CPLD_CP_RESET_CONTROL), 0x2u);
}

static void vcpld_xchas_and_usb_led(struct kunit *test)
{
	set_reg(CPLD_RP_CHASMGMT_CONTROL, 2 << 14);
	KUNIT_EXPECT_EQ(test, cpld_core_rp_is_xchas(), 1);
	set_reg(CPLD_RP_CHASMGMT_CONTROL, 3 << 14);
	KUNIT_EXPECT_EQ(test, cpld_core_rp_is_xchas(), 0);

	set_reg(CPLD_RP_LED_CONTROL, 0x0F);
	cpld_core_rp_usb_led_onoff(1, 1, 1);
	KUNIT_EXPECT_EQ(test, reg(CPLD_RP_LED_CONTROL), 0x0Fu);
	cpld_core_rp_usb_led_onoff(0x100, 1, 2);	/* low byte 0: off */
	KUNIT_EXPECT_EQ(test, reg(CPLD_RP_LED_CONTROL), 0x0Fu);
	cpld_core_rp_usb_led_onoff(1, 1, 2);
	KUNIT_EXPECT_EQ(test, reg(CPLD_RP_LED_CONTROL), 0x2Fu);
}

/* ---- commands and groups ---- */

/* RP-only commands on a front-panel board fail and touch nothing. */
static void vcpld_rp_only_commands_on_fp(struct kunit *test)
{
	static const u32 any_board[] = {
		CPLD_IOCTRPCHASSISINTERRUPTCLEAR, CPLD_IOCTRPCHASSISINTERRUPTENABLE,
		CPLD_IOCTRPCHASSISINTERRUPTDISABLE, CPLD_IOCGRPIRQSTATUS,
		CPLD_IOCTRPHASWITCHOVER,
	};
	u8 *before;
	int i, j;

	before = kunit_kzalloc(test, CPLD_SHADOW_SIZE, GFP_KERNEL);
	KUNIT_ASSERT_NOT_NULL(test, before);
	vbrd_gbdtype = CPLD_BOARD_FP;
	memset(shadow, 0x5A, CPLD_SHADOW_SIZE);
	memcpy(before, shadow, CPLD_SHADOW_SIZE);
	for (i = 0; i < ARRAY_SIZE(cpld_rp_ioctls); i++) {
		bool any = false;

		for (j = 0; j < ARRAY_SIZE(any_board); j++)
			any |= cpld_rp_ioctls[i].cmd == any_board[j];
		if (any)
			continue;
		KUNIT_EXPECT_EQ_MSG(test, cpld_rp_ioctls[i].fn(~0ul), -EINVAL,
				    "cmd 0x%08x", cpld_rp_ioctls[i].cmd);
	}
	KUNIT_EXPECT_EQ(test, memcmp(before, shadow, CPLD_SHADOW_SIZE), 0);
}

/* Each group serves its commands only once it is subscribed. */
static void vcpld_subscription_groups(struct kunit *test)
{
	static const struct {
		void (*subscribe)(void);
		u32 cmd;
		unsigned long arg;
		u32 board;
		u32 off, preset, want;
	} cases[] = {
		{ cpld_core_subscribe_ioctls, CPLD_IOCTCPDEBUGOUTSET, 5,
		  CPLD_BOARD_RP, CPLD_CP_DEBUG_CONTROL, 0, 0x500 },
		{ cpld_core_subscribe_non_rp_ioctls, CPLD_IOCTCPPOWERLEDSET, 0,
		  CPLD_BOARD_FP, CPLD_CP_LED_CONTROL, 0, 0x40 },
		{ cpld_ioctl_rp_subscribe_ioctls, CPLD_IOCTRPALARMCONTROLENABLE,
		  0x3F, CPLD_BOARD_RP, CPLD_RP_ALARM_CONTROL, 0, 0x707 },
		{ cpld_ioctl_fp_subscribe_ioctls, CPLD_IOCTFPTRIGGERMAP,
		  0xFFFFFFFF, CPLD_BOARD_RP, CPLD_FP_TRIGGER_MAP, 0, 0x000F7BDE },
		{ cpld_cp_interrupt_subscribe_ioctls, CPLD_IOCTCPINTERRUPTENABLE,
		  0x7F, CPLD_BOARD_RP, CPLD_CP_INTERRUPT_MASK, 0xFFFFFFFF,
		  0xFFFFFF04 },
		{ cpld_cp_interrupt_subscribe_ioctls, CPLD_IOCTCPINTERRUPTCLEAR,
		  0x7, CPLD_BOARD_RP, CPLD_CP_INTERRUPT_STATUS, 0xFFF0, 0xB },
		{ cpld_cp_erp_subscribe_ioctls, CPLD_IOCTCPERPPARITYSET, 1,
		  CPLD_BOARD_FP, CPLD_CP_ERP_CONFIG, 0, 1 },
		{ cpld_ioctl_cc_subscribe_ioctls, CPLD_IOCTCCRESETENABLE, 0x21,
		  CPLD_BOARD_CC, CPLD_CC_RESET_CONTROL, 0, 0x21 },
		{ cpld_ioctl_cc_subscribe_ioctls, CPLD_IOCTCCVESSIKPLLCONFIGLOW, 3,
		  CPLD_BOARD_CC, CPLD_CC_VESSIK_PLL_CONFIG, 0xFF, 0x10 },
		{ cpld_core_usb_subscribe_ioctls, CPLD_IOCTUSBCTRL, 0,
		  CPLD_BOARD_RP, CPLD_RP_RESET_CONTROL, 0, 0x30 },
		{ cpld_core_usb_subscribe_ioctls, CPLD_IOCTUSBCTRL, 1,
		  CPLD_BOARD_RP, CPLD_RP_RESET_CONTROL, 0xFF, 0xCF },
	};
	int i, found, ret;

	for (i = 0; i < ARRAY_SIZE(cases); i++) {
		cpld_core_init_ioctl_hash();
		vbrd_gbdtype = cases[i].board;
		set_reg(cases[i].off, cases[i].preset);
		ret = cpld_core_process_ioctl(cases[i].cmd, cases[i].arg, &found);
		KUNIT_EXPECT_EQ_MSG(test, found, 0, "case %d", i);
		KUNIT_EXPECT_EQ_MSG(test, reg(cases[i].off), cases[i].preset,
				    "case %d", i);
		cases[i].subscribe();
		ret = cpld_core_process_ioctl(cases[i].cmd, cases[i].arg, &found);
		KUNIT_EXPECT_EQ_MSG(test, found, 1, "case %d", i);
		KUNIT_EXPECT_EQ_MSG(test, ret, 0, "case %d", i);
		KUNIT_EXPECT_EQ_MSG(test, reg(cases[i].off), cases[i].want,
				    "case %d", i);
	}
}

/* ---- KPP10 ECSR access ---- */

#define KPP_SLOTS	(sizeof(cpld_kpp_fv) / sizeof(void *))

static void __iomem *kpp_mapped;
static u8 *kpp_window;

/* Map the window, then put plain memory behind it for the accesses. */
static int kpp_setup(struct kunit *test)
{
	int ret = cpld_kpp10_init();

	if (ret)
		return ret;
	kpp_window = kunit_kzalloc(test, CPLD_KPP_ECSR_SIZE, GFP_KERNEL);
	if (!kpp_window)
		return -ENOMEM;
	kpp_mapped = cpld_kpp_ecsr_base_p;
	cpld_kpp_ecsr_base_p = (void __iomem *)kpp_window;
	return 0;
}

static void kpp_teardown(void)
{
	cpld_kpp_ecsr_base_p = kpp_mapped;
	cpld_kpp10_exit();
}

static void vcpld_kpp_vector(struct kunit *test)
{
	void **slot = (void **)&cpld_kpp_fv;
	int i;

	for (i = 0; i < KPP_SLOTS; i++)
		KUNIT_EXPECT_NULL(test, slot[i]);
	KUNIT_ASSERT_EQ(test, kpp_setup(test), 0);
	for (i = 0; i < KPP_SLOTS; i++) {
		if (i <= 10)
			KUNIT_EXPECT_NOT_NULL_MSG(test, slot[i], "slot %d", i);
		else
			KUNIT_EXPECT_NULL_MSG(test, slot[i], "slot %d", i);
	}
	KUNIT_EXPECT_PTR_EQ(test, slot[3], (void *)cpld_kpp10_ecsr_rd32);
	KUNIT_EXPECT_PTR_EQ(test, slot[8], (void *)cpld_kpp10_get_pll_rdy);
	KUNIT_EXPECT_EQ(test, cpld_kpp_fv.interrupt_status(0, 0, NULL), -ENOSYS);
	KUNIT_EXPECT_EQ(test, cpld_kpp_fv.interrupt_polarity(0, 0, 0), -ENOSYS);
	kpp_teardown();
	for (i = 0; i < KPP_SLOTS; i++)
		KUNIT_EXPECT_NULL(test, slot[i]);
}

static void vcpld_kpp_window(struct kunit *test)
{
	u32 v32;
	u64 v64;

	KUNIT_ASSERT_EQ(test, kpp_setup(test), 0);
	*(u32 *)(kpp_window + 0x344) = 0x11223344;
	*(u32 *)(kpp_window + 0x348) = 0x55667788;

	KUNIT_EXPECT_EQ(test, cpld_kpp_fv.ecsr_rd32(0, 0, 0, 0x12344, &v32), 0);
	KUNIT_EXPECT_EQ(test, reg(CPLD_FP_KPP_ECSR), 0x12000u);
	KUNIT_EXPECT_EQ(test, v32, 0x11223344u);

	KUNIT_EXPECT_EQ(test, cpld_kpp_fv.ecsr_rd64(0, 0, 0, 0x12344, &v64), 0);
	KUNIT_EXPECT_EQ(test, reg(CPLD_FP_KPP_ECSR), 0x12001u);
	KUNIT_EXPECT_EQ(test, v64, 0x1122334455667788ull);

	KUNIT_EXPECT_EQ(test, cpld_kpp_fv.ecsr_wr64(0, 0, 0, 0xABC10, 0xAAAABBBBCCCCDDDDull), 0);
	KUNIT_EXPECT_EQ(test, reg(CPLD_FP_KPP_ECSR), 0xABC01u);
	KUNIT_EXPECT_EQ(test, *(u32 *)(kpp_window + 0x010), 0xAAAABBBBu);
	KUNIT_EXPECT_EQ(test, *(u32 *)(kpp_window + 0x014), 0xCCCCDDDDu);

	KUNIT_EXPECT_EQ(test, cpld_kpp_fv.ecsr_wr32(0, 0, 0, 0x3FC, 0xFEEDu), 0);
	KUNIT_EXPECT_EQ(test, reg(CPLD_FP_KPP_ECSR), 0u);
	KUNIT_EXPECT_EQ(test, *(u32 *)(kpp_window + 0x3FC), 0xFEEDu);

	/* the poll flag makes the error status the result */
	set_reg(CPLD_FP_ECSR_STATUS, 0x1100);
	KUNIT_EXPECT_EQ(test, cpld_kpp_fv.ecsr_rd32(0, 0, 1, 0x12344, &v32), -EFAULT);
	KUNIT_EXPECT_EQ(test, cpld_kpp_fv.ecsr_rd32(0, 0, 0, 0x12344, &v32), 0);
	KUNIT_EXPECT_EQ(test, cpld_kpp_fv.ecsr_err_read(), 0x1100u);
	set_reg(CPLD_FP_ECSR_STATUS, 0);
	KUNIT_EXPECT_EQ(test, cpld_kpp_fv.ecsr_wr32(0, 0, 1, 0x12344, 1), 0);
	/* a bad id: nothing selected, nothing written */
	set_reg(CPLD_FP_KPP_ECSR, 0x77);
	KUNIT_EXPECT_EQ(test, cpld_kpp_fv.ecsr_wr32(1, 0, 0, 0x12344, 1), -EINVAL);
	KUNIT_EXPECT_EQ(test, reg(CPLD_FP_KPP_ECSR), 0x77u);
	kpp_teardown();
}

static void vcpld_kpp_validation(struct kunit *test)
{
	static const struct {
		u32 type, subtype, fp_subtype, kpp, subdev;
		int ret;
	} cases[] = {
		{ CPLD_BOARD_FP, 3, 9, 0, 0, 0 },
		{ CPLD_BOARD_FP, 3, 9, 0, 1, -EINVAL },
		{ CPLD_BOARD_FP, 7, 9, 0, 1, 0 },
		{ CPLD_BOARD_FP, 7, 9, 0, 2, -EINVAL },
		{ CPLD_BOARD_FP, 8, 9, 0, 3, 0 },
		{ CPLD_BOARD_FP, 11, 9, 0, 1, 0 },
		{ CPLD_BOARD_FP, 3, 14, 0, 3, 0 },
		{ CPLD_BOARD_RP, 90, 9, 0, 3, 0 },
		{ CPLD_BOARD_RP, 32, 9, 0, 1, 0 },
		{ CPLD_BOARD_RP, 48, 9, 0, 2, -EINVAL },
		{ CPLD_BOARD_RP, 2, 10, 0, 3, 0 },
		{ CPLD_BOARD_RP, 2, 9, 0, 1, -EINVAL },
		{ CPLD_BOARD_CC, 2, 10, 0, 3, 0 },
		{ CPLD_BOARD_CC, 8, 9, 0, 1, -EINVAL },
		{ CPLD_BOARD_RP, 2, 9, 1, 0, -EINVAL },
	};
	int i;

	for (i = 0; i < ARRAY_SIZE(cases); i++) {
		vbrd_gbdtype = cases[i].type;
		vbrd_subtype = cases[i].subtype;
		vbrd_fp_subtype = cases[i].fp_subtype;
		KUNIT_EXPECT_EQ_MSG(test,
			cpld_validate_kpp_dev_subdev("test", cases[i].kpp,
						     cases[i].subdev),
			cases[i].ret, "case %d", i);
	}
}

static void vcpld_kpp_reset_and_pll(struct kunit *test)
{
	static const struct {
		u32 before, mask, val, after;
	} resets[] = {
		{ 0x00, 0x1, 0x1, 0x48 },
		{ 0xFF, 0x1, 0x0, 0xB7 },
		{ 0x00, 0x2, 0x2, 0x90 },
		{ 0xFF, 0x3, 0x1, 0x6F },
		{ 0x12, 0x0, 0x3, 0x12 },
	};
	u32 rdy;
	int i;

	KUNIT_ASSERT_EQ(test, kpp_setup(test), 0);
	for (i = 0; i < ARRAY_SIZE(resets); i++) {
		set_reg(CPLD_FP_RESET_CONTROL, resets[i].before);
		KUNIT_EXPECT_EQ(test, cpld_kpp_fv.reset_ctrl(0, 0, resets[i].mask,
							     resets[i].val), 0);
		KUNIT_EXPECT_EQ_MSG(test, reg(CPLD_FP_RESET_CONTROL),
				    resets[i].after, "case %d", i);
	}
	KUNIT_EXPECT_EQ(test, cpld_kpp_fv.reset_ctrl(0, 5, 1, 1), -EINVAL);

	set_reg(CPLD_FP_STAT_CONTROL, BIT(17));
	rdy = 0xF0;
	KUNIT_EXPECT_EQ(test, cpld_kpp_fv.get_pll_rdy(0, 0, &rdy), 0);
	KUNIT_EXPECT_EQ(test, rdy, 0xF1u);
	set_reg(CPLD_FP_STAT_CONTROL, BIT(16));
	rdy = 0x3;
	KUNIT_EXPECT_EQ(test, cpld_kpp_fv.get_pll_rdy(0, 0, &rdy), 0);
	KUNIT_EXPECT_EQ(test, rdy, 0x2u);
	kpp_teardown();
}

static struct kunit_case vcpld_rp_cases[] = {
	KUNIT_CASE(vcpld_handlers_ignore_no_pending),
	KUNIT_CASE(vcpld_local_handler),
	KUNIT_CASE(vcpld_card_handler_fast_switch),
	KUNIT_CASE(vcpld_modular_card_handler_peer),
	KUNIT_CASE(vcpld_ehsa_handler_switchover),
	KUNIT_CASE(vcpld_fp_fastswitch_decisions),
	KUNIT_CASE(vcpld_i2c_lock_held_across_callbacks),
	KUNIT_CASE(vcpld_i2c_lock_no_symlink),
	KUNIT_CASE(vcpld_i2c_lock_not_created),
	KUNIT_CASE(vcpld_i2c_lock_bounded_wait),
	KUNIT_CASE(vcpld_switchover_ioctl),
	KUNIT_CASE(vcpld_chasint_throttle),
	KUNIT_CASE(vcpld_simple_bplock),
	KUNIT_CASE(vcpld_modular_bplock_try_release),
	KUNIT_CASE(vcpld_modular_bplock_forced),
	KUNIT_CASE(vcpld_modular_bplock_wait_leaves_lock_free),
	KUNIT_CASE(vcpld_modular_card_status_peer),
	KUNIT_CASE(vcpld_rp_notifier),
	KUNIT_CASE(vcpld_xchas_and_usb_led),
	KUNIT_CASE(vcpld_rp_only_commands_on_fp),
	KUNIT_CASE(vcpld_subscription_groups),
	KUNIT_CASE(vcpld_kpp_vector),
	KUNIT_CASE(vcpld_kpp_window),
	KUNIT_CASE(vcpld_kpp_validation),
	KUNIT_CASE(vcpld_kpp_reset_and_pll),
	{ }
};

static struct kunit_suite vcpld_rp_suite = {
	.name = "vcpld_rp",
	.init = vcpld_test_init,
	.exit = vcpld_test_exit,
	.test_cases = vcpld_rp_cases,
};
kunit_test_suite(vcpld_rp_suite);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("KUnit tests of the virtual-CPLD RP core, fast switch and KPP access");
