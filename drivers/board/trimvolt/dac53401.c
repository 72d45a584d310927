// SPDX-License-Identifier: GPL-2.0
/*
 * trimvolt: the DAC53401 that trims a board supply, on the chip driver
 * frame.  Raw register files, and the margin request: back to the
 * nominal output, or a new data value and the DAC switched to it.
 */
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/module.h>

#include "chip_frame.h"

#define DAC_CONFIG		0xD1
#define DAC_DATA		0x21
#define DAC_MARGIN_HIGH		0x25
#define DAC_MARGIN_LOW		0x26

/* configuration words of the margin request; they differ in bit 12 */
#define DAC_CONFIG_NOMINAL	0xF401
#define DAC_CONFIG_MARGIN	0xE401

/* the factor of a margin request text starts at its sixth character */
#define DAC_FACTOR_OFFSET	5

/*
 * Back to nominal (factor 0), or load @data and switch to it.  The result
 * is that of the last configuration write; a data value that could not
 * be written is not switched to, and fails the request.
 */
static int set_voltage_margin(struct i2c_client *client, u16 data, unsigned long factor)
{
	int first, ret;

	first = i2c_smbus_write_word_data(client, DAC_CONFIG, DAC_CONFIG_NOMINAL);
	if (first < 0)
		chip_err("failed to write dac534x register:%02X", DAC_CONFIG);
	if (!factor) {
		chip_trace("dac534x:set it to nominal ");
		return first;
	}
	ret = i2c_smbus_write_word_data(client, DAC_DATA, data);
	if (ret < 0) {
		chip_err("failed to write dac534x register:%02X", DAC_DATA);
		return ret;
	}
	ret = i2c_smbus_write_word_data(client, DAC_CONFIG, DAC_CONFIG_MARGIN);
	if (ret < 0)
		chip_err("failed to write dac534x register:%02X", DAC_CONFIG);
	return ret;
}

static ssize_t set_reg_margin(struct device *dev, struct device_attribute *attr,
			      const char *buf, size_t count)
{
	u16 data = chip_parse_hex(buf, count) & 0xffff;
	unsigned long factor = 0;
	int ret;

	/* a text that ends before the sixth character has factor 0 */
	if (count > DAC_FACTOR_OFFSET)
		factor = chip_parse_hex(buf + DAC_FACTOR_OFFSET,
					count - DAC_FACTOR_OFFSET);
	chip_trace("dac trimvolt reg margin called and count is:%d", (int)count);
	chip_trace("dac trimvolt data:%d and factor:%d", data, (int)factor);

	mutex_lock(&chip_frame_lock);
	ret = set_voltage_margin(to_i2c_client(dev), data, factor);
	mutex_unlock(&chip_frame_lock);
	if (ret < 0) {
		chip_err("write trimvolt register at %02X failed", DAC_DATA);
		return ret;
	}
	chip_trace("Margined DAC OP ");
	return count;
}

static CHIP_REG_RW(page, 0x00, CHIP_REG_BYTE);
static CHIP_REG_RW(operation, 0x01, CHIP_REG_BYTE);
static CHIP_REG_RW(config, DAC_CONFIG, CHIP_REG_WORD);
static CHIP_REG_RW(data, DAC_DATA, CHIP_REG_WORD);
static CHIP_REG_RW(margin_low, DAC_MARGIN_LOW, CHIP_REG_WORD);
static CHIP_REG_RW(margin_high, DAC_MARGIN_HIGH, CHIP_REG_WORD);
static CHIP_REG_ATTR(margin, 0200, NULL, set_reg_margin, DAC_DATA, CHIP_REG_NONE);
static CHIP_REG_CLEAR_FAULTS;

static struct chip_reg_attr * const trimvolt_regs[] = {
	&chip_reg_page,
	&chip_reg_operation,
	&chip_reg_config,
	&chip_reg_data,
	&chip_reg_margin_low,
	&chip_reg_margin_high,
	&chip_reg_margin,
	&chip_reg_clear_faults,
};

const struct chip_frame_chip chip_frame_chip = {
	.functionality = I2C_FUNC_SMBUS_BYTE | I2C_FUNC_SMBUS_BYTE_DATA |
			 I2C_FUNC_SMBUS_WORD_DATA,
	.regs = trimvolt_regs,
	.nregs = ARRAY_SIZE(trimvolt_regs),
};

MODULE_DESCRIPTION("DAC53401 margining DAC: registers and margin requests");
