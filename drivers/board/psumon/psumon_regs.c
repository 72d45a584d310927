// SPDX-License-Identifier: GPL-2.0
/*
 * Register files of a PSoC controller: one sysfs file per PMBus or
 * controller command.  Every access holds the client's sem for all its
 * tries (up to four, with short busy pauses between them).  A read that
 * fails all its tries fails with the last bus error.
 */
#include <linux/delay.h>
#include <linux/device.h>
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/string.h>

#include "chip_frame.h"
#include "psumon.h"

#define PSOC_TRIES		4
#define PSOC_READ_PAUSE_US	5
#define PSOC_WRITE_PAUSE_US	50
#define PSOC_PAGE_REWRITES	3
#define PSOC_FILE_MAX		256

enum psoc_rkind { R_NONE, R_B, R_W, R_L11, R_L16, R_S, R_T16, R_H16, R_R };
enum psoc_wkind { W_NONE, W_B, W_W, W_SB, W_P, W_K, W_F, W_O };

struct psoc_reg {
	struct chip_reg_attr reg;	/* attribute and command code */
	u8 rkind, wkind;
};

#define to_psoc_reg(_a)	container_of(to_chip_reg_attr(_a), struct psoc_reg, reg)

static ssize_t psoc_show(struct device *dev, struct device_attribute *attr, char *buf);
static ssize_t psoc_store(struct device *dev, struct device_attribute *attr,
			  const char *buf, size_t count);

#define PSOC_REG(_name, _mode, _cmd, _r, _w)				\
	static struct psoc_reg psoc_reg_##_name = {			\
		.reg = {						\
			.attr = __ATTR(reg_##_name, _mode,		\
				       R_##_r == R_NONE ? NULL : psoc_show, \
				       W_##_w == W_NONE ? NULL : psoc_store), \
			.cmd = _cmd,					\
		},							\
		.rkind = R_##_r, .wkind = W_##_w,			\
	}

