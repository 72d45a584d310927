// SPDX-License-Identifier: GPL-2.0
/*
 * Hollin ioctls of the interrupt road: which group the oldest event
 * belongs to, the EHSA interrupt status with the status captured by its
 * event, and per group the clear (acknowledges the event) and the
 * enable/disable of its sources.  Marking and acknowledging the oldest
 * event each happen inside the core under its queue lock, so no command
 * keeps a pointer to a record another may free.  Register sequences hold
 * cpld_lock with interrupts disabled, as the interrupt handlers take it
 * too.  Every record is exactly the size the command word encodes.
 */
#include <linux/kernel.h>
#include <linux/uaccess.h>
#include <linux/ioctl.h>

#include "hollin.h"

/* Argument bit -> register bit */
struct hollin_bitmap {
	u8 arg, reg;
};

static u32 hollin_map_arg(unsigned long arg, const struct hollin_bitmap *m,
			  size_t n)
{
	u32 val = 0;
	size_t i;

	for (i = 0; i < n; i++)
		if (arg & BIT(m[i].arg))
			val |= BIT(m[i].reg);
	return val;
}

/* ---- events ---- */

/*
 * Acknowledge the oldest event when it was reported and is of @type; the
 * core peeks and frees it under its queue lock in one step.
 */
static void hollin_event_ack(s32 type)
{
	cpld_core_interrupt_ack(type, NULL);
}

/* ---- EHSA ---- */


static long hollin_ehsa_interrupt_status(unsigned long arg)
{
	/* byte -> field of the virtual register (lo, width; 0: zero byte) */
	static const struct { u8 lo, width; } vfields[16] = {
		{ 0, 1 }, { 3, 1 }, { 4, 1 }, { 5, 1 }, { 8, 4 }, { 0, 0 },
		{ 8, 4 }, { 13, 1 }, { 16, 2 }, { 18, 2 }, { 20, 1 },
		{ 24, 2 }, { 26, 2 }, { 28, 1 }, { 30, 1 }, { 31, 1 },
	};
	u8 rec[_IOC_SIZE(0x80277ACA)] = { };
	unsigned long flags;
	u32 v, s, mon;
	int i;

	spin_lock_irqsave(&cpld_lock, flags);
	v = cpld_hollin_virtual_ehsaint_status_register;
	s = rp_mb_read(HOLLIN_SUB_STATUS);
	mon = rp_mb_read(HOLLIN_SUPMON);
	spin_unlock_irqrestore(&cpld_lock, flags);

	for (i = 0; i < ARRAY_SIZE(vfields); i++)
		if (vfields[i].width)
			rec[i] = (v >> vfields[i].lo) &
				 GENMASK(vfields[i].width - 1, 0);
	rec[16] = !(s & HOLLIN_SUB_YOUCLAIM);
	rec[17] = !!(s & HOLLIN_SUB_SUPACTIVE);
	rec[18] = !!(s & HOLLIN_SUB_RMTSUPOIR);
	rec[19] = !!(s & HOLLIN_SUB_RMTSUPALERT);
	rec[20] = !(s & HOLLIN_SUB_EHSA21);
	rec[23] = !!(mon & BIT(2));

	hollin_ehsa_record(cpld_core_interrupt_reported_status(), &rec[24]);
	return hollin_copy_out(arg, rec, sizeof(rec));
}

static const struct hollin_bitmap hollin_ehsa_irq_bits[] = {
	{ 0, 7 }, { 1, 8 }, { 2, 6 }, { 3, 5 }, { 4, 21 },
};

/* Release the latched SUPACTIVE/RMTSUPOIR and unmask the asked sources. */
static long cpld_hollin_ioctl_ehsa_interrupt_enable(unsigned long arg)
{
	u32 bits = hollin_map_arg(arg, hollin_ehsa_irq_bits,
				  ARRAY_SIZE(hollin_ehsa_irq_bits));
	unsigned long flags;
	u32 st, m;

	spin_lock_irqsave(&cpld_lock, flags);
	st = rp_mb_read(HOLLIN_SUB_STATUS);
	if (arg & BIT(0))
		st |= HOLLIN_SUB_SUPACTIVE;
	if (arg & BIT(2))
		st |= HOLLIN_SUB_RMTSUPOIR;
	rp_mb_write(HOLLIN_SUB_STATUS, st);
	m = rp_mb_read(HOLLIN_SUB_MASK) & ~bits;
	rp_mb_write(HOLLIN_SUB_MASK, m);
	spin_unlock_irqrestore(&cpld_lock, flags);
	pr_info("%s() EHSA IRQ Mask value:%0x", __func__, m);
	pr_info("%s() EHSA IRQ Status value:%0x", __func__, st);
	return 0;
}

