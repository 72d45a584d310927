// SPDX-License-Identifier: GPL-2.0
/*
 * Hollin ioctls: this board's records and registers on top of the
 * framework's commands (version, reset reason, event type and
 * acknowledgements, the redundancy commands, masks, optics, the armed
 * operations), and the command table.  Every record is exactly the size
 * its command word encodes and is copied with the checked user copies.
 */
#include <linux/kernel.h>
#include <linux/uaccess.h>
#include <linux/ioctl.h>
#include <asm/unaligned.h>

#include "hollin.h"

#define BITF(v, n)	(((v) >> (n)) & 1)

bool hollin_bp_idprom_fallback;

static void put_u32(u8 *p, u32 v)
{
	put_unaligned_le32(v, p);
}

static u32 get_u32(const u8 *p)
{
	return get_unaligned_le32(p);
}

/* ---- local: USB and the SSD button ---- */

static long cpld_hollin_ioctl_local_interrupt_clear(unsigned long arg)
{
	cpld_info("CPLD_IOCS_HOLLIN_LOCAL_INTR_CLEAR mask:0x%08lx\n", arg);
	if (arg & HOLLIN_SUB_SSD) {
		rp_modify(RP_FPGA_MB, HOLLIN_SSD_LED, 0,
			  HOLLIN_SSD_SHORT | HOLLIN_SSD_LONG);
		pr_notice("sub interrupt status 0x%x\n",
			  rp_mb_read(HOLLIN_SUB_STATUS));
	}
	cpld_core_interrupt_ack(CPLD_EVENT_LOCAL, NULL);
	return 0;
}

static long hollin_local_interrupt_status(unsigned long arg)
{
	REC(0x80057ABD) = { };

	rec[4] = !(rp_locked_read(RP_FPGA_MB, HOLLIN_SUB_STATUS) &
		   HOLLIN_SUB_SSD);
	pr_notice("Local interrupt status: SSD btn press=%d USB detect=%d, oir=%d, insert=%d, remove=%d",
		  rec[4], rec[0], rec[1], rec[3], rec[2]);
	if (copy_to_user((void __user *)arg, rec, sizeof(rec))) {
		cpld_err("Failed to copy to user the status\n");
		return -EFAULT;
	}
	return 0;
}

/* ---- chassis: power supplies and fan trays ---- */

static long cpld_hollin_ioctl_chassis_interrupt_status(unsigned long arg)
{
	u32 s, ft, st, p0, p1;
	unsigned long flags;
	REC(0x805C7AC0) = { };
	int i;

	spin_lock_irqsave(&cpld_lock, flags);
	s = rp_mb_read(HOLLIN_SUB_STATUS);
	ft = rp_mb_read(HOLLIN_FT_INT);
	st = rp_mb_read(HOLLIN_PSU_STATUS);
	p0 = rp_mb_read(HOLLIN_PSU_INT0);
	p1 = rp_mb_read(HOLLIN_PSU_INT1);
	spin_unlock_irqrestore(&cpld_lock, flags);

	rec[0] = !BITF(s, 0);
	rec[1] = !BITF(s, 1);
	rec[2] = !BITF(s, 9);
	rec[3] = !BITF(s, 10);
	for (i = 0; i < 8; i++) {
		u8 *e = rec + 4 + 9 * i;

		e[0] = BITF(st, 16 + i);
		e[1] = BITF(st, 8 + i);
		e[2] = !BITF(st, i);
		e[3] = BITF(p0, 8 + i);
		e[4] = BITF(p0, i);
		e[5] = BITF(p0, 24 + i);
		e[6] = BITF(p1, 8 + i);
		e[7] = BITF(p1, i);
		e[8] = BITF(p0, 16 + i);
	}
	for (i = 0; i < 4; i++) {
		u8 *t = rec + 76 + 4 * i;

		t[0] = !BITF(ft, 12 + i);
		t[1] = BITF(ft, 8 + i);
		t[2] = BITF(ft, 4 + i);
		t[3] = !BITF(ft, i);
		cpld_info("fantray[%d] alert %d, insert %d, remove %d, detect %x",
			  i, t[0], t[1], t[2], t[3]);
	}
	cpld_info("fantray interrupt status 0x%0x\n", ft);
	return rp_copy_out(arg, rec, sizeof(rec));
}

