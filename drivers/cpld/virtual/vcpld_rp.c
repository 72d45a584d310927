// SPDX-License-Identifier: GPL-2.0
/*
 * Route-processor core of the virtual-CPLD framework: the handlers that
 * turn RP interrupts into interrupt events, the chassis-interrupt
 * throttle, the other RP's state, the backplane lock between the two RPs
 * of a chassis and the RP variant of the panic/reboot notifier.  A
 * platform with real RP interrupts calls the handlers from its interrupt
 * code; the ioctls below are reachable on every virtual-CPLD board.
 */
#include <linux/kernel.h>
#include <linux/atomic.h>
#include <linux/delay.h>
#include <linux/ktime.h>
#include <linux/random.h>

#include "vcpld_ioctl.h"

/* EHSA status bits of the backplane lock */
#define CPLD_EHSA_MY_BPLOCK	BIT(28)
#define CPLD_EHSA_OTHER_BPLOCK	BIT(20)
#define CPLD_EHSA_MY_STATE	GENMASK(25, 24)
/* EHSA status bits that make an EHSA interrupt */
#define CPLD_EHSA_INT_BITS	(BIT(0) | BIT(2) | BIT(3) | BIT(4) | BIT(5))
/* Mask the EHSA handler writes while it reads the status */
#define CPLD_EHSA_MASK_ALL	0x3D
/* Card mask the card handler writes while it acknowledges */
#define CPLD_CARD_MASK_ACK	(GENMASK(2, 0) | BIT(10) | BIT(17) | \
				 GENMASK(31, 28))
/* Local mask: every source but bit 17 */
#define CPLD_LOCAL_MASK_ALL	0xFFFDFFFF

/* The two-RP backplane lock waits this long for the other RP. */
#define CPLD_BPLOCK_WAIT_US	(5 * USEC_PER_SEC)
#define CPLD_BPLOCK_POLL_US	10

/* 1 once this RP took the backplane lock by force from a silent peer. */
static int other_rp_state;
/* Chassis interrupt events raised and not yet cleared. */
static atomic_t pending_chasint_count = ATOMIC_INIT(0);
/* 1 while the chassis interrupt is throttled. */
static u32 chasint_disabled;

void cpld_core_set_other_rp_state(int state)
{
	WRITE_ONCE(other_rp_state, state);
}

int cpld_core_get_other_rp_state(void)
{
	return READ_ONCE(other_rp_state);
}

void cpld_core_rp_incr_pending_cnt(void)
{
	atomic_inc(&pending_chasint_count);
}

void cpld_core_rp_decr_pending_cnt(void)
{
	atomic_dec_if_positive(&pending_chasint_count);
}

u32 cpld_core_rp_is_chasint_throttled(void)
{
	return READ_ONCE(chasint_disabled);
}

/* 1 when the count of pending chassis events has passed the threshold. */
int cpld_core_rp_throttle_chasint(void)
{
	int count = atomic_read(&pending_chasint_count);

	if (count <= CPLD_CHASINT_THRESHOLD)
		return 0;
	cpld_info("No. of pending chasints passing threshold count: %d, threshold: %d\n",
		  count, CPLD_CHASINT_THRESHOLD);
	if (xchg(&chasint_disabled, 1))
		cpld_info("CPLD chassis interrupt disabled but still receiving\n");
	return 1;
}

/* 1 when the chassis interrupt may be unmasked (clearing the throttle). */
int cpld_core_rp_unthrottle_chasint_check(void)
{
	if (!READ_ONCE(chasint_disabled))
		return 1;
	if (atomic_read(&pending_chasint_count))
		return 0;
	WRITE_ONCE(chasint_disabled, 0);
	cpld_info("Chasint is enabled (pending %d)\n", 0);
	return 1;
}

/* a0..a4 -> r0..r4, a5..a12 -> r8..r15, a13 a14 -> r16 r17 */
static const struct cpld_bitmap cpld_chasint_mask_map[] = {
	{ 0, 0, 5 }, { 5, 8, 10 },
};

