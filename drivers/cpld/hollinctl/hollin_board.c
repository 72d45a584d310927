// SPDX-License-Identifier: GPL-2.0
/*
 * Hollin route processor: what the route-processor framework needs to
 * know of this board (its four FPGAs, register map, reset reasons,
 * register files, interrupt groups and commands), the module's exported
 * register accessors and mapping getters, and its life cycle.
 */
#include <linux/module.h>
#include <linux/pci.h>

#include "hollin.h"

static const struct pci_device_id hollin_pci_ids[] = {
	{ PCI_DEVICE(0x1e3d, 0x6997) },
	{ PCI_DEVICE(0x1e3d, 0x6999) },
	{ PCI_DEVICE(0x1e3d, 0x699b) },
	{ PCI_DEVICE(0x1e3d, 0x699a) },
	{ }
};
MODULE_DEVICE_TABLE(pci, hollin_pci_ids);

static const struct rp_fpga_id hollin_fpgas[] = {
	{ 0x6997, RP_FPGA_MB, "MB" },
	{ 0x6999, RP_FPGA_SB, "SB" },
	{ 0x699b, RP_FPGA_TB, "TB" },
	{ 0x699a, RP_FPGA_DB, "DB" },
};

/* ---- register files ---- */

#define REG(_name, _label, _fpga, _off, _mode)				\
	{ .name = "reg_" #_name, .label = _label, .fpga = _fpga,	\
	  .off = _off, .mode = _mode }
#define MB_RW(_name, _off)	REG(_name, #_name, RP_FPGA_MB, _off, 0644)
#define MB_RO(_name, _off)	REG(_name, #_name, RP_FPGA_MB, _off, 0444)
#define FIELD(_name, _off, _shift, _width)				\
	{ .name = "reg_" #_name, .fpga = RP_FPGA_MB, .off = _off,	\
	  .shift = _shift, .width = _width, .mode = 0644 }

/* Fan F of row R: two banks of fans, odd fans at the lower word. */
#define FAN_SPEED(r, f)							\
	{ .name = "reg_fan_r" #r "f" #f "_speed", .fpga = RP_FPGA_MB,	\
	  .off = 0x520 + 0x30 * ((f) / 2) + 8 * (r) + 4 * (1 - (f) % 2),\
	  .mode = 0644 }
#define FAN_ROW(r)							\
	FAN_SPEED(r, 0), FAN_SPEED(r, 1), FAN_SPEED(r, 2), FAN_SPEED(r, 3)

/* PWM byte of row R of tray T: rows 0-3 in one word, 4-5 in the next. */
#define FAN_PWM(t, r)							\
	FIELD(ft##t##_fan_r##r##_pwm, ((r) < 4 ? 0x510 : 0x514) + 8 * (t), \
	      8 * ((r) % 4), 8)
#define FAN_TRAY(t)							\
	FAN_PWM(t, 0), FAN_PWM(t, 1), FAN_PWM(t, 2), FAN_PWM(t, 3),	\
	FAN_PWM(t, 4), FAN_PWM(t, 5)

static const struct rp_reg_desc hollin_regs[] = {
	FAN_ROW(0), FAN_ROW(1), FAN_ROW(2), FAN_ROW(3), FAN_ROW(4), FAN_ROW(5),
	FAN_TRAY(0), FAN_TRAY(1),
	FIELD(ft0_ctrl, HOLLIN_FT_CTRL02, 0, 6),
	FIELD(ft2_ctrl, HOLLIN_FT_CTRL02, 6, 6),
	FIELD(ft1_ctrl, HOLLIN_FT_CTRL13, 0, 6),
	FIELD(ft3_ctrl, HOLLIN_FT_CTRL13, 6, 6),
	FIELD(ft_i2c_req_access, 0x500, 0, 1),
	FIELD(ft_i2c_req_grant, 0x500, 1, 1),
	FIELD(ft_i2c_req_autopoll, 0x500, 2, 1),
	FIELD(ft_i2c_req_poll_int, 0x500, 8, 8),

	MB_RO(cp_version, HOLLIN_CP_VERSION),
	MB_RW(fpga_scratch, 0x04),
	MB_RW(sup_reset, 0x0C),
	MB_RW(remote_sup_reset, 0x10),
	MB_RW(sup_reset_reason, 0x14),
	MB_RW(sup_management, HOLLIN_SUP_MGMT),
	MB_RW(system_reset_ctrl, 0x1C),
	MB_RW(uart_control, 0x20),
	REG(optics_control, NULL, RP_FPGA_MB, 0x24, 0644),
	MB_RW(usb_control_status, HOLLIN_USB_CTRL),
	REG(system_led_ctrl, NULL, RP_FPGA_MB, 0x2C, 0644),
	MB_RW(chassis_led_ctrl, 0x30),
	MB_RW(system_beacon_ctrl, 0x34),
	MB_RW(sata_ssd_led_ctrl, HOLLIN_SSD_LED),
	MB_RW(rp_ehsa_control_status, HOLLIN_EHSA),
	MB_RW(rp_sup_monitor_notification, HOLLIN_SUPMON),
	MB_RW(global_interrupt_status, 0x80),
	MB_RW(sub_interrupt_status, HOLLIN_SUB_STATUS),
	MB_RW(global_interrupt_set, 0x88),
	MB_RW(sub_interrupt_set, 0x8C),
	MB_RW(global_interrupt_mask, HOLLIN_GLOBAL_MASK),
	MB_RW(sub_interrupt_mask, HOLLIN_SUB_MASK),
	MB_RO(psu_status, HOLLIN_PSU_STATUS),
	MB_RW(psu_interrupt_status0, HOLLIN_PSU_INT0),
	MB_RW(psu_interrupt_mask0, HOLLIN_PSU_MASK0),
	MB_RW(psu_interrupt_status1, HOLLIN_PSU_INT1),
	MB_RW(psu_interrupt_mask1, HOLLIN_PSU_MASK1),
	MB_RW(system_lc_irq, HOLLIN_LC_INT),
	MB_RW(system_lc_irq_mask, HOLLIN_LC_MASK),
	MB_RW(ft_interrupt_status, HOLLIN_FT_INT),
	MB_RW(ft_interrupt_mask, HOLLIN_FT_MASK),
	MB_RW(oir_sim, 0xCC),
	{ .name = "reg_blk_cov_det", .label = "blk_cov_det",
	  .fpga = RP_FPGA_MB, .off = 0xD8, .mode = 0644, .no_store = true },
	REG(tb_system_reset_ctrl, "system_reset_ctrl", RP_FPGA_TB,
	    HOLLIN_TB_RESET, 0644),
	REG(db_system_reset_ctrl, "system_reset_ctrl", RP_FPGA_DB,
	    HOLLIN_DB_RESET, 0644),
	REG(sb_tam_reset, NULL, RP_TAM, 0, 0644),
	{ }
};