static long hollin_chassis_mask_status(unsigned long arg)
{
	u32 m = rp_locked_read(RP_FPGA_MB, HOLLIN_SUB_MASK);
	REC(0x80047AC2);

	rec[0] = BITF(m, 0);
	rec[1] = BITF(m, 1);
	rec[2] = BITF(m, 9);
	rec[3] = BITF(m, 10);
	return rp_copy_out(arg, rec, sizeof(rec));
}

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
	if (rp_copy_in(rec, arg, sizeof(rec)))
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

	cpld_core_interrupt_ack(CPLD_EVENT_CHASSIS, NULL);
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
	u8 rec[9];
	int i, r;

	if (rp_copy_in(rec, arg, sizeof(rec)))
		return -EFAULT;
	for (i = 0; i < ARRAY_SIZE(hollin_chassis_ctl); i++) {
		if (!rec[i])
			continue;
		for (r = 0; regs[r] != hollin_chassis_ctl[i].reg; r++)
			;
		bits[r] |= (u32)rec[i] << hollin_chassis_ctl[i].shift;
		sub |= hollin_chassis_ctl[i].sub;
	}

	for (r = 0; r < ARRAY_SIZE(regs); r++)
		if (bits[r])
			rp_modify(RP_FPGA_MB, regs[r], enable ? bits[r] : 0,
				  enable ? 0 : bits[r]);
	rp_modify(RP_FPGA_MB, HOLLIN_SUB_MASK, enable ? sub : 0,
		  enable ? 0 : sub);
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

static long hollin_psu_status(unsigned long arg)
{
	unsigned long flags;
	u32 st, p0, p1, i;
	REC(0x80107AF4);

	if (rp_copy_in(rec, arg, sizeof(rec)))
		return -EFAULT;
	i = get_u32(rec);
	if (i > 7)
		return -EFAULT;
	spin_lock_irqsave(&cpld_lock, flags);
	st = rp_mb_read(HOLLIN_PSU_STATUS);
	p0 = rp_mb_read(HOLLIN_PSU_INT0);
	p1 = rp_mb_read(HOLLIN_PSU_INT1);
	spin_unlock_irqrestore(&cpld_lock, flags);
	rec[4] = BITF(st, 16 + i);
	rec[5] = BITF(st, 8 + i);
	rec[6] = !BITF(st, i);
	rec[7] = BITF(p1, i);
	rec[8] = BITF(p1, 8 + i);
	rec[9] = BITF(p0, 16 + i);
	rec[10] = BITF(p0, 8 + i);
	rec[11] = BITF(p0, i);
	rec[12] = BITF(p0, 24 + i);
	return rp_copy_out(arg, rec, sizeof(rec));
}

static long cpld_hollin_ioctl_get_psu_control(unsigned long arg)
{
	unsigned long flags;
	u32 m0, m1, op;
	REC(0x400C7AE2);

	if (rp_copy_in(rec, arg, sizeof(rec)))
		return -EFAULT;
	op = get_u32(rec);
	if (op != 1) {
		cpld_err("PSU Control Get error: Unknown opcode (%d)\n", op);
		return -EFAULT;
	}
	spin_lock_irqsave(&cpld_lock, flags);
	m0 = rp_mb_read(HOLLIN_PSU_MASK0);
	m1 = rp_mb_read(HOLLIN_PSU_MASK1);
	spin_unlock_irqrestore(&cpld_lock, flags);
	rec[4] = ~m1 & 0xFF;
	rec[5] = ~(m1 >> 8) & 0xFF;
	rec[6] = ~(m0 >> 8) & 0xFF;
	rec[7] = ~m0 & 0xFF;
	rec[8] = ~(m0 >> 24) & 0xFF;
	rec[9] = ~(m0 >> 16) & 0xFF;
	return rp_copy_out(arg, rec, sizeof(rec));
}

/* ---- line cards ---- */

/* Chassis slot index (slot - 1) of line card n */
static const u8 hollin_lc_slot[8] = { 0, 1, 2, 3, 6, 7, 8, 9 };

