// SPDX-License-Identifier: GPL-2.0
/*
 * Virtual-CPLD ioctls of the route-processor group: RP reset, LEDs,
 * local, chassis, card and EHSA interrupts, EHSA state and link code,
 * chassis management, alarms.  Commands of this group fail with -EINVAL
 * on a board that is not an RP, except where the table says any board.
 * The chassis-interrupt, backplane-lock and switch-over handlers belong
 * to the RP core (vcpld_rp.c) and the fast switch (vcpld_ha.c).
 */
#include <linux/kernel.h>

#include "vcpld_ioctl.h"

/* ---- RP reset control ---- */

static const struct cpld_field cpld_rp_reset_fields[] = {
	F1(0), F1(1), F1(4), F1(5),
	F1(8), F1(9), F1(10), F1(11), F1(12), F1(13), F1(14), F1(15),
	F1(16), F1(17), F1(18), F1(19), F1(20), F1(21), F1(22), F1(23),
	F1(25),
};
CPLD_STATUS_HANDLER(cpld_ioctl_rp_reset_status, "CPLD_IOCGRPRESETSTATUS",
		    CPLD_RP_ONLY, CPLD_IOCGRPRESETSTATUS, CPLD_RP_RESET_CONTROL,
		    cpld_rp_reset_fields)

static const struct cpld_bitmap cpld_rp_reset_map[] = {
	{ 0, 0, 2 }, { 2, 4, 2 }, { 4, 8, 10 }, { 14, 20, 4 }, { 18, 25, 1 },
};
CPLD_BITS_HANDLER(cpld_ioctl_rp_reset_enable, "CPLD_IOCTRPRESETENABLE",
		  CPLD_RP_ONLY, CPLD_RP_RESET_CONTROL, cpld_rp_reset_map, true)
CPLD_BITS_HANDLER(cpld_ioctl_rp_reset_disable, "CPLD_IOCTRPRESETDISABLE",
		  CPLD_RP_ONLY, CPLD_RP_RESET_CONTROL, cpld_rp_reset_map, false)

static const struct cpld_field cpld_rp_reset_ds3100_fields[] = {
	F1(26), F1(27),
};
CPLD_STATUS_HANDLER(cpld_ioctl_rp_reset_status_ds3100,
		    "CPLD_IOCGRPRESETSTATUS_DS3100", CPLD_RP_ONLY,
		    CPLD_IOCGRPRESETSTATUS_DS3100, CPLD_RP_RESET_CONTROL,
		    cpld_rp_reset_ds3100_fields)

static const struct cpld_bitmap cpld_rp_reset_ds3100_map[] = {
	{ 0, 26, 2 },
};
CPLD_BITS_HANDLER(cpld_ioctl_rp_reset_enable_ds3100,
		  "CPLD_IOCTRPRESETENABLE_DS3100", CPLD_RP_ONLY,
		  CPLD_RP_RESET_CONTROL, cpld_rp_reset_ds3100_map, true)
CPLD_BITS_HANDLER(cpld_ioctl_rp_reset_disable_ds3100,
		  "CPLD_IOCTRPRESETDISABLE_DS3100", CPLD_RP_ONLY,
		  CPLD_RP_RESET_CONTROL, cpld_rp_reset_ds3100_map, false)

/* ---- RP LEDs ---- */

static const struct cpld_field cpld_rp_led_fields[] = {
	F1(0), F1(1), FR(2, 3), F1(8), F1(9), F1(31),
};
CPLD_STATUS_HANDLER(cpld_ioctl_rp_led_status, "CPLD_IOCGRPLEDSTATUS",
		    CPLD_RP_ONLY, CPLD_IOCGRPLEDSTATUS, CPLD_RP_LED_CONTROL,
		    cpld_rp_led_fields)

/* a0 -> r0, a1 -> r1, a3 -> r8, a4 -> r31; a2 acts on the field 2-3 */
static const struct cpld_bitmap cpld_rp_led_map[] = {
	{ 0, 0, 2 }, { 3, 8, 1 }, { 4, 31, 1 },
};
#define CPLD_RP_LED_FIELD	GENMASK(3, 2)

