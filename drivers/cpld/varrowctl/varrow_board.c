// SPDX-License-Identifier: GPL-2.0
/*
 * Varrow route processor: what the route-processor framework needs to
 * know of this board (the Pavlin FPGA with the CPLD register file, the
 * Orlen FPGA in the SB role, register map, identity, nodes, register
 * files, interrupt groups and the handlers of its own sources), the
 * module's exported register accessors and Orlen mapping, and its life
 * cycle.
 */
#include <linux/module.h>
#include <linux/pci.h>

#include "varrow.h"

static const struct pci_device_id varrow_pci_ids[] = {
	{ PCI_DEVICE(PCI_VENDOR_ID_VARROW, VARROW_PAVLIN_DEVICE) },
	{ PCI_DEVICE(PCI_VENDOR_ID_VARROW, VARROW_ORLEN_DEVICE) },
	{ }
};
MODULE_DEVICE_TABLE(pci, varrow_pci_ids);

/* The Orlen mapping, under the names other modules link against. */
void __iomem *varrow_orlen_addr;
EXPORT_SYMBOL(varrow_orlen_addr);
void __iomem *orlen_iomem;
EXPORT_SYMBOL(orlen_iomem);
void __iomem *dunlo_iomem;
EXPORT_SYMBOL(dunlo_iomem);

static const struct rp_reg_val varrow_pavlin_init[] = {
	{ VARROW_SUP_MGMT, 0x30 },
	{ }
};

static const struct rp_fpga_id varrow_fpgas[] = {
	{ VARROW_PAVLIN_DEVICE, RP_FPGA_MB, "PAVLIN", .init = varrow_pavlin_init },
	{ VARROW_ORLEN_DEVICE, RP_FPGA_SB, "ORLEN",
	  .alias = { &varrow_orlen_addr, &orlen_iomem, &dunlo_iomem } },
};

static const struct rp_identity varrow_ids[] = {
	{ VARROW_BOARD_CODE, VARROW_BOARD_CODE, "VARROW", 0x55 },
	{ }
};

static const struct rp_node varrow_nodes[] = {
	{ CPLD_MINOR, RP_FPGA_MB, .map_name = "cpld0" },
	{ RP_MINOR_VIRTUAL_CC }, { RP_MINOR_VIRTUAL_FP },
	{ RP_MINOR_SBFPGA, RP_FPGA_SB, .map_name = "cpld1" },
};

/* The Orlen flash reader: the command rides in the address register. */
static const struct rp_flash varrow_flash = {
	.counter = ORLEN_FAULTTRACER,
	.ctrl = 0x600, .status = 0x604, .len = 0x608, .fifo = 0x60C,
	.addr = 0x610, .cmd = 0x610, .cmd_shift = 24,
};

static const struct rp_tam varrow_tam = {
	.off = 0x12000, .size = 32, .present = VARROW_BT_TAM,
};

/* ---- register files: one per whole Pavlin register ---- */

#define REG(_name, _label, _off, _mode)					\
	RP_REG(_name, _label, RP_FPGA_MB, _off, _mode)
#define RW(_name, _off)		REG(_name, #_name, _off, 0644)
#define RO(_name, _off)		REG(_name, #_name, _off, 0444)