static long hollin_card_interrupt_status(unsigned long arg)
{
	unsigned long flags;
	u32 e, lc;
	int n, me = rp_my_slot(), peer;
	REC(0x80447AC5) = { };

	spin_lock_irqsave(&cpld_lock, flags);
	e = rp_mb_read(HOLLIN_EHSA);
	lc = rp_mb_read(HOLLIN_LC_INT);
	spin_unlock_irqrestore(&cpld_lock, flags);
	peer = BITF(e, 9);

	put_u32(rec, !!(lc & GENMASK(23, 8)));
	rec[8] = me == 0 ? 1 : peer;
	rec[9] = rp_sup_ready[0];
	rec[10] = me == 1 ? 1 : peer;
	rec[11] = rp_sup_ready[1];
	rec[12] = rp_fp_ready[0];
	rec[13] = rec[8];
	rec[14] = rp_fp_pkt_ready[0];
	rec[15] = rp_fp_ready[1];
	rec[16] = rec[10];
	rec[17] = rp_fp_pkt_ready[1];
	for (n = 0; n < 8; n++) {
		int i = hollin_lc_slot[n];

		rec[18 + i] = BITF(lc, 8 + n);
		rec[28 + i] = BITF(lc, 16 + n);
		rec[38 + i] = !BITF(lc, n);
		rec[48 + i] = !BITF(lc, 24 + n);
		rec[58 + i] = rp_card_ready[n];
		if (rec[48 + i])
			put_u32(rec + 4, 1);
	}
	rec[38 + 4] = rec[8];
	rec[38 + 5] = rec[10];
	return rp_copy_out(arg, rec, sizeof(rec));
}

static long cpld_hollin_ioctl_card_interrupt_clear(unsigned long arg)
{
	unsigned long flags;

	spin_lock_irqsave(&cpld_lock, flags);
	rp_mb_write(HOLLIN_LC_INT, arg & GENMASK(23, 0));
	spin_unlock_irqrestore(&cpld_lock, flags);
	cpld_core_interrupt_ack(CPLD_EVENT_CARD, NULL);
	return 0;
}

static long hollin_card_mask_status(unsigned long arg)
{
	u32 m = rp_locked_read(RP_FPGA_MB, HOLLIN_SUB_MASK);
	REC(0x80207AC7) = { };
	int i;

	rec[0] = BITF(m, 11);
	rec[1] = BITF(m, 12);
	for (i = 0; i < 8; i++) {
		rec[2 + i] = BITF(m, 8 + i);
		rec[12 + i] = BITF(m, 16 + i);
		rec[22 + i] = BITF(m, 24 + i);
	}
	return rp_copy_out(arg, rec, sizeof(rec));
}

/* ---- reset controls ---- */

/* Reset controls: record byte / argument bit k -> register bit */
static const u8 hollin_rst_mb[11] = { 0, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13 };

static long hollin_reset_control_status(unsigned long arg)
{
	unsigned long flags;
	u32 r, d, t;
	REC(0x80137ADB);
	int i;

	spin_lock_irqsave(&cpld_lock, flags);
	r = rp_mb_read(HOLLIN_RESET_CTRL);
	d = rp_read(RP_FPGA_DB, HOLLIN_DB_RESET);
	t = rp_read(RP_FPGA_TB, HOLLIN_TB_RESET);
	spin_unlock_irqrestore(&cpld_lock, flags);

	for (i = 0; i < ARRAY_SIZE(hollin_rst_mb); i++)
		rec[i] = BITF(r, hollin_rst_mb[i]);
	for (i = 0; i < 4; i++)
		rec[11 + i] = BITF(t, i);
	rec[15] = BITF(d, 3);
	rec[16] = BITF(d, 0);
	rec[17] = BITF(d, 1);
	rec[18] = !BITF(d, 2);
	return rp_copy_out(arg, rec, sizeof(rec));
}

