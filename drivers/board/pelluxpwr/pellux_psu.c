// SPDX-License-Identifier: GPL-2.0
/*
 * pelluxpwr: the platform's power-supply unit on I2C/PMBus.  The kernel's
 * PMBus core creates the hardware-monitoring sensors from the description
 * below; the filters keep the core to the registers the supply has and
 * read some of them from page 0 whatever page is asked for.  Raw register
 * files give user space single PMBus registers of the supply.
 */
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/pmbus.h>
#include <linux/semaphore.h>
#include <linux/slab.h>

#include "pmbus.h"
#include "chip_frame.h"

int zdp_drv_log_level;
module_param(zdp_drv_log_level, int, 0644);
MODULE_PARM_DESC(zdp_drv_log_level, "Debug Loglevel:dflt-0, info-1, debug-2");

#define PSU_FIRMWARE_REV	0xF5
#define PSU_BEACON		0xE0

struct pelluxpwr_data {
	u32 id;
	struct pmbus_driver_info info;
	/* serialises the raw register files (reg_firmware_rev excepted) */
	struct semaphore sem;
	struct i2c_client *client;
};

#define to_pelluxpwr_data(_info) container_of(_info, struct pelluxpwr_data, info)

/* ---- PMBus core filters ---- */

/* byte registers the core reads through page 0 */
static const u8 pelluxpwr_byte_regs[] = {
	PMBUS_FAN_CONFIG_12, PMBUS_STATUS_VOUT, PMBUS_STATUS_IOUT,
	PMBUS_STATUS_INPUT, PMBUS_STATUS_TEMPERATURE, PMBUS_STATUS_CML,
	PMBUS_STATUS_OTHER, PSU_BEACON,
};

/* word registers read from page 0 whatever page the core asks for */
static const u8 pelluxpwr_page0_word_regs[] = {
	PMBUS_FAN_CONFIG_12, PMBUS_FAN_COMMAND_1, PMBUS_STATUS_WORD,
	PMBUS_READ_VOUT, PMBUS_READ_IOUT, PMBUS_READ_TEMPERATURE_1,
	PMBUS_READ_TEMPERATURE_2, PMBUS_READ_TEMPERATURE_3,
	PMBUS_READ_FAN_SPEED_1, PMBUS_READ_POUT,
};

static bool pelluxpwr_in(const u8 *regs, size_t n, int reg)
{
	while (n--)
		if (regs[n] == reg)
			return true;
	return false;
}

static int pelluxpwr_read_byte_data(struct i2c_client *client, int page, int reg)
{
	int ret;

	if (page != 0)
		return -ENXIO;
	if (!pelluxpwr_in(pelluxpwr_byte_regs, ARRAY_SIZE(pelluxpwr_byte_regs), reg))
		return -ENODATA;
	ret = pmbus_read_byte_data(client, 0, reg);
	if (ret < 0)
		chip_err("failed to read pmbus data for reg: %02x ", reg);
	return ret;
}

static int pelluxpwr_read_word_data(struct i2c_client *client, int page,
				    int phase, int reg)
{
	int ret;

	if (pelluxpwr_in(pelluxpwr_page0_word_regs,
			 ARRAY_SIZE(pelluxpwr_page0_word_regs), reg))
		return pmbus_read_word_data(client, 0, phase, reg);
	if (reg != PSU_BEACON)
		return -ENODATA;
	chip_err("call read word data beacon ");
	ret = pmbus_read_byte_data(client, 0, PSU_BEACON);
	if (ret < 0)
		chip_err("failed to read pmbus data for reg: %02x ", reg);
	return ret;
}

static int pelluxpwr_write_word_data(struct i2c_client *client, int page,
				     int reg, u16 word)
{
	int ret;

	if (page != 0)
		return -ENXIO;
	if (reg != PMBUS_FAN_COMMAND_1)
		return -ENODATA;
	ret = pmbus_write_word_data(client, 0, reg, word);
	if (ret < 0)
		chip_err("failed to write regitser %02x ,data %02x", reg, word);
	return ret;
}