static long cpld_hollin_ioctl_ehsa_interrupt_disable(unsigned long arg)
{
	u32 m;

	pr_info("%s() EHSA IRQ disable arg value:%0lx", __func__, arg);
	m = rp_modify(RP_FPGA_MB, HOLLIN_SUB_MASK, 0,
		      hollin_map_arg(arg, hollin_ehsa_irq_bits,
				     ARRAY_SIZE(hollin_ehsa_irq_bits)));
	pr_info("%s() EHSA IRQ Mask value:%0x", __func__, m);
	return 0;
}

static long hollin_ehsa_interrupt_clear(unsigned long arg)
{
	hollin_event_ack(CPLD_EVENT_EHSA);
	return 0;
}

/* ---- local ---- */

static long cpld_hollin_ioctl_local_interrupt_clear(unsigned long arg)
{
	cpld_info("CPLD_IOCS_HOLLIN_LOCAL_INTR_CLEAR mask:0x%08lx\n", arg);
	if (arg & HOLLIN_SUB_SSD) {
		rp_modify(RP_FPGA_MB, HOLLIN_SSD_LED, 0,
			  HOLLIN_SSD_SHORT | HOLLIN_SSD_LONG);
		pr_notice("sub interrupt status 0x%x\n",
			  rp_mb_read(HOLLIN_SUB_STATUS));
	}
	hollin_event_ack(CPLD_EVENT_LOCAL);
	return 0;
}

#define HOLLIN_LOCAL_SOURCES	(HOLLIN_SUB_USB | HOLLIN_SUB_SSD)

static long cpld_hollin_ioctl_local_interrupt_enable(unsigned long arg)
{
	u32 m = rp_modify(RP_FPGA_MB, HOLLIN_SUB_MASK,
			  arg & HOLLIN_LOCAL_SOURCES, 0);

	cpld_info("CPLD_IOCT_HOLLIN_LOCAL_INTR_ENABLE  0x%08lx 0x%08x\n", arg, m);
	return 0;
}

static long cpld_hollin_ioctl_local_interrupt_disable(unsigned long arg)
{
	u32 m = rp_modify(RP_FPGA_MB, HOLLIN_SUB_MASK, 0,
			  arg & HOLLIN_LOCAL_SOURCES);

	cpld_info("CPLD_IOCT_HOLLIN_LOCAL_INTR_DISABLE 0x%08x\n", m);
	return 0;
}

/* ---- cards ---- */

static long cpld_hollin_ioctl_card_interrupt_clear(unsigned long arg)
{
	unsigned long flags;

	spin_lock_irqsave(&cpld_lock, flags);
	rp_mb_write(HOLLIN_LC_INT, arg & GENMASK(23, 0));
	spin_unlock_irqrestore(&cpld_lock, flags);
	hollin_event_ack(CPLD_EVENT_CARD);
	return 0;
}

static long hollin_card_interrupt_enable(unsigned long arg)
{
	rp_modify(RP_FPGA_MB, HOLLIN_SUB_MASK, (u32)arg, 0);
	return 0;
}

static long hollin_card_interrupt_disable(unsigned long arg)
{
	rp_modify(RP_FPGA_MB, HOLLIN_LC_MASK, 0, (u32)arg);
	return 0;
}

/* ---- chassis ---- */

/* Tray j's control field: bits 4-5 of it clear on an insert/remove. */
static const struct {
	u32 reg;
	u32 bits;
} hollin_ft_ack[4] = {
	{ HOLLIN_FT_CTRL02, GENMASK(5, 4) },
	{ HOLLIN_FT_CTRL13, GENMASK(5, 4) },
	{ HOLLIN_FT_CTRL02, GENMASK(11, 10) },
	{ HOLLIN_FT_CTRL13, GENMASK(11, 10) },
};