static long hollin_reset_control_release(unsigned long arg)
{
	unsigned long flags;
	u32 r, d, t;
	int i;

	spin_lock_irqsave(&cpld_lock, flags);
	r = rp_mb_read(HOLLIN_RESET_CTRL);
	d = rp_read(RP_FPGA_DB, HOLLIN_DB_RESET);
	t = rp_read(RP_FPGA_TB, HOLLIN_TB_RESET);
	for (i = 0; i < ARRAY_SIZE(hollin_rst_mb); i++)
		if (arg & BIT(i))
			r &= ~BIT(hollin_rst_mb[i]);
	for (i = 0; i < 4; i++)
		if (arg & BIT(11 + i))
			t &= ~BIT(i);
	if (arg & BIT(15))
		d &= ~BIT(3);
	rp_mb_write(HOLLIN_RESET_CTRL, r);
	rp_write(RP_FPGA_DB, HOLLIN_DB_RESET, d);
	rp_write(RP_FPGA_TB, HOLLIN_TB_RESET, t);
	spin_unlock_irqrestore(&cpld_lock, flags);
	return 0;
}

/* ---- LEDs ---- */

/* Types 1, 2, 3 and 6: a field of 0x2C, blink bit lowest. */
static const struct {
	u8 blink, shift, width;
} hollin_led_field[7] = {
	[1] = { 0, 1, 3 }, [2] = { 7, 8, 3 }, [3] = { 4, 5, 2 },
	[6] = { 11, 12, 2 },
};

static long hollin_led_get(unsigned long arg)
{
	u32 type, state = 1, blink, v, c;
	REC(0x800C7AE9);

	if (rp_copy_in(rec, arg, sizeof(rec)))
		return -EFAULT;
	type = get_u32(rec + 8);
	switch (type) {
	case 1: case 2: case 3: case 6:
		v = rp_locked_read(RP_FPGA_MB, HOLLIN_SYS_LED);
		c = (v >> hollin_led_field[type].shift) &
		    GENMASK(hollin_led_field[type].width - 1, 0);
		state = c == 1 ? 2 : c == 2 ? 3 : c == 3 ? 5 :
			(c == 4 && hollin_led_field[type].width == 3) ? 4 : 1;
		blink = BITF(v, hollin_led_field[type].blink);
		break;
	case 4:
		v = rp_locked_read(RP_FPGA_MB, HOLLIN_BEACON);
		state = v & BIT(1) ? 4 : 1;
		blink = BITF(v, 0);
		break;
	case 5:
		v = rp_locked_read(RP_FPGA_MB, HOLLIN_SSD_LED);
		c = v & 3;
		state = c == 1 ? 5 : c == 2 ? 3 : 1;
		blink = BITF(v, 3);
		break;
	default:
		cpld_err("Invalid Led IOCTL type %u\n", type);
		return 0;
	}
	put_u32(rec, state);
	put_u32(rec + 4, blink ? 2 : 1);
	return rp_copy_out(arg, rec, sizeof(rec));
}

static long cpld_hollin_ioctl_led_control_set(unsigned long arg)
{
	u32 state, blink, type, reg, v, c, bbit;
	unsigned long flags;
	REC(0x400C7AEA);

	if (rp_copy_in(rec, arg, sizeof(rec)))
		return -EFAULT;
	state = get_u32(rec);
	blink = get_u32(rec + 4);
	type = get_u32(rec + 8);
	switch (type) {
	case 1: case 2: case 3: case 6:
		reg = HOLLIN_SYS_LED;
		bbit = hollin_led_field[type].blink;
		break;
	case 4:
		reg = HOLLIN_BEACON;
		bbit = 0;
		break;
	case 5:
		reg = HOLLIN_SSD_LED;
		bbit = 3;
		break;
	default:
		cpld_err("def LED Control error: Unknown led type (%u) led.led_color %u\n",
			 type, state);
		return -EFAULT;
	}

	spin_lock_irqsave(&cpld_lock, flags);
	v = rp_mb_read(reg);
	switch (type) {
	case 1: case 2: case 3: case 6: {
		u32 sh = hollin_led_field[type].shift;
		u32 fm = GENMASK(sh + hollin_led_field[type].width - 1, sh);

		c = 0;
		if (type == 6)
			c = state == 3 ? 2 : state == 6 ? 1 : 0;
		else
			c = state == 2 ? 1 : state == 3 ? 2 : state == 5 ? 3 : 0;
		if (c)
			v = (v & ~fm) | c << sh;
		else if (state == 1)
			v &= ~(fm | BIT(bbit));
		break;
	}
	case 4:
		if (state == 4)
			v |= BIT(1);
		else if (state == 1)
			v &= ~BIT(1);
		break;
	case 5:
		c = state == 3 ? 2 : state == 5 ? 1 : 0;
		v = (v & ~3u) | c;
		break;
	}
	if (blink == 1)
		v &= ~BIT(bbit);
	else if (blink == 2)
		v |= BIT(bbit);
	rp_mb_write(reg, v & 0xFFFF);
	spin_unlock_irqrestore(&cpld_lock, flags);
	return 0;
}

