// SPDX-License-Identifier: GPL-2.0
/*
 * vregmon: the TPS53659A two-rail voltage regulator (PMBus commands) on
 * the chip driver frame.  Page 0 and page 1 are the two rails.  Besides
 * the raw register files it reads a rail's output voltage in millivolts
 * from its VID code and margins a rail by a percentage of its output.
 */
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/module.h>

#include "chip_frame.h"

#define VREG_PAGE		0x00
#define VREG_OPERATION		0x01
#define VREG_VOUT_MODE		0x20
#define VREG_VOUT_COMMAND	0x21
#define VREG_VOUT_MARGIN_HIGH	0x25
#define VREG_VOUT_MARGIN_LOW	0x26
#define VREG_READ_VOUT		0x8B
#define VREG_INTERFACE		0xD2

#define VREG_OP_NOMINAL		0x00
#define VREG_OP_MARGIN_LOW	0x98	/* on, margin low, act on faults */
#define VREG_OP_MARGIN_HIGH	0xA8	/* on, margin high, act on faults */

#define VREG_NOMINAL_PCT	100
/*
 * Margins further than this from the nominal output are refused: a
 * margin moves a live rail, and a mistyped percentage must not take it
 * towards zero or beyond what its load tolerates.
 */
#define VREG_MARGIN_MIN_PCT	90
#define VREG_MARGIN_MAX_PCT	110
/* VID codes: 0 is "off", so a margin never programs it */
#define VREG_VID_MIN		0x01
#define VREG_VID_MAX		0xFF

/* The output voltage scale that VOUT_MODE selects. */
struct vreg_scale {
	bool vid;
	int step;		/* mV per VID code */
	int offset;		/* mV of code 0's neighbour: mV = step * code + offset */
};

static void vreg_decode_mode(int mode, struct vreg_scale *s)
{
	chip_trace("vout mode is %x ", mode);
	s->vid = (mode & 0xE0) == 0x20;
	if (s->vid)
		chip_trace("the mode is VID ");
	else
		chip_err("the mode is not VID ");
	if (mode == 0x22 || mode == 0x24) {
		chip_trace("step is 10mv ");
		s->step = 10;
		s->offset = 490;
	} else {
		chip_trace("step is 5mv ");
		s->step = 5;
		s->offset = 245;
	}
}

static int vreg_code_mv(const struct vreg_scale *s, int code)
{
	return code ? s->step * code + s->offset : 0;
}

/* Voltage read of page @page: millivolts, or the bus error. */
static ssize_t show_reg_read_vout(struct device *dev, char *buf, int page)
{
	struct i2c_client *client = to_i2c_client(dev);
	struct vreg_scale scale;
	int ret, mode, word, mv;

	mutex_lock(&chip_frame_lock);
	ret = i2c_smbus_write_byte_data(client, VREG_PAGE, page);
	if (ret < 0) {
		chip_err("write vregmon register at %02X failed", VREG_PAGE);
		goto out;
	}
	chip_trace("page set successful %x ", page);
	mode = i2c_smbus_read_byte_data(client, VREG_VOUT_MODE);
	if (mode < 0) {
		chip_err("read vregmon register at %02X failed", VREG_VOUT_MODE);
		ret = mode;
		goto out;
	}
	vreg_decode_mode(mode, &scale);
	word = i2c_smbus_read_word_data(client, VREG_READ_VOUT);
	if (word < 0) {
		chip_err("failed to read register:%02x ", VREG_READ_VOUT);
		ret = word;
		goto out;
	}
	chip_trace("vout in VID format %02x ", word & 0xff);
	mv = vreg_code_mv(&scale, word & 0xff);
	chip_trace("vout number %d fraction:%03dV ", mv / 1000, mv % 1000);
	ret = sysfs_emit(buf, "%d\n", mv);
out:
	mutex_unlock(&chip_frame_lock);
	return ret;
}

static ssize_t show_reg_read_vout1(struct device *dev, struct device_attribute *attr,
				   char *buf)
{
	return show_reg_read_vout(dev, buf, 0);
}

static ssize_t show_reg_read_vout2(struct device *dev, struct device_attribute *attr,
				   char *buf)
{
	return show_reg_read_vout(dev, buf, 1);
}

