// SPDX-License-Identifier: GPL-2.0
/*
 * Hollin interrupt handlers, called by the framework's demultiplexer of
 * the MB FPGA's MSI with the sub-interrupt status S (a bit reads 0 while
 * its source is pending).  Each handler masks what is pending, so that
 * the MSI does not fire again for it, and queues one event per group;
 * user space clears and unmasks through the ioctls.  Hard-interrupt
 * context: the mask read-modify-writes hold cpld_lock, which every other
 * writer of these registers takes with interrupts disabled.
 */
#include <linux/kernel.h>
#include <linux/spinlock.h>

#include "hollin.h"

static void __iomem *hollin_reg(u32 off)
{
	return READ_ONCE(rp_fpgas[RP_FPGA_MB].base) + off;
}

/* ---- EHSA ---- */

static const struct {
	u32 bit;
	const char *msg;
} hollin_ehsa_sources[] = {
	{ HOLLIN_SUB_YOUCLAIM, "IRQ rcvd. EHSA YOUCLAIM mask\n" },
	{ HOLLIN_SUB_RMTSUPOIR, "IRQ rcvd. EHSA RMTSUPOIR mask\n" },
	{ HOLLIN_SUB_SUPACTIVE, "IRQ rcvd. EHSA SUPACTIVE mask\n" },
	{ HOLLIN_SUB_RMTSUPALERT, "IRQ rcvd. EHSA RMTSUPALERT mask\n" },
};

static u32 cpld_hollin_ehsa_interrupt_handler(u32 s)
{
	unsigned long flags;
	u32 e, r, m;
	int i;

	if (!(~s & HOLLIN_SUB_EHSA))
		return 0;

	spin_lock_irqsave(&cpld_lock, flags);
	e = rp_mb_read(HOLLIN_EHSA);
	pr_info("IRQ rcvd. EHSA control status 0x%x %p\n", e,
		hollin_reg(HOLLIN_EHSA));
	r = rp_mb_read(HOLLIN_SUB_STATUS);
	pr_info("IRQ rcvd. EHSA sub interrupt status 0x%x %p\n", r,
		hollin_reg(HOLLIN_SUB_STATUS));
	m = rp_mb_read(HOLLIN_SUB_MASK);
	pr_info("IRQ rcvd. EHSA Sub Intr mask 0x%x %p\n", m,
		hollin_reg(HOLLIN_SUB_MASK));
	for (i = 0; i < ARRAY_SIZE(hollin_ehsa_sources); i++) {
		if (r & hollin_ehsa_sources[i].bit)
			continue;
		m |= hollin_ehsa_sources[i].bit;
		pr_info("%s", hollin_ehsa_sources[i].msg);
	}
	rp_mb_write(HOLLIN_SUB_MASK, m);
	rp_event(CPLD_EVENT_EHSA, e);
	spin_unlock_irqrestore(&cpld_lock, flags);
	return 1;
}

/* ---- line cards ---- */

#define HOLLIN_LC_ALERTS	GENMASK(31, 24)	/* active low */
#define HOLLIN_LC_EVENTS	GENMASK(23, 8)

/*
 * The line-card mask is written back only when it was read: no line-card
 * source may be pending any more at this second read (a clear on another
 * CPU), and writing a mask of 0 then would unmask every line-card
 * condition that user space had left masked.
 */
static u32 cpld_hollin_card_interrupt_handler(u32 s)
{
	unsigned long flags;
	u32 r, l = 0, k;

	spin_lock_irqsave(&cpld_lock, flags);
	r = rp_mb_read(HOLLIN_SUB_STATUS);
	pr_info("IRQ rcvd. LC  status\n");
	if (~r & HOLLIN_SUB_CARD) {
		l = rp_mb_read(HOLLIN_LC_INT);
		k = rp_mb_read(HOLLIN_LC_MASK);
		if (~l & HOLLIN_LC_ALERTS) {
			pr_info("IRQ rcvd. LC ALERT status\n");
			k |= ~l & HOLLIN_LC_ALERTS;
		}
		if (l & HOLLIN_LC_EVENTS) {
			pr_info("IRQ rcvd. LC OIR status\n");
			k |= l & HOLLIN_LC_EVENTS;
		}
		rp_mb_write(HOLLIN_LC_MASK, k);
	}
	rp_virtual_cc_notify();
	rp_event(CPLD_EVENT_CARD, 0);
	spin_unlock_irqrestore(&cpld_lock, flags);
	return r | l;
}

/* ---- chassis: power supplies and fan trays ---- */

static u32 cpld_hollin_psu_interrupt_handler(void)
{
	unsigned long flags;
	u32 m0, m1, p0, p1;
	u8 dc, ac, alert, fault, ins, rem;

	spin_lock_irqsave(&cpld_lock, flags);
	m0 = rp_mb_read(HOLLIN_PSU_MASK0);
	m1 = rp_mb_read(HOLLIN_PSU_MASK1);
	p0 = rp_mb_read(HOLLIN_PSU_INT0);
	p1 = rp_mb_read(HOLLIN_PSU_INT1);
	pr_notice("PSU IRQ 0: 0x%08x, PSU IRQ 1: 0x%08x\n", p0, p1);

	dc = p0;
	ac = p0 >> 8;
	alert = p0 >> 16;
	fault = p0 >> 24;
	ins = p1;
	rem = p1 >> 8;
	/* every pending condition is masked where it is reported */
	m0 |= p0;
	m1 |= p1 & GENMASK(15, 0);
	pr_notice("PSU IRQ: dc_status: 0x%02x, ac_status: 0x%02x, alert_status: 0x%02x, fault_status: 0x%02x, insert_status: 0x%02x, remove_status: 0x%02x\n",
		  dc, ac, alert, fault, ins, rem);
	if (dc || ac || alert || fault)
		rp_mb_write(HOLLIN_PSU_MASK0, m0);
	if (ins || rem)
		rp_mb_write(HOLLIN_PSU_MASK1, m1);
	spin_unlock_irqrestore(&cpld_lock, flags);
	return dc || ac || alert || fault || ins || rem;
}

