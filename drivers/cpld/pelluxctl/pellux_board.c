// SPDX-License-Identifier: GPL-2.0
/*
 * Pellux route processor: the framework's board description, the PCI
 * functions bound by bus number (baseboard and mezzanine Tamsin CPLDs,
 * Skerry FPGA), the Ethernet BAR scan, the "cpld" mmap by physical
 * address, the Skerry MSI, the register files and the module's exports.
 */
#include <linux/module.h>
#include <linux/pci.h>
#include <linux/interrupt.h>
#include <linux/mm.h>
#include <linux/fs.h>

#include "pellux.h"
#include "regio.h"

#define PELLUX_HDR		"CPLD_PCIE"
#define PELLUX_BUS_SKERRY	1

static const struct pci_device_id fpga_pcie_tbl[] = {
	{ PCI_DEVICE(0x1e3d, 0x9501) },
	{ PCI_DEVICE(0x1e3d, 0x9508) },
	{ PCI_DEVICE(0x1e3d, 0x950a) },
	{ }
};
MODULE_DEVICE_TABLE(pci, fpga_pcie_tbl);

void __iomem *skerry_iomem;
EXPORT_SYMBOL(skerry_iomem);
void __iomem *mezz_iomem;
EXPORT_SYMBOL(mezz_iomem);
EXPORT_SYMBOL(cpld_iomem);

u64 pellux_skerry_base_addr;
u64 pellux_bb_tamsin_base_addr, pellux_bb_tamsin_mem_size;
u64 pellux_mezz_tamsin_base_addr, pellux_mezz_tamsin_mem_size;
u64 pellux_eth_base_addr[PELLUX_NR_ETH];
u64 pellux_eth_mem_size[PELLUX_NR_ETH];

/* The Skerry MSI, looked up once at probe: the lookup may sleep. */
static int pellux_msi_irq;

u32 pellux_cpld_read(void __iomem *addr)
{
	return rp_reg_read(addr);
}
EXPORT_SYMBOL(pellux_cpld_read);

void pellux_cpld_write(void __iomem *addr, u32 val)
{
	rp_reg_write(addr, val);
}
EXPORT_SYMBOL(pellux_cpld_write);

/* In order: the first set bit names the reason (codes of the ioctl). */
static const struct rp_reset_reason pellux_reset_reasons[] = {
	{ 2, 9, "LocalSoft" },
	{ 6, 12, "CpuCatastrophicError" },
	{ 7, 11, "ThermalTripReset" },
	{ 0, 10, "PowerOn" },
	{ 1, 3, "FrontPanelModeButton" },
	{ 3, 32, "LocalPowerCycle" },
	{ 4, 33, "Insufficient Fan Trays" },
	{ 5, 15, "SecureBootFail" },
	{ 8, 0, "Watchdog" },
	{ 9, 0, "PowerCycleRequest" },
	{ 10, 0, "TempAmbientFault" },
};

/* ---- register files ---- */

#define T_REG(_n, _off, _mode, _lab) \
	{ .name = "reg_tamsin_" #_n, .label = (_lab) ? "tamsin_" #_n : NULL, \
	  .fpga = PELLUX_T, .off = (_off), .mode = (_mode) }
#define T_L(_n, _off, _mode)	T_REG(_n, _off, _mode, 1)
#define T_H(_n, _off, _mode)	T_REG(_n, _off, _mode, 0)
#define S_HEX(_n, _off, _mode) \
	{ .name = "reg_skerry_" #_n, .fpga = PELLUX_S, .off = (_off), \
	  .mode = (_mode) }
#define S_LAB(_n, _off, _mode) \
	{ .name = "reg_skerry_" #_n, .label = "skerry_" #_n, \
	  .fpga = PELLUX_S, .off = (_off), .mode = (_mode) }
/* A field of hi-lo inclusive, shown in decimal; stores keep its width. */
#define S_FLD(_n, _off, _hi, _lo, _mode) \
	{ .name = "reg_skerry_" #_n, .fpga = PELLUX_S, .off = (_off), \
	  .shift = (_lo), .width = (_hi) - (_lo) + 1, .mode = (_mode), \
	  .show = RP_SHOW_DEC, .cut = true }