/*
 * The margin register value for @pct percent of the rail read as @vout:
 * the VID code moved by as many codes as the percentage asks, on the
 * rail's own scale.  Codes are worked in signed arithmetic and a result
 * outside the VID range is refused, never wrapped.
 */
static int vreg_margin_word(const struct vreg_scale *s, int vout, int pct, u16 *word)
{
	int code = vout & 0xff;
	int rail, target, delta, new_code;

	if (code < VREG_VID_MIN) {
		chip_err("output code %02x is off: no margin from it", code);
		return -ERANGE;
	}
	rail = vreg_code_mv(s, code);
	chip_trace("Volt on the rail is %d ", rail);
	target = pct * rail / 100;
	chip_trace("the vout_new is :%d ", target);
	delta = abs(target - rail) / s->step;
	chip_trace("the diff vout table value is :%d ", delta);
	new_code = pct < VREG_NOMINAL_PCT ? code - delta : code + delta;
	if (new_code < VREG_VID_MIN || new_code > VREG_VID_MAX) {
		chip_err("margin code %d outside %02x..%02x", new_code,
			 VREG_VID_MIN, VREG_VID_MAX);
		return -ERANGE;
	}
	*word = (vout & 0xff00) | new_code;
	chip_trace("the new vout in VID is :%x ", *word);
	return 0;
}

/* Margin request of page @page by @pct percent (100 is nominal). */
static int set_reg_volt_margin(struct i2c_client *client, int page, int pct)
{
	struct vreg_scale scale;
	int ret, mode, vout;
	u8 reg, op;
	u16 word;

	if (pct != VREG_NOMINAL_PCT &&
	    (pct < VREG_MARGIN_MIN_PCT || pct > VREG_MARGIN_MAX_PCT)) {
		chip_err("margin %d%% outside %d..%d%%", pct,
			 VREG_MARGIN_MIN_PCT, VREG_MARGIN_MAX_PCT);
		return -EINVAL;
	}

	mutex_lock(&chip_frame_lock);
	ret = i2c_smbus_write_byte_data(client, VREG_PAGE, page);
	if (ret < 0) {
		chip_err("write vregmon register at %02X failed", VREG_PAGE);
		goto out;
	}
	chip_trace("page set successful %x ", page);
	ret = i2c_smbus_write_byte_data(client, VREG_OPERATION, VREG_OP_NOMINAL);
	if (ret < 0) {
		chip_err("failed to write to vregmon register:%02X", VREG_OPERATION);
		goto out;
	}
	if (pct == VREG_NOMINAL_PCT)
		goto out;

	mode = i2c_smbus_read_byte_data(client, VREG_VOUT_MODE);
	if (mode < 0) {
		chip_err("read vregmon register at %02X failed", VREG_VOUT_MODE);
		ret = mode;
		goto out;
	}
	vreg_decode_mode(mode, &scale);
	/* a code in another format has no known step: nothing to margin by */
	if (!scale.vid) {
		ret = -EOPNOTSUPP;
		goto out;
	}
	ret = i2c_smbus_write_byte_data(client, VREG_INTERFACE, 0x01);
	if (ret < 0) {
		chip_err("failed to write register:%02x ", VREG_INTERFACE);
		goto out;
	}
	vout = i2c_smbus_read_word_data(client, VREG_READ_VOUT);
	if (vout < 0) {
		chip_err("failed to read register:%02x ", VREG_READ_VOUT);
		ret = vout;
		goto out;
	}
	chip_trace("vout in VID format %02x ", vout & 0xff);
	ret = vreg_margin_word(&scale, vout, pct, &word);
	if (ret)
		goto out;

	if (pct < VREG_NOMINAL_PCT) {
		reg = VREG_VOUT_MARGIN_LOW;
		op = VREG_OP_MARGIN_LOW;
	} else {
		chip_trace("Margining the line High");
		reg = VREG_VOUT_MARGIN_HIGH;
		op = VREG_OP_MARGIN_HIGH;
	}
	ret = i2c_smbus_write_word_data(client, reg, word);
	if (ret < 0) {
		chip_err("failed to write register:%02x ", reg);
		goto out;
	}
	chip_trace("vout %d ", vreg_code_mv(&scale, word & 0xff));
	ret = i2c_smbus_write_byte_data(client, VREG_OPERATION, op);
	if (ret < 0)
		chip_err("failed to write register:%02x ", VREG_OPERATION);
out:
	mutex_unlock(&chip_frame_lock);
	return ret < 0 ? ret : 0;
}