static const struct rp_reg_desc varrow_regs[] = {
	RO(cp_version, VARROW_CP_VERSION),
	RW(fpga_scratch, VARROW_SCRATCH),
	RO(ssd_fru_status, 0x0C),
	RW(usb_control_status, VARROW_USB_CTRL),
	RO(temp_sensor, 0x14),
	REG(system_led_ctrl, NULL, VARROW_LED, 0644),
	RW(system_reset_ctrl, VARROW_RESET_CTRL),
	RW(system_beacon_ctrl, VARROW_BEACON),
	RO(system_ps_status, VARROW_PS_STATUS),
	RW(system_ps_irq, VARROW_PS_IRQ),
	RW(system_ps_irq_mask, VARROW_PS_MASK),
	RO(db_ctrl_status, 0x30),
	RW(system_debug, 0x34),
	RW(lli_config, 0x78),
	RW(rp_ehsa_control_status, VARROW_EHSA),
	RW(rp_sup_monitor_notification, VARROW_SUPMON),
	RW(dpll_control, 0x84),
	RW(system_lc_irq, VARROW_LC_IRQ),
	RW(sup_reset, VARROW_SUP_RESET),
	RW(remote_sup_reset, VARROW_REMOTE_RESET),
	RO(misc_control, 0x94),
	RW(sup_management, VARROW_SUP_MGMT),
	RW(uart_control, VARROW_UART),
	REG(optics_control, NULL, VARROW_OPTICS0, 0644),
	RW(system_lc_irq_mask, VARROW_LC_MASK),
	REG(optics_control_1, NULL, VARROW_OPTICS1, 0644),
	RW(global_interrupt_status, 0xC0),
	RW(sub_interrupt_status, VARROW_SUB_STATUS),
	RW(global_interrupt_set, 0xC8),
	RW(sub_interrupt_set, 0xCC),
	RW(global_interrupt_mask, VARROW_GLOBAL_MASK),
	RW(sub_interrupt_mask, VARROW_SUB_MASK),
	RW(fpga_power_fault_sts, 0xD8),
	RW(brel_oir_sim, VARROW_OIR_SIM),
	RW(sup_reset_reason, 0xE4),
	{ .name = "reg_sb_tam_reset", .fpga = RP_TAM, .mode = 0644 },

	/* the common files on this board's registers, the Orlen ones */
	REG(fpga_board_type, NULL, VARROW_BOARD_TYPE, 0444),
	{ .name = "reg_orlen_pwr_cycle", .fpga = RP_FPGA_SB,
	  .off = ORLEN_PWR_CYCLE, .mode = 0644 },
	{ .name = "reg_orlen_psirt_ctrl", .fpga = RP_FPGA_SB,
	  .off = ORLEN_PSIRT, .mode = 0444 },
	{ .name = "orln_faulttracer_ctrl", .fpga = RP_FPGA_SB,
	  .off = ORLEN_FAULTTRACER, .mode = 0444, .show = RP_SHOW_U },
	{ .name = "epoch_timestamp", .fpga = RP_FPGA_SB, .off = ORLEN_EPOCH,
	  .mode = 0444, .show = RP_SHOW_U },
	RP_FILES_CF9_CARDINT,
	{ }
};

/* ---- interrupts of this board's own sources ---- */

/* Power-supply interrupt 0x28, four supplies */
static const struct rp_src_bits varrow_ps_src[] = {
	{ 0x003003, 0x003003, "IRQ rcvd. PS ALERT status\n" },	/* active low */
	{ 0x03C03C, 0, "IRQ rcvd. PS OIR status\n" },
	{ 0x3C03C0, 0, "IRQ rcvd. PS AC DC status\n" },
	{ 0xC00C00, 0, "IRQ rcvd. PS FAULT status\n" },
};

static const struct rp_mask_group varrow_ps = {
	RP_FPGA_MB, VARROW_PS_IRQ, VARROW_PS_MASK,
	varrow_ps_src, ARRAY_SIZE(varrow_ps_src),
};

/* The fan alert is masked while its status bit reads 1. */
static const struct rp_src_bits varrow_fan_src[] = {
	{ VARROW_SUB_FAN_ALERT, 0, "IRQ rcvd. FAN ALERT status\n" },
};

static const struct rp_mask_group varrow_fan = {
	RP_FPGA_MB, VARROW_SUB_STATUS, VARROW_SUB_MASK,
	varrow_fan_src, ARRAY_SIZE(varrow_fan_src),
};

static void cpld_varrow_chassis_interrupt_handler(const struct rp_irq_group *g,
						  u32 status)
{
	u32 r, v, p;

	r = rp_locked_read(RP_FPGA_MB, VARROW_SUB_STATUS) & 0xFFFF;
	pr_info("IRQ rcvd. CHASSIS status\n");
	v = r;
	if (rp_pending(r, VARROW_SUB_PS)) {
		pr_info("IRQ rcvd. PS status\n");
		rp_mask_pending(&varrow_ps, &p, NULL);
		v = p | r;
	}
	if (rp_pending(r, VARROW_SUB_FAN)) {
		pr_info("IRQ rcvd. FAN status\n");
		rp_mask_pending(&varrow_fan, NULL, NULL);
	}
	if (v)
		rp_event(CPLD_EVENT_CHASSIS, 0);
}

