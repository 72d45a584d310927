// SPDX-License-Identifier: GPL-2.0
/*
 * Hollin ioctls of the status road: version, reset reason, slot, the
 * status and mask reports of every interrupt group, reset controls,
 * power supplies, LEDs, the management port's optics and the misc
 * operations (among them the armed IAP trigger and power cycle).  Every
 * record is exactly the size its command word encodes and is copied with
 * the checked user copies.
 */
#include <linux/kernel.h>
#include <linux/uaccess.h>
#include <linux/ioctl.h>
#include <linux/delay.h>
#include <linux/bcd.h>
#include <asm/unaligned.h>

#include "hollin.h"

#define REC(cmd)	u8 rec[_IOC_SIZE(cmd)]

static int hollin_copy_in(void *data, unsigned long arg, size_t len)
{
	return copy_from_user(data, (void __user *)arg, len) ? -EFAULT : 0;
}

static void put_u32(u8 *p, u32 v)
{
	put_unaligned_le32(v, p);
}

static u32 get_u32(const u8 *p)
{
	return get_unaligned_le32(p);
}


long hollin_version(unsigned long arg)
{
	REC(0x80147A81);

	rp_version_record(rp_locked_read(RP_FPGA_MB, HOLLIN_CP_VERSION),
			      false, rec);
	return hollin_copy_out(arg, rec, sizeof(rec));
}

long hollin_status(unsigned long arg)
{
	REC(0x80057A85) = { };

	rec[4] = rp_my_slot();
	return hollin_copy_out(arg, rec, sizeof(rec));
}

long hollin_cp_interrupt_status(unsigned long arg)
{
	u32 e = rp_locked_read(RP_FPGA_MB, HOLLIN_EHSA);
	int s = rp_my_slot();
	REC(0x800F7A86) = { };
	u8 v;

	if ((e & BIT(10)) && (e & BIT(11)))
		v = 0;
	else if (!(e & BIT(10)))
		v = s == 0 ? !!(e & BIT(11)) : 0;
	else
		v = s;
	rec[4] = v;
	rec[6] = v;
	return hollin_copy_out(arg, rec, sizeof(rec));
}

long hollin_local_interrupt_status(unsigned long arg)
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

#define BITF(v, n)	(((v) >> (n)) & 1)

long cpld_hollin_ioctl_chassis_interrupt_status(unsigned long arg)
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
	return hollin_copy_out(arg, rec, sizeof(rec));
}

long hollin_chassis_mask_status(unsigned long arg)
{
	u32 m = rp_locked_read(RP_FPGA_MB, HOLLIN_SUB_MASK);
	REC(0x80047AC2);

	rec[0] = BITF(m, 0);
	rec[1] = BITF(m, 1);
	rec[2] = BITF(m, 9);
	rec[3] = BITF(m, 10);
	return hollin_copy_out(arg, rec, sizeof(rec));
}

/* Chassis slot index (slot - 1) of line card n */
static const u8 hollin_lc_slot[8] = { 0, 1, 2, 3, 6, 7, 8, 9 };

long hollin_card_interrupt_status(unsigned long arg)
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
	rec[9] = hollin_sup_ready[0];
	rec[10] = me == 1 ? 1 : peer;
	rec[11] = hollin_sup_ready[1];
	rec[12] = hollin_fp_ready[0];
	rec[13] = rec[8];
	rec[14] = hollin_fp_pkt_ready[0];
	rec[15] = hollin_fp_ready[1];
	rec[16] = rec[10];
	rec[17] = hollin_fp_pkt_ready[1];
	for (n = 0; n < 8; n++) {
		int i = hollin_lc_slot[n];

		rec[18 + i] = BITF(lc, 8 + n);
		rec[28 + i] = BITF(lc, 16 + n);
		rec[38 + i] = !BITF(lc, n);
		rec[48 + i] = !BITF(lc, 24 + n);
		rec[58 + i] = hollin_card_ready[n];
		if (rec[48 + i])
			put_u32(rec + 4, 1);
	}
	rec[38 + 4] = rec[8];
	rec[38 + 5] = rec[10];
	return hollin_copy_out(arg, rec, sizeof(rec));
}

long hollin_card_mask_status(unsigned long arg)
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
	return hollin_copy_out(arg, rec, sizeof(rec));
}