PSOC_REG(page, 0644, 0x00, B, P);
PSOC_REG(operation, 0644, 0x01, B, B);
PSOC_REG(on_off_config, 0644, 0x02, B, B);
PSOC_REG(clear_faults, 0200, 0x03, NONE, SB);
PSOC_REG(write_protect, 0200, 0x10, B, B);
PSOC_REG(store_default_all, 0200, 0x11, NONE, SB);
PSOC_REG(restore_default_all, 0200, 0x12, NONE, SB);
PSOC_REG(store_user_all, 0200, 0x15, NONE, SB);
PSOC_REG(restore_user_all, 0200, 0x16, NONE, SB);
PSOC_REG(vout_mode, 0444, 0x20, B, NONE);
PSOC_REG(vout_command, 0644, 0x21, W, W);
PSOC_REG(vout_trim, 0644, 0x22, W, W);
PSOC_REG(vout_max, 0644, 0x24, W, W);
PSOC_REG(vout_margin_high, 0644, 0x25, W, W);
PSOC_REG(vout_margin_low, 0644, 0x26, W, W);
PSOC_REG(vout_transition_rate, 0644, 0x27, W, W);
PSOC_REG(vout_droop, 0644, 0x28, W, W);
PSOC_REG(frequency_switch, 0644, 0x33, W, W);
PSOC_REG(vin_on, 0644, 0x35, W, W);
PSOC_REG(vin_off, 0644, 0x36, W, W);
PSOC_REG(interleave, 0644, 0x37, W, W);
PSOC_REG(iout_cal_gain, 0644, 0x38, W, W);
PSOC_REG(iout_cal_offset, 0644, 0x39, W, W);
PSOC_REG(fan_config_1_2, 0644, 0x3A, B, B);
PSOC_REG(fan_command_1, 0644, 0x3B, W, W);
PSOC_REG(vout_ov_fault_limit, 0644, 0x40, W, W);
PSOC_REG(vout_ov_fault_response, 0644, 0x41, B, B);
PSOC_REG(vout_ov_warn_limit, 0644, 0x42, W, W);
PSOC_REG(vout_uv_warn_limit, 0644, 0x43, W, W);
PSOC_REG(vout_uv_fault_limit, 0644, 0x44, W, W);
PSOC_REG(vout_uv_fault_response, 0644, 0x45, B, B);
PSOC_REG(iout_oc_fault_limit, 0644, 0x46, W, W);
PSOC_REG(iout_oc_fault_response, 0644, 0x47, B, B);
PSOC_REG(iout_oc_lv_fault_limit, 0644, 0x48, W, W);
PSOC_REG(iout_oc_lv_fault_response, 0644, 0x49, B, B);
PSOC_REG(iout_oc_warn_limit, 0644, 0x4A, W, W);
PSOC_REG(ot_fault_limit, 0644, 0x4F, W, W);
PSOC_REG(ot_fault_response, 0644, 0x50, B, B);
PSOC_REG(vin_ov_fault_limit, 0644, 0x55, W, W);
PSOC_REG(vin_ov_fault_response, 0644, 0x56, B, B);
PSOC_REG(vin_ov_warn_limit, 0644, 0x57, W, W);
PSOC_REG(vin_uv_warn_limit, 0644, 0x58, W, W);
PSOC_REG(vin_uv_fault_limit, 0644, 0x59, W, W);
PSOC_REG(vin_uv_fault_response, 0644, 0x5A, B, B);
PSOC_REG(power_good_on, 0644, 0x5E, W, W);
PSOC_REG(power_good_off, 0644, 0x5F, W, W);
PSOC_REG(ton_delay, 0644, 0x60, W, W);
PSOC_REG(ton_rise, 0644, 0x61, W, W);
PSOC_REG(toff_delay, 0644, 0x64, W, W);
PSOC_REG(toff_fall, 0644, 0x65, W, W);
PSOC_REG(status_byte, 0444, 0x78, B, NONE);
PSOC_REG(status_word, 0444, 0x79, W, NONE);
PSOC_REG(status_vout, 0444, 0x7A, B, NONE);
PSOC_REG(status_iout, 0444, 0x7B, B, NONE);
PSOC_REG(status_input, 0444, 0x7C, B, NONE);
PSOC_REG(status_temp, 0444, 0x7D, B, NONE);
PSOC_REG(status_cml, 0444, 0x7E, B, NONE);
PSOC_REG(status_other, 0444, 0x7F, B, NONE);
PSOC_REG(mfr_specific, 0444, 0x80, B, NONE);
PSOC_REG(status_fans_1_2, 0644, 0x81, B, B);
PSOC_REG(read_vin, 0444, 0x88, L11, NONE);
PSOC_REG(read_iin, 0444, 0x89, W, NONE);
PSOC_REG(read_vout, 0444, 0x8B, L16, NONE);
PSOC_REG(read_iout, 0444, 0x8C, L11, NONE);
PSOC_REG(read_temp_1, 0444, 0x8D, W, NONE);
PSOC_REG(read_temp_2, 0444, 0x8E, W, NONE);
PSOC_REG(read_fan_speed_1, 0444, 0x90, W, NONE);
PSOC_REG(read_duty_cycle, 0444, 0x94, W, NONE);
PSOC_REG(read_frequency, 0444, 0x95, W, NONE);
PSOC_REG(read_pout, 0444, 0x96, W, NONE);
PSOC_REG(read_pin, 0444, 0x97, W, NONE);
PSOC_REG(pmbus_revision, 0444, 0x98, B, NONE);
PSOC_REG(mfr_id, 0644, 0x99, S, K);
PSOC_REG(mfr_model, 0644, 0x9A, S, K);
PSOC_REG(mfr_revision, 0444, 0x9B, S, NONE);
PSOC_REG(mfr_location, 0444, 0x9C, S, NONE);
PSOC_REG(mfr_date, 0444, 0x9D, S, NONE);
PSOC_REG(mfr_serial, 0444, 0x9E, S, NONE);
PSOC_REG(ic_device_id, 0444, 0xAD, T16, NONE);
PSOC_REG(ic_device_rev, 0444, 0xAE, T16, NONE);
PSOC_REG(log_clear_faults, 0200, 0xF4, NONE, O);
PSOC_REG(log_row_index, 0644, 0xF5, B, B);
PSOC_REG(log_row, 0444, 0xF6, H16, NONE);
PSOC_REG(misc_status, 0644, 0xE0, B, B);
PSOC_REG(misc_status_clear, 0644, 0xE1, B, B);
PSOC_REG(misc_status_mask, 0644, 0xE2, B, B);
PSOC_REG(fan_status, 0644, 0xE3, B, B);
PSOC_REG(fan_status_clear, 0644, 0xE4, B, B);
PSOC_REG(fan_status_mask, 0644, 0xE5, B, B);
PSOC_REG(power_status, 0644, 0xE6, B, B);
PSOC_REG(power_status_clear, 0644, 0xE7, B, B);
PSOC_REG(power_status_mask, 0644, 0xE8, B, B);
PSOC_REG(fan_mode_wdog_control, 0644, 0xEA, B, B);
PSOC_REG(fan_mode_wdog_status, 0644, 0xEB, B, B);
PSOC_REG(fan_wdog_reset, 0644, 0xEC, B, B);
PSOC_REG(mon_wdog_control, 0644, 0xED, B, B);
PSOC_REG(mon_wdog_status, 0644, 0xEF, B, B);
PSOC_REG(mon_wdog_rst_out_control, 0644, 0xF0, B, B);
PSOC_REG(reset_other, 0644, 0xF1, B, B);
PSOC_REG(reset_self, 0644, 0xEE, B, SB);
PSOC_REG(bl_enter, 0644, 0xFB, B, B);
PSOC_REG(bl_status, 0644, 0xF3, B, W);
PSOC_REG(bl_read, 0644, 0xFD, R, F);
PSOC_REG(bl_write, 0644, 0xFC, H16, F);
PSOC_REG(test_marg, 0644, 0xF2, B, B);
PSOC_REG(test_fan, 0644, 0xFE, B, B);
PSOC_REG(power_cycle, 0200, 0xFA, NONE, B);