/* LED on: the plain bits, and the two-bit LED field to @colour on a2. */
static int cpld_rp_led_set(unsigned long arg, u32 colour)
{
	u32 set = cpld_map_arg(arg, cpld_rp_led_map, ARRAY_SIZE(cpld_rp_led_map));
	u32 clear = 0;

	if (!cpld_is_rp())
		return -EINVAL;
	if (arg & BIT(2)) {
		clear = CPLD_RP_LED_FIELD;
		set |= colour << 2;
	}
	cpld_reg_modify(CPLD_RP_LED_CONTROL, clear, set);
	return 0;
}

static int cpld_ioctl_rp_led_on(unsigned long arg)
{
	cpld_info("CPLD_IOCTRPLEDON\n");
	return cpld_rp_led_set(arg, 2);
}

static int cpld_ioctl_rp_led_on_yellow(unsigned long arg)
{
	cpld_info("CPLD_IOCTRPLEDONY\n");
	/* only the LED field: the other argument bits do nothing here */
	return cpld_rp_led_set(arg & BIT(2), 1);
}

static int cpld_ioctl_rp_led_off(unsigned long arg)
{
	u32 clear = cpld_map_arg(arg, cpld_rp_led_map,
				 ARRAY_SIZE(cpld_rp_led_map));

	cpld_info("CPLD_IOCTRPLEDOFF\n");
	if (!cpld_is_rp())
		return -EINVAL;
	if (arg & BIT(2))
		clear |= CPLD_RP_LED_FIELD;
	cpld_reg_modify(CPLD_RP_LED_CONTROL, clear, 0);
	return 0;
}

/* ---- local interrupts ---- */

static const struct cpld_field cpld_rp_locint_fields[] = {
	F1(0), F1(1), F1(6), F1(7),
	F1(8), F1(9), F1(10), F1(11), F1(12),
	F1(13), F1(14), F1(15), F1(16), F1(17),
	FR(22, 23), F1(24), F1(25),
};
CPLD_STATUS_HANDLER(cpld_ioctl_rp_local_interrupt_status,
		    "CPLD_IOCGRPLOCALINTERRUPTSTATUS", CPLD_RP_ONLY,
		    CPLD_IOCGRPLOCALINTERRUPTSTATUS, CPLD_RP_LOCINT_STATUS,
		    cpld_rp_locint_fields)

static int cpld_ioctl_rp_local_interrupt_clear(unsigned long arg)
{
	/* argument bits 4, 5, 7, 8 and 9 have no effect */
	static const struct cpld_bitmap m[] = {
		{ 0, 0, 2 }, { 2, 6, 2 }, { 6, 10, 1 }, { 10, 14, 2 },
	};

	cpld_info("CPLD_IOCTRPLOCALINTERRUPTCLEAR\n");
	if (!cpld_is_rp())
		return -EINVAL;
	cpld_event_clear(CPLD_EVENT_LOCAL);
	/* write-one-to-clear in hardware, a plain store here */
	cpld_reg_put(CPLD_RP_LOCINT_STATUS, cpld_map_arg(arg, m, ARRAY_SIZE(m)));
	return 0;
}

static const struct cpld_field cpld_rp_locint_mask_fields[] = {
	F1(0), F1(1), F1(6), F1(7),
	F1(8), F1(9), F1(10), F1(11), F1(12), F1(13), F1(14), F1(15),
};
CPLD_STATUS_HANDLER(cpld_ioctl_rp_local_interrupt_mask_status,
		    "CPLD_IOCGRPLOCALINTERRUPTMASKSTATUS", CPLD_RP_ONLY,
		    CPLD_IOCGRPLOCALINTERRUPTMASKSTATUS, CPLD_RP_LOCINT_MASK,
		    cpld_rp_locint_mask_fields)

