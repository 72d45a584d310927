// SPDX-License-Identifier: GPL-2.0
/*
 * boardmgr: the board-management FPGA on I2C.  Its 32-bit registers sit
 * behind nine consecutive addresses A..A+8 and are reached in one of two
 * ways that the FPGA's version decides; the driver offers the status and
 * beacon LEDs (hardware blinking) and the fans through hwmon ("bmc").
 */
#include <linux/hwmon.h>
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/leds.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/slab.h>
#include <asm/unaligned.h>

#define BMC_REG_VERSION		0x20
#define BMC_REG_BUILD		0x24
#define BMC_REG_PWM(n)		(0x2080 + 4 * (n))
#define BMC_REG_FAN(n)		(0x20B0 + 4 * (n))
#define BMC_REG_LED_CTRL	0x3020
#define BMC_REG_LED_ENABLE	0x3024

#define BMC_NFANS		22
#define BMC_NPWMS		11
#define BMC_PWM_MAX		100
#define BMC_UPDATE_INTERVAL	1000	/* ms */
/* FPGA versions from this one on take the one-shot method */
#define BMC_ONESHOT_VERSION	47

/* offsets from the client's address A; the window ends at A+8 */
#define BMC_OFF_CMD		0
#define BMC_OFF_ADDR		1
#define BMC_OFF_DATA		5
#define BMC_OFF_LAST		8
#define BMC_CMD_WRITE		0
#define BMC_CMD_READ		1

#define BMC_NO_BIT		0xFF
#define BMC_NLEDS		4
#define BMC_BLINK_DEFAULT	1000	/* ms, when the LED class asks for none */

/* bit numbers in the LED control register; BMC_NO_BIT fills a slot */
struct tavrel_fpga_bmc_led_bits {
	u8 group[4];		/* cleared on every change */
	u8 on[2];		/* set while the brightness is not 0 */
	u8 blink[2];		/* set while blinking */
};

struct tavrel_fpga_bmc_led_config {
	const char *name;
	struct tavrel_fpga_bmc_led_bits bits;
};

#define N BMC_NO_BIT
static const struct tavrel_fpga_bmc_led_config tavrel_fpga_bmc_led_config[BMC_NLEDS] = {
	{ "status:red",   { { 12, 13, 18, 19 }, { 13, N }, { 19, N } } },
	{ "status:green", { { 12, 13, 18, 19 }, { 12, N }, { 18, N } } },
	{ "status:amber", { { 12, 13, 18, 19 }, { 12, 13 }, { 18, 19 } } },
	{ "beacon:blue",  { { 14, N, N, N }, { N, N }, { 14, N } } },
};
#undef N

struct tavrel_fpga_bmc;

struct tavrel_fpga_bmc_led {
	struct led_classdev cdev;
	struct tavrel_fpga_bmc_led_bits bits;
	struct tavrel_fpga_bmc *bmc;
};

struct tavrel_fpga_bmc {
	struct tavrel_fpga_bmc_led leds[BMC_NLEDS];
	int (*read)(struct i2c_client *client, u32 reg, long *val);
	int (*write)(struct i2c_client *client, u32 reg, u32 val);
	struct i2c_client *client;
	/* serialises the LEDs' read-modify-writes of the LED control register */
	struct mutex led_lock;
};

/* ---- register access: the whole access holds the root adapter's bus ---- */

static int bmc_xfer(struct i2c_client *client, unsigned int off, u16 flags,
		    u8 *buf, u16 len)
{
	struct i2c_msg msg = {
		.addr = client->addr + off,
		.flags = flags,
		.len = len,
		.buf = buf,
	};

	return __i2c_transfer(client->adapter, &msg, 1);
}

static int tavrel_fpga_bmc_read(struct i2c_client *client, u32 reg, long *val)
{
	u8 addr[4], data[4];
	int ret = 0;

	put_unaligned_le32(reg, addr);
	i2c_lock_bus(client->adapter, I2C_LOCK_ROOT_ADAPTER);
	if (bmc_xfer(client, BMC_OFF_ADDR, 0, addr, 4) < 1 ||
	    bmc_xfer(client, BMC_OFF_DATA, I2C_M_RD, data, 4) < 1)
		ret = -EIO;
	i2c_unlock_bus(client->adapter, I2C_LOCK_ROOT_ADAPTER);
	if (!ret)
		*val = (s32)get_unaligned_le32(data);
	return ret;
}

