// SPDX-License-Identifier: GPL-2.0
/*
 * Shadow register files and board identity files on the "cpld" platform
 * device.  Register files show "<label>: %08X" and take hexadecimal.
 */
#include <linux/device.h>
#include <linux/kernel.h>
#include <linux/ctype.h>
#include <linux/sysfs.h>

#include "vcpld.h"

struct cpld_reg_attr {
	struct device_attribute attr;
	u32 offset;
	const char *label;
};

#define to_cpld_reg_attr(a) container_of(a, struct cpld_reg_attr, attr)

/*
 * Parse a register value: optional "0x", at least one hex digit, and
 * parsing stops at the first non-digit.  Text without a digit or a value
 * wider than 32 bits is refused so the register keeps its contents.
 */
static int cpld_parse_hex(const char *buf, u32 *val)
{
	u64 v = 0;
	int digits = 0;

	buf = skip_spaces(buf);
	if (buf[0] == '0' && (buf[1] == 'x' || buf[1] == 'X') && isxdigit(buf[2]))
		buf += 2;
	for (; isxdigit(*buf); buf++, digits++) {
		v = (v << 4) | hex_to_bin(*buf);
		if (v > U32_MAX)
			return -ERANGE;
	}
	if (!digits)
		return -EINVAL;
	*val = v;
	return 0;
}

static ssize_t cpld_reg_show(struct device *dev, struct device_attribute *attr,
			     char *buf)
{
	struct cpld_reg_attr *ra = to_cpld_reg_attr(attr);

	return sysfs_emit(buf, "%s: %08X\n", ra->label,
			  cpld_read(cpld_reg(ra->offset)));
}

static ssize_t cpld_reg_store(struct device *dev, struct device_attribute *attr,
			      const char *buf, size_t count)
{
	struct cpld_reg_attr *ra = to_cpld_reg_attr(attr);
	u32 val;
	int ret;

	ret = cpld_parse_hex(buf, &val);
	if (ret)
		return ret;
	cpld_write(cpld_reg(ra->offset), val);
	return count;
}

#define CPLD_REG_ATTR_FULL(_name, _label, _off, _mode, _show, _store)	\
	static struct cpld_reg_attr dev_attr_reg_##_name = {		\
		.attr = __ATTR(reg_##_name, _mode, _show, _store),	\
		.offset = _off,						\
		.label = _label,					\
	}