static long cpld_hollin_ioctl_chassis_interrupt_clear(unsigned long arg)
{
	u32 ft, c02, c13, p0, p1, s;
	unsigned long flags;
	u8 rec[6];
	int j;

	cpld_info("CPLD_IOCS_HOLLIN_CHASSIS_INTR_CLEAR\n");
	if (copy_from_user(rec, (void __user *)arg, sizeof(rec)))
		return -EFAULT;

	spin_lock_irqsave(&cpld_lock, flags);
	ft = rp_mb_read(HOLLIN_FT_INT);
	c02 = rp_mb_read(HOLLIN_FT_CTRL02);
	c13 = rp_mb_read(HOLLIN_FT_CTRL13);
	p0 = rp_mb_read(HOLLIN_PSU_INT0);
	p1 = rp_mb_read(HOLLIN_PSU_INT1);
	s = rp_mb_read(HOLLIN_SUB_STATUS);

	/* supplies: a 1 written to a latched condition clears it */
	if (rec[3])
		p0 = (p0 & ~GENMASK(7, 0)) | rec[3];
	if (rec[2])
		p0 = (p0 & ~GENMASK(15, 8)) | (u32)rec[2] << 8;
	if (rec[0])
		p1 = (p1 & ~GENMASK(7, 0)) | rec[0];
	if (rec[1])
		p1 = (p1 & ~GENMASK(15, 8)) | (u32)rec[1] << 8;
	if (rec[0] || rec[1] || rec[2] || rec[3])
		s |= HOLLIN_SUB_PSU0;
	if (rec[2] || rec[3])
		rp_mb_write(HOLLIN_PSU_INT0, p0);
	if (rec[0] || rec[1])
		rp_mb_write(HOLLIN_PSU_INT1, p1);

	/* fan trays */
	if (rec[4])
		ft = (ft & ~GENMASK(11, 8)) | (u32)(rec[4] & 0xF) << 8;
	if (rec[5])
		ft = (ft & ~GENMASK(7, 4)) | (u32)(rec[5] & 0xF) << 4;
	if (rec[4] || rec[5]) {
		s |= HOLLIN_SUB_FT_OIR;
		for (j = 0; j < ARRAY_SIZE(hollin_ft_ack); j++) {
			if (!((rec[4] | rec[5]) & BIT(j)))
				continue;
			if (hollin_ft_ack[j].reg == HOLLIN_FT_CTRL02)
				c02 &= ~hollin_ft_ack[j].bits;
			else
				c13 &= ~hollin_ft_ack[j].bits;
		}
		rp_mb_write(HOLLIN_FT_INT, ft);
		rp_mb_write(HOLLIN_FT_CTRL02, c02);
		rp_mb_write(HOLLIN_FT_CTRL13, c13);
	}
	rp_mb_write(HOLLIN_SUB_STATUS, s);
	spin_unlock_irqrestore(&cpld_lock, flags);

	hollin_event_ack(CPLD_EVENT_CHASSIS);
	return 0;
}

/* Chassis control record byte -> mask register field, sub-mask bit */
static const struct {
	u32 reg;
	u8 shift;
	u32 sub;
} hollin_chassis_ctl[9] = {
	{ HOLLIN_PSU_MASK1, 0, HOLLIN_SUB_PSU0 },	/* supply insert */
	{ HOLLIN_PSU_MASK1, 8, HOLLIN_SUB_PSU0 },	/* supply remove */
	{ HOLLIN_PSU_MASK0, 8, HOLLIN_SUB_PSU0 },	/* supply AC */
	{ HOLLIN_PSU_MASK0, 0, HOLLIN_SUB_PSU0 },	/* supply DC */
	{ HOLLIN_PSU_MASK0, 24, HOLLIN_SUB_PSU1 },	/* supply fault */
	{ HOLLIN_PSU_MASK0, 16, HOLLIN_SUB_PSU1 },	/* supply alert */
	{ HOLLIN_FT_MASK, 8, HOLLIN_SUB_FT_OIR },	/* tray insert */
	{ HOLLIN_FT_MASK, 4, HOLLIN_SUB_FT_OIR },	/* tray remove */
	{ HOLLIN_FT_MASK, 12, HOLLIN_SUB_FT_ALERT },	/* tray alert */
};

static long hollin_chassis_interrupt_ctl(unsigned long arg, bool enable)
{
	static const u32 regs[] = {
		HOLLIN_PSU_MASK0, HOLLIN_PSU_MASK1, HOLLIN_FT_MASK,
	};
	u32 bits[ARRAY_SIZE(regs)] = { }, sub = 0;
	unsigned long flags;
	u8 rec[9];
	int i, r;

	if (copy_from_user(rec, (void __user *)arg, sizeof(rec)))
		return -EFAULT;
	for (i = 0; i < ARRAY_SIZE(hollin_chassis_ctl); i++) {
		if (!rec[i])
			continue;
		for (r = 0; regs[r] != hollin_chassis_ctl[i].reg; r++)
			;
		bits[r] |= (u32)rec[i] << hollin_chassis_ctl[i].shift;
		sub |= hollin_chassis_ctl[i].sub;
	}

	spin_lock_irqsave(&cpld_lock, flags);
	for (r = 0; r < ARRAY_SIZE(regs); r++) {
		u32 v;

		if (!bits[r])
			continue;
		v = rp_mb_read(regs[r]);
		rp_mb_write(regs[r], enable ? v & ~bits[r] : v | bits[r]);
	}
	if (enable)
		rp_mb_write(HOLLIN_SUB_MASK, rp_mb_read(HOLLIN_SUB_MASK) & ~sub);
	else
		rp_mb_write(HOLLIN_SUB_MASK, rp_mb_read(HOLLIN_SUB_MASK) | sub);
	spin_unlock_irqrestore(&cpld_lock, flags);
	return 0;
}