static u32 cpld_chasint_bits(u32 mask)
{
	return cpld_map_arg(mask, cpld_chasint_mask_map,
			    ARRAY_SIZE(cpld_chasint_mask_map));
}

void cpld_core_rp_enable_chasint(u32 mask)
{
	cpld_info("Enabling RP chassis interrupt\n");
	cpld_reg_modify(CPLD_RP_CHASINT_MASK, cpld_chasint_bits(mask), 0);
}

void cpld_core_rp_disable_chasint(u32 mask)
{
	cpld_info("Disabling RP chassis interrupt\n");
	cpld_reg_modify(CPLD_RP_CHASINT_MASK, 0, cpld_chasint_bits(mask));
}

void cpld_core_rp_clear_chasint(u32 mask)
{
	u32 val = mask & GENMASK(4, 0);

	/* write-one-to-clear in hardware, a plain store here */
	if (val)
		cpld_reg_put(CPLD_RP_CHASINT_STATUS, val);
}

/* ---- interrupt handlers ---- */

int cpld_core_rp_local_interrupt_handler(void *context, int pending)
{
	u32 status;

	if (!pending)
		return 0;
	cpld_read(cpld_reg(CPLD_RP_LOCINT_MASK));
	cpld_write(cpld_reg(CPLD_RP_LOCINT_MASK), CPLD_LOCAL_MASK_ALL);
	status = cpld_read(cpld_reg(CPLD_RP_LOCINT_STATUS));
	cpld_core_interrupt_enqueue(CPLD_EVENT_LOCAL, status, 0);
	wake_up_interruptible(&cpld_user_sleep_q);
	return 1;
}

/* Acknowledge the card interrupt; returns the card status, *ehsa the EHSA status. */
static u32 cpld_card_interrupt_ack(u32 *ehsa)
{
	unsigned long flags;
	u32 mask, status;

	spin_lock_irqsave(&cpld_lock, flags);
	mask = cpld_read(cpld_reg(CPLD_RP_CARDINT_MASK));
	cpld_write(cpld_reg(CPLD_RP_CARDINT_MASK), CPLD_CARD_MASK_ACK);
	status = cpld_read(cpld_reg(CPLD_RP_CARDINT_STATUS));
	cpld_write(cpld_reg(CPLD_RP_CARDINT_STATUS), status);
	cpld_write(cpld_reg(CPLD_RP_CARDINT_MASK), mask);
	*ehsa = cpld_read(cpld_reg(CPLD_RP_EHSAINT_STATUS));
	spin_unlock_irqrestore(&cpld_lock, flags);
	return status;
}

/* The other RP is there: card status bit 8 set and bit 16 clear. */
static bool cpld_card_shows_other_rp(u32 status)
{
	return (status & BIT(8)) && !(status & BIT(16));
}

int cpld_core_rp_card_interrupt_handler(void *context, int pending)
{
	u32 status, ehsa;

	if (!pending)
		return 0;
	status = cpld_card_interrupt_ack(&ehsa);
	cpld_core_interrupt_enqueue(CPLD_EVENT_CARD, status, 0);
	cpld_ha_schedule_fastswitch(status, ehsa, CPLD_HA_FASTSWITCH_FP);
	return 1;
}

int cpld_core_rp_zdp_modular_card_interrupt_handler(void *context, int pending)
{
	u32 status, ehsa;

	if (!pending)
		return 0;
	status = cpld_card_interrupt_ack(&ehsa);
	if (!cpld_card_shows_other_rp(status))
		cpld_core_set_other_rp_state(0);
	cpld_core_interrupt_enqueue(CPLD_EVENT_CARD, status, 0);
	cpld_ha_schedule_fastswitch(status, ehsa, CPLD_HA_FASTSWITCH_FP);
	return 1;
}