static u32 cpld_hollin_ft_interrupt_handler(u32 s)
{
	unsigned long flags;
	u32 m;

	spin_lock_irqsave(&cpld_lock, flags);
	m = rp_mb_read(HOLLIN_SUB_MASK);
	if (!(s & HOLLIN_SUB_FT_ALERT)) {
		pr_info("IRQ rcvd. FAN ALERT status\n");
		m |= HOLLIN_SUB_FT_ALERT;
	}
	if (!(s & HOLLIN_SUB_FT_OIR)) {
		pr_info("IRQ rcvd. FAN OIR status\n");
		m |= HOLLIN_SUB_FT_OIR;
	}
	rp_mb_write(HOLLIN_SUB_MASK, m);
	spin_unlock_irqrestore(&cpld_lock, flags);
	return 1;
}

static u32 cpld_hollin_chassis_interrupt_handler(u32 s)
{
	u32 r, psu = 0, ft = 0;

	r = rp_mb_read(HOLLIN_SUB_STATUS);
	pr_info("IRQ rcvd. CHASSIS status\n");
	if (~r & HOLLIN_SUB_PSU) {
		pr_info("IRQ rcvd. PSU status\n");
		psu = cpld_hollin_psu_interrupt_handler();
	}
	if (~r & HOLLIN_SUB_FT) {
		pr_info("IRQ rcvd. FT status\n");
		ft = cpld_hollin_ft_interrupt_handler(r);
	}
	if (psu || ft)
		rp_event(CPLD_EVENT_CHASSIS, 0);
	return r | psu | ft;
}

/* ---- local: USB and the SSD button ---- */

static u32 cpld_hollin_usb_interrupt_handler(void)
{
	unsigned long flags;
	u32 m;

	spin_lock_irqsave(&cpld_lock, flags);
	pr_info("IRQ rcvd. USB control status 0x%x %p\n",
		rp_mb_read(HOLLIN_USB_CTRL), hollin_reg(HOLLIN_USB_CTRL));
	pr_info("IRQ rcvd. USB sub interrupt status 0x%x %p\n",
		rp_mb_read(HOLLIN_SUB_STATUS), hollin_reg(HOLLIN_SUB_STATUS));
	m = rp_mb_read(HOLLIN_SUB_MASK);
	pr_info("IRQ rcvd. USB Sub Intr mask 0x%x %p\n", m,
		hollin_reg(HOLLIN_SUB_MASK));
	rp_mb_write(HOLLIN_SUB_MASK, m | HOLLIN_SUB_USB);
	spin_unlock_irqrestore(&cpld_lock, flags);
	return 1;
}

static u32 cpld_hollin_ssd_interrupt_handler(void)
{
	unsigned long flags;
	bool shortp, longp;
	u32 t, m;

	spin_lock_irqsave(&cpld_lock, flags);
	t = rp_mb_read(HOLLIN_SSD_LED);
	pr_info("IRQ rcvd. SATA SSD LED control status 0x%x %p\n", t,
		hollin_reg(HOLLIN_SSD_LED));
	pr_info("IRQ rcvd. SSD sub interrupt status 0x%x %p\n",
		rp_mb_read(HOLLIN_SUB_STATUS), hollin_reg(HOLLIN_SUB_STATUS));
	m = rp_mb_read(HOLLIN_SUB_MASK);
	pr_info("IRQ rcvd. SSD Sub Intr mask 0x%x %p\n", m,
		hollin_reg(HOLLIN_SUB_MASK));
	shortp = !(t & HOLLIN_SSD_SHORT);
	longp = !(t & HOLLIN_SSD_LONG);
	pr_info("IRQ rcvd. SSD short press=%d long press=%d\n", shortp, longp);
	if (shortp || longp)
		rp_mb_write(HOLLIN_SUB_MASK, m | HOLLIN_SUB_SSD);
	spin_unlock_irqrestore(&cpld_lock, flags);
	return shortp || longp;
}

static u32 cpld_hollin_local_interrupt_handler(u32 s)
{
	u32 ret = 0;

	if (!(s & HOLLIN_SUB_USB))
		ret |= cpld_hollin_usb_interrupt_handler();
	if (!(s & HOLLIN_SUB_SSD))
		ret |= cpld_hollin_ssd_interrupt_handler();
	if (ret)
		rp_event(CPLD_EVENT_LOCAL, 0);
	return ret;
}

const struct rp_irq_group hollin_irq_groups[] = {
	{ HOLLIN_SUB_EHSA | HOLLIN_SUB_EHSA21,
	  cpld_hollin_ehsa_interrupt_handler },
	{ HOLLIN_SUB_CARD, cpld_hollin_card_interrupt_handler },
	{ HOLLIN_SUB_PSU | HOLLIN_SUB_FT,
	  cpld_hollin_chassis_interrupt_handler },
	{ HOLLIN_SUB_USB | HOLLIN_SUB_LOCAL16 | HOLLIN_SUB_SSD,
	  cpld_hollin_local_interrupt_handler },
	{ }
};