/* The USB source; its event carries the USB control word. */
static void cpld_varrow_local_interrupt_handler(const struct rp_irq_group *g,
						u32 status)
{
	rp_event(CPLD_EVENT_LOCAL, rp_usb_interrupt());
}

/* In the order the demultiplexer calls them. */
const struct rp_irq_group varrow_irq_groups[] = {
	{ VARROW_SUB_EHSA, rp_ehsa_interrupt },
	{ VARROW_SUB_CARD, rp_card_interrupt },
	{ VARROW_SUB_CHASSIS, cpld_varrow_chassis_interrupt_handler },
	{ VARROW_SUB_USB, cpld_varrow_local_interrupt_handler },
	{ }
};

/* Line-card interrupt 0x88, four cards */
static const struct rp_src_bits varrow_lc_src[] = {
	{ GENMASK(15, 12), 0, "IRQ rcvd. LC ALERT status\n" },
	{ GENMASK(11, 4), 0, "IRQ rcvd. LC OIR status\n" },
};

static const struct rp_irq varrow_irq = {
	.role = RP_FPGA_MB,
	.name = "cpld_msi",
	.status_msg = "Sub interrupt status bit",
	.status = VARROW_SUB_STATUS,
	.low = ~0u,
	.mask = VARROW_SUB_MASK,
	.enable = VARROW_IRQ_ENABLE,
	.enable_val = 15,
	.global_mask = VARROW_GLOBAL_MASK,
	.groups = varrow_irq_groups,
	.lc = { RP_FPGA_MB, VARROW_LC_IRQ, VARROW_LC_MASK,
		varrow_lc_src, ARRAY_SIZE(varrow_lc_src) },
	.usb = VARROW_USB_CTRL,
	.usb_bit = VARROW_SUB_USB,
	.usb_mask_value = true,
	.local = VARROW_SUB_USB,
	.local_on = "CPLD_IOCTVARROWLOCALINTERRUPTENABLE",
	.local_off = "CPLD_IOCTVARROWLOCALINTERRUPTDISABLE",
};

/* YOUCLAIM, RMTSUPOIR, SUPACTIVE, RMTSUPALERT */
static const u8 varrow_ehsa_src[] = { 5, 6, 7, 8 };

static const struct rp_sup varrow_sup = {
	.ehsa = VARROW_EHSA,
	.supmon = VARROW_SUPMON,
	.oir_sim = VARROW_OIR_SIM,
	.oir_keep = 0xFFFF,
	.src = varrow_ehsa_src,
	.nr_src = ARRAY_SIZE(varrow_ehsa_src),
	.remote_device = VARROW_REMOTE_DEVICE,
	.remote_what = "PAVLIN",
	.remote_name = "PAVLIN",
	.card_ready = varrow_card_ready,
};

static const struct rp_board varrow_board = {
	.name = "varrow",
	.platform_type = "varrowx",
	.usb_port_swap = "yes",

	.fpgas = varrow_fpgas,
	.nr_fpgas = ARRAY_SIZE(varrow_fpgas),
	.pci_ids = varrow_pci_ids,

	.reg_version = VARROW_CP_VERSION,
	.reg_board_type = VARROW_BOARD_TYPE,
	.slot_bit = VARROW_BT_SLOT,
	.ids = varrow_ids,

	.sb_reset_reason = ORLEN_RESET_REASON,
	.sb_dual_boot = ORLEN_DUAL_BOOT,
	.sb_epoch = ORLEN_EPOCH,
	.flash = &varrow_flash,
	.tam = &varrow_tam,
	.reset_reasons = rp_std_reset_reasons,
	.nr_reset_reasons = RP_STD_RESET_REASONS,

	.nodes = varrow_nodes,
	.nr_nodes = ARRAY_SIZE(varrow_nodes),

	.irq = &varrow_irq,
	.sup = &varrow_sup,
	.regs = varrow_regs,
	.ioctls = varrow_ioctls,
	.ioctl_unknown = -EFAULT,
};

/* ---- exports for other modules ---- */

/* ---- life cycle ---- */

RP_BOARD_MODULE(varrow, "VARROW RP CPLD DRIVER");
