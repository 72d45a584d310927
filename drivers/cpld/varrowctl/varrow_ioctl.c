// SPDX-License-Identifier: GPL-2.0
/*
 * Varrow ioctls of the "cpld" node (type 'z'): interrupt enable, disable
 * and clear per group, status records built from register bits, LEDs,
 * console routing, resets of this and the peer supervisor, the Orlen
 * FPGA's power cycle and IAP trigger; the redundancy commands are in
 * varrow_ehsa.c.  The framework's dispatcher has made the entry checks
 * and serialises the commands.  Register read-modify-writes hold
 * cpld_lock with interrupts disabled, as the MSI handlers change the
 * same mask registers under it.
 */
#include <linux/kernel.h>
#include <linux/uaccess.h>
#include <linux/ioctl.h>
#include <linux/delay.h>
#include <asm/unaligned.h>

#include "varrow.h"

#define REC(cmd)	u8 rec[_IOC_SIZE(cmd)]

static int varrow_copy_in(void *data, unsigned long arg, size_t len)
{
	return copy_from_user(data, (void __user *)arg, len) ? -EFAULT : 0;
}

static u32 varrow_mb(u32 off)
{
	return rp_locked_read(RP_FPGA_MB, off);
}

static u32 varrow_modify(u32 off, u32 clear, u32 set)
{
	return rp_modify(RP_FPGA_MB, off, clear, set);
}

u32 varrow_modify16(u32 off, u32 clear, u32 set)
{
	unsigned long flags;
	u32 v;

	spin_lock_irqsave(&cpld_lock, flags);
	v = ((rp_mb_read(off) & ~clear) | set) & 0xFFFF;
	rp_mb_write(off, v);
	spin_unlock_irqrestore(&cpld_lock, flags);
	return v;
}

static void varrow_locked_write(int fpga, u32 off, u32 val)
{
	unsigned long flags;

	spin_lock_irqsave(&cpld_lock, flags);
	rp_write(fpga, off, val);
	spin_unlock_irqrestore(&cpld_lock, flags);
}

static long varrow_u32_out(unsigned long arg, u32 v)
{
	u8 rec[4];

	put_unaligned_le32(v, rec);
	return rp_copy_out(arg, rec, sizeof(rec));
}

/* Remove the oldest event when it was reported and is of @type. */
static void varrow_drop(s32 type)
{
	cpld_core_interrupt_ack(type, NULL);
}

static long varrow_nop(unsigned long arg)
{
	return 0;
}

/* ---- plain register commands ---- */

static long varrow_orlen_version(unsigned long arg)
{
	return varrow_u32_out(arg, rp_locked_read(RP_FPGA_SB, ORLEN_VERSION));
}

static long cpld_varrow_ioctl_chassis_ps_interrupt_enable(unsigned long arg)
{
	pr_info("%s 0x%x\n", __func__, varrow_modify(VARROW_PS_MASK, arg, 0));
	return 0;
}

static long varrow_ps_interrupt_disable(unsigned long arg)
{
	varrow_modify(VARROW_PS_MASK, 0, arg);
	return 0;
}

static long varrow_global_unmask(unsigned long arg)
{
	varrow_locked_write(RP_FPGA_MB, VARROW_GLOBAL_MASK, 0);
	return 0;
}

static long varrow_global_mask(unsigned long arg)
{
	varrow_locked_write(RP_FPGA_MB, VARROW_GLOBAL_MASK, 1);
	return 0;
}

static long varrow_beacon_on(unsigned long arg)
{
	varrow_modify(VARROW_BEACON, 0, BIT(1));
	return 0;
}

static long varrow_beacon_off(unsigned long arg)
{
	varrow_modify(VARROW_BEACON, BIT(0) | BIT(1), 0);
	return 0;
}

static long varrow_beacon_status(unsigned long arg)
{
	u32 v = varrow_mb(VARROW_BEACON);
	REC(0x80027ABB) = { v & 1, (v >> 1) & 1 };

	return rp_copy_out(arg, rec, sizeof(rec));
}

static long varrow_chassis_mask_status(unsigned long arg)
{
	u32 m = varrow_mb(VARROW_SUB_MASK);
	REC(0x80027AC2) = { m & 1, (m >> 2) & 1 };

	return rp_copy_out(arg, rec, sizeof(rec));
}

