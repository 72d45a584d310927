// SPDX-License-Identifier: GPL-2.0
/*
 * Virtual-CPLD ioctls of the front-panel group (any board type), and the
 * two exports other kernel modules use: the packet-ready control and the
 * link status.
 */
#include <linux/module.h>

#include "vcpld_ioctl.h"

/* ---- FP reset control ---- */

static const struct cpld_field cpld_fp_reset_fields[] = {
	F1(0), F1(1), F1(3), F1(4), F1(6), F1(7),
	F1(8), F1(9), F1(10), F1(11), F1(12), F1(13), F1(14),
	F1(16), F1(17),
};
CPLD_STATUS_HANDLER(cpld_ioctl_fp_reset_status, "CPLD_IOCGFPRESETSTATUS",
		    CPLD_ANY_BOARD, CPLD_IOCGFPRESETSTATUS, CPLD_FP_RESET_CONTROL,
		    cpld_fp_reset_fields)

/* a0 a1 -> r0 r1, a2 a3 -> r3 r4, a4 a5 -> r6 r7, a6-a9 -> r8-r11, a12-a14 */
static const struct cpld_bitmap cpld_fp_reset_map[] = {
	{ 0, 0, 2 }, { 2, 3, 2 }, { 4, 6, 2 }, { 6, 8, 4 }, { 12, 12, 3 },
};

int cpld_ioctl_fp_reset_enable(unsigned long arg)
{
	cpld_info("CPLD_IOCTFPRESETENABLE\n");
	return cpld_bits_cmd(CPLD_ANY_BOARD, CPLD_FP_RESET_CONTROL,
			     cpld_fp_reset_map, ARRAY_SIZE(cpld_fp_reset_map),
			     arg, true);
}

int cpld_ioctl_fp_reset_disable(unsigned long arg)
{
	cpld_info("CPLD_IOCTFPRESETDISABLE\n");
	return cpld_bits_cmd(CPLD_ANY_BOARD, CPLD_FP_RESET_CONTROL,
			     cpld_fp_reset_map, ARRAY_SIZE(cpld_fp_reset_map),
			     arg, false);
}

/* ---- FP LEDs ---- */

static const struct cpld_field cpld_fp_led_fields[] = { F1(1), F1(0) };
CPLD_STATUS_HANDLER(cpld_ioctl_fp_led_status, "CPLD_IOCGFPLEDSTATUS",
		    CPLD_ANY_BOARD, CPLD_IOCGFPLEDSTATUS, CPLD_FP_LED_CONTROL,
		    cpld_fp_led_fields)

static const struct cpld_bitmap cpld_fp_led_map[] = { { 0, 0, 2 } };
CPLD_BITS_HANDLER(cpld_ioctl_fp_led_on, "CPLD_IOCTFPLEDON", CPLD_ANY_BOARD,
		  CPLD_FP_LED_CONTROL, cpld_fp_led_map, true)
CPLD_BITS_HANDLER(cpld_ioctl_fp_led_off, "CPLD_IOCTFPLEDOFF", CPLD_ANY_BOARD,
		  CPLD_FP_LED_CONTROL, cpld_fp_led_map, false)

/* ---- ECSR error status (no log line: it is polled) ---- */

static int cpld_ioctl_fp_ecsr_status(unsigned long arg)
{
	static const struct cpld_field f[] = {
		FR(0, 7), F1(8), F1(9), F1(10), F1(11), FR(12, 14),
	};
	u8 out[ARRAY_SIZE(f)];

	cpld_decode_reg(CPLD_FP_ECSR_STATUS, f, out);
	return cpld_put_result(CPLD_IOCGFPECSRSTATUS, arg, out);
}

/* ---- FP status and control ---- */

static const struct cpld_field cpld_fp_control_fields[] = {
	F1(0), F1(1), F1(2),
	F1(16), F1(17), F1(18), F1(19), F1(20), F1(21), F1(22),
	F1(24), F1(25), F1(26), F1(27), F1(28),
};
CPLD_STATUS_HANDLER(cpld_ioctl_fp_control_status, "CPLD_IOCGFPCONTROLSTATUS",
		    CPLD_ANY_BOARD, CPLD_IOCGFPCONTROLSTATUS, CPLD_FP_STAT_CONTROL,
		    cpld_fp_control_fields)

static const struct cpld_bitmap cpld_fp_control_map[] = { { 0, 0, 3 } };
CPLD_BITS_HANDLER(cpld_ioctl_fp_control_enable, "CPLD_IOCTFPCONTROLENABLE",
		  CPLD_ANY_BOARD, CPLD_FP_STAT_CONTROL, cpld_fp_control_map, true)
CPLD_BITS_HANDLER(cpld_ioctl_fp_control_disable, "CPLD_IOCTFPCONTROLDISABLE",
		  CPLD_ANY_BOARD, CPLD_FP_STAT_CONTROL, cpld_fp_control_map, false)

/* ---- trigger map and KPP window base ---- */