#define P(_n)	&psoc_reg_##_n.reg
static struct chip_reg_attr * const psoc_regs[] = {
	P(page), P(operation), P(on_off_config), P(clear_faults), P(write_protect),
	P(store_default_all), P(restore_default_all), P(store_user_all),
	P(restore_user_all), P(vout_mode), P(vout_command), P(vout_trim),
	P(vout_max), P(vout_margin_high), P(vout_margin_low),
	P(vout_transition_rate), P(vout_droop), P(frequency_switch), P(vin_on),
	P(vin_off), P(interleave), P(iout_cal_gain), P(iout_cal_offset),
	P(fan_config_1_2), P(fan_command_1), P(vout_ov_fault_limit),
	P(vout_ov_fault_response), P(vout_ov_warn_limit), P(vout_uv_warn_limit),
	P(vout_uv_fault_limit), P(vout_uv_fault_response), P(iout_oc_fault_limit),
	P(iout_oc_fault_response), P(iout_oc_lv_fault_limit),
	P(iout_oc_lv_fault_response), P(iout_oc_warn_limit), P(ot_fault_limit),
	P(ot_fault_response), P(vin_ov_fault_limit), P(vin_ov_fault_response),
	P(vin_ov_warn_limit), P(vin_uv_warn_limit), P(vin_uv_fault_limit),
	P(vin_uv_fault_response), P(power_good_on), P(power_good_off),
	P(ton_delay), P(ton_rise), P(toff_delay), P(toff_fall), P(status_byte),
	P(status_word), P(status_vout), P(status_iout), P(status_input),
	P(status_temp), P(status_cml), P(status_other), P(mfr_specific),
	P(status_fans_1_2), P(read_vin), P(read_iin), P(read_vout), P(read_iout),
	P(read_temp_1), P(read_temp_2), P(read_fan_speed_1), P(read_duty_cycle),
	P(read_frequency), P(read_pout), P(read_pin), P(pmbus_revision),
	P(mfr_id), P(mfr_model), P(mfr_revision), P(mfr_location), P(mfr_date),
	P(mfr_serial), P(ic_device_id), P(ic_device_rev), P(log_clear_faults),
	P(log_row_index), P(log_row), P(misc_status), P(misc_status_clear),
	P(misc_status_mask), P(fan_status), P(fan_status_clear),
	P(fan_status_mask), P(power_status), P(power_status_clear),
	P(power_status_mask), P(fan_mode_wdog_control), P(fan_mode_wdog_status),
	P(fan_wdog_reset), P(mon_wdog_control), P(mon_wdog_status),
	P(mon_wdog_rst_out_control), P(reset_other), P(reset_self), P(bl_enter),
	P(bl_status), P(bl_read), P(bl_write), P(test_marg), P(test_fan),
	P(power_cycle),
};
static_assert(ARRAY_SIZE(psoc_regs) == 107);