static int tavrel_fpga_bmc_write(struct i2c_client *client, u32 reg, u32 val)
{
	u8 addr[4], data[4];
	int ret = 0;

	put_unaligned_le32(reg, addr);
	put_unaligned_le32(val, data);
	i2c_lock_bus(client->adapter, I2C_LOCK_ROOT_ADAPTER);
	if (bmc_xfer(client, BMC_OFF_ADDR, 0, addr, 4) < 1 ||
	    bmc_xfer(client, BMC_OFF_DATA, 0, data, 4) < 1)
		ret = -EIO;
	i2c_unlock_bus(client->adapter, I2C_LOCK_ROOT_ADAPTER);
	return ret;
}

/* One byte-wide message of the legacy method; the bus lock is held. */
static int bmc_legacy_xfer(struct i2c_client *client, unsigned int off, u16 flags, u8 *byte)
{
	int ret = bmc_xfer(client, off, flags, byte, 1);

	if (ret < 1) {
		dev_err(&client->dev, "i2c_transfer failed: %d\n", ret);
		return -EIO;
	}
	return 0;
}

static int bmc_legacy_addr(struct i2c_client *client, u32 reg)
{
	u8 b[4];
	int i, ret;

	put_unaligned_le32(reg, b);
	for (i = 0; i < 4; i++) {
		ret = bmc_legacy_xfer(client, BMC_OFF_ADDR + i, 0, &b[i]);
		if (ret)
			return ret;
	}
	return 0;
}

static int tavrel_fpga_bmc_legacy_read(struct i2c_client *client, u32 reg, long *val)
{
	u8 cmd = BMC_CMD_READ, data[4];
	int i, ret;

	i2c_lock_bus(client->adapter, I2C_LOCK_ROOT_ADAPTER);
	ret = bmc_legacy_addr(client, reg);
	if (!ret)
		ret = bmc_legacy_xfer(client, BMC_OFF_CMD, 0, &cmd);
	for (i = 0; !ret && i < 4; i++)
		ret = bmc_legacy_xfer(client, BMC_OFF_DATA + i, I2C_M_RD, &data[i]);
	i2c_unlock_bus(client->adapter, I2C_LOCK_ROOT_ADAPTER);
	if (!ret)
		*val = (s32)get_unaligned_le32(data);
	return ret;
}

static int tavrel_fpga_bmc_legacy_write(struct i2c_client *client, u32 reg, u32 val)
{
	u8 cmd = BMC_CMD_WRITE, data[4];
	int i, ret;

	put_unaligned_le32(val, data);
	i2c_lock_bus(client->adapter, I2C_LOCK_ROOT_ADAPTER);
	ret = bmc_legacy_addr(client, reg);
	for (i = 0; !ret && i < 4; i++)
		ret = bmc_legacy_xfer(client, BMC_OFF_DATA + i, 0, &data[i]);
	if (!ret)
		ret = bmc_legacy_xfer(client, BMC_OFF_CMD, 0, &cmd);
	i2c_unlock_bus(client->adapter, I2C_LOCK_ROOT_ADAPTER);
	return ret;
}

/* ---- LEDs ---- */

static u32 bmc_mask(const u8 *bits, unsigned int n)
{
	u32 mask = 0;

	while (n--)
		if (bits[n] != BMC_NO_BIT)
			mask |= BIT(bits[n]);
	return mask;
}

#define bmc_group_mask(_b)	bmc_mask((_b)->group, ARRAY_SIZE((_b)->group))
#define bmc_on_mask(_b)		bmc_mask((_b)->on, ARRAY_SIZE((_b)->on))
#define bmc_blink_mask(_b)	bmc_mask((_b)->blink, ARRAY_SIZE((_b)->blink))

static struct tavrel_fpga_bmc_led *to_bmc_led(struct led_classdev *cdev)
{
	return container_of(cdev, struct tavrel_fpga_bmc_led, cdev);
}

/*
 * Clear the LED's group, then set @set, in one read-modify-write of the
 * LED control register under led_lock.
 */
static int bmc_led_update(struct tavrel_fpga_bmc_led *led, u32 set)
{
	struct tavrel_fpga_bmc *bmc = led->bmc;
	struct device *dev = &bmc->client->dev;
	long ctrl;
	int ret;

	mutex_lock(&bmc->led_lock);
	ret = bmc->read(bmc->client, BMC_REG_LED_CTRL, &ctrl);
	if (ret) {
		dev_err(dev, "read failed: %d\n", ret);
		goto out;
	}
	ctrl &= ~bmc_group_mask(&led->bits);
	ctrl |= set;
	ret = bmc->write(bmc->client, BMC_REG_LED_CTRL, ctrl);
	if (ret)
		dev_err(dev, "write failed: %d\n", ret);
out:
	mutex_unlock(&bmc->led_lock);
	return ret;
}