static const struct cpld_bitmap cpld_rp_locint_mask_map[] = {
	{ 0, 0, 2 }, { 2, 6, 2 }, { 4, 8, 8 },
};
CPLD_BITS_HANDLER(cpld_ioctl_rp_local_interrupt_enable,
		  "CPLD_IOCTRPLOCALINTERRUPTENABLE", CPLD_RP_ONLY,
		  CPLD_RP_LOCINT_MASK, cpld_rp_locint_mask_map, false)
CPLD_BITS_HANDLER(cpld_ioctl_rp_local_interrupt_disable,
		  "CPLD_IOCTRPLOCALINTERRUPTDISABLE", CPLD_RP_ONLY,
		  CPLD_RP_LOCINT_MASK, cpld_rp_locint_mask_map, true)

/* ---- chassis interrupts (clear, enable, disable: the RP core) ---- */

static int cpld_ioctl_rp_chassis_interrupt_status(unsigned long arg)
{
	static const struct cpld_field f[] = {
		F1(0), F1(1), F1(2), F1(3), F1(4),
		F1(8), F1(9), F1(10), F1(11), F1(12),
		F1(13), F1(14), F1(15), F1(16), F1(17),
		F1(20), F1(21),
	};
	u8 out[ARRAY_SIZE(f)];

	cpld_info("CPLD_IOCGRPCHASSISINTERRUPTSTATUS\n");
	if (!cpld_is_rp())
		return -EINVAL;
	cpld_decode(cpld_event_or_reg(CPLD_EVENT_CHASSIS, CPLD_RP_CHASINT_STATUS),
		    f, ARRAY_SIZE(f), out);
	return cpld_put_result(CPLD_IOCGRPCHASSISINTERRUPTSTATUS, arg, out);
}

static const struct cpld_field cpld_rp_chasint_mask_fields[] = {
	F1(0), F1(1), F1(2), F1(3), F1(4),
	F1(8), F1(9), F1(10), F1(11), F1(12),
	F1(13), F1(14), F1(15), F1(16), F1(17),
};
CPLD_STATUS_HANDLER(cpld_ioctl_rp_chassis_interrupt_mask_status,
		    "CPLD_IOCGRPCHASSISINTERRUPTMASKSTATUS", CPLD_RP_ONLY,
		    CPLD_IOCGRPCHASSISINTERRUPTMASKSTATUS, CPLD_RP_CHASINT_MASK,
		    cpld_rp_chasint_mask_fields)

/* ---- card interrupts ---- */

/* The 19-byte card status report of a card status word. */
int cpld_card_status_put(unsigned long arg, u32 status)
{
	static const struct cpld_field f[] = {
		F1(0), F1(1), F1(2), F1(8), F1(16), F1(10), F1(18),
		F1(26), F1(11), F1(19), F1(27), F1(12), F1(20), F1(13),
		F1(21), F1(14), F1(22), F1(15), F1(23),
	};
	u8 out[ARRAY_SIZE(f)];

	cpld_decode(status, f, ARRAY_SIZE(f), out);
	return cpld_put_result(CPLD_IOCGRPCARDINTERRUPTSTATUS, arg, out);
}

/* The card status report, from the reported event or the register. */
int cpld_card_status_report(unsigned long arg)
{
	if (!cpld_is_rp())
		return -EINVAL;
	return cpld_card_status_put(arg,
		cpld_event_or_reg(CPLD_EVENT_CARD, CPLD_RP_CARDINT_STATUS));
}

static int cpld_ioctl_rp_card_interrupt_status(unsigned long arg)
{
	cpld_info("CPLD_IOCGRPCARDINTERRUPTSTATUS\n");
	return cpld_card_status_report(arg);
}

static int cpld_ioctl_rp_card_interrupt_clear(unsigned long arg)
{
	cpld_info("CPLD_IOCTRPCARDINTERRUPTCLEAR\n");
	if (!cpld_is_rp())
		return -EINVAL;
	if (cpld_event_clear(CPLD_EVENT_CARD))
		return 0;
	cpld_reg_put(CPLD_RP_CARDINT_STATUS, arg & GENMASK(2, 0));
	return 0;
}