long hollin_ehsa_mask_status(unsigned long arg)
{
	u32 m = rp_locked_read(RP_FPGA_MB, HOLLIN_SUB_MASK);
	REC(0x80057ACC);

	rec[0] = BITF(m, 5);
	rec[1] = BITF(m, 6);
	rec[2] = BITF(m, 7);
	rec[3] = BITF(m, 8);
	rec[4] = BITF(m, 21);
	return hollin_copy_out(arg, rec, sizeof(rec));
}

long hollin_sb_fpga_address(unsigned long arg)
{
	REC(0x80047AD4);

	put_u32(rec, lower_32_bits(rp_fpgas[RP_FPGA_SB].start));
	return hollin_copy_out(arg, rec, sizeof(rec));
}

long hollin_global_unmask(unsigned long arg)
{
	rp_modify(RP_FPGA_MB, HOLLIN_GLOBAL_MASK, ~0u, 0);
	return 0;
}

long hollin_global_mask(unsigned long arg)
{
	rp_modify(RP_FPGA_MB, HOLLIN_GLOBAL_MASK, ~0u, 1);
	return 0;
}

/* Reset controls: record byte / argument bit k -> register bit */
static const u8 hollin_rst_mb[11] = { 0, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13 };

long hollin_reset_control_status(unsigned long arg)
{
	unsigned long flags;
	u32 r, d, t;
	REC(0x80137ADB);
	int i;

	spin_lock_irqsave(&cpld_lock, flags);
	r = rp_mb_read(0x1C);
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
	return hollin_copy_out(arg, rec, sizeof(rec));
}

long hollin_reset_control_release(unsigned long arg)
{
	unsigned long flags;
	u32 r, d, t;
	int i;

	spin_lock_irqsave(&cpld_lock, flags);
	r = rp_mb_read(0x1C);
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
	rp_mb_write(0x1C, r);
	rp_write(RP_FPGA_DB, HOLLIN_DB_RESET, d);
	rp_write(RP_FPGA_TB, HOLLIN_TB_RESET, t);
	spin_unlock_irqrestore(&cpld_lock, flags);
	return 0;
}

long cpld_hollin_ioctl_get_psu_control(unsigned long arg)
{
	unsigned long flags;
	u32 m0, m1, op;
	REC(0x400C7AE2);

	if (hollin_copy_in(rec, arg, sizeof(rec)))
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
	return hollin_copy_out(arg, rec, sizeof(rec));
}

long cpld_hollin_ioctl_get_pseudo_oir_control(unsigned long arg)
{
	REC(0x800C7AE3);
	u32 op;

	if (hollin_copy_in(rec, arg, sizeof(rec)))
		return -EFAULT;
	op = get_u32(rec + 4);
	if (op != 4) {
		cpld_err("Invalid pseudo oir control get opcode (%d)\n", op);
		return -EFAULT;
	}
	return hollin_copy_out(arg, rec, sizeof(rec));
}

long hollin_psu_status(unsigned long arg)
{
	unsigned long flags;
	u32 st, p0, p1, i;
	REC(0x80107AF4);

	if (hollin_copy_in(rec, arg, sizeof(rec)))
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
	return hollin_copy_out(arg, rec, sizeof(rec));
}

#define HOLLIN_OPTICS	0x24

long cpld_hollin_sfp_mgmt_optics_control(unsigned long arg)
{
	static const char *const what[] = {
		[1] = "presence", [2] = "rx_los", [3] = "tx_disable",
		[5] = "tx_fault", [6] = "power_on",
	};
	static const u8 bit[] = { [1] = 0, [2] = 1, [3] = 2, [5] = 3, [6] = 4 };
	static const u8 byte[] = { [1] = 8, [2] = 9, [3] = 10, [5] = 11, [6] = 12 };
	u32 op, v;
	u16 port;
	REC(0x80147AE5);

	if (hollin_copy_in(rec, arg, sizeof(rec)))
		return -EFAULT;
	port = get_unaligned_le16(rec);
	op = get_u32(rec + 4);
	v = rp_locked_read(RP_FPGA_MB, HOLLIN_OPTICS);
	if (zdp_drv_log_level > 0)
		pr_info("%s: Mgmt port %d op %d , reg_val:0x%x\n", __func__,
			port, op, v);
	switch (op) {
	case 1: case 2: case 3: case 5: case 6:
		rec[byte[op]] = BITF(v, bit[op]);
		if (op == 1)
			rec[8] = !rec[8];
		if (zdp_drv_log_level > 0)
			pr_info("%s: Mgmt port %d op %d, %s:%d\n", __func__,
				port, op, what[op], rec[byte[op]]);
		return hollin_copy_out(arg, rec, sizeof(rec));
	case 4:
		rp_modify(RP_FPGA_MB, HOLLIN_OPTICS, BIT(2),
			  rec[10] == 1 ? BIT(2) : 0);
		return 0;
	case 7:
		rp_modify(RP_FPGA_MB, HOLLIN_OPTICS, BIT(4),
			  rec[12] == 1 ? BIT(4) : 0);
		return 0;
	case 8:
		rec[8] = !BITF(v, 0);
		rec[9] = BITF(v, 1);
		rec[10] = BITF(v, 2);
		rec[11] = BITF(v, 3);
		rec[12] = BITF(v, 4);
		put_u32(rec + 16, v);
		if (zdp_drv_log_level > 0)
			pr_info("%s: Mgmt port %d op %d,                reg:0x%x, preasence: %d, rx_los:%d, tx_disable:%d, tx_fault:%d,                power_on: %d\n",
				__func__, port, op, v, rec[8], rec[9], rec[10],
				rec[11], rec[12]);
		return hollin_copy_out(arg, rec, sizeof(rec));
	}
	cpld_err("Invalid operation %d on management port %d\n", op, port);
	return -EFAULT;
}