/* ---- the management port ---- */

static const struct rp_optics hollin_optics = {
	.reg = { HOLLIN_OPTICS, HOLLIN_OPTICS },
	.size = _IOC_SIZE(0x80147AE5), .op_at = 4, .op_width = 4,
	.flags_at = 8, .raw_at = 16,
};

static long cpld_hollin_sfp_mgmt_optics_control(unsigned long arg)
{
	return rp_optics_control(arg, &hollin_optics);
}

/* ---- redundancy ---- */

/*
 * The EHSA control and supervisor monitor records: u32 operation, then
 * the operation's data; the monitor commands carry 8 bytes although their
 * command words encode size 0 (the checked user copies validate them).
 * Get, operation 1: the EHSA status record of register 0x50 (a latched
 * remote OIR acknowledged) or bytes 4-5 the monitor bits 1 and 2; the
 * record goes back in every case.
 */
#define HOLLIN_SUPMON_REC	8

static long hollin_sup_get(unsigned long arg, size_t size, bool ehsa,
			   const char *fn)
{
	u8 rec[_IOC_SIZE(0x80147AD9)];
	long ret = 0;
	u32 op, m;

	if (rp_copy_in(rec, arg, size))
		return -EFAULT;
	op = get_u32(rec);
	if (op != 1) {
		cpld_err("Invalid ehsa control get opcode (%d)\n", op);
		ret = -EFAULT;
	} else if (ehsa) {
		rp_ehsa_control_read(rec + 4, fn);
	} else {
		m = rp_mb_read(HOLLIN_SUPMON);
		rec[4] = !!(m & HOLLIN_ME_SET);
		rec[5] = !!(m & HOLLIN_MON2);
	}
	return rp_copy_out(arg, rec, size) ?: ret;
}

/*
 * Set: operation 2 sets, 3 clears the bits of the u32 value at 4; the
 * EHSA register is written 16 bits wide when set, 32 when cleared.
 */
static long hollin_sup_set(unsigned long arg, size_t size, bool ehsa)
{
	u8 rec[_IOC_SIZE(0x40147ADA)];
	u32 op;

	if (rp_copy_in(rec, arg, size))
		return -EFAULT;
	op = get_u32(rec);
	if (op != 2 && op != 3) {
		cpld_err("Invalid ehsa control set opcode (%d)\n", op);
		return -EFAULT;
	}
	if (ehsa)
		rp_ehsa_control(get_u32(rec + 4), op == 2,
				op == 2 ? 0xFFFF : ~0u);
	else
		rp_supmon_control(get_u32(rec + 4), op == 2);
	return 0;
}

static long cpld_hollin_ioctl_get_ehsa_control(unsigned long arg)
{
	return hollin_sup_get(arg, _IOC_SIZE(0x80147AD9), true, __func__);
}

static long cpld_hollin_ioctl_set_ehsa_control(unsigned long arg)
{
	return hollin_sup_set(arg, _IOC_SIZE(0x40147ADA), true);
}

static long cpld_hollin_ioctl_get_supmon_control(unsigned long arg)
{
	return hollin_sup_get(arg, HOLLIN_SUPMON_REC, false, __func__);
}

static long cpld_hollin_ioctl_set_supmon_control(unsigned long arg)
{
	return hollin_sup_set(arg, HOLLIN_SUPMON_REC, false);
}

/*
 * Bytes 0-15 the virtual EHSA word, 16-20 the pending EHSA sources, 23 the
 * second monitor bit, 24-38 the EHSA value captured with the oldest event
 * once it was reported.
 */