static long varrow_chassis_interrupt_enable(unsigned long arg)
{
	varrow_modify(VARROW_SUB_MASK, (arg & 1 ? BIT(0) : 0) |
		      (arg & 2 ? BIT(2) : 0), 0);
	return 0;
}

static long varrow_chassis_interrupt_disable(unsigned long arg)
{
	varrow_modify(VARROW_SUB_MASK, 0, (arg & 1 ? BIT(0) : 0) |
		      (arg & 2 ? BIT(2) : 0));
	return 0;
}

static long cpld_varrow_ioctl_chassis_interrupt_clear(unsigned long arg)
{
	unsigned long flags;

	cpld_info("CPLD_IOCTVARROWCHASSISINTERRUPTCLEAR\n");
	spin_lock_irqsave(&cpld_lock, flags);
	rp_mb_write(VARROW_PS_IRQ, arg);
	rp_mb_read(VARROW_PS_IRQ);
	spin_unlock_irqrestore(&cpld_lock, flags);
	varrow_drop(CPLD_EVENT_CHASSIS);
	return 0;
}

static long varrow_card_interrupt_clear(unsigned long arg)
{
	varrow_drop(CPLD_EVENT_CARD);
	return 0;
}

static long varrow_card_interrupt_enable(unsigned long arg)
{
	varrow_modify(VARROW_SUB_MASK, arg, 0);
	return 0;
}

static long varrow_card_interrupt_disable(unsigned long arg)
{
	varrow_modify(VARROW_LC_MASK, 0, arg);
	return 0;
}

static long varrow_ehsa_interrupt_clear(unsigned long arg)
{
	varrow_drop(CPLD_EVENT_EHSA);
	return 0;
}

static long cpld_varrow_ioctl_sub_intr_enable(unsigned long arg)
{
	pr_info("%s 0x%x\n", __func__, varrow_modify(VARROW_SUB_MASK, arg, 0));
	return 0;
}

static long varrow_sub_intr_disable(unsigned long arg)
{
	varrow_modify(VARROW_SUB_MASK, 0, arg);
	return 0;
}

static long varrow_sub_status_release(unsigned long arg)
{
	u32 a;

	if (varrow_copy_in(&a, arg, sizeof(a)))
		return -EFAULT;
	if (!a)
		varrow_locked_write(RP_FPGA_MB, VARROW_SUB_STATUS, 1);
	return 0;
}

static long varrow_ehsa_mask_status(unsigned long arg)
{
	u32 m = varrow_mb(VARROW_SUB_MASK);
	u8 rec[4];
	int i;

	/* four flags: the command's fifth byte is left as the caller had it */
	for (i = 0; i < 4; i++)
		rec[i] = (m >> (5 + i)) & 1;
	return rp_copy_out(arg, rec, sizeof(rec));
}

/* Bits 1-6 of the system reset control, written 16 bits wide. */
static long varrow_reset_control_clear(unsigned long arg)
{
	varrow_modify16(VARROW_RESET_CTRL, arg & GENMASK(6, 1), 0);
	return 0;
}

static long varrow_reset_control_set(unsigned long arg)
{
	varrow_modify16(VARROW_RESET_CTRL, 0, arg & GENMASK(6, 1));
	return 0;
}

static long varrow_reset_control_status(unsigned long arg)
{
	u32 v = varrow_mb(VARROW_RESET_CTRL);
	REC(0x80067AFB);
	int i;

	for (i = 0; i < 6; i++)
		rec[i] = (v >> (1 + i)) & 1;
	return rp_copy_out(arg, rec, sizeof(rec));
}

static long varrow_tam_present(unsigned long arg)
{
	return varrow_u32_out(arg, !!(rp_mb_read(VARROW_BOARD_TYPE) &
				      VARROW_BT_TAM));
}

static long varrow_orlen_address(unsigned long arg)
{
	return varrow_u32_out(arg, lower_32_bits(rp_fpgas[RP_FPGA_SB].start));
}

static long varrow_board_type(unsigned long arg)
{
	return varrow_u32_out(arg, varrow_mb(VARROW_BOARD_TYPE));
}

static long varrow_orlen_id(unsigned long arg)
{
	return varrow_u32_out(arg, rp_locked_read(RP_FPGA_SB, ORLEN_ID));
}

static long varrow_version(unsigned long arg)
{
	REC(0x80147A81);

	rp_version_record(rp_mb_read(VARROW_CP_VERSION), false, rec);
	return rp_copy_out(arg, rec, sizeof(rec));
}

