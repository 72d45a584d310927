// SPDX-License-Identifier: GPL-2.0
/*
 * Cyrrhen fixed virtual board: a route processor of subtype 70 with no
 * CPLD or FPGA behind it.  The hook presets the board identity and a few
 * shadow registers once at probe.
 */
#include <linux/kernel.h>
#include <linux/printk.h>

#include "vcpld.h"

#define CYRRHEN_BOARD_TYPE_WORD	0x080
#define CYRRHEN_CP_VERSION	0x084
#define CYRRHEN_SUBTYPE		70
#define CYRRHEN_CARDINT_PRESET	0x00242502

/* This board keeps its CP version in a word of its own. */
const u32 cpld_cp_version_offset = CYRRHEN_CP_VERSION;

void cpld_init_virtual(void *shadow)
{
	u32 *board_type = (u32 *)((u8 *)shadow + CYRRHEN_BOARD_TYPE_WORD);
	u32 *cardint = (u32 *)((u8 *)shadow + CPLD_RP_CARDINT_STATUS);

	*board_type = CYRRHEN_SUBTYPE;
	*cardint |= CYRRHEN_CARDINT_PRESET;

	vbrd_subtype = CYRRHEN_SUBTYPE;
	vbrd_bdtype = CPLD_BOARD_RP;
	vbrd_gbdtype = CPLD_BOARD_RP;

	printk(KERN_DEFAULT "cpld_driver: cp_board_type = 0x%X\n", *board_type);
	printk(KERN_DEFAULT "cpld_driver: vbrd_subtype = 0x%X\n", vbrd_subtype);
	printk(KERN_DEFAULT "cpld_driver: vbrd_bdtype = 0x%X\n", vbrd_bdtype);
	printk(KERN_DEFAULT "cpld_driver: vbrd_board_vtype = 0x%X\n", vbrd_board_vtype);
}