static long hollin_ehsa_interrupt_status(unsigned long arg)
{
	u8 rec[_IOC_SIZE(0x80277ACA)] = { };
	unsigned long flags;
	u32 s, mon;

	rp_ehsaint_record(rec);
	spin_lock_irqsave(&cpld_lock, flags);
	s = rp_mb_read(HOLLIN_SUB_STATUS);
	mon = rp_mb_read(HOLLIN_SUPMON);
	spin_unlock_irqrestore(&cpld_lock, flags);
	rec[16] = !(s & HOLLIN_SUB_YOUCLAIM);
	rec[17] = !!(s & HOLLIN_SUB_SUPACTIVE);
	rec[18] = !!(s & HOLLIN_SUB_RMTSUPOIR);
	rec[19] = !!(s & HOLLIN_SUB_RMTSUPALERT);
	rec[20] = !(s & HOLLIN_SUB_EHSA21);
	rec[23] = !!(mon & HOLLIN_MON2);
	rp_ehsa_record(cpld_core_interrupt_reported_status(), &rec[24]);
	return rp_copy_out(arg, rec, sizeof(rec));
}

/* The pseudo OIR bit of a field-replaceable unit: by FRU type, slot. */
static long cpld_hollin_ioctl_set_pseudo_oir_control(unsigned long arg)
{
	static const struct { u32 fru; u8 first; } frus[] = {
		{ 1, 0 }, { 2, 8 }, { 4, 16 },
	};
	u32 fru, op, bit;
	REC(0x400C7AE4);
	int i;

	if (rp_copy_in(rec, arg, sizeof(rec)))
		return -EFAULT;
	fru = get_u32(rec);
	op = get_u32(rec + 4);
	if (op != 1 && op != 2) {
		cpld_err("Invalid pseudo oir control set opcode (%d)\n", op);
		return -EFAULT;
	}
	pr_notice("set pseudo oir: fru=%d slot=%d op=%d", fru, rec[8], op);
	for (i = 0; i < ARRAY_SIZE(frus) && frus[i].fru != fru; i++)
		;
	if (i == ARRAY_SIZE(frus)) {
		cpld_err("Invalid fru type(%d) for pseudo oir\n", fru);
		return -EFAULT;
	}
	bit = frus[i].first + rec[8];
	/* A slot that shifts the bit out of the register changes nothing. */
	if (bit > 31) {
		cpld_err("Invalid slot(%d) for pseudo oir\n", rec[8]);
		return -EFAULT;
	}
	cpld_info("ioctl pseudo oir\n");
	if (rp_pseudo_oir(BIT(bit), op == 1, __func__)) {
		pr_notice("Pseudo OIR: unable to mmap remote MB FPGA\n");
		return -EFAULT;
	}
	return 0;
}

static long cpld_hollin_ioctl_get_pseudo_oir_control(unsigned long arg)
{
	REC(0x800C7AE3);
	u32 op;

	if (rp_copy_in(rec, arg, sizeof(rec)))
		return -EFAULT;
	op = get_u32(rec + 4);
	if (op != 4) {
		cpld_err("Invalid pseudo oir control get opcode (%d)\n", op);
		return -EFAULT;
	}
	return rp_copy_out(arg, rec, sizeof(rec));
}

/* ---- misc ---- */

static long cpld_hollin_ioctl_get_misc_control(unsigned long arg)
{
	long ret = 0;
	REC(0x80407AFE);
	u32 op;

	if (rp_copy_in(rec, arg, sizeof(rec)))
		return -EFAULT;
	op = get_u32(rec);
	switch (op) {
	case 0:
		put_u32(rec + 4, rp_locked_read(RP_FPGA_MB,
						    HOLLIN_BOARD_TYPE));
		break;
	case 1:
		put_u32(rec + 4, rp_locked_read(RP_FPGA_SB, 0x08));
		break;
	case 2:
		put_u32(rec + 4, rp_locked_read(RP_FPGA_SB, 0x00));
		break;
	case 3:
		ret = rp_remote_version(rec + 44, "cpld_hollin_ioctl_read_remote_sup_info");
		break;
	case 7:
		cpld_err("FAN I2C GRANTED Misc control yet to implement\n");
		ret = -EFAULT;
		break;
	default:
		cpld_err("Invalid misc control set opcode (%d)\n", op);
		ret = -EFAULT;
		break;
	}
	if (rp_copy_out(arg, rec, sizeof(rec)))
		return -EFAULT;
	return ret;
}