static long hollin_chassis_interrupt_enable(unsigned long arg)
{
	return hollin_chassis_interrupt_ctl(arg, true);
}

static long hollin_chassis_interrupt_disable(unsigned long arg)
{
	return hollin_chassis_interrupt_ctl(arg, false);
}

const struct rp_ioctl hollin_ioctls[] = {
	{ 0x80147A81, hollin_version },
	{ 0x80047A82, rp_ioctl_get_resetreason },
	{ 0x80057A85, hollin_status },
	{ 0x800F7A86, hollin_cp_interrupt_status },
	{ 0x40017A97, hollin_ehsa_link_state },
	{ 0x00007ABC, cpld_hollin_ioctl_local_interrupt_clear },
	{ 0x80057ABD, hollin_local_interrupt_status },
	{ 0x00007ABE, cpld_hollin_ioctl_local_interrupt_enable },
	{ 0x00007ABF, cpld_hollin_ioctl_local_interrupt_disable },
	{ 0x805C7AC0, cpld_hollin_ioctl_chassis_interrupt_status },
	{ 0x40067AC1, cpld_hollin_ioctl_chassis_interrupt_clear },
	{ 0x80047AC2, hollin_chassis_mask_status },
	{ 0x40097AC3, hollin_chassis_interrupt_enable },
	{ 0x40097AC4, hollin_chassis_interrupt_disable },
	{ 0x80447AC5, hollin_card_interrupt_status },
	{ 0x00007AC6, cpld_hollin_ioctl_card_interrupt_clear },
	{ 0x80207AC7, hollin_card_mask_status },
	{ 0x00007AC8, hollin_card_interrupt_enable },
	{ 0x00007AC9, hollin_card_interrupt_disable },
	{ 0x80277ACA, hollin_ehsa_interrupt_status },
	{ 0x00007ACB, hollin_ehsa_interrupt_clear },
	{ 0x80057ACC, hollin_ehsa_mask_status },
	{ 0x00007ACD, cpld_hollin_ioctl_ehsa_interrupt_enable },
	{ 0x00007ACE, cpld_hollin_ioctl_ehsa_interrupt_disable },
	{ 0x00007ACF, hollin_ehsa_state },
	{ 0x80047AD4, hollin_sb_fpga_address },
	{ 0x00007AD5, hollin_global_unmask },
	{ 0x00007AD6, hollin_global_mask },
	{ 0x80057AD8, rp_ioctl_rp_irq_status },
	{ 0x80147AD9, cpld_hollin_ioctl_get_ehsa_control },
	{ 0x40147ADA, cpld_hollin_ioctl_set_ehsa_control },
	{ 0x80137ADB, hollin_reset_control_status },
	{ 0x40047ADC, hollin_reset_control_release },
	{ 0x80007ADD, cpld_hollin_ioctl_get_supmon_control },
	{ 0x40007ADE, cpld_hollin_ioctl_set_supmon_control },
	{ 0x00007ADF, hollin_ready_set },
	{ 0x00007AE0, hollin_ready_clear },
	{ 0x400C7AE2, cpld_hollin_ioctl_get_psu_control },
	{ 0x800C7AE3, cpld_hollin_ioctl_get_pseudo_oir_control },
	{ 0x400C7AE4, cpld_hollin_ioctl_set_pseudo_oir_control },
	{ 0x80147AE5, cpld_hollin_sfp_mgmt_optics_control },
	{ 0x800C7AE9, hollin_led_get },
	{ 0x400C7AEA, cpld_hollin_ioctl_led_control_set },
	{ 0x80107AF4, hollin_psu_status },
	{ 0x80407AFE, cpld_hollin_ioctl_get_misc_control },
	{ 0x40407AFF, cpld_hollin_ioctl_set_misc_control },
	{ }
};