int cpld_core_rp_ehsa_interrupt_handler(void *context, int pending)
{
	unsigned long flags;
	u32 mask, status, ack;

	if (!pending)
		return 0;
	spin_lock_irqsave(&cpld_lock, flags);
	mask = cpld_read(cpld_reg(CPLD_RP_EHSAINT_MASK));
	cpld_write(cpld_reg(CPLD_RP_EHSAINT_MASK), CPLD_EHSA_MASK_ALL);
	status = cpld_read(cpld_reg(CPLD_RP_EHSAINT_STATUS));
	ack = mask & BIT(5) ? status & ~BIT(5) : status;
	cpld_write(cpld_reg(CPLD_RP_EHSAINT_STATUS), ack);
	cpld_write(cpld_reg(CPLD_RP_EHSAINT_MASK), mask);
	spin_unlock_irqrestore(&cpld_lock, flags);

	if (ack & CPLD_EHSA_INT_BITS) {
		cpld_core_interrupt_enqueue(CPLD_EVENT_EHSA, status, 0);
		cpld_ha_schedule_fastswitch(status, status, CPLD_HA_FASTSWITCH_RP);
	} else {
		cpld_info("Not an ehsa interrupt, status 0x%x, ignoring\n", status);
	}
	return 1;
}

/*
 * RP boards leave redundancy on panic or reboot: this RP becomes
 * Nonparticipate whatever the bypass says, then the CP notifier runs.
 * No lock: it may run in panic context.
 */
int cpld_core_rp_panic_reboot(struct notifier_block *nb, unsigned long event,
			      void *unused)
{
	void *base = READ_ONCE(cpld_iomem);

	cpld_info("==RECEIVED PANIC/REBOOT NOTIFICATION==\n");
	cpld_info("Setting EHSA state bits to non-participate\n");
	if (base) {
		u8 *reg = (u8 *)base + CPLD_RP_EHSAINT_STATUS;

		cpld_write(reg, cpld_read(reg) | CPLD_EHSA_MY_STATE);
	}
	return cpld_core_panic_reboot(nb, event, unused);
}

int cpld_core_rp_is_xchas(void)
{
	return ((cpld_read(cpld_reg(CPLD_RP_CHASMGMT_CONTROL)) >> 14) & 0x3) == 2;
}

/* USB LED (RP LED control bits 4-5) on or off when the two states differ. */
void cpld_core_rp_usb_led_onoff(int on, int state_a, int state_b)
{
	if (state_a == state_b)
		return;
	cpld_reg_modify(CPLD_RP_LED_CONTROL, GENMASK(5, 4),
			(on & 0xFF) ? 2 << 4 : 0);
}

int cpld_core_rp_init_module(void)
{
	return 0;
}

int cpld_core_rp_cleanup_module(void)
{
	return 0;
}

int cpld_core_rp_remove(void)
{
	return 0;
}

/* ---- chassis interrupt ioctls (any board) ---- */

int cpld_ioctl_rp_chassis_interrupt_clear(unsigned long arg)
{
	cpld_info("CPLD_IOCTRPCHASSISINTERRUPTCLEAR\n");
	if (cpld_event_clear(CPLD_EVENT_CHASSIS)) {
		cpld_core_rp_decr_pending_cnt();
		return 0;
	}
	cpld_core_rp_clear_chasint(arg);
	return 0;
}

/* Unmask, unless the throttle holds it while events are still pending. */
int cpld_ioctl_rp_chassis_interrupt_enable(unsigned long arg)
{
	cpld_info("CPLD_IOCTRPCHASSISINTERRUPTENABLE\n");
	if (!cpld_core_rp_unthrottle_chasint_check())
		return 0;
	cpld_core_rp_enable_chasint(arg);
	return 0;
}

int cpld_ioctl_rp_chassis_interrupt_disable(unsigned long arg)
{
	cpld_info("CPLD_IOCTRPCHASSISINTERRUPTDISABLE\n");
	cpld_core_rp_disable_chasint(arg);
	return 0;
}

