// SPDX-License-Identifier: GPL-2.0
/*
 * Varrow route processor: what the route-processor framework needs to
 * know of this board (the Pavlin FPGA with the CPLD register file, the
 * Orlen FPGA in the SB role, register map, register files, interrupt
 * groups and commands), the module's exported register accessors and
 * Orlen mapping, and its life cycle.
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

static const struct rp_fpga_id varrow_fpgas[] = {
	{ VARROW_PAVLIN_DEVICE, RP_FPGA_MB, "PAVLIN" },
	{ VARROW_ORLEN_DEVICE, RP_FPGA_SB, "ORLEN" },
};

/* ---- register files: one per whole Pavlin register ---- */

#define REG(_name, _label, _off, _mode)					\
	{ .name = "reg_" #_name, .label = _label, .fpga = RP_FPGA_MB,	\
	  .off = _off, .mode = _mode }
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
	{ }
};

/* ---- the Orlen mapping, under the names other modules link against ---- */

void __iomem *varrow_orlen_addr;
EXPORT_SYMBOL(varrow_orlen_addr);
void __iomem *orlen_iomem;
EXPORT_SYMBOL(orlen_iomem);
void __iomem *dunlo_iomem;
EXPORT_SYMBOL(dunlo_iomem);
u64 varrow_orlen_base_addr;

static void varrow_fpga_bound(int role, struct rp_fpga *f)
{
	void __iomem *base = f ? f->base : NULL;

	if (role != RP_FPGA_SB)
		return;
	WRITE_ONCE(varrow_orlen_base_addr, f ? f->start : 0);
	WRITE_ONCE(varrow_orlen_addr, base);
	WRITE_ONCE(orlen_iomem, base);
	WRITE_ONCE(dunlo_iomem, base);
}

static const struct rp_board varrow_board = {
	.name = "varrow",
	.platform_type = "varrowx",
	.subtype_name = "VARROW",
	.board_code = VARROW_BOARD_CODE,

	.fpgas = varrow_fpgas,
	.nr_fpgas = ARRAY_SIZE(varrow_fpgas),
	.pci_ids = varrow_pci_ids,

	.reg_board_type = VARROW_BOARD_TYPE,
	.reg_mgmt = VARROW_SUP_MGMT,
	.mgmt_val = 0x30,
	.reg_ehsa = VARROW_EHSA,
	.reg_supmon = VARROW_SUPMON,
	.reg_sub_status = VARROW_SUB_STATUS,
	.reg_sub_mask = VARROW_SUB_MASK,
	.reg_irq_enable = VARROW_IRQ_ENABLE,
	.irq_enable_val = 15,

	.sb_reset_reason = ORLEN_RESET_REASON,
	.sb_pwr_cycle = ORLEN_PWR_CYCLE,
	.sb_dual_boot = ORLEN_DUAL_BOOT,
	.sb_epoch = ORLEN_EPOCH,
	.sb_faulttracer = ORLEN_FAULTTRACER,
	.sb_flash = ORLEN_FLASH,

	.reset_reasons = rp_std_reset_reasons,
	.nr_reset_reasons = RP_STD_RESET_REASONS,

	.irq_groups = varrow_irq_groups,
	.regs = varrow_regs,
	.ioctls = varrow_ioctls,
	.ioctl_unknown = -EFAULT,

	.orlen_files = true,
	.sb_psirt = ORLEN_PSIRT,
	.sb_flash_cmd_shift = 24,
	.sb_mmap_name = "cpld1",
	.version_tag = 0x55,
	.fpga_bound = varrow_fpga_bound,
};

/* ---- exports for other modules ---- */

u32 varrow_cpld_read(void __iomem *addr)
{
	return rp_reg_read(addr);
}
EXPORT_SYMBOL(varrow_cpld_read);

void varrow_cpld_write(void __iomem *addr, u32 val)
{
	rp_reg_write(addr, val);
}
EXPORT_SYMBOL(varrow_cpld_write);

/* The names the line-card flash programmer links against. */
u32 kelvo_cpld_read(void __iomem *addr)
{
	return varrow_cpld_read(addr);
}
EXPORT_SYMBOL(kelvo_cpld_read);

void kelvo_cpld_write(void __iomem *addr, u32 val)
{
	varrow_cpld_write(addr, val);
}
EXPORT_SYMBOL(kelvo_cpld_write);

/* 1 when this supervisor is the active one. */
int ami_active_sup(void)
{
	return !!(rp_locked_read(RP_FPGA_MB, VARROW_EHSA) & VARROW_LOCAL_ACTIVE);
}
EXPORT_SYMBOL(ami_active_sup);

EXPORT_SYMBOL(cpld_iomem);

/* ---- life cycle ---- */

static int __init cpld_varrow_init_module(void)
{
	return rp_module_init(&varrow_board);
}

static void __exit cpld_varrow_exit_module(void)
{
	rp_module_exit();
	rp_remote_release();
}

module_init(cpld_varrow_init_module);
module_exit(cpld_varrow_exit_module);

MODULE_LICENSE("GPL");
MODULE_VERSION("1.0");
MODULE_DESCRIPTION("VARROW RP CPLD DRIVER");