static long cpld_hollin_ioctl_set_misc_control(unsigned long arg)
{
	REC(0x40407AFF);
	u32 op;

	if (rp_copy_in(rec, arg, sizeof(rec)))
		return -EFAULT;
	op = get_u32(rec);
	switch (op) {
	case 4:
		rp_iap_trigger(HOLLIN_SUP_RESET, HOLLIN_IAP_ARM);
		return 0;
	case 5:
		rp_power_cycle(HOLLIN_SB_PWR_CYCLE, HOLLIN_PWR_CYCLE_ARM);
		return 0;
	case 8:
		WRITE_ONCE(hollin_bp_idprom_fallback, rec[4] != 0);
		pr_notice("Write bp idprom fallback enable : %d", rec[4] != 0);
		return 0;
	}
	cpld_err("Invalid misc control set opcode (%d)\n", op);
	return -EFAULT;
}

/* The command words of this board and their handlers. */
const struct rp_ioctl hollin_ioctls[] = {
	{ 0x80147A81, rp_ioctl_version },
	{ 0x80047A82, rp_ioctl_get_resetreason },
	{ 0x80057A85, rp_ioctl_status },
	{ 0x800F7A86, rp_ioctl_cp_interrupt_status },
	{ 0x40017A97, rp_ioctl_ehsa_link_state },
	{ 0x00007ABC, cpld_hollin_ioctl_local_interrupt_clear },
	{ 0x80057ABD, hollin_local_interrupt_status },
	{ 0x00007ABE, rp_ioctl_local_interrupt_enable },
	{ 0x00007ABF, rp_ioctl_local_interrupt_disable },
	{ 0x805C7AC0, cpld_hollin_ioctl_chassis_interrupt_status },
	{ 0x40067AC1, cpld_hollin_ioctl_chassis_interrupt_clear },
	{ 0x80047AC2, hollin_chassis_mask_status },
	{ 0x40097AC3, hollin_chassis_interrupt_enable },
	{ 0x40097AC4, hollin_chassis_interrupt_disable },
	{ 0x80447AC5, hollin_card_interrupt_status },
	{ 0x00007AC6, cpld_hollin_ioctl_card_interrupt_clear },
	{ 0x80207AC7, hollin_card_mask_status },
	{ 0x00007AC8, rp_ioctl_card_interrupt_enable },
	{ 0x00007AC9, rp_ioctl_card_interrupt_disable },
	{ 0x80277ACA, hollin_ehsa_interrupt_status },
	{ 0x00007ACB, rp_ioctl_clear_ehsa },
	{ 0x80057ACC, rp_ioctl_ehsa_mask_status },
	{ 0x00007ACD, cpld_rp_ioctl_ehsa_interrupt_enable },
	{ 0x00007ACE, cpld_rp_ioctl_ehsa_interrupt_disable },
	{ 0x00007ACF, rp_ioctl_own_ehsa_state },
	{ 0x80047AD4, rp_ioctl_sb_address },
	{ 0x00007AD5, rp_ioctl_global_unmask },
	{ 0x00007AD6, rp_ioctl_global_mask },
	{ 0x80057AD8, rp_ioctl_rp_irq_status },
	{ 0x80147AD9, cpld_hollin_ioctl_get_ehsa_control },
	{ 0x40147ADA, cpld_hollin_ioctl_set_ehsa_control },
	{ 0x80137ADB, hollin_reset_control_status },
	{ 0x40047ADC, hollin_reset_control_release },
	{ 0x80007ADD, cpld_hollin_ioctl_get_supmon_control },
	{ 0x40007ADE, cpld_hollin_ioctl_set_supmon_control },
	{ 0x00007ADF, rp_ioctl_ready_set },
	{ 0x00007AE0, rp_ioctl_ready_clear },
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