#define S_HFLD(_n, _off, _hi, _lo, _mode) \
	{ .name = "reg_skerry_" #_n, .fpga = PELLUX_S, .off = (_off), \
	  .shift = (_lo), .width = (_hi) - (_lo) + 1, .mode = (_mode), \
	  .cut = true }
#define TEMP(_i) \
	{ .name = "reg_temp_asic0_" #_i, .fpga = PELLUX_S, \
	  .off = PELLUX_S_TEMP_ASIC + 4 * (_i), .mode = 0644, \
	  .store_width = 8 }
#define RO	0444
#define RW	0644

static const struct rp_reg_desc pellux_regs[] = {
	T_L(cp_version, 0x000, RO),
	T_L(fpga_scratch, 0x004, RW),
	T_H(fpga_board_type, 0x008, RO),
	T_H(fpga_reload, 0x00C, RW),
	T_L(system_reset_control, 0x010, RW),
	T_L(system_control, 0x014, RW),
	T_L(system_status, 0x018, RO),
	T_L(system_irq_status, 0x020, RO),
	T_L(system_irq_mask, 0x024, RW),
	T_L(misc_irq_status, 0x028, RO),
	T_L(misc_irq_mask, 0x02C, RW),
	T_L(misc_irq_test, 0x030, RW),
	T_L(npu_control, 0x034, RW),
	T_L(npu_status, 0x038, RO),
	T_L(npu_irq_status, 0x03C, RO),
	T_L(npu_irq_mask, 0x040, RW),
	T_L(npu_irq_test, 0x044, RW),
	T_L(system_ps_control, 0x048, RW),
	T_L(system_ps_irq_status, 0x04C, RO),
	T_L(system_ps_irq_mask, 0x050, RW),
	T_L(system_ps_irq_test, 0x054, RW),
	T_L(phy_status, 0x058, RO),
	T_L(phy_reset, 0x05C, RW),
	T_L(phy_irq_status, 0x060, RW),
	T_L(phy_irq_mask, 0x064, RW),
	T_L(phy_irq_test, 0x068, RW),
	T_L(sysmon_addr, 0x06C, RW),
	T_L(sysmon_data, 0x070, RW),
	T_L(cpld_revision, 0x074, RO),
	T_L(synce_refclk, 0x078, RW),
	T_L(time_control, 0x07C, RW),
	T_L(cfg_1588_timer_hi, 0x080, RW),
	T_L(cfg_1588_timer_lo, 0x084, RW),
	T_L(capture_1588_timer_hi, 0x088, RO),
	T_L(capture_1588_timer_lo, 0x08C, RO),
	T_L(phy_next_rise_time_hi, 0x090, RW),
	T_L(phy_next_rise_time_lo, 0x094, RW),
	T_L(npu_next_rise_time_hi, 0x098, RW),
	T_H(npu_next_rise_time_lo, 0x09C, RW),
	T_H(i2c_inst_irq_status, 0x0A0, RO),
	T_H(i2c_inst_irq_mask, 0x0A4, RW),
	T_H(sem_irq_status, 0x200, RO),
	T_H(sem_irq_mask, 0x204, RW),
	T_H(sem_irq_test, 0x208, RW),
	T_H(sem_status, 0x20C, RO),
	T_H(sem_err_inj_addr, 0x210, RW),
	T_H(sem_err_inj_cmd, 0x214, RW),
	T_H(sem_err_report, 0x218, RO),

	S_HEX(fpga_rev, 0x000, RO),
	S_HEX(fpga_board_type, 0x008, RO),
	S_HEX(reset_reg, 0x014, RW),
	S_HEX(pwr_control, 0x020, RW),
	S_HEX(reset_control, 0x030, RW),
	S_FLD(sys_led, 0x03C, 2, 0, RW),
	S_FLD(sys_beacon_led, 0x03C, 4, 3, RW),
	S_FLD(power_debug_led, 0x03C, 5, 5, RW),
	S_FLD(debug_led, 0x03C, 6, 6, RW),
	S_FLD(cpu_fpga_heartbeat_led, 0x03C, 7, 7, RW),
	S_FLD(sata_stat_led, 0x03C, 8, 8, RW),
	S_FLD(sys_fan_led, 0x03C, 11, 9, RW),
	S_FLD(sys_psu_led, 0x03C, 14, 12, RW),
	S_HEX(irq_status, 0x040, RW),
	S_HEX(irq_mask, 0x044, RW),
	S_HEX(irq_force, 0x048, RW),
	S_FLD(cpu_i2c4_req, 0x050, 0, 0, RW),
	S_FLD(cpu_i2c4_grant, 0x050, 1, 1, RO),
	{ .name = "reg_skerry_bios_prot_ctrl", .fpga = PELLUX_S, .off = 0x064,
	  .mode = RO, .show = RP_SHOW_0X },
	S_LAB(cpu_boot_ctrl, 0x200, RW),
	S_LAB(secureboot_status1, 0x204, RO),
	S_LAB(secureboot_status2, 0x208, RO),
	S_LAB(secureboot_status3, 0x20C, RO),
	S_LAB(secureboot_status4, 0x210, RO),
	S_FLD(baud_control, 0x304, 0, 0, RW),
	S_FLD(jtag_switch_control, 0x310, 0, 0, RW),
	S_FLD(online_cpld_jtag, 0x344, 0, 0, RW),
	S_FLD(fan_control_mode, 0x500, 0, 0, RW),
	S_FLD(fan_mon_mode, 0x500, 1, 1, RW),
	S_FLD(fan_curve_wr_en, 0x500, 2, 2, RW),
	S_FLD(fan_mux_control, 0x500, 3, 3, RW),
	S_FLD(cpu_i2c2_req, 0x500, 16, 16, RW),
	S_FLD(cpu_i2c2_grant, 0x500, 17, 17, RO),
	S_FLD(fan_i2c_controller, 0x500, 31, 31, RO),
	S_FLD(fan0_presence, 0x504, 0, 0, RO),
	S_FLD(fan1_presence, 0x504, 1, 1, RO),
	S_FLD(fan2_presence, 0x504, 2, 2, RO),
	S_FLD(fan3_presence, 0x504, 3, 3, RO),
	S_FLD(fan4_presence, 0x504, 4, 4, RO),
	S_FLD(fan5_presence, 0x504, 5, 5, RO),
	S_HFLD(fan_presence, 0x504, 5, 0, RO),
	S_HFLD(fan_presence_change, 0x504, 11, 6, RW),
	S_FLD(fan_air_dir, 0x504, 12, 12, RO),
	{ .name = "reg_skerry_fan_board_temp", .fpga = PELLUX_S, .off = 0x504,
	  .shift = 16, .width = 16, .mode = RO, .show = RP_SHOW_SDEC },
	S_FLD(fan_pwm_manual, 0x508, 7, 0, RW),
	S_FLD(fan_tach_in_threshold, 0x510, 9, 0, RW),
	S_FLD(fan_tach_out_threshold, 0x510, 25, 16, RW),
	S_FLD(fan0_tach_in, 0x514, 9, 0, RO),
	S_FLD(fan1_tach_in, 0x518, 9, 0, RO),
	S_FLD(fan2_tach_in, 0x51C, 9, 0, RO),
	S_FLD(fan3_tach_in, 0x520, 9, 0, RO),
	S_FLD(fan4_tach_in, 0x524, 9, 0, RO),
	S_FLD(fan5_tach_in, 0x528, 9, 0, RO),
	S_FLD(fan0_tach_out, 0x514, 25, 16, RO),
	S_FLD(fan1_tach_out, 0x518, 25, 16, RO),
	S_FLD(fan2_tach_out, 0x51C, 25, 16, RO),
	S_FLD(fan3_tach_out, 0x520, 25, 16, RO),
	S_FLD(fan4_tach_out, 0x524, 25, 16, RO),
	S_FLD(fan5_tach_out, 0x528, 25, 16, RO),
	S_FLD(fan0_led, 0x538, 2, 0, RW),
	S_FLD(fan1_led, 0x538, 5, 3, RW),
	S_FLD(fan2_led, 0x538, 8, 6, RW),
	S_FLD(fan3_led, 0x538, 11, 9, RW),
	S_FLD(fan4_led, 0x538, 14, 12, RW),
	S_FLD(fan5_led, 0x538, 17, 15, RW),
	S_HFLD(fan_fault_status, 0x540, 11, 0, RO),
	S_FLD(fan0_pwm, 0x548, 7, 0, RO),
	S_FLD(fan1_pwm, 0x548, 15, 8, RO),
	S_FLD(fan2_pwm, 0x548, 23, 16, RO),
	S_FLD(fan3_pwm, 0x548, 31, 24, RO),
	S_FLD(fan4_pwm, 0x54C, 7, 0, RO),
	S_FLD(fan5_pwm, 0x54C, 15, 8, RO),
	TEMP(0), TEMP(1), TEMP(2), TEMP(3), TEMP(4), TEMP(5),
	TEMP(6), TEMP(7), TEMP(8), TEMP(9), TEMP(10), TEMP(11),
	{ }
};