static long varrow_status(unsigned long arg)
{
	REC(0x80057A85) = { };

	rec[4] = rp_my_slot();
	return rp_copy_out(arg, rec, sizeof(rec));
}

/* ---- local (USB) interrupt ---- */

static long cpld_varrow_ioctl_local_interrupt_clear(unsigned long arg)
{
	unsigned long flags;
	u32 st, usb;

	cpld_info("CPLD_IOCTVARROWLOCALINTERRUPTCLEAR\n");
	spin_lock_irqsave(&cpld_lock, flags);
	rp_mb_read(VARROW_SUB_STATUS);
	rp_mb_write(VARROW_USB_CTRL,
		    rp_mb_read(VARROW_USB_CTRL) | BIT(4) | BIT(5));
	st = rp_mb_read(VARROW_SUB_STATUS);
	usb = rp_mb_read(VARROW_USB_CTRL);
	spin_unlock_irqrestore(&cpld_lock, flags);
	pr_notice("After local intr clr intr 0x%x usb ctrl sts: 0x%x", st, usb);
	varrow_drop(CPLD_EVENT_LOCAL);
	return 0;
}

static long cpld_varrow_ioctl_local_interrupt_enable(unsigned long arg)
{
	u32 m = varrow_modify(VARROW_SUB_MASK, arg & VARROW_SUB_USB, 0);

	cpld_info("CPLD_IOCTVARROWLOCALINTERRUPTENABLE  0x%08lx 0x%08x\n",
		  arg, m);
	return 0;
}

static long cpld_varrow_ioctl_local_interrupt_disable(unsigned long arg)
{
	u32 m = varrow_modify(VARROW_SUB_MASK, 0, arg & VARROW_SUB_USB);

	cpld_info("CPLD_IOCTVARROWLOCALINTERRUPTDISABLE 0x%08x\n", m);
	return 0;
}

static long varrow_local_interrupt_status(unsigned long arg)
{
	unsigned long flags;
	u8 rec[4] = { };
	u32 st, usb;

	spin_lock_irqsave(&cpld_lock, flags);
	st = rp_mb_read(VARROW_SUB_STATUS);
	usb = rp_mb_read(VARROW_USB_CTRL);
	spin_unlock_irqrestore(&cpld_lock, flags);
	if (!(st & VARROW_SUB_USB)) {
		bool removed = usb & VARROW_USB_REMOVED;

		rec[0] = !removed;	/* detect */
		rec[1] = 1;		/* oir */
		rec[2] = removed;	/* remove */
		rec[3] = !removed;	/* insert */
		pr_notice("Local interrupt status: USB detect=%d, oir=%d, insert=%d, remove=%d",
			  rec[0], rec[1], rec[3], rec[2]);
	}
	return rp_copy_out(arg, rec, sizeof(rec));
}

/* ---- management port ---- */

#define VARROW_OPTICS_REC	16

static long cpld_varrow_sfp_mgmt_optics_control(unsigned long arg)
{
	u8 rec[VARROW_OPTICS_REC];
	unsigned long flags;
	u16 port, op;
	u32 off, v;
	int i;

	if (varrow_copy_in(rec, arg, sizeof(rec)))
		return -EFAULT;
	port = get_unaligned_le16(rec);
	op = get_unaligned_le16(rec + 2);
	off = port == 1 ? VARROW_OPTICS1 : VARROW_OPTICS0;
	v = varrow_mb(off);
	switch (op) {
	case 1:
		rec[4] = !(v & BIT(0));
		break;
	case 2:
		rec[5] = !!(v & BIT(1));
		break;
	case 3:
		rec[6] = !!(v & BIT(2));
		break;
	case 5:
		rec[7] = !!(v & BIT(3));
		break;
	case 6:
		rec[8] = !!(v & BIT(4));
		break;
	case 8:
		rec[4] = !(v & BIT(0));
		for (i = 1; i < 5; i++)
			rec[4 + i] = !!(v & BIT(i));
		put_unaligned_le32(v, rec + 12);
		break;
	case 4:
	case 7: {
		u32 bit = op == 4 ? BIT(2) : BIT(4);
		bool on = (op == 4 ? rec[6] : rec[8]) == 1;

		spin_lock_irqsave(&cpld_lock, flags);
		v = rp_mb_read(off);
		rp_mb_write(off, on ? v | bit : v & ~bit);
		spin_unlock_irqrestore(&cpld_lock, flags);
		return 0;
	}
	default:
		cpld_err("Invalid operation %d on management port %d", op, port);
		return -EFAULT;
	}
	return rp_copy_out(arg, rec, sizeof(rec));
}