/* ---- raw register files ---- */

static struct pelluxpwr_data *pelluxpwr_of(struct i2c_client *client)
{
	return to_pelluxpwr_data(pmbus_get_driver_info(client));
}

static ssize_t pelluxpwr_reg_show(struct device *dev, struct device_attribute *attr,
				  char *buf)
{
	struct i2c_client *client = to_i2c_client(dev);
	const struct chip_reg_attr *reg = to_chip_reg_attr(attr);
	struct pelluxpwr_data *data = pelluxpwr_of(client);
	int val;

	down(&data->sem);
	if (reg->width == CHIP_REG_WORD) {
		val = i2c_smbus_read_word_data(client, reg->cmd);
	} else {
		val = i2c_smbus_read_byte_data(client, reg->cmd);
		chip_trace("reg byte data show , reg_offset:%x ,value read:%x ",
			   reg->cmd, val);
	}
	up(&data->sem);

	/* a failed read is the bus error, never an empty value */
	if (val < 0) {
		chip_err("read PS MCU register at %02X failed", reg->cmd);
		return val;
	}
	if (reg->width == CHIP_REG_WORD)
		chip_trace("read PS MCU register at %02X data %04X", reg->cmd, val);
	else
		chip_trace("read PS MCU register at %02X data %02X", reg->cmd, val);
	return sysfs_emit(buf, "%x\n", val);
}

static ssize_t pelluxpwr_reg_store(struct device *dev, struct device_attribute *attr,
				   const char *buf, size_t count)
{
	struct i2c_client *client = to_i2c_client(dev);
	const struct chip_reg_attr *reg = to_chip_reg_attr(attr);
	struct pelluxpwr_data *data = pelluxpwr_of(client);
	u16 v = chip_parse_hex(buf, count) & 0xffff;
	int ret;

	down(&data->sem);
	if (reg->width == CHIP_REG_WORD) {
		ret = i2c_smbus_write_word_data(client, reg->cmd, v);
	} else {
		v &= 0xff;
		chip_trace("reg byte data set ,reg_offset %x, value to be set:%x",
			   reg->cmd, v);
		ret = i2c_smbus_write_byte_data(client, reg->cmd, v);
	}
	up(&data->sem);

	if (ret < 0) {
		chip_err("write PS MSU register at %02X failed", reg->cmd);
		return ret;
	}
	chip_trace("wrote PS MCU register at %02X data %02X", reg->cmd, v);
	return count;
}

static ssize_t show_reg_firmware_rev(struct device *dev, struct device_attribute *attr,
				     char *buf)
{
	struct i2c_client *client = to_i2c_client(dev);
	/* bytes the supply does not send show as 00 */
	u8 block[I2C_SMBUS_BLOCK_MAX] = { };
	int ret;

	ret = i2c_smbus_read_block_data(client, PSU_FIRMWARE_REV, block);
	if (ret < 0) {
		chip_err("read PS MCU register at %02X failed", PSU_FIRMWARE_REV);
		return ret;
	}
	ret = sysfs_emit(buf, "%02X%02X%02X%02X%02X%02X\n", block[5], block[4],
			 block[3], block[2], block[1], block[0]);
	chip_trace("read PS MCU register at %02X data %s\nwith rtn value %d\n",
		   PSU_FIRMWARE_REV, buf, ret);
	return ret;
}

#define PSU_REG(_name, _mode, _cmd, _width)				\
	static CHIP_REG_ATTR(_name, _mode,				\
			     ((_mode) & 0444) ? pelluxpwr_reg_show : NULL, \
			     ((_mode) & 0222) ? pelluxpwr_reg_store : NULL, \
			     _cmd, _width)