/* ---- common files with this board's values ---- */

static ssize_t platform_type_show(struct device *dev,
				  struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "%s", rp_board->platform_type);
}
static DEVICE_ATTR_RO(platform_type);

static ssize_t board_vtype_show(struct device *dev,
				struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "UN");
}
static DEVICE_ATTR_RO(board_vtype);

static ssize_t board_subtype_show(struct device *dev,
				  struct device_attribute *attr, char *buf)
{
	static const struct { u32 subtype; const char *name; } names[] = {
		{ 98, "PELLUX-RP-A" }, { 99, "PELLUX-RP-B" },
		{ 100, "PELLUX-RP-C" }, { 101, "PELLUX-RP-D" },
		{ 146, "PELLUX-RP-E" }, { 147, "PELLUX-RP-F" },
	};
	int i;

	if (vbrd_gbdtype == RP_BOARD_RP)
		for (i = 0; i < ARRAY_SIZE(names); i++)
			if (names[i].subtype == vbrd_subtype)
				return sysfs_emit(buf, "%s", names[i].name);
	return sysfs_emit(buf, "UN");
}
static DEVICE_ATTR_RO(board_subtype);

/* The parameter as given: no register holds the slot on this board. */
static ssize_t slot_number_show(struct device *dev,
				struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "%d", cpldslot < 0 ? 0 : cpldslot);
}
static DEVICE_ATTR_RO(slot_number);