#define VARROW_MGMT_LED_REC	8

static long cpld_varrow_sfp_mgmt_led_control(unsigned long arg)
{
	u8 rec[VARROW_MGMT_LED_REC];
	unsigned long flags;
	u32 v, field, shift, nv;
	u16 port;
	s16 op;

	if (varrow_copy_in(rec, arg, sizeof(rec)))
		return -EFAULT;
	port = get_unaligned_le16(rec);
	op = (s16)get_unaligned_le16(rec + 2);
	shift = port == 1 ? 12 : 9;

	spin_lock_irqsave(&cpld_lock, flags);
	v = rp_mb_read(VARROW_LED);
	field = (v >> shift) & 7;
	if (op != 5) {
		nv = v;
		if (op >= 0 && op <= 4) {
			nv &= ~(7u << shift);
			if (port == 1)
				nv &= ~BIT(15);
			if (op)
				nv |= (u32)(op + 1) << shift;
		}
		rp_mb_write(VARROW_LED, nv);
	}
	spin_unlock_irqrestore(&cpld_lock, flags);
	cpld_info("Mgmt port %d op %d LED reg 0x%08x", port, op, v);

	if (op != 5) {
		cpld_info("Mgmt port %d op %d new reg written to CPLD", port, op);
		return 0;
	}
	put_unaligned_le32(v, rec + 4);
	op = field >= 2 && field <= 5 ? field - 1 : 0;
	put_unaligned_le16(op, rec + 2);
	if (zdp_drv_log_level > 0)
		pr_info("%s: Mgmt port %d new op %d LED reg 0x%08x written to user",
			__func__, port, op, v);
	return rp_copy_out(arg, rec, sizeof(rec));
}

/* ---- system LEDs ---- */

static u32 varrow_led_code(unsigned long a)
{
	switch (a) {
	case 1:
		return 2;
	case 2:
		return 6;
	case 3:
		return 4;
	}
	return 0;
}

static u8 varrow_led_decode(u32 f)
{
	switch (f) {
	case 2:
		return 1;
	case 6:
		return 2;
	case 4:
		return 3;
	}
	return 0;
}

static long varrow_led_set(unsigned int field, unsigned long arg)
{
	varrow_modify16(VARROW_LED, 7u << (3 * field),
			varrow_led_code(arg) << (3 * field));
	return 0;
}

static long varrow_led0(unsigned long arg)
{
	return varrow_led_set(0, arg);
}

static long varrow_led1(unsigned long arg)
{
	return varrow_led_set(1, arg);
}

static long varrow_led2(unsigned long arg)
{
	return varrow_led_set(2, arg);
}

static long cpld_varrow_ioctl_cp_led_status(unsigned long arg)
{
	u32 v = varrow_mb(VARROW_LED);
	u8 rec[3];
	int i;

	/* three fields; the command's fourth byte is left as it was */
	for (i = 0; i < 3; i++)
		rec[i] = varrow_led_decode((v >> (3 * i)) & 7);
	return rp_copy_out(arg, rec, sizeof(rec));
}

/* ---- line cards ---- */

/* A line-card number from user space, before it is used as a shift. */
static int varrow_lc_check(unsigned long i)
{
	if (i < VARROW_NR_LC)
		return 0;
	cpld_err("Invalid line card %lu\n", i);
	return -EINVAL;
}

static long varrow_lc_insert_remove(unsigned long arg)
{
	u8 i;
	u32 l;

	if (varrow_copy_in(&i, arg, 1))
		return -EFAULT;
	if (varrow_lc_check(i))
		return -EINVAL;
	l = rp_mb_read(VARROW_LC_IRQ);
	i = !(l & BIT(4 + i)) && !(l & BIT(8 + i));
	return rp_copy_out(arg, &i, 1);
}

static long varrow_lc_ack(unsigned long arg)
{
	unsigned long flags;
	u32 l;

	if (varrow_lc_check(arg))
		return -EINVAL;
	spin_lock_irqsave(&cpld_lock, flags);
	l = rp_mb_read(VARROW_LC_IRQ);
	if (!(l & BIT(4 + arg)))
		rp_mb_write(VARROW_LC_IRQ, l | BIT(4 + arg));
	l = rp_mb_read(VARROW_LC_IRQ);
	if (!(l & BIT(8 + arg)))
		rp_mb_write(VARROW_LC_IRQ, l | BIT(8 + arg));
	spin_unlock_irqrestore(&cpld_lock, flags);
	return 0;
}

