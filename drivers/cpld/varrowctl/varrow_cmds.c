// SPDX-License-Identifier: GPL-2.0
/*
 * Varrow ioctls of the "cpld" node (type 'z'): this board's records and
 * registers on top of the framework's commands: interrupt enable, disable
 * and clear per group, status records built from register bits, LEDs,
 * console routing, resets of this and the peer supervisor, the console
 * moves before the Orlen FPGA's power cycle and IAP trigger; the
 * redundancy commands of this board are in varrow_ehsa.c.  Register
 * read-modify-writes hold cpld_lock with interrupts disabled, as the MSI
 * handlers change the same mask registers under it.
 */
#include <linux/kernel.h>
#include <linux/uaccess.h>
#include <linux/ioctl.h>
#include <linux/delay.h>
#include <asm/unaligned.h>

#include "varrow.h"


static u32 varrow_mb(u32 off)
{
	return rp_locked_read(RP_FPGA_MB, off);
}

static u32 varrow_modify(u32 off, u32 clear, u32 set)
{
	return rp_modify(RP_FPGA_MB, off, clear, set);
}

static u32 varrow_modify16(u32 off, u32 clear, u32 set)
{
	return rp_modify_keep(RP_FPGA_MB, off, clear, set, 0xFFFF);
}

static long varrow_nop(unsigned long arg)
{
	return 0;
}

/* ---- plain register commands ---- */

static long varrow_orlen_version(unsigned long arg)
{
	return rp_put_u32(arg, rp_locked_read(RP_FPGA_SB, ORLEN_VERSION));
}

/* The argument's bits unmasked (the new mask logged) or masked in @reg. */
static long varrow_mask_arg(u32 reg, unsigned long arg, bool enable,
			    const char *fn)
{
	u32 m = varrow_modify(reg, enable ? arg : 0, enable ? 0 : arg);

	if (enable)
		pr_info("%s 0x%x\n", fn, m);
	return 0;
}

static long cpld_varrow_ioctl_chassis_ps_interrupt_enable(unsigned long arg)
{
	return varrow_mask_arg(VARROW_PS_MASK, arg, true, __func__);
}

static long varrow_ps_interrupt_disable(unsigned long arg)
{
	return varrow_mask_arg(VARROW_PS_MASK, arg, false, __func__);
}

static long cpld_varrow_ioctl_sub_intr_enable(unsigned long arg)
{
	return varrow_mask_arg(VARROW_SUB_MASK, arg, true, __func__);
}

static long varrow_sub_intr_disable(unsigned long arg)
{
	return varrow_mask_arg(VARROW_SUB_MASK, arg, false, __func__);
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
	cpld_core_interrupt_ack(CPLD_EVENT_CHASSIS, NULL);
	return 0;
}

static long varrow_sub_status_release(unsigned long arg)
{
	u32 a;

	if (rp_copy_in(&a, arg, sizeof(a)))
		return -EFAULT;
	if (!a)
		rp_locked_write(RP_FPGA_MB, VARROW_SUB_STATUS, 1);
	return 0;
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
	return rp_put_u32(arg, !!(rp_mb_read(VARROW_BOARD_TYPE) &
				      VARROW_BT_TAM));
}

static long varrow_board_type(unsigned long arg)
{
	return rp_put_u32(arg, varrow_mb(VARROW_BOARD_TYPE));
}

