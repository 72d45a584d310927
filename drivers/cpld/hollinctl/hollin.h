/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Hollin route processor: the register map of its FPGAs (the MB FPGA
 * holds the CPLD register file) and what the board file's parts share.
 */
#ifndef _HOLLIN_H
#define _HOLLIN_H

#include "rp.h"

#define HOLLIN_BOARD_CODE	0x90
#define HOLLIN_REMOTE_DEVICE	0x6998

/* MB FPGA registers (BAR 0 offsets) */
#define HOLLIN_CP_VERSION	0x00
#define HOLLIN_BOARD_TYPE	0x08
#define  HOLLIN_BT_SLOT		BIT(8)
#define  HOLLIN_BT_TAM		BIT(15)
#define HOLLIN_SUP_RESET	0x0C
#define HOLLIN_SUP_MGMT		0x18
#define HOLLIN_RESET_CTRL	0x1C
#define HOLLIN_OPTICS		0x24
#define HOLLIN_USB_CTRL		0x28
#define HOLLIN_SYS_LED		0x2C
#define HOLLIN_BEACON		0x34
#define HOLLIN_SSD_LED		0x38
#define  HOLLIN_SSD_LONG	BIT(6)	/* active low */
#define  HOLLIN_SSD_SHORT	BIT(7)	/* active low */
#define HOLLIN_EHSA		0x50
#define HOLLIN_SUPMON		0x54
#define  HOLLIN_ME_SET		BIT(1)
#define  HOLLIN_MON2		BIT(2)
#define HOLLIN_SUB_STATUS	0x84	/* active low; writing 1 releases */
#define HOLLIN_GLOBAL_MASK	0x90
#define HOLLIN_SUB_MASK		0x94	/* 1 = masked */
#define HOLLIN_PSU_STATUS	0x98
#define HOLLIN_PSU_INT0		0x9C	/* DC, AC, alert, fault bytes */
#define HOLLIN_PSU_MASK0	0xA0
#define HOLLIN_PSU_INT1		0xA8	/* insert, remove bytes */
#define HOLLIN_PSU_MASK1	0xAC
#define HOLLIN_LC_INT		0xB4
#define  HOLLIN_LC_ALERTS	GENMASK(31, 24)	/* active low */
#define  HOLLIN_LC_EVENTS	GENMASK(23, 8)
#define HOLLIN_LC_MASK		0xB8
#define HOLLIN_FT_INT		0xBC
#define HOLLIN_FT_MASK		0xC0
#define HOLLIN_OIR_SIM		0xCC
#define HOLLIN_FT_CTRL02	0x504
#define HOLLIN_FT_CTRL13	0x508
#define HOLLIN_IRQ_ENABLE	0x14050

/* Sub-interrupt status and mask bits */
#define HOLLIN_SUB_FT_OIR	BIT(0)
#define HOLLIN_SUB_FT_ALERT	BIT(1)
#define HOLLIN_SUB_YOUCLAIM	BIT(5)
#define HOLLIN_SUB_RMTSUPOIR	BIT(6)
#define HOLLIN_SUB_SUPACTIVE	BIT(7)
#define HOLLIN_SUB_RMTSUPALERT	BIT(8)
#define HOLLIN_SUB_PSU0		BIT(9)
#define HOLLIN_SUB_PSU1		BIT(10)
#define HOLLIN_SUB_LC0		BIT(11)
#define HOLLIN_SUB_LC1		BIT(12)
#define HOLLIN_SUB_USB		BIT(13)
#define HOLLIN_SUB_LOCAL16	BIT(16)
#define HOLLIN_SUB_EHSA21	BIT(21)
#define HOLLIN_SUB_SSD		BIT(25)

#define HOLLIN_SUB_EHSA		(HOLLIN_SUB_YOUCLAIM | HOLLIN_SUB_RMTSUPOIR | \
				 HOLLIN_SUB_SUPACTIVE | HOLLIN_SUB_RMTSUPALERT)
#define HOLLIN_SUB_CARD		(HOLLIN_SUB_LC0 | HOLLIN_SUB_LC1)
#define HOLLIN_SUB_PSU		(HOLLIN_SUB_PSU0 | HOLLIN_SUB_PSU1)
#define HOLLIN_SUB_FT		(HOLLIN_SUB_FT_OIR | HOLLIN_SUB_FT_ALERT)

/* SB FPGA registers */
#define HOLLIN_SB_RESET_REASON	0x14
#define HOLLIN_SB_PWR_CYCLE	0x20
#define HOLLIN_SB_DUAL_BOOT	0x200
#define HOLLIN_SB_EPOCH		0x408
#define HOLLIN_SB_FAULTTRACER	0x410

/* TB and DB system reset controls */
#define HOLLIN_TB_RESET		0x08
#define HOLLIN_DB_RESET		0x10

/*
 * Arm words: the MB FPGA starts the IAP reload only for this value in
 * the supervisor-reset register (after the TAM register was set to
 * 0x3A), and the SB FPGA cycles power only for its word in the
 * power-cycle register; any other value written there is ignored.
 */
#define HOLLIN_IAP_ARM		0xA51A
#define HOLLIN_PWR_CYCLE_ARM	0xC5C5

/* Exported to the modules that reach the registers through this one. */
u32 hollin_cpld_read(void __iomem *addr);
void hollin_cpld_write(void __iomem *addr, u32 val);
void __iomem *hollin_cpld_mb_iomem_get(void);
void __iomem *hollin_cpld_sb_iomem_get(void);
void __iomem *hollin_cpld_tb_iomem_get(void);
void __iomem *hollin_cpld_db_iomem_get(void);
int cpld_hollin_my_slot_id(void);
bool cpld_hollin_ioctl_get_bp_idprom_fallback_status(void);

/* Interrupt groups and commands, each table ending with an empty entry. */
extern const struct rp_irq_group hollin_irq_groups[];
extern const struct rp_ioctl hollin_ioctls[];
extern bool hollin_bp_idprom_fallback;

#endif /* _HOLLIN_H */