static const struct cpld_field cpld_rp_cardint_mask_fields[] = {
	F1(0), F1(1), F1(2),
};
CPLD_STATUS_HANDLER(cpld_ioctl_rp_card_interrupt_mask_status,
		    "CPLD_IOCGRPCARDINTERRUPTMASKSTATUS", CPLD_RP_ONLY,
		    CPLD_IOCGRPCARDINTERRUPTMASKSTATUS, CPLD_RP_CARDINT_MASK,
		    cpld_rp_cardint_mask_fields)

static const struct cpld_bitmap cpld_rp_cardint_mask_map[] = {
	{ 0, 0, 3 },
};
CPLD_BITS_HANDLER(cpld_ioctl_rp_card_interrupt_enable,
		  "CPLD_IOCTRPCARDINTERRUPTENABLE", CPLD_RP_ONLY,
		  CPLD_RP_CARDINT_MASK, cpld_rp_cardint_mask_map, false)
CPLD_BITS_HANDLER(cpld_ioctl_rp_card_interrupt_disable,
		  "CPLD_IOCTRPCARDINTERRUPTDISABLE", CPLD_RP_ONLY,
		  CPLD_RP_CARDINT_MASK, cpld_rp_cardint_mask_map, true)

/* ---- EHSA (supervisor redundancy) ---- */

static int cpld_ioctl_rp_ehsa_interrupt_status(unsigned long arg)
{
	static const struct cpld_field f[] = {
		F1(0), F1(2), F1(3), F1(4), F1(5),
		FZERO, FZERO, FZERO,	/* link-state triple */
		F1(13), FR(16, 17), FR(18, 19), F1(20), FR(24, 25),
		FR(26, 27), F1(28), F1(30), F1(31),
	};
	u8 out[ARRAY_SIZE(f)];
	u32 val;

	cpld_info("CPLD_IOCGRPEHSAINTERRUPTSTATUS\n");
	if (!cpld_is_rp())
		return -EINVAL;
	val = cpld_event_or_reg(CPLD_EVENT_EHSA, CPLD_RP_EHSAINT_STATUS);
	cpld_decode(val, f, ARRAY_SIZE(f), out);
	cpld_link_triple(val >> 8, &out[5]);
	return cpld_put_result(CPLD_IOCGRPEHSAINTERRUPTSTATUS, arg, out);
}

static int cpld_ioctl_rp_ehsa_interrupt_clear(unsigned long arg)
{
	static const struct cpld_bitmap m[] = {
		{ 0, 0, 1 }, { 1, 2, 4 }, { 5, 30, 1 },
	};

	cpld_info("CPLD_IOCTRPEHSAINTERRUPTCLEAR\n");
	if (!cpld_is_rp())
		return -EINVAL;
	if (cpld_event_clear(CPLD_EVENT_EHSA))
		return 0;
	cpld_reg_modify(CPLD_RP_EHSAINT_STATUS, 0,
			cpld_map_arg(arg, m, ARRAY_SIZE(m)));
	return 0;
}

static const struct cpld_field cpld_rp_ehsa_mask_fields[] = {
	F1(0), F1(2), F1(3), F1(4), F1(5),
};
CPLD_STATUS_HANDLER(cpld_ioctl_rp_ehsa_interrupt_mask_status,
		    "CPLD_IOCGRPEHSAINTERRUPTMASKSTATUS", CPLD_RP_ONLY,
		    CPLD_IOCGRPEHSAINTERRUPTMASKSTATUS, CPLD_RP_EHSAINT_MASK,
		    cpld_rp_ehsa_mask_fields)