static long varrow_lc_mask_status(unsigned long arg)
{
	u32 k = varrow_mb(VARROW_LC_MASK);
	REC(0x80127AC7) = { };
	int i;

	for (i = 0; i < VARROW_NR_LC; i++) {
		rec[i] = !(k & BIT(4 + i));
		rec[6 + i] = !(k & BIT(8 + i));
		rec[12 + i] = !(k & BIT(12 + i));
	}
	return rp_copy_out(arg, rec, sizeof(rec));
}

/* ---- power supplies ---- */

/* Per supply: status bits of [4] [5] !status [6], interrupt bits [7]-[11]. */
static const u8 varrow_ps_bits[4][8] = {
	{ 10, 9, 0, 2, 4, 0, 8, 6 },
	{ 13, 12, 1, 3, 5, 1, 9, 7 },
	{ 26, 25, 16, 14, 16, 12, 20, 18 },
	{ 29, 28, 17, 15, 17, 13, 21, 19 },
};

static void varrow_ps_flags(unsigned int k, u32 s, u32 p, u8 *out)
{
	const u8 *b = varrow_ps_bits[k];
	int i;

	out[0] = (s >> b[0]) & 1;
	out[1] = (s >> b[1]) & 1;
	out[2] = !((s >> b[2]) & 1);
	for (i = 3; i < 8; i++)
		out[i] = (p >> b[i]) & 1;
}

static long varrow_ps_status(unsigned long arg)
{
	REC(0x80107AF4);
	unsigned long flags;
	u32 k, s, p;

	if (varrow_copy_in(rec, arg, sizeof(rec)))
		return -EFAULT;
	k = get_unaligned_le32(rec);
	spin_lock_irqsave(&cpld_lock, flags);
	s = rp_mb_read(VARROW_PS_STATUS);
	p = rp_mb_read(VARROW_PS_IRQ);
	spin_unlock_irqrestore(&cpld_lock, flags);
	if (k < 4)
		varrow_ps_flags(k, s, p, rec + 4);
	else
		memset(rec + 4, 0, 8);
	return rp_copy_out(arg, rec, sizeof(rec));
}

static long cpld_varrow_ioctl_chassis_interrupt_status(unsigned long arg)
{
	REC(0x802C7AC0) = { };
	unsigned long flags;
	u32 mgmt, st, s, p;
	unsigned int k;

	spin_lock_irqsave(&cpld_lock, flags);
	mgmt = rp_mb_read(VARROW_SUP_MGMT);
	st = rp_mb_read(VARROW_SUB_STATUS);
	s = rp_mb_read(VARROW_PS_STATUS);
	p = rp_mb_read(VARROW_PS_IRQ);
	spin_unlock_irqrestore(&cpld_lock, flags);
	rec[0] = (mgmt >> 1) & 1;
	rec[1] = (st >> 1) & 1;
	rec[2] = st & 1;
	for (k = 0; k < 4; k++)
		varrow_ps_flags(k, s, p, rec + 3 + 9 * k);
	put_unaligned_le32(p, rec + 40);
	return rp_copy_out(arg, rec, sizeof(rec));
}

/* Byte of the power-supply mask status -> mask register bit. */
static const struct { u8 byte, bit; } varrow_ps_mask_bits[] = {
	{ 0, 8 }, { 1, 6 }, { 3, 2 }, { 4, 4 }, { 5, 0 }, { 8, 10 },
	{ 9, 9 }, { 10, 7 }, { 12, 3 }, { 13, 5 }, { 14, 1 }, { 17, 11 },
	{ 18, 20 }, { 19, 18 }, { 21, 2 }, { 22, 4 }, { 23, 12 }, { 26, 22 },
	{ 27, 21 }, { 28, 19 }, { 30, 3 }, { 31, 5 }, { 32, 13 }, { 35, 23 },
};

static long varrow_ps_mask_status(unsigned long arg)
{
	u32 q = varrow_mb(VARROW_PS_MASK);
	REC(0x80247A7B) = { };
	int i;

	for (i = 0; i < ARRAY_SIZE(varrow_ps_mask_bits); i++)
		rec[varrow_ps_mask_bits[i].byte] =
			(q >> varrow_ps_mask_bits[i].bit) & 1;
	return rp_copy_out(arg, rec, sizeof(rec));
}