#define CPLD_FP_TRIGGER_MAP_READ	0xF00FFFFF
#define CPLD_FP_TRIGGER_MAP_WRITE	0x000F7BDE

static int cpld_ioctl_fp_get_trigger_map(unsigned long arg)
{
	u32 val;

	cpld_info("CPLD_IOCGFPTRIGGERMAP\n");
	val = cpld_reg_get(CPLD_FP_TRIGGER_MAP) & CPLD_FP_TRIGGER_MAP_READ;
	return cpld_put_result(CPLD_IOCGFPTRIGGERMAP, arg, val);
}

static int cpld_ioctl_fp_set_trigger_map(unsigned long arg)
{
	cpld_info("CPLD_IOCTFPTRIGGERMAP\n");
	cpld_reg_put(CPLD_FP_TRIGGER_MAP, arg & CPLD_FP_TRIGGER_MAP_WRITE);
	return 0;
}

static int cpld_ioctl_fp_get_kpp_base(unsigned long arg)
{
	u32 val;

	cpld_info("CPLD_IOCGFPKPPBASE\n");
	val = cpld_reg_get(CPLD_FP_KPP_ECSR);
	return cpld_put_result(CPLD_IOCGFPKPPBASE, arg, val);
}

static int cpld_ioctl_fp_set_kpp_base(unsigned long arg)
{
	cpld_info("CPLD_IOCTFPKPPBASE\n");
	cpld_reg_put(CPLD_FP_KPP_ECSR, (u32)arg);
	return 0;
}

static const struct cpld_ioctl_entry cpld_fp_ioctls[] = {
	{ CPLD_IOCGFPRESETSTATUS, cpld_ioctl_fp_reset_status },
	{ CPLD_IOCTFPRESETENABLE, cpld_ioctl_fp_reset_enable },
	{ CPLD_IOCTFPRESETDISABLE, cpld_ioctl_fp_reset_disable },
	{ CPLD_IOCGFPLEDSTATUS, cpld_ioctl_fp_led_status },
	{ CPLD_IOCTFPLEDON, cpld_ioctl_fp_led_on },
	{ CPLD_IOCTFPLEDOFF, cpld_ioctl_fp_led_off },
	{ CPLD_IOCGFPECSRSTATUS, cpld_ioctl_fp_ecsr_status },
	{ CPLD_IOCGFPCONTROLSTATUS, cpld_ioctl_fp_control_status },
	{ CPLD_IOCTFPCONTROLENABLE, cpld_ioctl_fp_control_enable },
	{ CPLD_IOCTFPCONTROLDISABLE, cpld_ioctl_fp_control_disable },
	{ CPLD_IOCGFPTRIGGERMAP, cpld_ioctl_fp_get_trigger_map },
	{ CPLD_IOCTFPTRIGGERMAP, cpld_ioctl_fp_set_trigger_map },
	{ CPLD_IOCGFPKPPBASE, cpld_ioctl_fp_get_kpp_base },
	{ CPLD_IOCTFPKPPBASE, cpld_ioctl_fp_set_kpp_base },
};

void cpld_ioctl_fp_subscribe_ioctls(void)
{
	cpld_subscribe(cpld_fp_ioctls, ARRAY_SIZE(cpld_fp_ioctls));
}

/* ---- exports ---- */

/*
 * Packet path ready (0) or not ready (other): mirror it in FP reset
 * control bit 0 and card status bit 26 and raise a packet-ready-change
 * card event, unless the state is already the asked one.  Callable in
 * any context where a spinlock may be taken.
 */
void cpld_pkt_rdy_ctrl(int state)
{
	unsigned long flags;
	bool ready = state == 0;
	u32 fp;

	spin_lock_irqsave(&cpld_lock, flags);
	if (!cpld_iomem)
		goto out;
	fp = cpld_read(cpld_reg(CPLD_FP_RESET_CONTROL));
	if (!!(fp & BIT(0)) == ready)
		goto out;
	cpld_write(cpld_reg(CPLD_FP_RESET_CONTROL), fp ^ BIT(0));
	/* bit 26 follows the state; bit 2 latches the change */
	if (ready)
		cpld_raise_card_event(0, BIT(26) | BIT(2));
	else
		cpld_raise_card_event(BIT(26), BIT(2));
out:
	spin_unlock_irqrestore(&cpld_lock, flags);
}
EXPORT_SYMBOL(cpld_pkt_rdy_ctrl);

/* Link status bit of the CP interrupt status; 0 while there is no block. */
int cpld_read_link_status(void)
{
	unsigned long flags;
	int up = 0;

	spin_lock_irqsave(&cpld_lock, flags);
	if (cpld_iomem)
		up = !!(cpld_read(cpld_reg(CPLD_CP_INTERRUPT_STATUS)) & BIT(10));
	spin_unlock_irqrestore(&cpld_lock, flags);
	return up;
}
EXPORT_SYMBOL(cpld_read_link_status);
