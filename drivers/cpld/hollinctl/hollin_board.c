// SPDX-License-Identifier: GPL-2.0
/*
 * Hollin route processor: what the route-processor framework needs to
 * know of this board (its four FPGAs, register map, identity, reset
 * reasons, nodes, register files, interrupt groups and the handlers of
 * its own sources), the module's exported register accessors, mapping
 * getters and redundancy helpers, and its life cycle.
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

static const struct rp_reg_val hollin_mb_init[] = {
	{ HOLLIN_SUP_MGMT, 4 },
	{ }
};

static const struct rp_fpga_id hollin_fpgas[] = {
	{ 0x6997, RP_FPGA_MB, "MB", .init = hollin_mb_init },
	{ 0x6999, RP_FPGA_SB, "SB" },
	{ 0x699b, RP_FPGA_TB, "TB" },
	{ 0x699a, RP_FPGA_DB, "DB" },
};

static const struct rp_identity hollin_ids[] = {
	{ HOLLIN_BOARD_CODE, HOLLIN_BOARD_CODE, "HOLLIN", 113 },
	{ }
};

static const struct rp_node hollin_nodes[] = {
	{ CPLD_MINOR, RP_FPGA_MB, .map_name = "cpld0" },
	{ RP_MINOR_VIRTUAL_CC }, { RP_MINOR_VIRTUAL_FP },
	{ RP_MINOR_SBFPGA, RP_FPGA_SB }, { RP_MINOR_TBFPGA, RP_FPGA_TB },
};

static const char *const hollin_pdevs[] = { "tbfpga", "dbfpga", NULL };

static const struct rp_flash hollin_flash = {
	.counter = HOLLIN_SB_FAULTTRACER,
	.ctrl = 0x500, .status = 0x504, .len = 0x508, .fifo = 0x50C,
	.addr = 0x510, .cmd = 0x514,
};

static const struct rp_tam hollin_tam = {
	.off = 0x12000, .size = 32, .present = HOLLIN_BT_TAM,
};

/* ---- register files ---- */

#define MB_RW(_name, _off)	RP_REG(_name, #_name, RP_FPGA_MB, _off, 0644)
#define MB_RO(_name, _off)	RP_REG(_name, #_name, RP_FPGA_MB, _off, 0444)
#define FIELD(_name, _off, _shift, _width)				\
	RP_FIELD(_name, RP_FPGA_MB, _off, _shift, _width, 0644, RP_SHOW_HEX)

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
	MB_RW(sup_reset, HOLLIN_SUP_RESET),
	MB_RW(remote_sup_reset, 0x10),
	MB_RW(sup_reset_reason, 0x14),
	MB_RW(sup_management, HOLLIN_SUP_MGMT),
	MB_RW(system_reset_ctrl, HOLLIN_RESET_CTRL),
	MB_RW(uart_control, 0x20),
	RP_REG(optics_control, NULL, RP_FPGA_MB, HOLLIN_OPTICS, 0644),
	MB_RW(usb_control_status, HOLLIN_USB_CTRL),
	RP_REG(system_led_ctrl, NULL, RP_FPGA_MB, HOLLIN_SYS_LED, 0644),
	MB_RW(chassis_led_ctrl, 0x30),
	MB_RW(system_beacon_ctrl, HOLLIN_BEACON),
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
	MB_RW(oir_sim, HOLLIN_OIR_SIM),
	{ .name = "reg_blk_cov_det", .label = "blk_cov_det",
	  .fpga = RP_FPGA_MB, .off = 0xD8, .mode = 0644, .no_store = true },
	RP_REG(tb_system_reset_ctrl, "system_reset_ctrl", RP_FPGA_TB,
	    HOLLIN_TB_RESET, 0644),
	RP_REG(db_system_reset_ctrl, "system_reset_ctrl", RP_FPGA_DB,
	    HOLLIN_DB_RESET, 0644),
	RP_REG(sb_tam_reset, NULL, RP_TAM, 0, 0644),

	/* the common files on this board's registers */
	RP_REG(fpga_board_type, NULL, RP_FPGA_MB, HOLLIN_BOARD_TYPE, 0444),
	RP_REG(sb_fpga_pwr_cycle, NULL, RP_FPGA_SB, HOLLIN_SB_PWR_CYCLE, 0644),
	{ .name = "sb_fpga_faulttracer_ctrl", .fpga = RP_FPGA_SB,
	  .off = HOLLIN_SB_FAULTTRACER, .mode = 0444, .show = RP_SHOW_U },
	{ .name = "epoch_timestamp", .fpga = RP_FPGA_SB, .off = HOLLIN_SB_EPOCH,
	  .mode = 0444, .show = RP_SHOW_U },
	RP_FILES_CF9_CARDINT,
	{ }
};

/* ---- interrupts of this board's own sources ---- */

