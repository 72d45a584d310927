// SPDX-License-Identifier: GPL-2.0
/*
 * Route-processor framework, interrupt handlers that every supervisor
 * board has: the EHSA (redundancy) and line-card groups, the USB source,
 * and the masking of pending sources that every group does.  Called by the
 * demultiplexer with the status it read, in hard-interrupt context.  A
 * handler masks what is pending, so that the MSI does not fire again for
 * it, and queues one event for its group; user space clears and unmasks
 * through the commands.  Every mask read-modify-write holds cpld_lock,
 * which the commands take with interrupts disabled for the same
 * registers: neither loses the other's change.
 */
#include <linux/kernel.h>
#include <linux/spinlock.h>
#include <linux/lockdep.h>

#include "rp.h"

/*
 * Under cpld_lock: read and log a source group's control register @ctl,
 * the sub-interrupt status and mask (@what names them in the lines).
 * Returns the control register; *mask gets the mask.
 */
u32 rp_irq_snapshot(const char *ctl_what, u32 ctl, const char *what,
		    u32 *mask)
{
	const struct rp_irq *ri = rp_board->irq;
	void __iomem *mb = READ_ONCE(rp_fpgas[RP_FPGA_MB].base);
	u32 c;

	lockdep_assert_held(&cpld_lock);
	c = rp_mb_read(ctl);
	pr_info("IRQ rcvd. %s 0x%x %p\n", ctl_what, c, mb + ctl);
	pr_info("IRQ rcvd. %s sub interrupt status 0x%x %p\n", what,
		rp_mb_read(ri->status), mb + ri->status);
	*mask = rp_mb_read(ri->mask);
	pr_info("IRQ rcvd. %s Sub Intr mask 0x%x %p\n", what, *mask,
		mb + ri->mask);
	return c;
}

/*
 * The mask is written back only when a source is pending at this read: a
 * group whose sources were released on another CPU since the
 * demultiplexer's read leaves its mask, and with it what user space left
 * masked, alone.  Called with cpld_lock held.
 */
static u32 __rp_mask_pending(const struct rp_mask_group *g, u32 *status,
			     u32 *mask)
{
	u32 st, m, pending = 0;
	unsigned int i;

	lockdep_assert_held(&cpld_lock);
	st = rp_read(g->fpga, g->status);
	m = rp_read(g->fpga, g->mask);
	for (i = 0; i < g->nr_src; i++) {
		u32 p = (st ^ g->src[i].low) & g->src[i].bits;

		if (!p)
			continue;
		if (g->src[i].msg)
			pr_info("%s", g->src[i].msg);
		pending |= p;
	}
	if (pending)
		rp_write(g->fpga, g->mask, m | pending);
	if (status)
		*status = st;
	if (mask)
		*mask = m;
	return pending;
}

u32 rp_mask_pending(const struct rp_mask_group *g, u32 *status, u32 *mask)
{
	unsigned long flags;
	u32 pending;

	spin_lock_irqsave(&cpld_lock, flags);
	pending = __rp_mask_pending(g, status, mask);
	spin_unlock_irqrestore(&cpld_lock, flags);
	return pending;
}

const struct rp_ehsa_src rp_ehsa_srcs[RP_EHSA_SRCS] = {
	{ 3, false, "IRQ rcvd. EHSA YOUCLAIM mask\n" },
	{ 2, true, "IRQ rcvd. EHSA RMTSUPOIR mask\n" },
	{ 0, true, "IRQ rcvd. EHSA SUPACTIVE mask\n" },
	{ 1, false, "IRQ rcvd. EHSA RMTSUPALERT mask\n" },
	{ 4, false, NULL },
};

/*
 * The redundancy sources: each one pending is masked, and one EHSA event
 * carries the EHSA control and status register.
 */
void rp_ehsa_interrupt(const struct rp_irq_group *g, u32 status)
{
	const struct rp_irq *ri = rp_board->irq;
	const struct rp_sup *sup = rp_board->sup;
	unsigned long flags;
	u32 e, r, m, bits = 0;
	int i;

	for (i = 0; i < sup->nr_src && i < RP_EHSA_SRCS; i++)
		if (rp_ehsa_srcs[i].msg)
			bits |= BIT(sup->src[i]);
	if (!rp_pending(status, bits))
		return;

	spin_lock_irqsave(&cpld_lock, flags);
	e = rp_irq_snapshot("EHSA control status", sup->ehsa, "EHSA", &m);
	r = rp_mb_read(ri->status);
	for (i = 0; i < sup->nr_src && i < RP_EHSA_SRCS; i++) {
		if (!rp_ehsa_srcs[i].msg || !rp_pending(r, BIT(sup->src[i])))
			continue;
		m |= BIT(sup->src[i]);
		pr_info("%s", rp_ehsa_srcs[i].msg);
	}
	rp_mb_write(ri->mask, m);
	rp_event(CPLD_EVENT_EHSA, e);
	spin_unlock_irqrestore(&cpld_lock, flags);
}

/*
 * The line cards: the alert and event sources pending in the line-card
 * interrupt register are masked there, the owner of "cpld-virtual-cc" is
 * told, and one card event is queued.
 */
void rp_card_interrupt(const struct rp_irq_group *g, u32 status)
{
	const struct rp_irq *ri = rp_board->irq;
	unsigned long flags;
	u32 r;

	/*
	 * One hold of cpld_lock from the status read to the mask write, so
	 * that a clear on another CPU cannot come between them.
	 */
	spin_lock_irqsave(&cpld_lock, flags);
	r = rp_read(ri->role, ri->status);
	pr_info("IRQ rcvd. LC  status\n");
	if (rp_pending(r, g->pending))
		__rp_mask_pending(&ri->lc, NULL, NULL);
	spin_unlock_irqrestore(&cpld_lock, flags);
	rp_virtual_cc_notify();
	rp_event(CPLD_EVENT_CARD, 0);
}

/*
 * The USB source: masked; the USB control word is returned.  A board with
 * usb_mask_value logs the mask line with the value where the others show
 * the register's place.
 */
u32 rp_usb_interrupt(void)
{
	const struct rp_irq *ri = rp_board->irq;
	void __iomem *mb = READ_ONCE(rp_fpgas[RP_FPGA_MB].base);
	unsigned long flags;
	u32 usb, m;

	spin_lock_irqsave(&cpld_lock, flags);
	if (ri->usb_mask_value) {
		usb = rp_mb_read(ri->usb);
		pr_info("IRQ rcvd. USB control status 0x%x %p\n", usb,
			mb + ri->usb);
		pr_info("IRQ rcvd. USB sub interrupt status 0x%x %p\n",
			rp_mb_read(ri->status), mb + ri->status);
		m = rp_mb_read(ri->mask);
		pr_info("IRQ rcvd. USB Sub Intr mask 0x%x 0x%x\n", m, m);
	} else {
		usb = rp_irq_snapshot("USB control status", ri->usb, "USB", &m);
	}
	rp_mb_write(ri->mask, m | ri->usb_bit);
	spin_unlock_irqrestore(&cpld_lock, flags);
	return usb;
}