PSU_REG(operation, 0200, PMBUS_OPERATION, CHIP_REG_BYTE);
PSU_REG(write_protect, 0644, PMBUS_WRITE_PROTECT, CHIP_REG_BYTE);
PSU_REG(read_fan_config_1_2, 0444, PMBUS_FAN_CONFIG_12, CHIP_REG_BYTE);
PSU_REG(fan_command_1, 0644, PMBUS_FAN_COMMAND_1, CHIP_REG_WORD);
PSU_REG(status_word, 0444, PMBUS_STATUS_WORD, CHIP_REG_WORD);
PSU_REG(status_vout, 0444, PMBUS_STATUS_VOUT, CHIP_REG_BYTE);
PSU_REG(status_iout, 0444, PMBUS_STATUS_IOUT, CHIP_REG_BYTE);
PSU_REG(status_input, 0444, PMBUS_STATUS_INPUT, CHIP_REG_BYTE);
PSU_REG(status_temp, 0444, PMBUS_STATUS_TEMPERATURE, CHIP_REG_BYTE);
PSU_REG(status_cml, 0444, PMBUS_STATUS_CML, CHIP_REG_BYTE);
PSU_REG(status_other, 0444, PMBUS_STATUS_OTHER, CHIP_REG_BYTE);
PSU_REG(read_status_fan, 0444, PMBUS_STATUS_FAN_12, CHIP_REG_BYTE);
PSU_REG(read_vin, 0444, PMBUS_READ_VIN, CHIP_REG_WORD);
PSU_REG(read_iin, 0444, PMBUS_READ_IIN, CHIP_REG_WORD);
PSU_REG(read_vout, 0444, PMBUS_READ_VOUT, CHIP_REG_WORD);
PSU_REG(read_iout, 0444, PMBUS_READ_IOUT, CHIP_REG_WORD);
/* the temperatures are read as bytes */
PSU_REG(read_temp1, 0444, PMBUS_READ_TEMPERATURE_1, CHIP_REG_BYTE);
PSU_REG(read_temp2, 0444, PMBUS_READ_TEMPERATURE_2, CHIP_REG_BYTE);
PSU_REG(read_temp3, 0444, PMBUS_READ_TEMPERATURE_3, CHIP_REG_BYTE);
PSU_REG(read_fan_speed_1, 0444, PMBUS_READ_FAN_SPEED_1, CHIP_REG_WORD);
PSU_REG(read_pout, 0444, PMBUS_READ_POUT, CHIP_REG_WORD);
PSU_REG(read_pin, 0444, PMBUS_READ_PIN, CHIP_REG_WORD);
PSU_REG(status_beacon, 0644, PSU_BEACON, CHIP_REG_BYTE);
static CHIP_REG_ATTR(firmware_rev, 0444, show_reg_firmware_rev, NULL,
		     PSU_FIRMWARE_REV, CHIP_REG_BLOCK);

/* creation order */
static struct chip_reg_attr * const pelluxpwr_regs[] = {
	&chip_reg_firmware_rev,
	&chip_reg_status_word,
	&chip_reg_status_vout,
	&chip_reg_status_iout,
	&chip_reg_status_input,
	&chip_reg_status_temp,
	&chip_reg_status_cml,
	&chip_reg_status_other,
	&chip_reg_read_status_fan,
	&chip_reg_fan_command_1,
	&chip_reg_status_beacon,
	&chip_reg_read_fan_config_1_2,
	&chip_reg_read_fan_speed_1,
	&chip_reg_write_protect,
	&chip_reg_operation,
	&chip_reg_read_vin,
	&chip_reg_read_iin,
	&chip_reg_read_pin,
	&chip_reg_read_vout,
	&chip_reg_read_iout,
	&chip_reg_read_pout,
	&chip_reg_read_temp1,
	&chip_reg_read_temp2,
	&chip_reg_read_temp3,
};

/* ---- driver ---- */

/* the platform data lives with the binding: no pointer to it outlives it */
static void pelluxpwr_clear_pdata(void *dev)
{
	((struct device *)dev)->platform_data = NULL;
}