/* a0 -> r0, a1..a4 -> r2..r5; a6 moves r31 the other way */
static int cpld_rp_ehsa_mask(unsigned long arg, bool mask)
{
	static const struct cpld_bitmap m[] = { { 0, 0, 1 }, { 1, 2, 4 } };
	u32 bits = cpld_map_arg(arg, m, ARRAY_SIZE(m));
	u32 r31 = arg & BIT(6) ? BIT(31) : 0;

	if (!cpld_is_rp())
		return -EINVAL;
	if (mask)
		cpld_reg_modify(CPLD_RP_EHSAINT_MASK, r31, bits);
	else
		cpld_reg_modify(CPLD_RP_EHSAINT_MASK, bits, r31);
	return 0;
}

static int cpld_ioctl_rp_ehsa_interrupt_enable(unsigned long arg)
{
	cpld_info("CPLD_IOCTRPEHSAINTERRUPTENABLE\n");
	return cpld_rp_ehsa_mask(arg, false);
}

static int cpld_ioctl_rp_ehsa_interrupt_disable(unsigned long arg)
{
	cpld_info("CPLD_IOCTRPEHSAINTERRUPTDISABLE\n");
	return cpld_rp_ehsa_mask(arg, true);
}

/* One byte from user space: the link code (bits 8-11) when below 16. */
static int cpld_ioctl_rp_ehsa_link_state_set(unsigned long arg)
{
	u8 code;

	cpld_info("CPLD_IOCTRPEHSALNKSTSET\n");
	if (!cpld_is_rp())
		return -EINVAL;
	if (cpld_get_argument(CPLD_IOCTRPEHSALNKSTSET, arg, code))
		return -EFAULT;
	if (code < 16)
		cpld_reg_modify(CPLD_RP_EHSAINT_STATUS, GENMASK(11, 8),
				(u32)code << 8);
	return 0;
}

static int cpld_ioctl_rp_ehsa_state(unsigned long arg)
{
	cpld_info("CPLD_IOCTRPEHSASTATE\n");
	if (!cpld_is_rp())
		return -EINVAL;
	cpld_reg_modify(CPLD_RP_EHSAINT_STATUS, GENMASK(25, 24),
			(arg & 0x3) << 24);
	return 0;
}

/* ---- chassis management and alarms ---- */

static const struct cpld_field cpld_rp_chasmgmt_fields[] = {
	F1(0), F1(2), F1(3), F1(4), F1(5), F1(6), F1(7), F1(8),
	F1(10), F1(11), FR(16, 23),
};
CPLD_STATUS_HANDLER(cpld_ioctl_rp_chassis_control_status,
		    "CPLD_IOCGRPCHASSISCONTROLSTATUS", CPLD_RP_ONLY,
		    CPLD_IOCGRPCHASSISCONTROLSTATUS, CPLD_RP_CHASMGMT_CONTROL,
		    cpld_rp_chasmgmt_fields)

/* Bits 16-31 that a10 writes, with enable and disable alike. */
#define CPLD_RP_CHASMGMT_HIGH	0x1618

static int cpld_rp_chassis_control(unsigned long arg, bool set)
{
	static const struct cpld_bitmap m[] = {
		{ 0, 0, 1 }, { 1, 2, 7 }, { 8, 10, 2 },
	};
	u32 bits = cpld_map_arg(arg, m, ARRAY_SIZE(m));
	u32 clear = set ? 0 : bits;
	u32 put = set ? bits : 0;

	if (!cpld_is_rp())
		return -EINVAL;
	if (arg & BIT(10)) {
		clear |= GENMASK(31, 16);
		put |= CPLD_RP_CHASMGMT_HIGH << 16;
	}
	cpld_reg_modify(CPLD_RP_CHASMGMT_CONTROL, clear, put);
	return 0;
}

static int cpld_ioctl_rp_chassis_control_enable(unsigned long arg)
{
	cpld_info("CPLD_IOCTRPCHASSISCONTROLENABLE\n");
	return cpld_rp_chassis_control(arg, true);
}