int psumon_regs_create(struct device *dev)
{
	return chip_regs_create(dev, psoc_regs, ARRAY_SIZE(psoc_regs));
}

void psumon_regs_remove(struct device *dev)
{
	chip_regs_remove(dev, psoc_regs, ARRAY_SIZE(psoc_regs));
}

/* ---- reads ---- */

/* One SMBus read of @kind (byte, word or block into @block), up to four tries. */
static int psoc_read_tries(struct i2c_client *client, u8 cmd, enum psoc_rkind kind,
			   u8 *block, int first_try)
{
	int ret = -EIO, i;

	for (i = first_try; i < first_try + PSOC_TRIES; i++) {
		if (kind == R_B)
			ret = i2c_smbus_read_byte_data(client, cmd);
		else if (kind == R_W)
			ret = i2c_smbus_read_word_data(client, cmd);
		else
			ret = i2c_smbus_read_block_data(client, cmd, block);
		if (ret >= 0)
			return ret;
		psoc_trace("retry %d", i);
		udelay(PSOC_READ_PAUSE_US);
	}
	return ret;
}

static void psoc_read_failed(struct i2c_client *client, u8 cmd, int ret)
{
	psoc_trace("read psumon register at %02X failed,rtn %d, bus %d, addr %02X \n",
		   cmd, ret, client->adapter->nr, client->addr);
}

/* LINEAR: mantissa x 1000 scaled by 2^exp, in 32-bit arithmetic */
static s32 psoc_linear(s32 mantissa, int exp)
{
	s32 v = (s32)((u32)mantissa * 1000u);

	if (exp >= 0)
		return (s32)((u32)v << exp);
	return v >> -exp;
}

static ssize_t psoc_show_vout(struct i2c_client *client, struct psoc_client_data *data,
			      char *buf)
{
	int mode, word;

	down(&data->sem);
	mode = psoc_read_tries(client, 0x20, R_B, NULL, 1);
	if (mode < 0) {
		up(&data->sem);
		psoc_trace("read psumon register at %02X failed,rtn %d, bus %d, addr %02X , retry_times: %d\n",
			   0x20, mode, client->adapter->nr, client->addr, PSOC_TRIES);
		return mode;
	}
	word = psoc_read_tries(client, 0x8B, R_W, NULL, 1);
	up(&data->sem);
	if (word < 0) {
		psoc_trace("read psumon register at %02X failed,rtn %d, bus %d, addr %02X retry_times %d\n",
			   0x8B, word, client->adapter->nr, client->addr, PSOC_TRIES);
		return word;
	}
	psoc_trace("read psumon register at %02X data %04X\n", 0x8B, word);
	return sysfs_emit(buf, "%04X\n",
			  psoc_linear(word & 0xffff, sign_extend32(mode & 0x1f, 4)));
}