static int tavrel_fpga_bmc_led_set(struct led_classdev *cdev, enum led_brightness b)
{
	struct tavrel_fpga_bmc_led *led = to_bmc_led(cdev);

	return bmc_led_update(led, b ? bmc_on_mask(&led->bits) : 0);
}

/*
 * On when the group's colour bits (its bits that are nobody's blink bit)
 * are exactly this LED's on bits: red is bit 13 without 12, green 12
 * without 13, amber both.  An LED without an on bit is reported off.
 */
static enum led_brightness tavrel_fpga_bmc_led_get(struct led_classdev *cdev)
{
	struct tavrel_fpga_bmc_led *led = to_bmc_led(cdev);
	struct tavrel_fpga_bmc *bmc = led->bmc;
	u32 on = bmc_on_mask(&led->bits), colour, blink = 0;
	long ctrl;
	int i, ret;

	if (!on)
		return LED_OFF;
	for (i = 0; i < BMC_NLEDS; i++)
		blink |= bmc_blink_mask(&bmc->leds[i].bits);
	colour = bmc_group_mask(&led->bits) & ~blink;

	mutex_lock(&bmc->led_lock);
	ret = bmc->read(bmc->client, BMC_REG_LED_CTRL, &ctrl);
	mutex_unlock(&bmc->led_lock);
	if (ret) {
		dev_err(&bmc->client->dev, "read failed: %d\n", ret);
		return LED_OFF;
	}
	return (ctrl & colour) == on ? LED_FULL : LED_OFF;
}

/* The FPGA blinks at its own rate; the delays are not sent to it. */
static int tavrel_fpga_bmc_led_blink(struct led_classdev *cdev,
				     unsigned long *delay_on, unsigned long *delay_off)
{
	struct tavrel_fpga_bmc_led *led = to_bmc_led(cdev);

	if (!*delay_on && !*delay_off) {
		*delay_on = BMC_BLINK_DEFAULT;
		*delay_off = BMC_BLINK_DEFAULT;
	}
	return bmc_led_update(led, *delay_on ? bmc_blink_mask(&led->bits) : 0);
}

/* ---- hwmon "bmc" ---- */

static umode_t tavrel_fpga_bmc_hwmon_is_visible(const void *data,
						enum hwmon_sensor_types type,
						u32 attr, int channel)
{
	switch (type) {
	case hwmon_chip:
		return attr == hwmon_chip_update_interval ? 0444 : 0;
	case hwmon_fan:
		return attr == hwmon_fan_input ? 0444 : 0;
	case hwmon_pwm:
		return attr == hwmon_pwm_input ? 0644 : 0;
	default:
		return 0;
	}
}

static int tavrel_fpga_bmc_hwmon_read(struct device *dev, enum hwmon_sensor_types type,
				      u32 attr, int channel, long *val)
{
	struct i2c_client *client = dev_get_drvdata(dev);
	struct tavrel_fpga_bmc *bmc = i2c_get_clientdata(client);

	switch (type) {
	case hwmon_chip:
		if (attr != hwmon_chip_update_interval)
			return -EINVAL;
		*val = BMC_UPDATE_INTERVAL;
		return 0;
	case hwmon_fan:
		if (attr != hwmon_fan_input)
			return -EOPNOTSUPP;
		return bmc->read(client, BMC_REG_FAN(channel), val);
	case hwmon_pwm:
		if (attr != hwmon_pwm_input)
			return -EOPNOTSUPP;
		return bmc->read(client, BMC_REG_PWM(channel), val);
	default:
		return -EOPNOTSUPP;
	}
}

static int tavrel_fpga_bmc_hwmon_write(struct device *dev, enum hwmon_sensor_types type,
				       u32 attr, int channel, long val)
{
	struct i2c_client *client = dev_get_drvdata(dev);
	struct tavrel_fpga_bmc *bmc = i2c_get_clientdata(client);

	if (type != hwmon_pwm || attr != hwmon_pwm_input)
		return -EOPNOTSUPP;
	/* taken as unsigned: negative values are out of range too */
	if ((unsigned long)val > BMC_PWM_MAX)
		return -EINVAL;
	return bmc->write(client, BMC_REG_PWM(channel), val);
}

static const struct hwmon_ops tavrel_fpga_bmc_hwmon_ops = {
	.is_visible = tavrel_fpga_bmc_hwmon_is_visible,
	.read = tavrel_fpga_bmc_hwmon_read,
	.write = tavrel_fpga_bmc_hwmon_write,
};