/* ---- backplane lock ---- */

/* Simple request (1) or release (0) of this RP's backplane lock. */
int cpld_ioctl_rp_ehsa_backplane_lock_state(unsigned long arg)
{
	bool conflict = false;
	unsigned long flags;
	int ret = 0;
	u32 val;

	cpld_info("CPLD_IOCTRPEHSABPLOCKSTATE\n");
	if (!cpld_is_rp())
		return -EINVAL;
	if (arg > 1)
		return -EINVAL;

	spin_lock_irqsave(&cpld_lock, flags);
	val = cpld_read(cpld_reg(CPLD_RP_EHSAINT_STATUS));
	if (arg && (val & (CPLD_EHSA_OTHER_BPLOCK | CPLD_EHSA_MY_BPLOCK))) {
		ret = -EAGAIN;
		goto out;
	}
	val = arg ? val | CPLD_EHSA_MY_BPLOCK : val & ~CPLD_EHSA_MY_BPLOCK;
	cpld_write(cpld_reg(CPLD_RP_EHSAINT_STATUS), val);
	val = cpld_read(cpld_reg(CPLD_RP_EHSAINT_STATUS));
	if ((val & CPLD_EHSA_MY_BPLOCK) && (val & CPLD_EHSA_OTHER_BPLOCK)) {
		/* both RPs claimed at once: give way */
		cpld_write(cpld_reg(CPLD_RP_EHSAINT_STATUS),
			   val & ~CPLD_EHSA_MY_BPLOCK);
		conflict = true;
		ret = -EAGAIN;
	}
out:
	spin_unlock_irqrestore(&cpld_lock, flags);
	if (conflict)
		cpld_info("CPLD_IOCTRPEHSABPLOCKSTATE conflict, unlock and retry\n");
	return ret;
}

enum {
	CPLD_BPLOCK_RELEASE,
	CPLD_BPLOCK_TRY,
	CPLD_BPLOCK_WAIT,
};

/* Back-off of 5 to 9 microseconds, spent without any lock held. */
static void cpld_bplock_backoff(void)
{
	udelay(get_random_u32() % 5 + 5);
}

static u32 cpld_ehsa_read(void)
{
	return cpld_reg_get(CPLD_RP_EHSAINT_STATUS);
}

/*
 * After this RP has set its lock bit: look twice, a back-off apart, for
 * the other RP's bit; when it appeared both claimed at once, and this
 * RP gives way.
 */
static int cpld_bplock_confirm(void)
{
	int i;

	for (i = 0; i < 2; i++) {
		cpld_bplock_backoff();
		if (cpld_ehsa_read() & CPLD_EHSA_OTHER_BPLOCK) {
			cpld_reg_modify(CPLD_RP_EHSAINT_STATUS,
					CPLD_EHSA_MY_BPLOCK, 0);
			cpld_info("CPLD_IOCTRPEHSABPLOCKSTATE conflict, unlock and retry\n");
			return -EAGAIN;
		}
	}
	return 0;
}

static int cpld_bplock_release(void)
{
	unsigned long flags;
	u32 val;

	spin_lock_irqsave(&cpld_lock, flags);
	val = cpld_read(cpld_reg(CPLD_RP_EHSAINT_STATUS));
	if (!(val & CPLD_EHSA_OTHER_BPLOCK))
		cpld_core_set_other_rp_state(0);
	cpld_write(cpld_reg(CPLD_RP_EHSAINT_STATUS), val & ~CPLD_EHSA_MY_BPLOCK);
	spin_unlock_irqrestore(&cpld_lock, flags);
	return 0;
}