static ssize_t psoc_show(struct device *dev, struct device_attribute *attr, char *buf)
{
	struct i2c_client *client = to_i2c_client(dev);
	struct psoc_client_data *data = i2c_get_clientdata(client);
	const struct psoc_reg *r = to_psoc_reg(attr);
	u8 cmd = r->reg.cmd;
	u8 block[PSOC_BUF_SIZE];
	int ret, n;

	if (r->rkind == R_L16)
		return psoc_show_vout(client, data, buf);

	memset(block, 0, sizeof(block));
	down(&data->sem);
	switch (r->rkind) {
	case R_B:
		ret = psoc_read_tries(client, cmd, R_B, NULL, 0);
		break;
	case R_W:
		ret = psoc_read_tries(client, cmd, R_W, NULL, 0);
		break;
	case R_L11:
		ret = psoc_read_tries(client, cmd, R_W, NULL, 1);
		break;
	default:
		ret = psoc_read_tries(client, cmd, r->rkind, block, 0);
		break;
	}
	up(&data->sem);
	/* a failed read is the bus error, never an empty value */
	if (ret < 0) {
		psoc_read_failed(client, cmd, ret);
		return ret;
	}

	switch (r->rkind) {
	case R_B:
		psoc_trace("read psumon register at %02X data %02X\n", cmd, ret);
		return sysfs_emit(buf, "%02X\n", ret);
	case R_W:
		psoc_trace("read psumon register at %02X data %04X\n", cmd, ret);
		return sysfs_emit(buf, "%04X\n", ret);
	case R_L11:
		psoc_trace("read psumon register at %02X data %04X\n", cmd, ret);
		return sysfs_emit(buf, "%04X\n",
				  psoc_linear(sign_extend32(ret & 0x7ff, 10),
					      sign_extend32((ret >> 11) & 0x1f, 4)));
	case R_S:
		psoc_trace("read psumon register at %02X length %d data %s\n", cmd, ret, block);
		return sysfs_emit(buf, "%s\n", block);
	case R_T16:
		psoc_trace("read psumon register at %02X length %d data %02X\n", cmd, ret, block[0]);
		n = strnlen(block, 16);
		memcpy(buf, block, n);
		buf[n] = '\n';
		return n + 1;
	case R_H16:
		psoc_trace("read psumon register at %02X length %d data %02X\n", cmd, ret, block[0]);
		if (cmd == 0xF6 && ret < 16) {
			psoc_err("PSOC LOG ROW return bytes is invalid. bytes = %d\n", ret);
			return -EPERM;
		}
		for (n = 0; n < 16; n++)
			sysfs_emit_at(buf, n * 3, "%02X%c", block[n], n == 15 ? '\n' : ' ');
		return 48;
	case R_R:
	default:
		psoc_trace("read psumon register at %02X length %d data %02X\n", cmd, ret, block[0]);
		n = min(ret, I2C_SMBUS_BLOCK_MAX);
		memcpy(buf, block, n);
		return n;
	}
}

/* ---- writes ---- */

static void psoc_write_failed(struct i2c_client *client, u8 cmd, int ret)
{
	psoc_trace("write psumon register at %02X failed,rtn %d, bus %d, addr %02X, retry times: %d \n",
		   cmd, ret, client->adapter->nr, client->addr, PSOC_TRIES);
}

/* One write of @kind, up to four tries; 0 or the last try's error. */
static int psoc_write_tries(struct i2c_client *client, u8 cmd, enum psoc_wkind kind,
			    unsigned long v, const char *bytes, size_t count)
{
	u8 msg[PSOC_FILE_MAX + 2];
	struct i2c_msg m = {
		.addr = client->addr, .flags = client->flags & I2C_M_TEN,
		.buf = msg,
	};
	int ret = -EIO, i;

	for (i = 0; i < PSOC_TRIES; i++) {
		switch (kind) {
		case W_W:
			ret = i2c_smbus_write_word_data(client, cmd, v & 0xffff);
			break;
		case W_SB:
			ret = i2c_smbus_write_byte(client, cmd);
			break;
		case W_K:
			/* the SMBus core sends at most a full block */
			ret = i2c_smbus_write_block_data(client, cmd,
							 min_t(size_t, count % 256,
							       I2C_SMBUS_BLOCK_MAX),
							 (const u8 *)bytes);
			break;
		case W_F:
			msg[0] = cmd;
			msg[1] = count & 0xff;
			memcpy(msg + 2, bytes, count);
			m.len = count + 2;
			ret = i2c_transfer(client->adapter, &m, 1);
			ret = ret == 1 ? 0 : (ret < 0 ? ret : -EIO);
			break;
		default:
			ret = i2c_smbus_write_byte_data(client, cmd, v & 0xff);
			break;
		}
		if (ret >= 0)
			return 0;
		psoc_trace("write psumon retry %d", i);
		udelay(PSOC_WRITE_PAUSE_US);
	}
	return ret;
}

