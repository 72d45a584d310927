// SPDX-License-Identifier: GPL-2.0
/*
 * Varrow interrupt handlers, called by the framework's demultiplexer of
 * the Pavlin FPGA's MSI with the sub-interrupt status (bits 0-15 used; a
 * bit reads 0 while its source is pending).  Each handler masks what is
 * pending, so that the MSI does not fire again for it, logs it and
 * queues one event per group; user space clears and unmasks through the
 * ioctls.  Hard-interrupt context: the mask read-modify-writes hold
 * cpld_lock, which every other writer of these registers takes with
 * interrupts disabled.
 */
#include <linux/kernel.h>
#include <linux/spinlock.h>

#include "varrow.h"

#define VARROW_S(status)	((status) & 0xFFFF)

/* Power-supply interrupt 0x28, four supplies */
#define VARROW_PS_ALERT		0x003003	/* active low */
#define VARROW_PS_OIR		0x03C03C
#define VARROW_PS_ACDC		0x3C03C0
#define VARROW_PS_FAULT		0xC00C00
/* Line-card interrupt 0x88, four cards */
#define VARROW_LC_ALERTS	GENMASK(15, 12)
#define VARROW_LC_OIRS		GENMASK(11, 4)

/* The register's place in the mapping, for the log (pointer hashed). */
static void __iomem *varrow_reg(u32 off)
{
	return READ_ONCE(rp_fpgas[RP_FPGA_MB].base) + off;
}

static u32 cpld_varrow_local_interrupt_handler(u32 status)
{
	unsigned long flags;
	u32 usb, r, m;

	spin_lock_irqsave(&cpld_lock, flags);
	usb = rp_mb_read(VARROW_USB_CTRL);
	pr_info("IRQ rcvd. USB control status 0x%x %p\n", usb,
		varrow_reg(VARROW_USB_CTRL));
	r = rp_mb_read(VARROW_SUB_STATUS);
	pr_info("IRQ rcvd. USB sub interrupt status 0x%x %p\n", r,
		varrow_reg(VARROW_SUB_STATUS));
	m = rp_mb_read(VARROW_SUB_MASK);
	pr_info("IRQ rcvd. USB Sub Intr mask 0x%x 0x%x\n", m, m);
	rp_mb_write(VARROW_SUB_MASK, m | VARROW_SUB_USB);
	spin_unlock_irqrestore(&cpld_lock, flags);
	rp_event(CPLD_EVENT_LOCAL, usb);
	return 1;
}

static const struct {
	u32 bit;
	const char *msg;
} varrow_ehsa_sources[] = {
	{ VARROW_SUB_YOUCLAIM, "IRQ rcvd. EHSA YOUCLAIM mask\n" },
	{ VARROW_SUB_RMTSUPOIR, "IRQ rcvd. EHSA RMTSUPOIR mask\n" },
	{ VARROW_SUB_SUPACTIVE, "IRQ rcvd. EHSA SUPACTIVE mask\n" },
	{ VARROW_SUB_RMTSUPALERT, "IRQ rcvd. EHSA RMTSUPALERT mask\n" },
};

static u32 cpld_varrow_ehsa_interrupt_handler(u32 status)
{
	unsigned long flags;
	u32 e, r, m;
	int i;

	if (!(~VARROW_S(status) & VARROW_SUB_EHSA))
		return 0;

	spin_lock_irqsave(&cpld_lock, flags);
	e = rp_mb_read(VARROW_EHSA);
	pr_info("IRQ rcvd. EHSA control status 0x%x %p\n", e,
		varrow_reg(VARROW_EHSA));
	r = rp_mb_read(VARROW_SUB_STATUS);
	pr_info("IRQ rcvd. EHSA sub interrupt status 0x%x %p\n", r,
		varrow_reg(VARROW_SUB_STATUS));
	m = rp_mb_read(VARROW_SUB_MASK);
	pr_info("IRQ rcvd. EHSA Sub Intr mask 0x%x %p\n", m,
		varrow_reg(VARROW_SUB_MASK));
	for (i = 0; i < ARRAY_SIZE(varrow_ehsa_sources); i++) {
		if (r & varrow_ehsa_sources[i].bit)
			continue;
		m |= varrow_ehsa_sources[i].bit;
		pr_info("%s", varrow_ehsa_sources[i].msg);
	}
	rp_mb_write(VARROW_SUB_MASK, m);
	spin_unlock_irqrestore(&cpld_lock, flags);
	rp_event(CPLD_EVENT_EHSA, e);
	return 1;
}