#define F HWMON_F_INPUT
#define P HWMON_PWM_INPUT
static const struct hwmon_channel_info *tavrel_fpga_bmc_channels[] = {
	HWMON_CHANNEL_INFO(chip, HWMON_C_UPDATE_INTERVAL),
	HWMON_CHANNEL_INFO(fan, F, F, F, F, F, F, F, F, F, F, F,
			   F, F, F, F, F, F, F, F, F, F, F),
	HWMON_CHANNEL_INFO(pwm, P, P, P, P, P, P, P, P, P, P, P),
	NULL
};
#undef F
#undef P

static const struct hwmon_chip_info tavrel_fpga_bmc_chip_info = {
	.ops = &tavrel_fpga_bmc_hwmon_ops,
	.info = tavrel_fpga_bmc_channels,
};

/* ---- probe ---- */

static int tavrel_fpga_bmc_probe(struct i2c_client *client, const struct i2c_device_id *id)
{
	struct device *dev = &client->dev;
	struct tavrel_fpga_bmc *bmc;
	struct device *hwmon;
	long build, version, enable;
	bool legacy;
	int i, ret;

	bmc = devm_kzalloc(dev, sizeof(*bmc), GFP_KERNEL);
	if (!bmc)
		return -ENOMEM;
	bmc->client = client;
	mutex_init(&bmc->led_lock);

	/*
	 * The FPGA answers at A+1..A+8 too: claim them, so that no other
	 * client is created on an address this driver talks to.
	 */
	for (i = 1; i <= BMC_OFF_LAST; i++) {
		struct i2c_client *dummy;

		dummy = devm_i2c_new_dummy_device(dev, client->adapter, client->addr + i);
		if (IS_ERR(dummy)) {
			dev_err(dev, "address 0x%02x of the window is taken\n",
				client->addr + i);
			return PTR_ERR(dummy);
		}
	}

	ret = tavrel_fpga_bmc_legacy_read(client, BMC_REG_BUILD, &build);
	if (ret)
		return ret;
	ret = tavrel_fpga_bmc_legacy_read(client, BMC_REG_VERSION, &version);
	if (ret)
		return ret;
	legacy = (version & 0xFFFFFF) < BMC_ONESHOT_VERSION;
	if (legacy) {
		bmc->read = tavrel_fpga_bmc_legacy_read;
		bmc->write = tavrel_fpga_bmc_legacy_write;
	} else {
		bmc->read = tavrel_fpga_bmc_read;
		bmc->write = tavrel_fpga_bmc_write;
	}
	i2c_set_clientdata(client, bmc);

	ret = bmc->read(client, BMC_REG_LED_ENABLE, &enable);
	if (ret)
		return ret;
	for (i = 0; i < BMC_NLEDS; i++) {
		struct tavrel_fpga_bmc_led *led = &bmc->leds[i];

		led->bmc = bmc;
		led->bits = tavrel_fpga_bmc_led_config[i].bits;
		led->cdev.name = tavrel_fpga_bmc_led_config[i].name;
		led->cdev.brightness_set_blocking = tavrel_fpga_bmc_led_set;
		led->cdev.brightness_get = tavrel_fpga_bmc_led_get;
		led->cdev.blink_set = tavrel_fpga_bmc_led_blink;
		enable |= bmc_on_mask(&led->bits) | bmc_blink_mask(&led->bits);
		ret = devm_led_classdev_register(dev, &led->cdev);
		if (ret)
			return ret;
	}
	ret = bmc->write(client, BMC_REG_LED_ENABLE, enable);
	if (ret)
		return ret;

	hwmon = devm_hwmon_device_register_with_info(dev, "bmc", client,
						     &tavrel_fpga_bmc_chip_info, NULL);
	if (IS_ERR(hwmon))
		return PTR_ERR(hwmon);

	dev_info(dev, "%d.%d.%d-%ld (%s mode)\n", (int)((version >> 16) & 0xff),
		 (int)(version & 0xffff), (int)((version >> 24) & 0xff), build,
		 legacy ? "legacy" : "one-shot");
	return 0;
}

static const struct i2c_device_id tavrel_fpga_bmc_id[] = {
	{ "boardmgr", 0 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, tavrel_fpga_bmc_id);

static struct i2c_driver tavrel_fpga_bmc_driver = {
	.driver = {
		.name = "boardmgr",
	},
	.probe = tavrel_fpga_bmc_probe,
	.id_table = tavrel_fpga_bmc_id,
};

module_i2c_driver(tavrel_fpga_bmc_driver);

MODULE_DESCRIPTION("Board-management FPGA on I2C: LEDs and fans");
MODULE_LICENSE("GPL");
