// SPDX-License-Identifier: GPL-2.0
/*
 * The frame around one I2C chip (chip_frame.h): log level and its sysctl
 * entry, the I2C driver, probe and remove, and the handlers of the plain
 * register files.  Included by a chip module's own wrapper after
 * "#define CHIP_NAME <driver name>".
 */
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mod_devicetable.h>
#include <linux/mutex.h>
#include <linux/string.h>
#include <linux/stringify.h>
#include <linux/sysctl.h>

#include "chip_frame.h"

#ifndef CHIP_NAME
#error "define CHIP_NAME before including chip_frame.c"
#endif

/* frame entry points named after the driver: CF(_probe) is <name>_probe */
#define CF(_x)		__PASTE(CHIP_NAME, _x)
#define CF_NAME		__stringify(CHIP_NAME)
/* these stringify or paste their argument: hand them the expanded name */
#define CF_DEVICE_TABLE(_type, _name)	MODULE_DEVICE_TABLE(_type, _name)
#define CF_MODULE_INIT(_fn)		module_init(_fn)
#define CF_MODULE_EXIT(_fn)		module_exit(_fn)

int zdp_drv_log_level;
module_param(zdp_drv_log_level, int, 0644);
MODULE_PARM_DESC(zdp_drv_log_level, "Debug Loglevel:dflt-0, info-1, debug-2");

DEFINE_MUTEX(chip_frame_lock);

/* ---- register files ---- */

ssize_t chip_reg_show(struct device *dev, struct device_attribute *attr, char *buf)
{
	struct i2c_client *client = to_i2c_client(dev);
	const struct chip_reg_attr *reg = to_chip_reg_attr(attr);
	int val;

	mutex_lock(&chip_frame_lock);
	if (reg->width == CHIP_REG_WORD)
		val = i2c_smbus_read_word_data(client, reg->cmd);
	else
		val = i2c_smbus_read_byte_data(client, reg->cmd);
	mutex_unlock(&chip_frame_lock);

	/* a failed read is the bus error, never an empty value */
	if (val < 0) {
		chip_err("read " CF_NAME " register at %02X failed", reg->cmd);
		return val;
	}
	if (reg->width == CHIP_REG_WORD) {
		chip_trace("read " CF_NAME " register at %02X data %04X", reg->cmd, val);
		return sysfs_emit(buf, "%04X\n", val);
	}
	if (chip_frame_chip.short_trace)
		chip_trace("read " CF_NAME " register new data %02X", val);
	else
		chip_trace("read " CF_NAME " register at %02X data %02X", reg->cmd, val);
	return sysfs_emit(buf, "%02X\n", val);
}

ssize_t chip_reg_store(struct device *dev, struct device_attribute *attr,
		       const char *buf, size_t count)
{
	struct i2c_client *client = to_i2c_client(dev);
	const struct chip_reg_attr *reg = to_chip_reg_attr(attr);
	unsigned long v = chip_parse_hex(buf, count);
	int ret;

	mutex_lock(&chip_frame_lock);
	if (reg->width == CHIP_REG_WORD)
		ret = i2c_smbus_write_word_data(client, reg->cmd, v & 0xffff);
	else
		ret = i2c_smbus_write_byte_data(client, reg->cmd, v & 0xff);
	mutex_unlock(&chip_frame_lock);

	if (ret < 0) {
		chip_err("write " CF_NAME " register at %02X failed", reg->cmd);
		return ret;
	}
	if (reg->width == CHIP_REG_WORD)
		chip_trace("wrote " CF_NAME " register at %02X data %04X",
			   reg->cmd, (unsigned int)(v & 0xffff));
	else
		chip_trace("wrote " CF_NAME " register at %02X data %02X",
			   reg->cmd, (unsigned int)(v & 0xff));
	return count;
}

/*
 * reg_clear_faults takes a write and sends nothing to the chip: the
 * write is reported as failed, so no caller takes the faults for cleared.
 */