static ssize_t reset_reason_str_show(struct device *dev,
				     struct device_attribute *attr, char *buf)
{
	u32 val = rp_reset_reason(false);
	int i;

	for (i = 0; i < ARRAY_SIZE(pellux_reset_reasons); i++)
		if (val & BIT(pellux_reset_reasons[i].bit))
			return sysfs_emit(buf, "%s\n",
					  pellux_reset_reasons[i].name);
	return sysfs_emit(buf, "Unknown\n");
}
static DEVICE_ATTR_RO(reset_reason_str);

static ssize_t dual_boot_spi_primary_sel_show(struct device *dev,
					      struct device_attribute *attr,
					      char *buf)
{
	return sysfs_emit(buf, "%d\n",
			  !!(rp_read(PELLUX_S, PELLUX_S_BOOT_CTRL) & BIT(17)));
}

/* Unlock the selection (bit 19), then select the primary flash or not. */
static ssize_t dual_boot_spi_primary_sel_store(struct device *dev,
					       struct device_attribute *attr,
					       const char *buf, size_t count)
{
	unsigned long primary = simple_strtoul(buf, NULL, 16);
	unsigned long flags;
	u32 val;

	spin_lock_irqsave(&cpld_lock, flags);
	val = rp_read(PELLUX_S, PELLUX_S_BOOT_CTRL) | BIT(19);
	rp_write(PELLUX_S, PELLUX_S_BOOT_CTRL, val);
	val = rp_read(PELLUX_S, PELLUX_S_BOOT_CTRL);
	if (primary)
		val |= BIT(20);
	else
		val &= ~BIT(20);
	rp_write(PELLUX_S, PELLUX_S_BOOT_CTRL, val);
	spin_unlock_irqrestore(&cpld_lock, flags);
	return count;
}
static DEVICE_ATTR_RW(dual_boot_spi_primary_sel);

