// SPDX-License-Identifier: GPL-2.0
/*
 * Pellux route processor: the framework's board description (the PCI
 * functions chosen by bus number: baseboard and mezzanine Tamsin CPLDs,
 * Skerry FPGA; identity, reset reasons, nodes with the "cpld" mmap by
 * physical address, the Skerry MSI and its chassis sources, the register
 * files), the Ethernet BAR scan and the module's exports.
 */
#include <linux/module.h>
#include <linux/pci.h>

#include "pellux.h"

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
u64 pellux_eth_base_addr[PELLUX_NR_ETH];
u64 pellux_eth_mem_size[PELLUX_NR_ETH];

RP_EXPORT_ACCESSORS(pellux);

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
	RP_REG(tamsin_##_n, (_lab) ? "tamsin_" #_n : NULL, PELLUX_T, _off, _mode)
#define T_L(_n, _off, _mode)	T_REG(_n, _off, _mode, 1)
#define T_H(_n, _off, _mode)	T_REG(_n, _off, _mode, 0)
#define S_HEX(_n, _off, _mode) \
	RP_REG(skerry_##_n, NULL, PELLUX_S, _off, _mode)
#define S_LAB(_n, _off, _mode) \
	RP_REG(skerry_##_n, "skerry_" #_n, PELLUX_S, _off, _mode)
/* A field of hi-lo inclusive, shown in decimal (S_HFLD: in hex). */
#define S_FLD(_n, _off, _hi, _lo, _mode) \
	RP_FIELD(skerry_##_n, PELLUX_S, _off, _lo, (_hi) - (_lo) + 1, \
		 _mode, RP_SHOW_DEC)
#define S_HFLD(_n, _off, _hi, _lo, _mode) \
	RP_FIELD(skerry_##_n, PELLUX_S, _off, _lo, (_hi) - (_lo) + 1, \
		 _mode, RP_SHOW_HEX)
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

	/* the common files' older names, with this board's values */
	RP_FILES_OLD_NAMES,
	{ .name = "reg_rp_cardint_status", .label = "rp_cardint_status",
	  .fpga = RP_CONST, .off = 0x40C00, .mode = 0444, .show = RP_SHOW_LOWER },
	{ }
};

/* ---- the Skerry MSI ---- */

static const struct rp_src_bits pellux_chassis_src[] = {
	{ PELLUX_IRQ_BB_PSU, 0, "Skerry IRQ rcvd. BB PSU OIR \n" },
	{ PELLUX_IRQ_MEZZ_PSU, 0, "Skerry IRQ rcvd. Mezz PSU OIR \n" },
	{ PELLUX_IRQ_FAN_OIR, 0, "Skerry IRQ rcvd. FAN OIR \n" },
	{ PELLUX_IRQ_FAN_FAULT, 0, "Skerry IRQ rcvd. FAN fault \n" },
};

static const struct rp_mask_group pellux_chassis = {
	PELLUX_S, PELLUX_S_IRQ_STATUS, PELLUX_S_IRQ_MASK,
	pellux_chassis_src, ARRAY_SIZE(pellux_chassis_src),
};

/*
 * Chassis sources: each one that fired stays masked until user space
 * unmasks it, and one chassis event carries the status.
 */
static void cpld_pellux_chassis_interrupt_handler(const struct rp_irq_group *g,
						  u32 status)
{
	u32 st, mask, pending;

	pending = rp_mask_pending(&pellux_chassis, &st, &mask);
	pr_info("Skerry IRQ rcvd. %08X, mask %08X \n", st, mask);
	pr_info("Skerry IRQ setting status, mask:%08X \n", mask | pending);
	if (pending)
		rp_event(CPLD_EVENT_CHASSIS, st);
}

static const struct rp_irq_group pellux_irq_groups[] = {
	{ PELLUX_IRQ_CHASSIS, cpld_pellux_chassis_interrupt_handler },
	{ }
};

static const struct rp_irq pellux_irq = {
	.role = PELLUX_S,
	.name = "cpld_skerry_msi",
	.status_msg = "Skerry irq received, status bit",
	.status = PELLUX_S_IRQ_STATUS,
	.groups = pellux_irq_groups,
};

/* ---- PCI functions, by bus number ---- */

static const struct rp_reg_val pellux_skerry_init[] = {
	/* the twelve ASIC temperatures start cleared */
#define TEMP0(i)	{ PELLUX_S_TEMP_ASIC + 4 * (i), 0 }
	TEMP0(0), TEMP0(1), TEMP0(2), TEMP0(3), TEMP0(4), TEMP0(5),
	TEMP0(6), TEMP0(7), TEMP0(8), TEMP0(9), TEMP0(10), TEMP0(11),
	{ }
};

/* In the order pellux_fpga_of() returns them. */
static const struct rp_fpga_id pellux_fpgas[] = {
	{ 0, PELLUX_S, "SKERRY", .alias = { &skerry_iomem },
	  .init = pellux_skerry_init },
	{ 0, PELLUX_MEZZ, "MEZZ TAMSIN", .no_master = true,
	  .alias = { &mezz_iomem } },
	{ 0, PELLUX_T, "BB TAMSIN" },
};

/* The block a function plays by the bus it sits on, not its device id. */
static int pellux_fpga_of(struct pci_dev *pdev)
{
	unsigned int nr = pdev->bus->number;

	if (nr == PELLUX_BUS_SKERRY)
		return 0;
	if ((nr & 0xBF) == 0x0F)
		return 1;
	if ((nr & 0xDF) == 0x0B)
		return 2;
	return -EFAULT;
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

static const struct rp_identity pellux_ids[] = {
	{ 0x28, 101, "PELLUX-RP-D", 96 },
	{ 0x29, 99, "PELLUX-RP-B", 98 },
	{ 0x2A, 98, "PELLUX-RP-A", 97 },
	{ 0x2B, 98, "PELLUX-RP-A", 97 },
	{ 0x2D, 100, "PELLUX-RP-C", 99 },
	{ 0x30, 146, "PELLUX-RP-E", 112 },
	{ 0x31, 146, "PELLUX-RP-E", 112 },
	{ 0x32, 147, "PELLUX-RP-F", 129 },
	{ }
};

/* "cpld" maps by physical address, within any of the three blocks. */
static const struct rp_node pellux_nodes[] = {
	{ CPLD_MINOR, PELLUX_T, .phys = true, .map_name = "cpld0" },
	{ RP_MINOR_VIRTUAL_CC }, { RP_MINOR_VIRTUAL_FP },
};

static const struct rp_board pellux_board = {
	.name = "pellux",
	.platform_type = "PELLUX ",
	.usb_port_swap = "no",

	.fpgas = pellux_fpgas,
	.nr_fpgas = ARRAY_SIZE(pellux_fpgas),
	.pci_ids = fpga_pcie_tbl,
	.fpga_of = pellux_fpga_of,
	.pci_scan = pellux_eth_scan,

	.reg_version = PELLUX_T_VERSION,
	.reg_board_type = PELLUX_T_BOARD_TYPE,
	.ids = pellux_ids,

	.sb_reset_reason = PELLUX_S_RESET_REASON,
	.sb_dual_boot = PELLUX_S_BOOT_CTRL,
	.reset_reasons = pellux_reset_reasons,
	.nr_reset_reasons = ARRAY_SIZE(pellux_reset_reasons),

	.nodes = pellux_nodes,
	.nr_nodes = ARRAY_SIZE(pellux_nodes),

	.irq = &pellux_irq,
	.regs = pellux_regs,
	.ioctls = pellux_ioctls,
	.ioctl_unknown = -EFAULT,
};

/* ---- life cycle ---- */

RP_BOARD_MODULE(pellux, "PELLUX RP CPLD DRIVER");