static int cpld_ioctl_rp_chassis_control_disable(unsigned long arg)
{
	cpld_info("CPLD_IOCTRPCHASSISCONTROLDISABLE\n");
	return cpld_rp_chassis_control(arg, false);
}

static const struct cpld_field cpld_rp_alarm_fields[] = {
	F1(0), F1(1), F1(2), F1(8), F1(9), F1(10),
};
CPLD_STATUS_HANDLER(cpld_ioctl_rp_alarm_control_status,
		    "CPLD_IOCGRPALARMCONTROLSTATUS", CPLD_RP_ONLY,
		    CPLD_IOCGRPALARMCONTROLSTATUS, CPLD_RP_ALARM_CONTROL,
		    cpld_rp_alarm_fields)

static const struct cpld_bitmap cpld_rp_alarm_map[] = {
	{ 0, 0, 3 }, { 3, 8, 3 },
};
CPLD_BITS_HANDLER(cpld_ioctl_rp_alarm_control_enable,
		  "CPLD_IOCTRPALARMCONTROLENABLE", CPLD_RP_ONLY,
		  CPLD_RP_ALARM_CONTROL, cpld_rp_alarm_map, true)
CPLD_BITS_HANDLER(cpld_ioctl_rp_alarm_control_disable,
		  "CPLD_IOCTRPALARMCONTROLDISABLE", CPLD_RP_ONLY,
		  CPLD_RP_ALARM_CONTROL, cpld_rp_alarm_map, false)

/* Read from the alarm control register, as the boards have it. */
static const struct cpld_field cpld_rp_pomrak_fields[] = {
	FR(0, 7), F1(19),
};
CPLD_STATUS_HANDLER(cpld_ioctl_rp_pomrak_evfc_status,
		    "CPLD_IOCGRPPOMRAKEVFCSTATUS", CPLD_RP_ONLY,
		    CPLD_IOCGRPPOMRAKEVFCSTATUS, CPLD_RP_ALARM_CONTROL,
		    cpld_rp_pomrak_fields)

/* ---- interrupt kind ---- */

static int cpld_ioctl_rp_irq_status(unsigned long arg)
{
	cpld_info("CPLD_IOCGRPIRQSTATUS\n");
	return cpld_core_ioctl_irq_consume(arg);
}