static ssize_t platform_udev_extra_envs_show(struct device *dev,
					     struct device_attribute *attr,
					     char *buf)
{
	return sysfs_emit(buf, "EXTUSBPORTSWAP=%s", "no");
}
static DEVICE_ATTR_RO(platform_udev_extra_envs);

static ssize_t reg_rp_cardint_status_show(struct device *dev,
					  struct device_attribute *attr,
					  char *buf)
{
	return sysfs_emit(buf, "rp_cardint_status: %08x\n", 0x40C00);
}
static DEVICE_ATTR_RO(reg_rp_cardint_status);

struct pellux_zero_attr {
	struct device_attribute attr;
	const char *label;
};

static ssize_t pellux_zero_show(struct device *dev,
				struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "%s: %08x\n",
			  container_of(attr, struct pellux_zero_attr, attr)->label,
			  0);
}

#define PELLUX_ZERO(_name)						\
	static struct pellux_zero_attr dev_attr_reg_##_name = {	\
		.attr = __ATTR(reg_##_name, 0444, pellux_zero_show, NULL), \
		.label = #_name,					\
	}

PELLUX_ZERO(rp_control_0);
PELLUX_ZERO(rp_alarm_control);
PELLUX_ZERO(rp_chasmgmt_control);
PELLUX_ZERO(rp_chasint_status);
PELLUX_ZERO(rp_locint_status);
PELLUX_ZERO(rp_reset_control);

static struct attribute *pellux_common_attrs[] = {
	&dev_attr_board_type.attr,
	&dev_attr_board_vtype.attr,
	&dev_attr_platform_type.attr,
	&dev_attr_slot_number.attr,
	&dev_attr_reset_reason_str.attr,
	&dev_attr_board_subtype.attr,
	&dev_attr_dual_boot_spi_primary_sel.attr,
	&dev_attr_platform_udev_extra_envs.attr,
	&dev_attr_reg_rp_control_0.attr.attr,
	&dev_attr_reg_rp_alarm_control.attr.attr,
	&dev_attr_reg_rp_chasmgmt_control.attr.attr,
	&dev_attr_reg_rp_chasint_status.attr.attr,
	&dev_attr_reg_rp_locint_status.attr.attr,
	&dev_attr_reg_rp_reset_control.attr.attr,
	&dev_attr_reg_rp_cardint_status.attr,
	NULL
};

static const struct attribute_group pellux_common_group = {
	.attrs = pellux_common_attrs,
};

/* ---- the Skerry MSI ---- */

/*
 * Chassis sources: mask each one that fired, so that it stays quiet
 * until user space unmasks it, and queue one chassis event.
 */