static int cpld_bplock_try(void)
{
	unsigned long flags;
	int ret = 0;
	u32 val;

	cpld_bplock_backoff();
	spin_lock_irqsave(&cpld_lock, flags);
	val = cpld_read(cpld_reg(CPLD_RP_EHSAINT_STATUS));
	if (val & CPLD_EHSA_OTHER_BPLOCK) {
		if (val & CPLD_EHSA_MY_BPLOCK)
			ret = -EBUSY;
		else if (cpld_core_get_other_rp_state() == 1)
			/* the other RP was declared dead before */
			cpld_write(cpld_reg(CPLD_RP_EHSAINT_STATUS),
				   val | CPLD_EHSA_MY_BPLOCK);
		else
			ret = -EAGAIN;
		spin_unlock_irqrestore(&cpld_lock, flags);
		return ret;
	}
	cpld_core_set_other_rp_state(0);
	if (val & CPLD_EHSA_MY_BPLOCK) {
		spin_unlock_irqrestore(&cpld_lock, flags);
		return -EBUSY;
	}
	cpld_write(cpld_reg(CPLD_RP_EHSAINT_STATUS), val | CPLD_EHSA_MY_BPLOCK);
	spin_unlock_irqrestore(&cpld_lock, flags);
	return cpld_bplock_confirm();
}

/*
 * Wait up to 5 seconds for the other RP to release the backplane, then
 * take it by force.  The register is looked at under cpld_lock, one
 * access at a time; the waiting itself holds no lock and sleeps.
 */
static int cpld_bplock_wait(void)
{
	ktime_t deadline = ktime_add_us(ktime_get(), CPLD_BPLOCK_WAIT_US);
	unsigned long flags;
	u32 val;

	for (;;) {
		spin_lock_irqsave(&cpld_lock, flags);
		val = cpld_read(cpld_reg(CPLD_RP_EHSAINT_STATUS));
		if (!(val & CPLD_EHSA_OTHER_BPLOCK)) {
			cpld_write(cpld_reg(CPLD_RP_EHSAINT_STATUS),
				   val | CPLD_EHSA_MY_BPLOCK);
			spin_unlock_irqrestore(&cpld_lock, flags);
			break;
		}
		if (ktime_after(ktime_get(), deadline)) {
			cpld_write(cpld_reg(CPLD_RP_EHSAINT_STATUS),
				   val | CPLD_EHSA_MY_BPLOCK);
			spin_unlock_irqrestore(&cpld_lock, flags);
			cpld_core_set_other_rp_state(1);
			pr_warn("CPLD: Other RP is dead taking force lock\n");
			return 0;
		}
		spin_unlock_irqrestore(&cpld_lock, flags);
		usleep_range(CPLD_BPLOCK_POLL_US, 2 * CPLD_BPLOCK_POLL_US);
	}
	cpld_core_set_other_rp_state(0);
	return cpld_bplock_confirm();
}

/* Backplane lock between two RPs: release (0), try (1) or wait (2). */
int cpld_ioctl_rp_zdp_modular_ehsa_backplane_lock_state(unsigned long arg)
{
	cpld_info("CPLD_IOCTRPEHSABPLOCKSTATE\n");
	if (!cpld_is_rp())
		return -EINVAL;
	switch (arg) {
	case CPLD_BPLOCK_RELEASE:
		return cpld_bplock_release();
	case CPLD_BPLOCK_TRY:
		return cpld_bplock_try();
	case CPLD_BPLOCK_WAIT:
		return cpld_bplock_wait();
	}
	return -EINVAL;
}

/* Card status report; a card status without the other RP clears its state. */
int cpld_ioctl_rp_zdp_modular_card_interrupt_status(unsigned long arg)
{
	u32 status;
	int ret;

	cpld_info("CPLD_IOCGRPCARDINTERRUPTSTATUS\n");
	if (!cpld_is_rp())
		return -EINVAL;
	status = cpld_event_or_reg(CPLD_EVENT_CARD, CPLD_RP_CARDINT_STATUS);
	ret = cpld_card_status_put(arg, status);
	if (!cpld_card_shows_other_rp(status))
		cpld_core_set_other_rp_state(0);
	return ret;
}
