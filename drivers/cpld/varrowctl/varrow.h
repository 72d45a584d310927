/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Varrow route processor: the Pavlin FPGA's register map (the CPLD
 * register file) and what the board file's parts (register files,
 * interrupt handlers, ioctls, redundancy) share.  The Orlen FPGA takes
 * the framework's SB role.
 */
#ifndef _VARROW_H
#define _VARROW_H

#include "rp.h"

#define VARROW_BOARD_CODE	0x59
#define PCI_VENDOR_ID_VARROW	0x1E3D
#define VARROW_PAVLIN_DEVICE	0x6993
#define VARROW_ORLEN_DEVICE	0x6992
#define VARROW_REMOTE_DEVICE	0x6994

/* Pavlin FPGA registers (BAR 0 offsets) */
#define VARROW_CP_VERSION	0x00
#define VARROW_SCRATCH		0x04
#define VARROW_BOARD_TYPE	0x08
#define  VARROW_BT_SLOT		BIT(8)
#define  VARROW_BT_TAM		BIT(15)
#define VARROW_USB_CTRL		0x10
#define  VARROW_USB_MINI	BIT(1)	/* console on the mini-USB connector */
#define  VARROW_USB_REMOVED	BIT(2)
#define VARROW_LED		0x18
#define VARROW_RESET_CTRL	0x1C
#define VARROW_BEACON		0x20
#define VARROW_PS_STATUS	0x24
#define VARROW_PS_IRQ		0x28
#define VARROW_PS_MASK		0x2C
#define VARROW_EHSA		0x7C
#define  VARROW_REMOTE_OIR	BIT(0)
#define  VARROW_REMOTE_DETECT	BIT(9)
#define  VARROW_LOCAL_ACTIVE	BIT(10)
#define  VARROW_REMOTE_ACTIVE	BIT(11)
#define VARROW_SUPMON		0x80
#define  VARROW_ME_SET		BIT(1)
#define  VARROW_MON2		BIT(2)
#define VARROW_LC_IRQ		0x88
#define VARROW_SUP_RESET	0x8C
#define VARROW_REMOTE_RESET	0x90
#define VARROW_SUP_MGMT		0x98
#define VARROW_UART		0x9C
#define VARROW_OPTICS0		0xA0
#define VARROW_LC_MASK		0xA4
#define VARROW_OPTICS1		0xA8
#define VARROW_GLOBAL_MASK	0xD0
#define VARROW_SUB_STATUS	0xC4	/* active low; writing 1 releases */
#define VARROW_SUB_MASK		0xD4	/* 1 = masked */
#define VARROW_OIR_SIM		0xE0
#define VARROW_IRQ_ENABLE	0x14050

/* Sub-interrupt status and mask bits */
#define VARROW_SUB_FAN		BIT(0)
#define VARROW_SUB_FAN_ALERT	BIT(1)
#define VARROW_SUB_YOUCLAIM	BIT(5)
#define VARROW_SUB_RMTSUPOIR	BIT(6)
#define VARROW_SUB_SUPACTIVE	BIT(7)
#define VARROW_SUB_RMTSUPALERT	BIT(8)
#define VARROW_SUB_PS0		BIT(9)
#define VARROW_SUB_PS1		BIT(10)
#define VARROW_SUB_LC0		BIT(11)
#define VARROW_SUB_LC1		BIT(12)
#define VARROW_SUB_USB		BIT(13)

#define VARROW_SUB_EHSA		(VARROW_SUB_YOUCLAIM | VARROW_SUB_RMTSUPOIR | \
				 VARROW_SUB_SUPACTIVE | VARROW_SUB_RMTSUPALERT)
#define VARROW_SUB_CARD		(VARROW_SUB_LC0 | VARROW_SUB_LC1)
#define VARROW_SUB_PS		(VARROW_SUB_PS0 | VARROW_SUB_PS1)
#define VARROW_SUB_CHASSIS	(VARROW_SUB_FAN | VARROW_SUB_PS)

/* Line cards on the line-card interrupt register */
#define VARROW_NR_LC		4

/* Orlen FPGA registers */
#define ORLEN_VERSION		0x00
#define ORLEN_ID		0x08
#define ORLEN_RESET_REASON	0x14
#define ORLEN_PWR_CYCLE		0x20
#define ORLEN_DUAL_BOOT		0x200
#define ORLEN_PSIRT		0x300
#define ORLEN_EPOCH		0x408
#define ORLEN_FAULTTRACER	0x410

/*
 * Arm words: the Pavlin FPGA resets this supervisor (or the peer) only
 * for its word in the reset register, the Orlen FPGA cycles power only
 * for its word, and the UART control takes writes to the bits under its
 * write-enable word; any other value written there is ignored.
 */
#define VARROW_SUP_RESET_ARM	0xA51A
#define VARROW_REMOTE_RESET_ARM	0x5AA5
#define VARROW_PWR_CYCLE_ARM	0xC5C5
#define VARROW_UART_WE		0x00DB

extern const struct rp_irq_group varrow_irq_groups[];
extern const struct rp_ioctl varrow_ioctls[];

/* Redundancy commands of this board (varrow_ehsa.c) */
void varrow_card_ready(unsigned long arg, u8 val);
long cpld_varrow_ioctl_rp_ehsa_control_status(unsigned long arg);
long cpld_varrow_ioctl_rp_ehsa_control_status_interrupt_data(unsigned long arg);
long cpld_varrow_ioctl_ehsa_interrupt_status(unsigned long arg);
long cpld_varrow_ioctl_card_interrupt_status(unsigned long arg);
long cpld_varrow_set_system_chassis_type(unsigned long arg);
long cpld_varrow_ioctl_card_pseudo_oir_insert(unsigned long arg);
long cpld_varrow_ioctl_card_pseudo_oir_remove(unsigned long arg);
long cpld_varrow_ioctl_get_pseudo_oir_reg(unsigned long arg);
long cpld_varrow_ioctl_write_scratch(unsigned long arg);
long cpld_varrow_ioctl_read_scratch(unsigned long arg);
long cpld_varrow_ioctl_read_remote_sup_info(unsigned long arg);

#endif /* _VARROW_H */
