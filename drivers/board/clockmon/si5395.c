// SPDX-License-Identifier: GPL-2.0
/*
 * clockmon: read access to status and identity registers of the Si5395
 * clock generator, on the chip driver frame.  The addresses are taken in
 * whatever page the chip has selected; nothing is ever written.
 */
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/mod_devicetable.h>
#include <linux/module.h>

#include "chip_frame.h"

static CHIP_REG_RO(page, 0x01, CHIP_REG_BYTE);
static CHIP_REG_RO(off_los_flags, 0x0D, CHIP_REG_BYTE);
static CHIP_REG_RO(device_ready_flag, 0xFE, CHIP_REG_BYTE);
static CHIP_REG_RO(base_pn_num, 0x02, CHIP_REG_BYTE);
static CHIP_REG_RO(holdover_los_flags, 0x0E, CHIP_REG_BYTE);

static struct chip_reg_attr * const clockmon_regs[] = {
	&chip_reg_page,
	&chip_reg_off_los_flags,
	&chip_reg_device_ready_flag,
	&chip_reg_base_pn_num,
	&chip_reg_holdover_los_flags,
};

static const struct of_device_id clockmon_of_match[] = {
	{ .compatible = "silabs,tvrl_clockmon" },
	{ }
};
MODULE_DEVICE_TABLE(of, clockmon_of_match);

const struct chip_frame_chip chip_frame_chip = {
	.functionality = I2C_FUNC_SMBUS_BYTE_DATA,
	.regs = clockmon_regs,
	.nregs = ARRAY_SIZE(clockmon_regs),
	.of_match = clockmon_of_match,
	.short_trace = true,
};

MODULE_DESCRIPTION("Si5395 clock generator: status and identity registers");