#define PELLUXPWR_FUNC	(I2C_FUNC_SMBUS_READ_BYTE_DATA | I2C_FUNC_SMBUS_READ_BLOCK_DATA | \
			 I2C_FUNC_SMBUS_WRITE_BLOCK_DATA)

static int pelluxpwr_probe(struct i2c_client *client, const struct i2c_device_id *id)
{
	struct device *dev = &client->dev;
	struct pmbus_platform_data *pdata;
	struct pelluxpwr_data *data;
	int ret;

	if (!i2c_check_functionality(client->adapter, PELLUXPWR_FUNC)) {
		chip_err("\ni2c_check_functionality failedfor pelluxpwr_probe");
		return -ENODEV;
	}
	/* the supply is spoken to without packet error checking */
	client->flags &= ~I2C_CLIENT_PEC;

	data = devm_kzalloc(dev, sizeof(*data), GFP_KERNEL);
	pdata = devm_kzalloc(dev, sizeof(*pdata), GFP_KERNEL);
	if (!data || !pdata) {
		chip_err("failed to allocate client data memory");
		return -ENOMEM;
	}
	data->id = id->driver_data;
	data->info.pages = 2;
	data->info.func[0] = PMBUS_HAVE_VIN | PMBUS_HAVE_VCAP | PMBUS_HAVE_VOUT |
		PMBUS_HAVE_IIN | PMBUS_HAVE_IOUT | PMBUS_HAVE_PIN | PMBUS_HAVE_POUT |
		PMBUS_HAVE_FAN12 | PMBUS_HAVE_TEMP | PMBUS_HAVE_TEMP2 |
		PMBUS_HAVE_TEMP3 | PMBUS_HAVE_STATUS_VOUT | PMBUS_HAVE_STATUS_IOUT |
		PMBUS_HAVE_STATUS_TEMP | PMBUS_HAVE_STATUS_FAN12;
	data->info.func[1] = PMBUS_HAVE_VIN | PMBUS_HAVE_VCAP | PMBUS_HAVE_VOUT |
		PMBUS_HAVE_IIN | PMBUS_HAVE_IOUT | PMBUS_HAVE_PIN | PMBUS_HAVE_POUT |
		PMBUS_HAVE_FAN12 | PMBUS_HAVE_STATUS_VOUT | PMBUS_HAVE_STATUS_IOUT;
	data->info.read_byte_data = pelluxpwr_read_byte_data;
	data->info.read_word_data = pelluxpwr_read_word_data;
	data->info.write_word_data = pelluxpwr_write_word_data;
	sema_init(&data->sem, 1);
	data->client = client;

	pdata->flags = PMBUS_NO_CAPABILITY;
	dev->platform_data = pdata;
	ret = devm_add_action_or_reset(dev, pelluxpwr_clear_pdata, dev);
	if (ret)
		return ret;

	ret = pmbus_do_probe(client, &data->info);
	if (ret)
		return ret;
	ret = pmbus_set_page(client, 0, 0xff);
	if (ret < 0)
		return ret;
	ret = chip_regs_create(dev, pelluxpwr_regs, ARRAY_SIZE(pelluxpwr_regs));
	if (ret)
		dev_err(dev, "couldn't create device file\n");
	return ret;
}

static void pelluxpwr_remove(struct i2c_client *client)
{
	chip_regs_remove(&client->dev, pelluxpwr_regs, ARRAY_SIZE(pelluxpwr_regs));
}

static const struct i2c_device_id pelluxpwr_id[] = {
	{ "pelluxpwr", 0 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, pelluxpwr_id);

static struct i2c_driver pelluxpwr_driver = {
	.driver = {
		.name = "pelluxpwr",
	},
	.probe = pelluxpwr_probe,
	.remove = pelluxpwr_remove,
	.id_table = pelluxpwr_id,
};

module_i2c_driver(pelluxpwr_driver);

MODULE_DESCRIPTION("Pellux power supply on the PMBus core, with raw register files");
MODULE_LICENSE("GPL");
MODULE_IMPORT_NS(PMBUS);