ssize_t set_reg_clear_faults(struct device *dev, struct device_attribute *attr,
			     const char *buf, size_t count)
{
	chip_parse_hex(buf, count);
	chip_err("write " CF_NAME " register at %02X failed", 0x03);
	return -EOPNOTSUPP;
}

/* ---- log level through sysctl: /proc/sys/<name>/debug ---- */

/* the sysctl entry's own storage; copied into the log level on writes */
static int chip_frame_debug;
static struct ctl_table_header *chip_frame_sysctl;

static int CF(_log_level)(struct ctl_table *table, int write, void *buffer,
			  size_t *lenp, loff_t *ppos)
{
	int ret = proc_dointvec(table, write, buffer, lenp, ppos);

	if (!ret && write)
		WRITE_ONCE(zdp_drv_log_level, chip_frame_debug);
	return ret;
}

static struct ctl_table chip_frame_sysctl_table[] = {
	{
		.procname = "debug",
		.data = &chip_frame_debug,
		.maxlen = sizeof(int),
		.mode = 0644,
		.proc_handler = CF(_log_level),
	},
	{ }
};

/* ---- the I2C driver ---- */

#define CHIP_FRAME_DETECT_FUNC	(I2C_FUNC_SMBUS_BYTE | I2C_FUNC_SMBUS_BYTE_DATA | \
				 I2C_FUNC_SMBUS_WORD_DATA)

static int CF(_detect)(struct i2c_client *client, struct i2c_board_info *info)
{
	int ret = 0;

	if (!i2c_check_functionality(client->adapter, CHIP_FRAME_DETECT_FUNC)) {
		chip_err("unsupported function");
		ret = -ENODEV;
	} else {
		strscpy(info->type, CF_NAME, I2C_NAME_SIZE);
	}
	chip_trace("rtn = %d", ret);
	return ret;
}

static int CF(_probe)(struct i2c_client *client, const struct i2c_device_id *id)
{
	int ret;

	if (!i2c_check_functionality(client->adapter, chip_frame_chip.functionality)) {
		chip_err("unsupported function");
		return -ENOSYS;
	}
	ret = chip_regs_create(&client->dev, chip_frame_chip.regs, chip_frame_chip.nregs);
	if (ret)
		chip_err("failed to create register file node in sysfs");
	chip_trace("rtn = %d", ret);
	return ret;
}

static void CF(_remove)(struct i2c_client *client)
{
	chip_regs_remove(&client->dev, chip_frame_chip.regs, chip_frame_chip.nregs);
	chip_trace("rtn = %d", 0);
}

static const struct i2c_device_id CF(_id)[] = {
	{ CF_NAME, 0 },
	{ }
};
CF_DEVICE_TABLE(i2c, CF(_id));

/* The platform declares the clients: no address is ever probed. */
static const unsigned short CF(_addresses)[] = { I2C_CLIENT_END };

static struct i2c_driver CF(_chip_driver) = {
	.class = I2C_CLASS_HWMON,
	.driver = {
		.name = CF_NAME,
	},
	.probe = CF(_probe),
	.remove = CF(_remove),
	.detect = CF(_detect),
	.id_table = CF(_id),
	.address_list = CF(_addresses),
};

static int __init CF(_init)(void)
{
	int ret;

	CF(_chip_driver).driver.of_match_table = chip_frame_chip.of_match;
	ret = i2c_add_driver(&CF(_chip_driver));
	if (ret)
		goto out;
	chip_frame_sysctl = register_sysctl(CF_NAME, chip_frame_sysctl_table);
	if (!chip_frame_sysctl) {
		chip_err("register sysctl table failed");
		i2c_del_driver(&CF(_chip_driver));
		ret = -ENOMEM;
	}
out:
	chip_trace("rtn = %d", ret);
	return ret;
}

static void __exit CF(_exit)(void)
{
	unregister_sysctl_table(chip_frame_sysctl);
	i2c_del_driver(&CF(_chip_driver));
	chip_trace("exit");
}

CF_MODULE_INIT(CF(_init));
CF_MODULE_EXIT(CF(_exit));
MODULE_LICENSE("GPL");
