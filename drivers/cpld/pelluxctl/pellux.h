/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Pellux route processor: its three register blocks and what the board
 * file's parts (bus roles, register files, ioctls, the Skerry MSI) share.
 *
 * The framework's FPGA slots hold this board's blocks: MB is the
 * baseboard Tamsin CPLD ("T"), SB the Skerry FPGA ("S"), TB the
 * mezzanine Tamsin CPLD.
 */
#ifndef _PELLUX_H
#define _PELLUX_H

#include "rp.h"

#define PELLUX_T		RP_FPGA_MB
#define PELLUX_S		RP_FPGA_SB
#define PELLUX_MEZZ		RP_FPGA_TB

/* Baseboard Tamsin CPLD */
#define PELLUX_T_VERSION	0x000
#define PELLUX_T_BOARD_TYPE	0x008
#define PELLUX_T_LED		0x01C	/* bits 2-0 front LED, bit 10 beacon */
#define  PELLUX_T_LED_CODE	GENMASK(2, 0)
#define  PELLUX_T_BEACON	BIT(10)
#define PELLUX_T_SYS_IRQ_MASK	0x024
#define PELLUX_T_PS_CONTROL	0x048
#define PELLUX_T_PS_IRQ_STATUS	0x04C
#define PELLUX_T_PS_IRQ_MASK	0x050

/* Skerry FPGA */
#define PELLUX_S_REV		0x000
#define PELLUX_S_RESET_REASON	0x014
#define PELLUX_S_PWR_CONTROL	0x020
#define PELLUX_S_RESET_CONTROL	0x030
#define  PELLUX_S_RESET_BIT	BIT(9)
#define PELLUX_S_CARD_STATUS	0x038
#define PELLUX_S_IRQ_STATUS	0x040
#define PELLUX_S_IRQ_MASK	0x044
#define  PELLUX_IRQ_BB_PSU	BIT(5)
#define  PELLUX_IRQ_FAN_OIR	BIT(6)
#define  PELLUX_IRQ_LOCAL	BIT(23)
#define  PELLUX_IRQ_FAN_FAULT	BIT(24)
#define  PELLUX_IRQ_MEZZ_PSU	BIT(25)
#define  PELLUX_IRQ_CHASSIS	(PELLUX_IRQ_BB_PSU | PELLUX_IRQ_FAN_OIR | \
				 PELLUX_IRQ_FAN_FAULT | PELLUX_IRQ_MEZZ_PSU)
#define PELLUX_S_BOOT_CTRL	0x200
#define PELLUX_S_PRESENCE	0x300
#define PELLUX_S_FAN_STATUS	0x504
#define PELLUX_S_FAN_FAULT	0x540
#define PELLUX_S_TEMP_ASIC	0x20000	/* twelve registers, step 4 */
#define PELLUX_NR_TEMP_ASIC	12

/* Ethernet 8086:15AB functions whose BAR the sideband command reaches */
#define PELLUX_NR_ETH		4

extern u64 pellux_eth_base_addr[PELLUX_NR_ETH];
extern u64 pellux_eth_mem_size[PELLUX_NR_ETH];

extern const struct rp_ioctl pellux_ioctls[];

#endif /* _PELLUX_H */