/* ---- console ---- */

static long cpld_varrow_ioctl_usb_console_select(unsigned long arg)
{
	if (arg) {
		pr_info("selecting rj45\n");
		varrow_modify(VARROW_USB_CTRL, VARROW_USB_MINI, 0);
	} else {
		pr_info("selecting mini-usb\n");
		varrow_modify(VARROW_USB_CTRL, 0, VARROW_USB_MINI);
	}
	cpld_info(" 0x%08x\n", rp_mb_read(VARROW_USB_CTRL));
	return 0;
}

static long cpld_varrow_console_mirror(unsigned long arg)
{
	unsigned long flags;
	u32 v;

	spin_lock_irqsave(&cpld_lock, flags);
	v = rp_mb_read(VARROW_UART);
	if (arg)
		v |= BIT(4) | VARROW_UART_WE << 16;
	else
		v = (v & 0xFFFF & ~(BIT(1) | BIT(3) | BIT(4) | BIT(6) | BIT(7))) |
		    VARROW_UART_WE << 16;
	rp_mb_write(VARROW_UART, v);
	spin_unlock_irqrestore(&cpld_lock, flags);
	cpld_info(" 0x%08x\n", rp_mb_read(VARROW_UART));
	return 0;
}

/* ---- resets, power cycle, IAP ---- */

static long varrow_sup_self_reset(unsigned long arg)
{
	pr_info("FPGA entered Sup Self reset code\n");
	msleep(3000);
	varrow_locked_write(RP_FPGA_MB, VARROW_SUP_RESET, VARROW_SUP_RESET_ARM);
	pr_info("FPGA exit Sup Self reset code\n");
	return 0;
}

static long varrow_orlen_power_cycle(unsigned long arg)
{
	varrow_modify(VARROW_USB_CTRL, VARROW_USB_MINI, 0);
	msleep(250);
	pr_info("FPGA entered power cycle code\n");
	varrow_locked_write(RP_FPGA_SB, ORLEN_PWR_CYCLE, VARROW_PWR_CYCLE_ARM);
	pr_info("FPGA exit power cycle code\n");
	return 0;
}

static long varrow_iap_trigger(unsigned long arg)
{
	unsigned long flags;
	int ok;

	varrow_modify(VARROW_USB_CTRL, VARROW_USB_MINI, 0);
	msleep(250);
	spin_lock_irqsave(&cpld_lock, flags);
	pr_info("FPGA entered IAP Trigger code\n");
	ok = set_tam_reset((get_tam_reset() & ~0xFFu) | VARROW_IAP_CODE);
	spin_unlock_irqrestore(&cpld_lock, flags);
	if (!ok) {
		pr_info("FPGA exit IAP Trigger failed\n");
		return 0;
	}
	msleep(1000);
	varrow_locked_write(RP_FPGA_MB, VARROW_SUP_RESET, VARROW_SUP_RESET_ARM);
	pr_info("FPGA exit IAP Trigger code\n");
	return 0;
}

static long varrow_sup_reset(unsigned long arg)
{
	if (arg == rp_my_slot()) {
		pr_info("FPGA entered Sup reset code\n");
		varrow_locked_write(RP_FPGA_MB, VARROW_SUP_RESET,
				    VARROW_SUP_RESET_ARM);
		pr_info("FPGA exit sup reset code\n");
		return 0;
	}
	pr_info("FPGA entered remote Sup reset code\n");
	varrow_locked_write(RP_FPGA_MB, VARROW_REMOTE_RESET,
			    VARROW_REMOTE_RESET_ARM);
	udelay(100);
	varrow_locked_write(RP_FPGA_MB, VARROW_REMOTE_RESET, 0);
	pr_info("FPGA exit remote sup reset code\n");
	return 0;
}

/* ---- EHSA interrupt sources ---- */