/* ---- LEDs ---- */

#define HOLLIN_SYS_LED		0x2C
#define HOLLIN_BEACON		0x34

/* Types 1, 2, 3 and 6: a field of 0x2C, blink bit lowest. */
static const struct {
	u8 blink, shift, width;
} hollin_led_field[7] = {
	[1] = { 0, 1, 3 }, [2] = { 7, 8, 3 }, [3] = { 4, 5, 2 },
	[6] = { 11, 12, 2 },
};

long hollin_led_get(unsigned long arg)
{
	u32 type, state = 1, blink, v, c;
	REC(0x800C7AE9);

	if (hollin_copy_in(rec, arg, sizeof(rec)))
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
	return hollin_copy_out(arg, rec, sizeof(rec));
}

long cpld_hollin_ioctl_led_control_set(unsigned long arg)
{
	u32 state, blink, type, reg, v, c, bbit;
	unsigned long flags;
	REC(0x400C7AEA);

	if (hollin_copy_in(rec, arg, sizeof(rec)))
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

/* ---- misc ---- */

long cpld_hollin_ioctl_get_misc_control(unsigned long arg)
{
	long ret = 0;
	REC(0x80407AFE);
	u32 op;

	if (hollin_copy_in(rec, arg, sizeof(rec)))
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
		ret = cpld_hollin_ioctl_read_remote_sup_info(rec + 44);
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
	if (hollin_copy_out(arg, rec, sizeof(rec)))
		return -EFAULT;
	return ret;
}

long cpld_hollin_ioctl_set_misc_control(unsigned long arg)
{
	unsigned long flags;
	REC(0x40407AFF);
	u32 op;
	int ok;

	if (hollin_copy_in(rec, arg, sizeof(rec)))
		return -EFAULT;
	op = get_u32(rec);
	switch (op) {
	case 4:
		/*
		 * The TAM register's read-modify-write holds cpld_lock, as
		 * the register file's store does: neither loses the other's
		 * change.
		 */
		spin_lock_irqsave(&cpld_lock, flags);
		pr_info("FPGA entered IAP Trigger code\n");
		ok = set_tam_reset((get_tam_reset() & ~0xFFu) | 0x3A);
		spin_unlock_irqrestore(&cpld_lock, flags);
		if (!ok) {
			pr_info("FPGA exit IAP Trigger failed\n");
			return 0;
		}
		msleep(1000);
		spin_lock_irqsave(&cpld_lock, flags);
		rp_mb_write(HOLLIN_SUP_RESET, HOLLIN_IAP_ARM);
		spin_unlock_irqrestore(&cpld_lock, flags);
		pr_info("FPGA exit IAP Trigger code\n");
		return 0;
	case 5:
		pr_info("FPGA entered power cycle code\n");
		spin_lock_irqsave(&cpld_lock, flags);
		rp_write(RP_FPGA_SB, HOLLIN_SB_PWR_CYCLE, HOLLIN_PWR_CYCLE_ARM);
		spin_unlock_irqrestore(&cpld_lock, flags);
		pr_info("FPGA exit power cycle code\n");
		return 0;
	case 8:
		WRITE_ONCE(hollin_bp_idprom_fallback, rec[4] != 0);
		pr_notice("Write bp idprom fallback enable : %d",
			  hollin_bp_idprom_fallback);
		return 0;
	}
	cpld_err("Invalid misc control set opcode (%d)\n", op);
	return -EFAULT;
}