void pellux_chassis_interrupt_handler(u32 status)
{
	static const struct { u32 bit; const char *what; } src[] = {
		{ PELLUX_IRQ_BB_PSU, "BB PSU OIR" },
		{ PELLUX_IRQ_MEZZ_PSU, "Mezz PSU OIR" },
		{ PELLUX_IRQ_FAN_OIR, "FAN OIR" },
		{ PELLUX_IRQ_FAN_FAULT, "FAN fault" },
	};
	unsigned long flags;
	u32 mask;
	int i;

	spin_lock_irqsave(&cpld_lock, flags);
	mask = rp_read(PELLUX_S, PELLUX_S_IRQ_MASK);
	pr_info("Skerry IRQ rcvd. %08X, mask %08X \n", status, mask);
	for (i = 0; i < ARRAY_SIZE(src); i++) {
		if (status & src[i].bit) {
			pr_info("Skerry IRQ rcvd. %s \n", src[i].what);
			mask |= src[i].bit;
		}
	}
	pr_info("Skerry IRQ setting status, mask:%08X \n", mask);
	rp_write(PELLUX_S, PELLUX_S_IRQ_MASK, mask);
	if (status & PELLUX_IRQ_CHASSIS)
		cpld_core_interrupt_enqueue(CPLD_EVENT_CHASSIS, status, 0);
	spin_unlock_irqrestore(&cpld_lock, flags);
}

static irqreturn_t fpga_msi_interrupt(int irq, void *cookie)
{
	struct rp_fpga *f = cookie;
	u32 status;

	pr_info("\n%s: Received interrupt %d\n", PELLUX_HDR, irq);
	if (!f) {
		pr_info("\n%s: fpga device irq %d null device\n", PELLUX_HDR, irq);
		return IRQ_HANDLED;
	}
	if (!f->pdev) {
		pr_info("\n%s: fpga pdev irq %d null device\n", PELLUX_HDR, irq);
		return IRQ_HANDLED;
	}
	if (irq != READ_ONCE(pellux_msi_irq) ||
	    f->pdev->bus->number != PELLUX_BUS_SKERRY) {
		pr_info("\n%s: unexpected fpga irq %d\n", PELLUX_HDR, irq);
		return IRQ_HANDLED;
	}

	status = rp_reg_read(f->map + PELLUX_S_IRQ_STATUS);
	pr_info("\n%s: Skerry irq received, status bit 0x%x\n", PELLUX_HDR,
		status);
	if (status & PELLUX_IRQ_CHASSIS)
		pellux_chassis_interrupt_handler(status);
	wake_up_interruptible(&cpld_user_sleep_q);
	return IRQ_HANDLED;
}

/* ---- PCI functions, by bus number ---- */

static int pellux_role(struct pci_dev *pdev)
{
	unsigned int nr = pdev->bus->number;

	if (nr == PELLUX_BUS_SKERRY)
		return PELLUX_S;
	if ((nr & 0xBF) == 0x0F)
		return PELLUX_MEZZ;
	if ((nr & 0xDF) == 0x0B)
		return PELLUX_T;
	return -1;
}

static void pellux_set_identity(void)
{
	static const struct { u8 code; u8 subtype; } subtypes[] = {
		{ 0x28, 101 }, { 0x29, 99 }, { 0x2A, 98 }, { 0x2B, 98 },
		{ 0x2D, 100 }, { 0x30, 146 }, { 0x31, 146 }, { 0x32, 147 },
	};
	u32 code = rp_read(PELLUX_T, PELLUX_T_BOARD_TYPE) & 0xFF;
	int i;

	vbrd_bdtype = RP_BOARD_RP;
	vbrd_gbdtype = RP_BOARD_RP;
	vbrd_subtype = 0;
	for (i = 0; i < ARRAY_SIZE(subtypes); i++)
		if (subtypes[i].code == code)
			vbrd_subtype = subtypes[i].subtype;
	if (!vbrd_subtype)
		cpld_err("Unknown Board Subtype\n");
	pr_info("%s(%s): CPLD Board Sub Type - 0x%08x\n", PELLUX_HDR, __func__,
		vbrd_subtype);
}