static ssize_t set_reg_margin(struct device *dev, const char *buf, size_t count,
			      int page)
{
	int pct = chip_parse_hex(buf, count) & 0xff;
	int ret;

	ret = set_reg_volt_margin(to_i2c_client(dev), page, pct);
	if (ret) {
		chip_err("write vregmon register at %02X failed", page);
		return ret;
	}
	chip_trace("wrote vregmon voltage margin for fraction: %d for line %d", pct, page);
	return count;
}

static ssize_t set_reg_margin1(struct device *dev, struct device_attribute *attr,
			       const char *buf, size_t count)
{
	return set_reg_margin(dev, buf, count, 0);
}

static ssize_t set_reg_margin2(struct device *dev, struct device_attribute *attr,
			       const char *buf, size_t count)
{
	return set_reg_margin(dev, buf, count, 1);
}

static CHIP_REG_RW(page, VREG_PAGE, CHIP_REG_BYTE);
static CHIP_REG_RW(operation, VREG_OPERATION, CHIP_REG_BYTE);
static CHIP_REG_CLEAR_FAULTS;
static CHIP_REG_RO(status_byte, 0x78, CHIP_REG_BYTE);
static CHIP_REG_RO(status_word, 0x79, CHIP_REG_WORD);
static CHIP_REG_RO(status_cml, 0x7E, CHIP_REG_BYTE);
static CHIP_REG_RO(mfr_specific, 0x80, CHIP_REG_BYTE);
static struct chip_reg_attr chip_reg_interface = {
	.attr = __ATTR(reg_interface, 0644, chip_reg_show, chip_reg_store),
	.cmd = VREG_INTERFACE, .width = CHIP_REG_BYTE,
	.optional = true,
};
static CHIP_REG_ATTR(read_vout1, 0444, show_reg_read_vout1, NULL, 0, CHIP_REG_NONE);
static CHIP_REG_RW(vout_command, VREG_VOUT_COMMAND, CHIP_REG_WORD);
static CHIP_REG_ATTR(read_vout2, 0444, show_reg_read_vout2, NULL, 1, CHIP_REG_NONE);
static CHIP_REG_RO(vout_mode, VREG_VOUT_MODE, CHIP_REG_BYTE);
static CHIP_REG_RW(vout_margin_high, VREG_VOUT_MARGIN_HIGH, CHIP_REG_WORD);
static CHIP_REG_ATTR(margin1, 0200, NULL, set_reg_margin1, 0, CHIP_REG_NONE);
static CHIP_REG_ATTR(margin2, 0200, NULL, set_reg_margin2, 1, CHIP_REG_NONE);
static CHIP_REG_RW(vout_margin_low, VREG_VOUT_MARGIN_LOW, CHIP_REG_WORD);

static struct chip_reg_attr * const vregmon_regs[] = {
	&chip_reg_page,
	&chip_reg_operation,
	&chip_reg_clear_faults,
	&chip_reg_status_byte,
	&chip_reg_status_word,
	&chip_reg_status_cml,
	&chip_reg_mfr_specific,
	&chip_reg_interface,
	&chip_reg_read_vout1,
	&chip_reg_vout_command,
	&chip_reg_read_vout2,
	&chip_reg_vout_mode,
	&chip_reg_vout_margin_high,
	&chip_reg_margin1,
	&chip_reg_margin2,
	&chip_reg_vout_margin_low,
};

const struct chip_frame_chip chip_frame_chip = {
	.functionality = I2C_FUNC_SMBUS_BYTE | I2C_FUNC_SMBUS_BYTE_DATA |
			 I2C_FUNC_SMBUS_WORD_DATA,
	.regs = vregmon_regs,
	.nregs = ARRAY_SIZE(vregmon_regs),
};

MODULE_DESCRIPTION("TPS53659A voltage regulator: registers, output voltage and margining");