static const struct rp_src_bits hollin_psu_src[] = {
	{ GENMASK(31, 0) },		/* DC, AC, alert, fault bytes */
};

static const struct rp_src_bits hollin_psu1_src[] = {
	{ GENMASK(15, 0) },		/* insert, remove bytes */
};

static const struct rp_mask_group hollin_psu[] = {
	{ RP_FPGA_MB, HOLLIN_PSU_INT0, HOLLIN_PSU_MASK0, hollin_psu_src, 1 },
	{ RP_FPGA_MB, HOLLIN_PSU_INT1, HOLLIN_PSU_MASK1, hollin_psu1_src, 1 },
};

static const struct rp_src_bits hollin_ft_src[] = {
	{ HOLLIN_SUB_FT_ALERT, HOLLIN_SUB_FT_ALERT, "IRQ rcvd. FAN ALERT status\n" },
	{ HOLLIN_SUB_FT_OIR, HOLLIN_SUB_FT_OIR, "IRQ rcvd. FAN OIR status\n" },
};

static const struct rp_mask_group hollin_ft = {
	RP_FPGA_MB, HOLLIN_SUB_STATUS, HOLLIN_SUB_MASK,
	hollin_ft_src, ARRAY_SIZE(hollin_ft_src),
};

/* Every pending power-supply condition is masked where it is reported. */
static u32 cpld_hollin_psu_interrupt_handler(void)
{
	u32 p0, p1, st0, st1;

	p0 = rp_mask_pending(&hollin_psu[0], &st0, NULL);
	p1 = rp_mask_pending(&hollin_psu[1], &st1, NULL);
	pr_notice("PSU IRQ 0: 0x%08x, PSU IRQ 1: 0x%08x\n", st0, st1);
	pr_notice("PSU IRQ: dc_status: 0x%02x, ac_status: 0x%02x, alert_status: 0x%02x, fault_status: 0x%02x, insert_status: 0x%02x, remove_status: 0x%02x\n",
		  p0 & 0xFF, (p0 >> 8) & 0xFF, (p0 >> 16) & 0xFF, p0 >> 24,
		  p1 & 0xFF, (p1 >> 8) & 0xFF);
	return p0 || p1;
}

static void cpld_hollin_chassis_interrupt_handler(const struct rp_irq_group *g,
						  u32 s)
{
	u32 r, psu = 0, ft = 0;

	r = rp_locked_read(RP_FPGA_MB, HOLLIN_SUB_STATUS);
	pr_info("IRQ rcvd. CHASSIS status\n");
	if (rp_pending(r, HOLLIN_SUB_PSU)) {
		pr_info("IRQ rcvd. PSU status\n");
		psu = cpld_hollin_psu_interrupt_handler();
	}
	if (rp_pending(r, HOLLIN_SUB_FT)) {
		pr_info("IRQ rcvd. FT status\n");
		rp_mask_pending(&hollin_ft, NULL, NULL);
		ft = 1;
	}
	if (psu || ft)
		rp_event(CPLD_EVENT_CHASSIS, 0);
}

/* The SSD button: a short or long press (active low) is masked. */
static u32 cpld_hollin_ssd_interrupt_handler(void)
{
	unsigned long flags;
	bool shortp, longp;
	u32 t, m;

	spin_lock_irqsave(&cpld_lock, flags);
	t = rp_irq_snapshot("SATA SSD LED control status", HOLLIN_SSD_LED,
			    "SSD", &m);
	shortp = !(t & HOLLIN_SSD_SHORT);
	longp = !(t & HOLLIN_SSD_LONG);
	pr_info("IRQ rcvd. SSD short press=%d long press=%d\n", shortp, longp);
	if (shortp || longp)
		rp_mb_write(HOLLIN_SUB_MASK, m | HOLLIN_SUB_SSD);
	spin_unlock_irqrestore(&cpld_lock, flags);
	return shortp || longp;
}

static void cpld_hollin_local_interrupt_handler(const struct rp_irq_group *g,
						u32 s)
{
	u32 ret = 0;

	if (rp_pending(s, HOLLIN_SUB_USB)) {
		rp_usb_interrupt();
		ret = 1;
	}
	if (rp_pending(s, HOLLIN_SUB_SSD))
		ret |= cpld_hollin_ssd_interrupt_handler();
	if (ret)
		rp_event(CPLD_EVENT_LOCAL, 0);
}

const struct rp_irq_group hollin_irq_groups[] = {
	{ HOLLIN_SUB_EHSA | HOLLIN_SUB_EHSA21, rp_ehsa_interrupt },
	{ HOLLIN_SUB_CARD, rp_card_interrupt },
	{ HOLLIN_SUB_PSU | HOLLIN_SUB_FT, cpld_hollin_chassis_interrupt_handler },
	{ HOLLIN_SUB_USB | HOLLIN_SUB_LOCAL16 | HOLLIN_SUB_SSD,
	  cpld_hollin_local_interrupt_handler },
	{ }
};