static int pellux_skerry_irq(struct pci_dev *pdev, struct rp_fpga *f)
{
	int ret;

	ret = pci_alloc_irq_vectors(pdev, 1, 1, PCI_IRQ_MSI);
	if (ret < 0) {
		pr_alert("%s: failed to enable MSI: %d(%s)\n", PELLUX_HDR, ret,
			 __func__);
		return ret;
	}
	WRITE_ONCE(pellux_msi_irq, pci_irq_vector(pdev, 0));
	ret = request_irq(pellux_msi_irq, fpga_msi_interrupt, IRQF_SHARED,
			  "cpld_skerry_msi", f);
	if (ret) {
		pr_alert("%s: failed to request irq %d (%s)\n", PELLUX_HDR,
			 pellux_msi_irq, __func__);
		WRITE_ONCE(pellux_msi_irq, 0);
		pci_free_irq_vectors(pdev);
		return ret;
	}
	pr_info("%s: irq requested %d (%s)\n", PELLUX_HDR, pellux_msi_irq,
		__func__);
	return 0;
}

static int pellux_pci_probe(struct pci_dev *pdev)
{
	int role = pellux_role(pdev);
	struct rp_fpga *f;
	int ret, i;

	if (role < 0)
		return -EFAULT;
	f = &rp_fpgas[role];
	/* The mezzanine CPLD never masters the bus. */
	ret = rp_fpga_enable(pdev, f, role != PELLUX_MEZZ);
	if (ret) {
		pr_alert("%s: fpga_pci_enable failed: %d (%s)\n", PELLUX_HDR,
			 ret, __func__);
		return ret;
	}

	switch (role) {
	case PELLUX_S:
		pellux_skerry_base_addr = f->start;
		WRITE_ONCE(skerry_iomem, f->base);
		for (i = 0; i < PELLUX_NR_TEMP_ASIC; i++)
			rp_write(PELLUX_S, PELLUX_S_TEMP_ASIC + 4 * i, 0);
		break;
	case PELLUX_MEZZ:
		pellux_mezz_tamsin_base_addr = f->start;
		pellux_mezz_tamsin_mem_size = f->len;
		WRITE_ONCE(mezz_iomem, f->base);
		break;
	default:
		pellux_bb_tamsin_base_addr = f->start;
		pellux_bb_tamsin_mem_size = f->len;
		WRITE_ONCE(cpld_iomem, (void __force *)f->base);
		break;
	}
	pr_info("%s: %s probe done \n", PELLUX_HDR, pci_name(pdev));
	pr_info("BDF device bus %x: slot %x: fn %x\n", pdev->bus->number,
		PCI_SLOT(pdev->devfn), PCI_FUNC(pdev->devfn));

	if (role == PELLUX_T)
		pellux_set_identity();
	if (role != PELLUX_S)
		return 0;
	ret = pellux_skerry_irq(pdev, f);
	if (ret) {
		/*
		 * The function is let go: its mapping is withdrawn from the
		 * files, commands and skerry_iomem before its regions are
		 * released (it stays mapped until exit).
		 */
		rp_fpga_unpublish(f);
		rp_fpga_disable(pdev);
	}
	return ret;
}

static void pellux_pci_remove(struct pci_dev *pdev)
{
	int role = pellux_role(pdev);

	if (role == PELLUX_S && rp_fpgas[role].pdev == pdev) {
		free_irq(pellux_msi_irq, &rp_fpgas[role]);
		WRITE_ONCE(pellux_msi_irq, 0);
		pci_free_irq_vectors(pdev);
	}
	if (role >= 0 && rp_fpgas[role].pdev == pdev)
		rp_fpga_unpublish(&rp_fpgas[role]);
	rp_fpga_disable(pdev);
}

/* The exported names of a block's mapping follow its publication. */
static void pellux_fpga_bound(int role, struct rp_fpga *f)
{
	void __iomem *base = f ? f->base : NULL;

	if (role == PELLUX_S)
		WRITE_ONCE(skerry_iomem, base);
	else if (role == PELLUX_MEZZ)
		WRITE_ONCE(mezz_iomem, base);
}

/* BAR 0 of the 10 GbE functions on bus 0x05 or 0x25, by function. */
static void pellux_eth_scan(void)
{
	struct pci_dev *pdev = NULL;
	bool found = false;

	while ((pdev = pci_get_device(0x8086, 0x15ab, pdev))) {
		int slot = pdev->devfn ? 1 : 0;

		found = true;
		if ((pdev->bus->number & 0xDF) != 0x05)
			continue;
		pellux_eth_base_addr[slot] = pci_resource_start(pdev, 0);
		pellux_eth_mem_size[slot] = pci_resource_end(pdev, 0) ?
					    pci_resource_len(pdev, 0) : 0;
	}
	if (!found)
		cpld_err("pdev is NULL.  No eth controller found!\n");
}