#define CPLD_REG_RW(_name, _off) \
	CPLD_REG_ATTR_FULL(_name, #_name, _off, 0644, cpld_reg_show, cpld_reg_store)
#define CPLD_REG_RO(_name, _off) \
	CPLD_REG_ATTR_FULL(_name, #_name, _off, 0444, cpld_reg_show, NULL)

CPLD_REG_RO(cp_reset_reason, CPLD_CP_RESET_REASON);
CPLD_REG_RW(cp_magic_cookie, CPLD_CP_MAGIC_COOKIE);
CPLD_REG_RO(cp_status, CPLD_CP_STATUS);
CPLD_REG_RW(cp_reset_control, CPLD_CP_RESET_CONTROL);
CPLD_REG_RW(cp_led_control, CPLD_CP_LED_CONTROL);
CPLD_REG_RW(cp_debug_control, CPLD_CP_DEBUG_CONTROL);
CPLD_REG_RW(rp_reset_control, CPLD_RP_RESET_CONTROL);
CPLD_REG_RW(rp_led_control, CPLD_RP_LED_CONTROL);
CPLD_REG_RW(rp_locint_status, CPLD_RP_LOCINT_STATUS);
CPLD_REG_RW(rp_locint_mask, CPLD_RP_LOCINT_MASK);
CPLD_REG_RW(rp_chasint_status, CPLD_RP_CHASINT_STATUS);
CPLD_REG_RW(rp_chasint_mask, CPLD_RP_CHASINT_MASK);
CPLD_REG_RW(rp_cardint_status, CPLD_RP_CARDINT_STATUS);
CPLD_REG_RW(rp_cardint_mask, CPLD_RP_CARDINT_MASK);
CPLD_REG_RW(rp_ehsaint_status, CPLD_RP_EHSAINT_STATUS);
CPLD_REG_RW(rp_ehsaint_mask, CPLD_RP_EHSAINT_MASK);
CPLD_REG_RW(rp_chasmgmt_control, CPLD_RP_CHASMGMT_CONTROL);
CPLD_REG_RW(rp_alarm_control, CPLD_RP_ALARM_CONTROL);
CPLD_REG_RO(rp_pomrak_evfc_test, CPLD_RP_POMRAK_EVFC_TEST);
CPLD_REG_RW(rp_mdio_control, CPLD_RP_MDIO_CONTROL);
CPLD_REG_RO(rp_status_0, CPLD_RP_STATUS_0);
CPLD_REG_RW(rp_control_0, CPLD_RP_CONTROL_0);
CPLD_REG_RW(rp_control_1, CPLD_RP_CONTROL_1);
CPLD_REG_ATTR_FULL(rp_loader_command, "rp_loader_command",
		   CPLD_RP_LOADER_COMMAND, 0200, NULL, cpld_reg_store);
CPLD_REG_RW(rp_loader_control, CPLD_RP_LOADER_CONTROL);
CPLD_REG_RW(cp_interrupt_status, CPLD_CP_INTERRUPT_STATUS);
CPLD_REG_RW(cp_interrupt_mask, CPLD_CP_INTERRUPT_MASK);
CPLD_REG_RW(cp_erp_config, CPLD_CP_ERP_CONFIG);
CPLD_REG_RO(cp_erp_status, CPLD_CP_ERP_STATUS);
CPLD_REG_RW(cc_cp_reset_control, CPLD_CC_CP_RESET_CONTROL);
CPLD_REG_RW(fp_cp_status, CPLD_FP_CP_STATUS);
CPLD_REG_RW(fp_reset_control, CPLD_FP_RESET_CONTROL);
CPLD_REG_RW(fp_led_control, CPLD_FP_LED_CONTROL);
CPLD_REG_RO(fp_ecsr_status, CPLD_FP_ECSR_STATUS);
CPLD_REG_RW(fp_stat_control, CPLD_FP_STAT_CONTROL);
CPLD_REG_RW(fp_kpp_ecsr, CPLD_FP_KPP_ECSR);

/* The CP version register sits where the platform says. */
static ssize_t cpld_cp_version_show(struct device *dev,
				    struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "cp_version: %08X\n",
			  cpld_read(cpld_reg(cpld_cp_version_offset)));
}

/*
 * Emulates the FP CP reset line: bit 0 raises a card interrupt
 * (bits 1 and 18 of the card status) and wakes the pollers.
 */
static ssize_t cpld_fp_cp_reset_control_store(struct device *dev,
					      struct device_attribute *attr,
					      const char *buf, size_t count)
{
	unsigned long flags;
	u32 val;
	int ret;

	ret = cpld_parse_hex(buf, &val);
	if (ret)
		return ret;

	spin_lock_irqsave(&cpld_lock, flags);
	if (cpld_iomem) {
		cpld_write(cpld_reg(CPLD_FP_CP_RESET_CONTROL), val);
		if (val & BIT(0))
			cpld_raise_card_event(0, 0x40002);
	}
	spin_unlock_irqrestore(&cpld_lock, flags);
	return count;
}

/* The interrupt status of the FP CP is read-only in effect. */
static ssize_t cpld_fp_cp_int_status_store(struct device *dev,
					   struct device_attribute *attr,
					   const char *buf, size_t count)
{
	return count;
}

CPLD_REG_ATTR_FULL(fp_cp_reset_control, "fp_cp_reset_control",
		   CPLD_FP_CP_RESET_CONTROL, 0644, cpld_reg_show,
		   cpld_fp_cp_reset_control_store);
CPLD_REG_ATTR_FULL(fp_cp_int_status, "fp_cp_interrupt_status",
		   CPLD_FP_CP_INT_STATUS, 0644, cpld_reg_show,
		   cpld_fp_cp_int_status_store);
CPLD_REG_ATTR_FULL(fp_cp_int_mask, "fp_cp_interrupt_mask",
		   CPLD_FP_CP_INT_MASK, 0644, cpld_reg_show, cpld_reg_store);

/* Not backed by the block: a value of its own. */
static u32 vqe_cc_cp_reset_control;

static ssize_t reg_vqe_cc_cp_reset_control_show(struct device *dev,
						struct device_attribute *attr,
						char *buf)
{
	return sysfs_emit(buf, "vqe_cc_cp_reset_control: %08X\n",
			  READ_ONCE(vqe_cc_cp_reset_control));
}

static ssize_t reg_vqe_cc_cp_reset_control_store(struct device *dev,
						 struct device_attribute *attr,
						 const char *buf, size_t count)
{
	unsigned long flags;
	u32 val;
	int ret;

	ret = cpld_parse_hex(buf, &val);
	if (ret)
		return ret;

	spin_lock_irqsave(&cpld_lock, flags);
	if (cpld_iomem) {
		WRITE_ONCE(vqe_cc_cp_reset_control, val);
		if (vbrd_gbdtype == CPLD_BOARD_RP && vbrd_subtype == 10 &&
		    (vbrd_board_vtype == 3 || vbrd_board_vtype == 11) &&
		    (val & BIT(0)))
			cpld_raise_card_event(0, 0x101003);
	}
	spin_unlock_irqrestore(&cpld_lock, flags);
	return count;
}
static DEVICE_ATTR_RW(reg_vqe_cc_cp_reset_control);

/* ---- identity files ---- */

static const char *const cpld_rp_subtype_names[259] = {
	[2] = "VANTOR-RP2",
	[10] = "VANTOR-VQE",
	[33] = "VANTOR-RP33",
	[70] = "CYRRHEN-RP",
	[161] = "ALVENOR-161", [163] = "ALVENOR-163", [164] = "ALVENOR-164",
	[165] = "ALVENOR-165", [166] = "ALVENOR-166", [167] = "ALVENOR-167",
	[168] = "ALVENOR-168", [169] = "ALVENOR-169", [170] = "ALVENOR-170",
	[171] = "ALVENOR-171", [172] = "ALVENOR-172", [173] = "ALVENOR-173",
	[174] = "ALVENOR-174", [175] = "ALVENOR-175", [176] = "ALVENOR-176",
	[177] = "ALVENOR-177", [178] = "ALVENOR-178", [179] = "ALVENOR-179",
	[180] = "ALVENOR-180",
	[257] = "VANTOR-RP257", [258] = "VANTOR-RP258",
};

static const char *const cpld_fp_subtype_names[12] = {
	"FP-1", "FP-2", "FP-3", "FP-4", "FP-5", "FP-6",
	"FP-7", "FP-8", "FP-9", "FP-10", "FP-11", "FP-12",
};

static const char *const cpld_cc_subtype_names[10] = {
	"CC-0", "CC-1", "CC-2", "CC-3", "CC-4",
	"CC-5", "CC-6", "CC-7", "CC-8", "CC-9",
};

static const char *const cpld_cc2_subtype_names[2] = { "CC2-1", "CC2-2" };

static const char *const cpld_vtype_names[12] = {
	"VIRT-1", "VIRT-2", "VIRT-3", "VIRT-4", "VIRT-5", "VIRT-6",
	"VIRT-7", "VIRT-8", "VIRT-9", "VIRT-10", "VIRT-11", "VIRT-12",
};

static const char *const cpld_ehsa_state_names[4] = {
	"Negotiate", "Active", "Standby", "Nonparticipate",
};

/* Reset-reason texts in priority order: the lowest set bit wins. */
static const char *const cpld_reset_reason_names[15] = {
	"PowerOn", "LocalSoft", "RP-CPU", "RP-Reset", "BootRomUpgrade",
	"BootRomUpgradeFail", "Watchdog", "Manual", "COP", NULL,
	"ThermalTripReset", "CpuCatastrophicError", "LocalSoftADR",
	"ColdBootTimeOut", "WarmBootTimeOut",
};

static ssize_t cpld_subtype_name(char *buf)
{
	u32 st = vbrd_subtype;

	switch (vbrd_gbdtype) {
	case CPLD_BOARD_RP:
		if (st >= ARRAY_SIZE(cpld_rp_subtype_names))
			break;
		if (cpld_rp_subtype_names[st])
			return sysfs_emit(buf, "%s", cpld_rp_subtype_names[st]);
		return sysfs_emit(buf, "RP-%u", st);
	case CPLD_BOARD_FP:
		if (st >= 1 && st <= ARRAY_SIZE(cpld_fp_subtype_names))
			return sysfs_emit(buf, "%s", cpld_fp_subtype_names[st - 1]);
		break;
	case CPLD_BOARD_CC:
		if (st < ARRAY_SIZE(cpld_cc_subtype_names))
			return sysfs_emit(buf, "%s", cpld_cc_subtype_names[st]);
		break;
	case CPLD_BOARD_CC2:
		if (st >= 1 && st <= ARRAY_SIZE(cpld_cc2_subtype_names))
			return sysfs_emit(buf, "%s", cpld_cc2_subtype_names[st - 1]);
		break;
	}
	return sysfs_emit(buf, "UN");
}

static ssize_t board_subtype_show(struct device *dev,
				  struct device_attribute *attr, char *buf)
{
	return cpld_subtype_name(buf);
}
static DEVICE_ATTR_RO(board_subtype);

static ssize_t board_vtype_show(struct device *dev,
				struct device_attribute *attr, char *buf)
{
	u32 vt = vbrd_board_vtype;

	if (vt >= 1 && vt <= ARRAY_SIZE(cpld_vtype_names))
		return sysfs_emit(buf, "%s", cpld_vtype_names[vt - 1]);
	return sysfs_emit(buf, "UN");
}
static DEVICE_ATTR_RO(board_vtype);

static bool cpld_fp_slot_layout(void)
{
	return vbrd_gbdtype == CPLD_BOARD_RP &&
	       (vbrd_subtype == 257 || vbrd_subtype == 258);
}

static ssize_t board_fp_subtype_show(struct device *dev,
				     struct device_attribute *attr, char *buf)
{
	const char *name;

	if (!cpld_fp_slot_layout())
		return cpld_subtype_name(buf);
	switch (vbrd_fp_subtype) {
	case 14:
		name = "FP-KPP10-QUAD";
		break;
	case 9:
		name = "FP-BASE";
		break;
	case 13:
		name = "FP-KPP10-DUAL";
		break;
	default:
		name = "FP-OTHER";
		break;
	}
	return sysfs_emit(buf, "%s", name);
}
static DEVICE_ATTR_RO(board_fp_subtype);

static ssize_t platform_type_show(struct device *dev,
				  struct device_attribute *attr, char *buf)
{
	const char *name = "vantor";
	u32 st = vbrd_subtype;

	if (vbrd_bdtype == CPLD_BOARD_RP) {
		if (st == 70)
			name = "cyrrhen";
		else if (st >= 161 && st <= 180)
			name = "alvenor";
	}
	return sysfs_emit(buf, "%s", name);
}
static DEVICE_ATTR_RO(platform_type);

static cpld_show_fn cpld_reset_reason_str_fn;

void cpld_core_cp_set_show_reset_reason_str_func(cpld_show_fn fn)
{
	cpld_reset_reason_str_fn = fn;
}

static ssize_t reset_reason_str_show(struct device *dev,
				     struct device_attribute *attr, char *buf)
{
	u32 val;
	int i;

	if (cpld_reset_reason_str_fn)
		return cpld_reset_reason_str_fn(dev, attr, buf);

	val = cpld_read(cpld_reg(CPLD_CP_RESET_REASON));
	for (i = 0; i < ARRAY_SIZE(cpld_reset_reason_names); i++)
		if ((val & BIT(i)) && cpld_reset_reason_names[i])
			return sysfs_emit(buf, "%s\n", cpld_reset_reason_names[i]);
	return sysfs_emit(buf, "(null)\n");
}
static DEVICE_ATTR_RO(reset_reason_str);

static ssize_t slot_number_show(struct device *dev,
				struct device_attribute *attr, char *buf)
{
	u32 st = cpld_read(cpld_reg(CPLD_CP_STATUS));

	if (cpld_fp_slot_layout())
		return sysfs_emit(buf, "%d", (st >> 8) & 0x3);
	return sysfs_emit(buf, "%d", st & 0x7);
}
static DEVICE_ATTR_RO(slot_number);

static ssize_t ehsa_negotiation_show(struct device *dev,
				     struct device_attribute *attr, char *buf)
{
	u32 val = cpld_read(cpld_reg(CPLD_RP_EHSAINT_STATUS));

	return sysfs_emit(buf, "This RP: %s\nOther RP: %s\n",
			  cpld_ehsa_state_names[(val >> 24) & 0x3],
			  cpld_ehsa_state_names[(val >> 16) & 0x3]);
}
static DEVICE_ATTR_RO(ehsa_negotiation);

static struct device_attribute dev_attr_reg_cp_version_at =
	__ATTR(reg_cp_version, 0444, cpld_cp_version_show, NULL);

static struct attribute *cpld_core_cp_attrs[] = {
	&dev_attr_platform_type.attr,
	&dev_attr_board_type.attr,
	&dev_attr_board_subtype.attr,
	&dev_attr_board_vtype.attr,
	&dev_attr_board_fp_subtype.attr,
	&dev_attr_reset_reason_str.attr,
	&dev_attr_slot_number.attr,
	&dev_attr_reg_cp_version_at.attr,
	&dev_attr_reg_cp_magic_cookie.attr.attr,
	&dev_attr_reg_cp_status.attr.attr,
	&dev_attr_reg_cp_led_control.attr.attr,
	&dev_attr_reg_cp_reset_reason.attr.attr,
	&dev_attr_reg_cp_reset_control.attr.attr,
	&dev_attr_reg_cp_debug_control.attr.attr,
	NULL
};

static struct attribute *cpld_core_rp_attrs[] = {
	&dev_attr_ehsa_negotiation.attr,
	&dev_attr_reg_rp_reset_control.attr.attr,
	&dev_attr_reg_rp_led_control.attr.attr,
	&dev_attr_reg_rp_locint_status.attr.attr,
	&dev_attr_reg_rp_locint_mask.attr.attr,
	&dev_attr_reg_rp_chasint_status.attr.attr,
	&dev_attr_reg_rp_chasint_mask.attr.attr,
	&dev_attr_reg_rp_cardint_status.attr.attr,
	&dev_attr_reg_rp_cardint_mask.attr.attr,
	&dev_attr_reg_rp_ehsaint_status.attr.attr,
	&dev_attr_reg_rp_ehsaint_mask.attr.attr,
	&dev_attr_reg_rp_chasmgmt_control.attr.attr,
	&dev_attr_reg_rp_alarm_control.attr.attr,
	&dev_attr_reg_rp_pomrak_evfc_test.attr.attr,
	&dev_attr_reg_rp_control_0.attr.attr,
	&dev_attr_reg_rp_control_1.attr.attr,
	NULL
};

static struct attribute *cpld_cp_erp_attrs[] = {
	&dev_attr_reg_cp_erp_config.attr.attr,
	&dev_attr_reg_cp_erp_status.attr.attr,
	NULL
};

static struct attribute *cpld_cp_interrupt_attrs[] = {
	&dev_attr_reg_cp_interrupt_status.attr.attr,
	&dev_attr_reg_cp_interrupt_mask.attr.attr,
	NULL
};

static struct attribute *cpld_virtual_attrs[] = {
	&dev_attr_reg_rp_mdio_control.attr.attr,
	&dev_attr_reg_rp_status_0.attr.attr,
	&dev_attr_reg_rp_loader_command.attr.attr,
	&dev_attr_reg_rp_loader_control.attr.attr,
	&dev_attr_reg_fp_cp_status.attr.attr,
	&dev_attr_reg_fp_cp_reset_control.attr.attr,
	&dev_attr_reg_fp_cp_int_status.attr.attr,
	&dev_attr_reg_fp_cp_int_mask.attr.attr,
	&dev_attr_reg_fp_reset_control.attr.attr,
	&dev_attr_reg_fp_led_control.attr.attr,
	&dev_attr_reg_fp_ecsr_status.attr.attr,
	&dev_attr_reg_fp_stat_control.attr.attr,
	&dev_attr_reg_fp_kpp_ecsr.attr.attr,
	&dev_attr_reg_cc_cp_reset_control.attr.attr,
	&dev_attr_reg_vqe_cc_cp_reset_control.attr,
	NULL
};

static const struct attribute_group cpld_core_cp_group = {
	.attrs = cpld_core_cp_attrs,
};

static const struct attribute_group cpld_core_rp_group = {
	.attrs = cpld_core_rp_attrs,
};

static const struct attribute_group cpld_cp_erp_group = {
	.attrs = cpld_cp_erp_attrs,
};

static const struct attribute_group cpld_cp_interrupt_group = {
	.attrs = cpld_cp_interrupt_attrs,
};

static const struct attribute_group cpld_virtual_group = {
	.attrs = cpld_virtual_attrs,
};

const struct attribute_group *cpld_virtual_groups[] = {
	&cpld_core_cp_group,
	&cpld_core_rp_group,
	&cpld_cp_erp_group,
	&cpld_cp_interrupt_group,
	&cpld_virtual_group,
	NULL
};