static long varrow_orlen_id(unsigned long arg)
{
	return rp_put_u32(arg, rp_locked_read(RP_FPGA_SB, ORLEN_ID));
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
	cpld_core_interrupt_ack(CPLD_EVENT_LOCAL, NULL);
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

static const struct rp_optics varrow_optics = {
	.reg = { VARROW_OPTICS0, VARROW_OPTICS1 },
	.size = 16, .op_at = 2, .op_width = 2, .flags_at = 4, .raw_at = 12,
};

static long cpld_varrow_sfp_mgmt_optics_control(unsigned long arg)
{
	return rp_optics_control(arg, &varrow_optics);
}

#define VARROW_MGMT_LED_REC	8

static long cpld_varrow_sfp_mgmt_led_control(unsigned long arg)
{
	u8 rec[VARROW_MGMT_LED_REC];
	unsigned long flags;
	u32 v, field, shift, nv;
	u16 port;
	s16 op;

	if (rp_copy_in(rec, arg, sizeof(rec)))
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

	if (rp_copy_in(&i, arg, 1))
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

	if (rp_copy_in(rec, arg, sizeof(rec)))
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
	rp_locked_write(RP_FPGA_MB, VARROW_SUP_RESET, VARROW_SUP_RESET_ARM);
	pr_info("FPGA exit Sup Self reset code\n");
	return 0;
}

/* The console moves to the RJ45 connector before the board goes. */
static void varrow_console_away(void)
{
	varrow_modify(VARROW_USB_CTRL, VARROW_USB_MINI, 0);
	msleep(250);
}

static long varrow_orlen_power_cycle(unsigned long arg)
{
	varrow_console_away();
	rp_power_cycle(ORLEN_PWR_CYCLE, VARROW_PWR_CYCLE_ARM);
	return 0;
}

static long varrow_iap_trigger(unsigned long arg)
{
	varrow_console_away();
	rp_iap_trigger(VARROW_SUP_RESET, VARROW_SUP_RESET_ARM);
	return 0;
}

static long varrow_sup_reset(unsigned long arg)
{
	if (arg == rp_my_slot()) {
		pr_info("FPGA entered Sup reset code\n");
		rp_locked_write(RP_FPGA_MB, VARROW_SUP_RESET,
				    VARROW_SUP_RESET_ARM);
		pr_info("FPGA exit sup reset code\n");
		return 0;
	}
	pr_info("FPGA entered remote Sup reset code\n");
	rp_locked_write(RP_FPGA_MB, VARROW_REMOTE_RESET,
			    VARROW_REMOTE_RESET_ARM);
	udelay(100);
	rp_locked_write(RP_FPGA_MB, VARROW_REMOTE_RESET, 0);
	pr_info("FPGA exit remote sup reset code\n");
	return 0;
}

/* ---- EHSA interrupt sources ---- */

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
	return rp_put_u32(arg, took);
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
	{ 0x00007A76, rp_ioctl_ehsa_control_enable },
	{ 0x00007A77, rp_ioctl_ehsa_control_disable },
	{ 0x00007A7A, varrow_sup_self_reset },
	{ 0x00007A7D, cpld_varrow_ioctl_chassis_ps_interrupt_enable },
	{ 0x00007A7E, varrow_ps_interrupt_disable },
	{ 0x00007A81, cpld_varrow_ioctl_local_interrupt_clear },
	{ 0x00007A82, rp_ioctl_local_interrupt_enable },
	{ 0x00007A83, rp_ioctl_local_interrupt_disable },
	{ 0x00007A84, varrow_local_interrupt_status },
	{ 0x00007A85, cpld_varrow_sfp_mgmt_optics_control },
	{ 0x00007A86, cpld_varrow_sfp_mgmt_led_control },
	{ 0x00007A87, varrow_nop },
	{ 0x00007A8C, varrow_nop },
	{ 0x00007A8D, varrow_nop },
	{ 0x00007A8F, varrow_nop },
	{ 0x80087A8B, varrow_nop },
	{ 0x810C7AE9, varrow_nop },
	{ 0x00007A99, rp_ioctl_peer_ehsa_state },
	{ 0x00007A9B, varrow_lc_insert_remove },
	{ 0x00007A9C, varrow_lc_ack },
	{ 0x00007A9D, rp_ioctl_ready_set },
	{ 0x00007A9E, rp_ioctl_ready_clear },
	{ 0x00007A9F, rp_ioctl_global_unmask },
	{ 0x00007AA0, rp_ioctl_global_mask },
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
	{ 0x00007AC6, rp_ioctl_clear_card },
	{ 0x00007AC8, rp_ioctl_card_interrupt_enable },
	{ 0x00007AC9, rp_ioctl_card_interrupt_disable },
	{ 0x00007ACB, rp_ioctl_clear_ehsa },
	{ 0x00007ACD, cpld_rp_ioctl_ehsa_interrupt_enable },
	{ 0x00007ACE, cpld_rp_ioctl_ehsa_interrupt_disable },
	{ 0x00007ACF, rp_ioctl_own_ehsa_state },
	{ 0x00007ADB, cpld_varrow_ioctl_card_pseudo_oir_insert },
	{ 0x00007ADC, cpld_varrow_ioctl_card_pseudo_oir_remove },
	{ 0x00007ADD, cpld_varrow_ioctl_read_remote_sup_info },
	{ 0x00007ADE, cpld_varrow_console_mirror },
	{ 0x00007AF2, varrow_tam_present },
	{ 0x00007AF3, cpld_varrow_set_system_chassis_type },
	{ 0x00007AF5, varrow_sup_monitor_status },
	{ 0x00007AF6, rp_ioctl_supmon_enable },
	{ 0x00007AF7, rp_ioctl_supmon_disable },
	{ 0x00007AF9, varrow_reset_control_clear },
	{ 0x00007AFA, varrow_reset_control_set },
	{ 0x00007AFC, cpld_varrow_ioctl_sub_intr_enable },
	{ 0x00007AFD, varrow_sub_intr_disable },
	{ 0x00007AFE, varrow_sup_reset },
	{ 0x00007AFF, varrow_sup_active_take },
	{ 0x40017A97, rp_ioctl_ehsa_link_state },
	{ 0x40047A94, varrow_sub_status_release },
	{ 0x40087AE0, cpld_varrow_ioctl_write_scratch },
	{ 0x80027ABB, varrow_beacon_status },
	{ 0x80027AC2, varrow_chassis_mask_status },
	{ 0x80047A82, rp_ioctl_get_resetreason },
	{ 0x80047A8E, cpld_varrow_ioctl_cp_led_status },
	{ 0x80047AD4, rp_ioctl_sb_address },
	{ 0x80047AD9, varrow_board_type },
	{ 0x80047ADA, varrow_orlen_id },
	{ 0x80057A85, rp_ioctl_status },
	{ 0x80057ACC, rp_ioctl_ehsa_mask_status },
	{ 0x80057AD8, rp_ioctl_rp_irq_status },
	{ 0x80067AFB, varrow_reset_control_status },
	{ 0x80087ACF, cpld_varrow_ioctl_get_pseudo_oir_reg },
	{ 0x80087ADF, cpld_varrow_ioctl_read_scratch },
	{ 0x800F7A86, rp_ioctl_cp_interrupt_status },
	{ 0x800F7AD0, cpld_varrow_ioctl_rp_ehsa_control_status },
	{ 0x800F7AD1, cpld_varrow_ioctl_rp_ehsa_control_status_interrupt_data },
	{ 0x80107AF4, varrow_ps_status },
	{ 0x80117ACA, cpld_varrow_ioctl_ehsa_interrupt_status },
	{ 0x80127AC7, varrow_lc_mask_status },
	{ 0x80147A81, rp_ioctl_version },
	{ 0x80247A7B, varrow_ps_mask_status },
	{ 0x802C7AC0, cpld_varrow_ioctl_chassis_interrupt_status },
	{ 0x80307AC5, cpld_varrow_ioctl_card_interrupt_status },
	{ }
};