/* ---- mmap of "cpld" by physical address ---- */

static bool pellux_in_bar(int role, u64 start, u64 len)
{
	const struct rp_fpga *f = &rp_fpgas[role];

	return READ_ONCE(f->base) && f->start && start >= f->start &&
	       len <= f->len && start - f->start <= f->len - len;
}

/*
 * The page offset is the physical page to map: one of the three blocks'
 * BARs, as the address commands report them, and only inside one.
 */
static int pellux_mmap(struct file *file, struct vm_area_struct *vma)
{
	struct rp_fpga *t = &rp_fpgas[PELLUX_T];
	unsigned long len = vma->vm_end - vma->vm_start;
	u64 phys = (u64)vma->vm_pgoff << PAGE_SHIFT;

	strscpy(t->name, "cpld0", sizeof(t->name));
	if (len > pellux_bb_tamsin_mem_size) {
		pr_alert("%s(%s): invalid size 0x%08lx expected 0x%08llx (%s)\n",
			 PELLUX_HDR, t->name, len, pellux_bb_tamsin_mem_size,
			 __func__);
		return -ENODEV;
	}
	if (zdp_drv_log_level > 1)
		pr_info("%s: tamsin mmap: phys_addr 0x%llx size 0x%lx\n",
			__func__, phys, len);
	if (!PAGE_ALIGNED(len)) {
		len = PAGE_ALIGN(len);
		pr_alert("%s(%s): rounded size to %lu (%s)\n", PELLUX_HDR,
			 t->name, len, __func__);
	}
	if (!pellux_in_bar(PELLUX_T, phys, len) &&
	    !pellux_in_bar(PELLUX_MEZZ, phys, len) &&
	    !pellux_in_bar(PELLUX_S, phys, len))
		return -EINVAL;

	vma->vm_flags |= VM_IO | VM_DONTEXPAND | VM_DONTDUMP;
	vma->vm_page_prot = pgprot_noncached(vma->vm_page_prot);
	if (remap_pfn_range(vma, vma->vm_start, vma->vm_pgoff, len,
			    vma->vm_page_prot)) {
		pr_alert("%s(%s): remap_pfn_range error (%s)\n", PELLUX_HDR,
			 t->name, __func__);
		return -EAGAIN;
	}
	return 0;
}

static const struct rp_board pellux_board = {
	.name = "pellux",
	.platform_type = "PELLUX ",
	.pci_ids = fpga_pcie_tbl,
	.sb_reset_reason = PELLUX_S_RESET_REASON,
	.sb_dual_boot = PELLUX_S_BOOT_CTRL,
	.reset_reasons = pellux_reset_reasons,
	.nr_reset_reasons = ARRAY_SIZE(pellux_reset_reasons),
	.regs = pellux_regs,
	.ioctls = pellux_ioctls,
	.pci_probe = pellux_pci_probe,
	.pci_remove = pellux_pci_remove,
	.pci_scan = pellux_eth_scan,
	.mmap = pellux_mmap,
	.common_files = &pellux_common_group,
	.no_sb = true,
	.ioctl_unknown = -EFAULT,
	.fpga_bound = pellux_fpga_bound,
};

/* ---- life cycle ---- */

static int __init cpld_pellux_init_module(void)
{
	return rp_module_init(&pellux_board);
}

static void __exit cpld_pellux_exit_module(void)
{
	rp_module_exit();
}

module_init(cpld_pellux_init_module);
module_exit(cpld_pellux_exit_module);

MODULE_LICENSE("GPL");
MODULE_VERSION("1.0");
MODULE_DESCRIPTION("PELLUX RP CPLD DRIVER");