static const struct rp_src_bits hollin_lc_src[] = {
	{ HOLLIN_LC_ALERTS, HOLLIN_LC_ALERTS, "IRQ rcvd. LC ALERT status\n" },
	{ HOLLIN_LC_EVENTS, 0, "IRQ rcvd. LC OIR status\n" },
};

static const struct rp_irq hollin_irq = {
	.role = RP_FPGA_MB,
	.name = "cpld_msi",
	.status_msg = "Sub interrupt status bit",
	.status = HOLLIN_SUB_STATUS,
	.low = ~0u,
	.mask = HOLLIN_SUB_MASK,
	.enable = HOLLIN_IRQ_ENABLE,
	.enable_val = 15,
	.global_mask = HOLLIN_GLOBAL_MASK,
	.groups = hollin_irq_groups,
	.lc = { RP_FPGA_MB, HOLLIN_LC_INT, HOLLIN_LC_MASK,
		hollin_lc_src, ARRAY_SIZE(hollin_lc_src) },
	.usb = HOLLIN_USB_CTRL,
	.usb_bit = HOLLIN_SUB_USB,
	.local = HOLLIN_SUB_USB | HOLLIN_SUB_SSD,
	.local_on = "CPLD_IOCT_HOLLIN_LOCAL_INTR_ENABLE",
	.local_off = "CPLD_IOCT_HOLLIN_LOCAL_INTR_DISABLE",
};

/* YOUCLAIM, RMTSUPOIR, SUPACTIVE, RMTSUPALERT, and a fifth source. */
static const u8 hollin_ehsa_src[] = { 5, 6, 7, 8, 21 };

static const struct rp_sup hollin_sup = {
	.ehsa = HOLLIN_EHSA,
	.supmon = HOLLIN_SUPMON,
	.oir_sim = HOLLIN_OIR_SIM,
	.oir_keep = ~0u,
	.src = hollin_ehsa_src,
	.nr_src = ARRAY_SIZE(hollin_ehsa_src),
	.remote_device = HOLLIN_REMOTE_DEVICE,
	.remote_what = "MB FPGA",
	.remote_name = "MB_FPGA",
};

static const struct rp_board hollin_board = {
	.name = "hollin",
	.platform_type = "hollinx",
	.usb_port_swap = "yes",

	.fpgas = hollin_fpgas,
	.nr_fpgas = ARRAY_SIZE(hollin_fpgas),
	.pci_ids = hollin_pci_ids,

	.reg_version = HOLLIN_CP_VERSION,
	.reg_board_type = HOLLIN_BOARD_TYPE,
	.slot_bit = HOLLIN_BT_SLOT,
	.ids = hollin_ids,

	.sb_reset_reason = HOLLIN_SB_RESET_REASON,
	.sb_dual_boot = HOLLIN_SB_DUAL_BOOT,
	.sb_epoch = HOLLIN_SB_EPOCH,
	.flash = &hollin_flash,
	.tam = &hollin_tam,
	.reset_reasons = rp_std_reset_reasons,
	.nr_reset_reasons = RP_STD_RESET_REASONS,

	.nodes = hollin_nodes,
	.nr_nodes = ARRAY_SIZE(hollin_nodes),
	.pdevs = hollin_pdevs,

	.irq = &hollin_irq,
	.sup = &hollin_sup,
	.regs = hollin_regs,
	.ioctls = hollin_ioctls,
};

/* ---- exports for other modules ---- */

RP_EXPORT_ACCESSORS(hollin);

/* The current mapping of each FPGA, NULL while it is not bound. */
#define HOLLIN_IOMEM_GET(_fpga, _role)					\
	void __iomem *hollin_cpld_##_fpga##_iomem_get(void)		\
	{								\
		return READ_ONCE(rp_fpgas[_role].base);			\
	}								\
	EXPORT_SYMBOL(hollin_cpld_##_fpga##_iomem_get)

HOLLIN_IOMEM_GET(mb, RP_FPGA_MB);
HOLLIN_IOMEM_GET(sb, RP_FPGA_SB);
HOLLIN_IOMEM_GET(tb, RP_FPGA_TB);
HOLLIN_IOMEM_GET(db, RP_FPGA_DB);

int cpld_hollin_my_slot_id(void)
{
	return rp_my_slot();
}
EXPORT_SYMBOL(cpld_hollin_my_slot_id);

bool cpld_hollin_ioctl_get_bp_idprom_fallback_status(void)
{
	return READ_ONCE(hollin_bp_idprom_fallback);
}
EXPORT_SYMBOL(cpld_hollin_ioctl_get_bp_idprom_fallback_status);

/* ---- life cycle ---- */

RP_BOARD_MODULE(hollin, "HOLLIN RP CPLD DRIVER");