static const struct cpld_ioctl_entry cpld_rp_ioctls[] = {
	{ CPLD_IOCGRPRESETSTATUS, cpld_ioctl_rp_reset_status },
	{ CPLD_IOCTRPRESETENABLE, cpld_ioctl_rp_reset_enable },
	{ CPLD_IOCTRPRESETDISABLE, cpld_ioctl_rp_reset_disable },
	{ CPLD_IOCGRPLEDSTATUS, cpld_ioctl_rp_led_status },
	{ CPLD_IOCTRPLEDON, cpld_ioctl_rp_led_on },
	{ CPLD_IOCTRPLEDONY, cpld_ioctl_rp_led_on_yellow },
	{ CPLD_IOCTRPLEDOFF, cpld_ioctl_rp_led_off },
	{ CPLD_IOCGRPLOCALINTERRUPTSTATUS, cpld_ioctl_rp_local_interrupt_status },
	{ CPLD_IOCTRPLOCALINTERRUPTCLEAR, cpld_ioctl_rp_local_interrupt_clear },
	{ CPLD_IOCGRPLOCALINTERRUPTMASKSTATUS,
	  cpld_ioctl_rp_local_interrupt_mask_status },
	{ CPLD_IOCTRPLOCALINTERRUPTENABLE, cpld_ioctl_rp_local_interrupt_enable },
	{ CPLD_IOCTRPLOCALINTERRUPTDISABLE,
	  cpld_ioctl_rp_local_interrupt_disable },
	{ CPLD_IOCGRPCHASSISINTERRUPTSTATUS,
	  cpld_ioctl_rp_chassis_interrupt_status },
	{ CPLD_IOCTRPCHASSISINTERRUPTCLEAR, cpld_ioctl_rp_chassis_interrupt_clear },
	{ CPLD_IOCGRPCHASSISINTERRUPTMASKSTATUS,
	  cpld_ioctl_rp_chassis_interrupt_mask_status },
	{ CPLD_IOCTRPCHASSISINTERRUPTENABLE,
	  cpld_ioctl_rp_chassis_interrupt_enable },
	{ CPLD_IOCTRPCHASSISINTERRUPTDISABLE,
	  cpld_ioctl_rp_chassis_interrupt_disable },
	{ CPLD_IOCGRPCARDINTERRUPTSTATUS, cpld_ioctl_rp_card_interrupt_status },
	{ CPLD_IOCTRPCARDINTERRUPTCLEAR, cpld_ioctl_rp_card_interrupt_clear },
	{ CPLD_IOCGRPCARDINTERRUPTMASKSTATUS,
	  cpld_ioctl_rp_card_interrupt_mask_status },
	{ CPLD_IOCTRPCARDINTERRUPTENABLE, cpld_ioctl_rp_card_interrupt_enable },
	{ CPLD_IOCTRPCARDINTERRUPTDISABLE, cpld_ioctl_rp_card_interrupt_disable },
	{ CPLD_IOCGRPEHSAINTERRUPTSTATUS, cpld_ioctl_rp_ehsa_interrupt_status },
	{ CPLD_IOCTRPEHSAINTERRUPTCLEAR, cpld_ioctl_rp_ehsa_interrupt_clear },
	{ CPLD_IOCGRPEHSAINTERRUPTMASKSTATUS,
	  cpld_ioctl_rp_ehsa_interrupt_mask_status },
	{ CPLD_IOCTRPEHSAINTERRUPTENABLE, cpld_ioctl_rp_ehsa_interrupt_enable },
	{ CPLD_IOCTRPEHSAINTERRUPTDISABLE, cpld_ioctl_rp_ehsa_interrupt_disable },
	{ CPLD_IOCTRPEHSALNKSTSET, cpld_ioctl_rp_ehsa_link_state_set },
	{ CPLD_IOCTRPEHSASTATE, cpld_ioctl_rp_ehsa_state },
	{ CPLD_IOCTRPEHSABPLOCKSTATE, cpld_ioctl_rp_ehsa_backplane_lock_state },
	{ CPLD_IOCGRPCHASSISCONTROLSTATUS, cpld_ioctl_rp_chassis_control_status },
	{ CPLD_IOCTRPCHASSISCONTROLENABLE, cpld_ioctl_rp_chassis_control_enable },
	{ CPLD_IOCTRPCHASSISCONTROLDISABLE,
	  cpld_ioctl_rp_chassis_control_disable },
	{ CPLD_IOCGRPALARMCONTROLSTATUS, cpld_ioctl_rp_alarm_control_status },
	{ CPLD_IOCTRPALARMCONTROLENABLE, cpld_ioctl_rp_alarm_control_enable },
	{ CPLD_IOCTRPALARMCONTROLDISABLE, cpld_ioctl_rp_alarm_control_disable },
	{ CPLD_IOCGRPPOMRAKEVFCSTATUS, cpld_ioctl_rp_pomrak_evfc_status },
	{ CPLD_IOCGRPIRQSTATUS, cpld_ioctl_rp_irq_status },
	{ CPLD_IOCTRPHASWITCHOVER, cpld_ioctl_rp_ha_switchover },
	{ CPLD_IOCGRPRESETSTATUS_DS3100, cpld_ioctl_rp_reset_status_ds3100 },
	{ CPLD_IOCTRPRESETENABLE_DS3100, cpld_ioctl_rp_reset_enable_ds3100 },
	{ CPLD_IOCTRPRESETDISABLE_DS3100, cpld_ioctl_rp_reset_disable_ds3100 },
};

void cpld_ioctl_rp_subscribe_ioctls(void)
{
	cpld_subscribe(cpld_rp_ioctls, ARRAY_SIZE(cpld_rp_ioctls));
}