static ssize_t psoc_store_page(struct i2c_client *client, struct psoc_client_data *data,
			       u8 page, size_t count)
{
	ssize_t result;
	int ret, back, i;

	down(&data->sem);
	ret = psoc_write_tries(client, 0x00, W_B, page, NULL, 0);
	up(&data->sem);
	if (ret < 0)
		psoc_write_failed(client, 0x00, ret);
	else
		psoc_trace("wrote psumon register at %02X data %02X\n", 0x00, page);
	result = ret < 0 ? ret : count;

	udelay(PSOC_WRITE_PAUSE_US);
	down(&data->sem);
	back = i2c_smbus_read_byte_data(client, 0x00);
	for (i = 1; back != page && i <= PSOC_PAGE_REWRITES; i++) {
		i2c_smbus_write_byte_data(client, 0x00, page);
		udelay(PSOC_WRITE_PAUSE_US);
		back = i2c_smbus_read_byte_data(client, 0x00);
		psoc_trace("wrote psumon page %d . read: %d, retry: %d\n", page, back, i);
	}
	up(&data->sem);
	if (back == page)
		return result;
	psoc_trace("wrote psumon page %d failed. read: %d, retry: %d\n",
		   page, back, PSOC_PAGE_REWRITES + 1);
	return -EIO;
}

static ssize_t psoc_store(struct device *dev, struct device_attribute *attr,
			  const char *buf, size_t count)
{
	struct i2c_client *client = to_i2c_client(dev);
	struct psoc_client_data *data = i2c_get_clientdata(client);
	const struct psoc_reg *r = to_psoc_reg(attr);
	u8 cmd = r->reg.cmd, one = cmd;
	unsigned long v = 0;
	int ret;

	if (r->wkind == W_B || r->wkind == W_W || r->wkind == W_SB || r->wkind == W_P)
		v = chip_parse_hex(buf, count);

	switch (r->wkind) {
	case W_P:
		return psoc_store_page(client, data, v & 0xff, count);
	case W_O:
		down(&data->sem);
		{
			struct i2c_msg m = {
				.addr = client->addr, .flags = client->flags & I2C_M_TEN,
				.len = 1, .buf = &one,
			};

			ret = i2c_transfer(client->adapter, &m, 1);
		}
		up(&data->sem);
		if (ret < 0)
			return ret;
		return ret == 1 ? count : -EIO;
	case W_F:
		if (count > PSOC_FILE_MAX) {
			psoc_err("write count is out of range %zu", count);
			psoc_trace("write psumon register at %02X failed,rtn %d, bus %d, addr %02X, retry times: %d \n",
				   cmd, -EPERM, client->adapter->nr, client->addr, 0);
			return -EPERM;
		}
		break;
	default:
		break;
	}

	down(&data->sem);
	ret = psoc_write_tries(client, cmd, r->wkind, v, buf, count);
	up(&data->sem);
	if (ret < 0) {
		psoc_write_failed(client, cmd, ret);
		return ret;
	}
	switch (r->wkind) {
	case W_W:
		psoc_trace("wrote psumon register at %02X data %04X\n", cmd,
			   (unsigned int)(v & 0xffff));
		break;
	case W_SB:
		psoc_trace("wrote psumon register at %02X\n", cmd);
		break;
	case W_K:
		psoc_trace("wrote psumon register at %02X length %d data %.*s\n", cmd,
			   (int)(count % 256), (int)min_t(size_t, count, I2C_SMBUS_BLOCK_MAX), buf);
		break;
	case W_F:
		break;
	default:
		psoc_trace("wrote psumon register at %02X data %02X\n", cmd,
			   (unsigned int)(v & 0xff));
		break;
	}
	return count;
}