static const struct rp_board hollin_board = {
	.name = "hollin",
	.platform_type = "hollinx",
	.subtype_name = "HOLLIN",
	.board_code = HOLLIN_BOARD_CODE,

	.fpgas = hollin_fpgas,
	.nr_fpgas = ARRAY_SIZE(hollin_fpgas),
	.pci_ids = hollin_pci_ids,
	.has_tb = true,

	.reg_board_type = HOLLIN_BOARD_TYPE,
	.reg_mgmt = HOLLIN_SUP_MGMT,
	.mgmt_val = 4,
	.reg_ehsa = HOLLIN_EHSA,
	.reg_supmon = HOLLIN_SUPMON,
	.reg_sub_status = HOLLIN_SUB_STATUS,
	.reg_sub_mask = HOLLIN_SUB_MASK,
	.reg_irq_enable = HOLLIN_IRQ_ENABLE,
	.irq_enable_val = 15,

	.sb_reset_reason = HOLLIN_SB_RESET_REASON,
	.sb_pwr_cycle = HOLLIN_SB_PWR_CYCLE,
	.sb_dual_boot = HOLLIN_SB_DUAL_BOOT,
	.sb_epoch = HOLLIN_SB_EPOCH,
	.sb_faulttracer = HOLLIN_SB_FAULTTRACER,
	.sb_flash = HOLLIN_SB_FLASH,

	.reset_reasons = rp_std_reset_reasons,
	.nr_reset_reasons = RP_STD_RESET_REASONS,

	.irq_groups = hollin_irq_groups,
	.regs = hollin_regs,
	.ioctls = hollin_ioctls,
	.version_tag = 113,
};

/* ---- exports for other modules ---- */

u32 hollin_cpld_read(void __iomem *addr)
{
	return rp_reg_read(addr);
}
EXPORT_SYMBOL(hollin_cpld_read);

void hollin_cpld_write(void __iomem *addr, u32 val)
{
	rp_reg_write(addr, val);
}
EXPORT_SYMBOL(hollin_cpld_write);

/* Names that modules written for the other platforms link against. */
u32 kelvo_cpld_read(void __iomem *addr)
{
	return hollin_cpld_read(addr);
}
EXPORT_SYMBOL(kelvo_cpld_read);

void kelvo_cpld_write(void __iomem *addr, u32 val)
{
	hollin_cpld_write(addr, val);
}
EXPORT_SYMBOL(kelvo_cpld_write);

u32 varrow_cpld_read(void __iomem *addr)
{
	return kelvo_cpld_read(addr);
}
EXPORT_SYMBOL(varrow_cpld_read);

void varrow_cpld_write(void __iomem *addr, u32 val)
{
	kelvo_cpld_write(addr, val);
}
EXPORT_SYMBOL(varrow_cpld_write);

void __iomem *hollin_cpld_mb_iomem_get(void)
{
	return READ_ONCE(rp_fpgas[RP_FPGA_MB].base);
}
EXPORT_SYMBOL(hollin_cpld_mb_iomem_get);

void __iomem *hollin_cpld_sb_iomem_get(void)
{
	return READ_ONCE(rp_fpgas[RP_FPGA_SB].base);
}
EXPORT_SYMBOL(hollin_cpld_sb_iomem_get);

void __iomem *hollin_cpld_tb_iomem_get(void)
{
	return READ_ONCE(rp_fpgas[RP_FPGA_TB].base);
}
EXPORT_SYMBOL(hollin_cpld_tb_iomem_get);

void __iomem *hollin_cpld_db_iomem_get(void)
{
	return READ_ONCE(rp_fpgas[RP_FPGA_DB].base);
}
EXPORT_SYMBOL(hollin_cpld_db_iomem_get);

EXPORT_SYMBOL(cpld_iomem);

/* ---- life cycle ---- */

static int __init cpld_hollin_init_module(void)
{
	return rp_module_init(&hollin_board);
}

static void __exit cpld_hollin_exit_module(void)
{
	rp_module_exit();
	rp_remote_release();
}

module_init(cpld_hollin_init_module);
module_exit(cpld_hollin_exit_module);

MODULE_LICENSE("GPL");
MODULE_VERSION("1.0");
MODULE_DESCRIPTION("HOLLIN RP CPLD DRIVER");