static long cpld_varrow_ioctl_ehsa_interrupt_enable(unsigned long arg)
{
	unsigned long flags;
	u32 t, m, clear = 0;

	spin_lock_irqsave(&cpld_lock, flags);
	t = rp_mb_read(VARROW_SUB_STATUS);
	if (arg & BIT(0))
		t |= VARROW_SUB_SUPACTIVE;
	if (arg & BIT(2))
		t |= VARROW_SUB_RMTSUPOIR;
	rp_mb_write(VARROW_SUB_STATUS, t);
	spin_unlock_irqrestore(&cpld_lock, flags);

	if (arg & BIT(0))
		clear |= VARROW_SUB_SUPACTIVE;
	if (arg & BIT(1))
		clear |= VARROW_SUB_RMTSUPALERT;
	if (arg & BIT(2))
		clear |= VARROW_SUB_RMTSUPOIR;
	if (arg & BIT(3))
		clear |= VARROW_SUB_YOUCLAIM;
	m = varrow_modify(VARROW_SUB_MASK, clear, 0);
	pr_info("%s() EHSA IRQ Mask value:%0x", __func__, m);
	pr_info("%s() EHSA IRQ Status value:%0x", __func__, t);
	return 0;
}

static long cpld_varrow_ioctl_ehsa_interrupt_disable(unsigned long arg)
{
	u32 set = 0, m;

	pr_info("%s() EHSA IRQ disable arg value:%0lx", __func__, arg);
	if (arg & BIT(0))
		set |= VARROW_SUB_SUPACTIVE;
	if (arg & BIT(1))
		set |= VARROW_SUB_RMTSUPALERT;
	if (arg & BIT(2))
		set |= VARROW_SUB_RMTSUPOIR;
	if (arg & BIT(3))
		set |= VARROW_SUB_YOUCLAIM;
	m = varrow_modify(VARROW_SUB_MASK, 0, set);
	pr_info("%s() EHSA IRQ Mask value:%0x", __func__, m);
	return 0;
}

/* Take a pending SUPACTIVE that nobody masked: mask and release it. */
static long varrow_sup_active_take(unsigned long arg)
{
	unsigned long flags;
	u32 st, m, took = 0;

	spin_lock_irqsave(&cpld_lock, flags);
	st = rp_mb_read(VARROW_SUB_STATUS);
	m = rp_mb_read(VARROW_SUB_MASK);
	if (!(st & VARROW_SUB_SUPACTIVE) && !(m & VARROW_SUB_SUPACTIVE)) {
		rp_mb_write(VARROW_SUB_MASK, m | VARROW_SUB_SUPACTIVE);
		rp_mb_write(VARROW_SUB_STATUS, st | VARROW_SUB_SUPACTIVE);
		took = 1;
	}
	spin_unlock_irqrestore(&cpld_lock, flags);
	return varrow_u32_out(arg, took);
}

/* ---- supervisor monitor ---- */

static long varrow_sup_monitor_status(unsigned long arg)
{
	u32 m = varrow_mb(VARROW_SUPMON);
	u8 rec[2] = { !!(m & VARROW_ME_SET), !!(m & VARROW_MON2) };

	return rp_copy_out(arg, rec, sizeof(rec));
}