/*
 * The line-card mask is written back only when it was read: writing a
 * mask of 0 for a status that shows no line-card source would unmask
 * every line-card condition that user space had left masked.
 */
static u32 cpld_varrow_card_interrupt_handler(u32 status)
{
	unsigned long flags;
	u32 r, l = 0, k;

	spin_lock_irqsave(&cpld_lock, flags);
	r = VARROW_S(rp_mb_read(VARROW_SUB_STATUS));
	pr_info("IRQ rcvd. LC  status\n");
	if (~r & VARROW_SUB_CARD) {
		l = rp_mb_read(VARROW_LC_IRQ);
		k = rp_mb_read(VARROW_LC_MASK);
		if (l & VARROW_LC_ALERTS) {
			pr_info("IRQ rcvd. LC ALERT status\n");
			k |= l & VARROW_LC_ALERTS;
		}
		if (l & VARROW_LC_OIRS) {
			pr_info("IRQ rcvd. LC OIR status\n");
			k |= l & VARROW_LC_OIRS;
		}
		rp_mb_write(VARROW_LC_MASK, k);
	}
	spin_unlock_irqrestore(&cpld_lock, flags);
	rp_virtual_cc_notify();
	rp_event(CPLD_EVENT_CARD, 0);
	return r | l;
}

static u32 cpld_varrow_ps_interrupt_handler(void)
{
	unsigned long flags;
	u32 p, q;

	spin_lock_irqsave(&cpld_lock, flags);
	p = rp_mb_read(VARROW_PS_IRQ);
	q = rp_mb_read(VARROW_PS_MASK);
	if (~p & VARROW_PS_ALERT) {
		pr_info("IRQ rcvd. PS ALERT status\n");
		q |= ~p & VARROW_PS_ALERT;
	}
	if (p & VARROW_PS_OIR) {
		pr_info("IRQ rcvd. PS OIR status\n");
		q |= p & VARROW_PS_OIR;
	}
	if (p & VARROW_PS_ACDC) {
		pr_info("IRQ rcvd. PS AC DC status\n");
		q |= p & VARROW_PS_ACDC;
	}
	if (p & VARROW_PS_FAULT) {
		pr_info("IRQ rcvd. PS FAULT status\n");
		q |= p & VARROW_PS_FAULT;
	}
	rp_mb_write(VARROW_PS_MASK, q);
	spin_unlock_irqrestore(&cpld_lock, flags);
	return p;
}

static u32 cpld_varrow_chassis_interrupt_handler(u32 status)
{
	unsigned long flags;
	u32 r, v, m;

	r = VARROW_S(rp_locked_read(RP_FPGA_MB, VARROW_SUB_STATUS));
	pr_info("IRQ rcvd. CHASSIS status\n");
	v = r;
	if (~r & VARROW_SUB_PS) {
		pr_info("IRQ rcvd. PS status\n");
		v = cpld_varrow_ps_interrupt_handler() | r;
	}
	if (~r & VARROW_SUB_FAN) {
		pr_info("IRQ rcvd. FAN status\n");
		spin_lock_irqsave(&cpld_lock, flags);
		m = rp_mb_read(VARROW_SUB_MASK);
		if (r & VARROW_SUB_FAN_ALERT) {
			pr_info("IRQ rcvd. FAN ALERT status\n");
			m |= VARROW_SUB_FAN_ALERT;
		}
		rp_mb_write(VARROW_SUB_MASK, m);
		spin_unlock_irqrestore(&cpld_lock, flags);
		v |= r;
	}
	if (v)
		rp_event(CPLD_EVENT_CHASSIS, 0);
	return v;
}

/* In the order the demultiplexer calls them. */
const struct rp_irq_group varrow_irq_groups[] = {
	{ VARROW_SUB_EHSA, cpld_varrow_ehsa_interrupt_handler },
	{ VARROW_SUB_CARD, cpld_varrow_card_interrupt_handler },
	{ VARROW_SUB_CHASSIS, cpld_varrow_chassis_interrupt_handler },
	{ VARROW_SUB_USB, cpld_varrow_local_interrupt_handler },
	{ }
};