const struct rp_ioctl varrow_ioctls[] = {
	{ 0x80047A75, varrow_orlen_version },
	{ 0x00007A76, cpld_varrow_ioctl_ehsa_control_enable },
	{ 0x00007A77, cpld_varrow_ioctl_ehsa_control_disable },
	{ 0x00007A7A, varrow_sup_self_reset },
	{ 0x00007A7D, cpld_varrow_ioctl_chassis_ps_interrupt_enable },
	{ 0x00007A7E, varrow_ps_interrupt_disable },
	{ 0x00007A81, cpld_varrow_ioctl_local_interrupt_clear },
	{ 0x00007A82, cpld_varrow_ioctl_local_interrupt_enable },
	{ 0x00007A83, cpld_varrow_ioctl_local_interrupt_disable },
	{ 0x00007A84, varrow_local_interrupt_status },
	{ 0x00007A85, cpld_varrow_sfp_mgmt_optics_control },
	{ 0x00007A86, cpld_varrow_sfp_mgmt_led_control },
	{ 0x00007A87, varrow_nop },
	{ 0x00007A8C, varrow_nop },
	{ 0x00007A8D, varrow_nop },
	{ 0x00007A8F, varrow_nop },
	{ 0x80087A8B, varrow_nop },
	{ 0x810C7AE9, varrow_nop },
	{ 0x00007A99, varrow_peer_ehsa_state },
	{ 0x00007A9B, varrow_lc_insert_remove },
	{ 0x00007A9C, varrow_lc_ack },
	{ 0x00007A9D, varrow_ready_set },
	{ 0x00007A9E, varrow_ready_clear },
	{ 0x00007A9F, varrow_global_unmask },
	{ 0x00007AA0, varrow_global_mask },
	{ 0x00007AB6, varrow_orlen_power_cycle },
	{ 0x00007AB7, varrow_iap_trigger },
	{ 0x00007AB8, varrow_led0 },
	{ 0x00007AB9, varrow_led1 },
	{ 0x00007ABA, varrow_led2 },
	{ 0x00007ABC, varrow_beacon_on },
	{ 0x00007ABD, varrow_beacon_off },
	{ 0x00007ABF, cpld_varrow_ioctl_usb_console_select },
	{ 0x00007AC1, cpld_varrow_ioctl_chassis_interrupt_clear },
	{ 0x00007AC3, varrow_chassis_interrupt_enable },
	{ 0x00007AC4, varrow_chassis_interrupt_disable },
	{ 0x00007AC6, varrow_card_interrupt_clear },
	{ 0x00007AC8, varrow_card_interrupt_enable },
	{ 0x00007AC9, varrow_card_interrupt_disable },
	{ 0x00007ACB, varrow_ehsa_interrupt_clear },
	{ 0x00007ACD, cpld_varrow_ioctl_ehsa_interrupt_enable },
	{ 0x00007ACE, cpld_varrow_ioctl_ehsa_interrupt_disable },
	{ 0x00007ACF, varrow_own_ehsa_state },
	{ 0x00007ADB, cpld_varrow_ioctl_card_pseudo_oir_insert },
	{ 0x00007ADC, cpld_varrow_ioctl_card_pseudo_oir_remove },
	{ 0x00007ADD, cpld_varrow_ioctl_read_remote_sup_info },
	{ 0x00007ADE, cpld_varrow_console_mirror },
	{ 0x00007AF2, varrow_tam_present },
	{ 0x00007AF3, cpld_varrow_set_system_chassis_type },
	{ 0x00007AF5, varrow_sup_monitor_status },
	{ 0x00007AF6, cpld_varrow_ioctl_sup_monitor_enable },
	{ 0x00007AF7, cpld_varrow_ioctl_sup_monitor_disable },
	{ 0x00007AF9, varrow_reset_control_clear },
	{ 0x00007AFA, varrow_reset_control_set },
	{ 0x00007AFC, cpld_varrow_ioctl_sub_intr_enable },
	{ 0x00007AFD, varrow_sub_intr_disable },
	{ 0x00007AFE, varrow_sup_reset },
	{ 0x00007AFF, varrow_sup_active_take },
	{ 0x40017A97, varrow_ehsa_link_state },
	{ 0x40047A94, varrow_sub_status_release },
	{ 0x40087AE0, cpld_varrow_ioctl_write_scratch },
	{ 0x80027ABB, varrow_beacon_status },
	{ 0x80027AC2, varrow_chassis_mask_status },
	{ 0x80047A82, rp_ioctl_get_resetreason },
	{ 0x80047A8E, cpld_varrow_ioctl_cp_led_status },
	{ 0x80047AD4, varrow_orlen_address },
	{ 0x80047AD9, varrow_board_type },
	{ 0x80047ADA, varrow_orlen_id },
	{ 0x80057A85, varrow_status },
	{ 0x80057ACC, varrow_ehsa_mask_status },
	{ 0x80057AD8, rp_ioctl_rp_irq_status },
	{ 0x80067AFB, varrow_reset_control_status },
	{ 0x80087ACF, cpld_varrow_ioctl_get_pseudo_oir_reg },
	{ 0x80087ADF, cpld_varrow_ioctl_read_scratch },
	{ 0x800F7A86, cpld_varrow_ioctl_cp_interrupt_status },
	{ 0x800F7AD0, cpld_varrow_ioctl_rp_ehsa_control_status },
	{ 0x800F7AD1, cpld_varrow_ioctl_rp_ehsa_control_status_interrupt_data },
	{ 0x80107AF4, varrow_ps_status },
	{ 0x80117ACA, cpld_varrow_ioctl_ehsa_interrupt_status },
	{ 0x80127AC7, varrow_lc_mask_status },
	{ 0x80147A81, varrow_version },
	{ 0x80247A7B, varrow_ps_mask_status },
	{ 0x802C7AC0, cpld_varrow_ioctl_chassis_interrupt_status },
	{ 0x80307AC5, cpld_varrow_ioctl_card_interrupt_status },
	{ }
};
