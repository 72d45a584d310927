// SPDX-License-Identifier: GPL-2.0
/*
 * Control ioctls of /dev/kxr_psocN: a few PMBus registers of the
 * controller and its boot loader (status, enter, block read, block write,
 * reset).  Boot-loader packets pass through unchanged: the firmware
 * updater owns that protocol.
 */
#include <linux/capability.h>
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/string.h>
#include <linux/uaccess.h>

#include "psumon.h"

#define PSOC_BL_AREA		256

/* a register read: the layer's result, @ncopy bytes of @wb to the caller */
static long psoc_ioc_read(struct i2c_client *client, u8 *wb, void __user *uarg,
			  u8 reg, int kind, size_t ncopy, const char *what)
{
	int ret = kxr_psoc_read_i2cdata(client, wb, reg, kind);

	if (ret < 0) {
		psoc_err("PSOC %s read failed, %d\n", what, ret);
		return ret;
	}
	if (copy_to_user(uarg, wb, ncopy)) {
		psoc_err("PSOC copy data to user space failed, %d\n", ret);
		return -EFAULT;
	}
	return ret;
}

static long psoc_ioc_write(struct i2c_client *client, u8 *wb, void __user *uarg,
			   u8 reg, int kind, size_t ncopy, const char *what)
{
	int ret;

	if (copy_from_user(wb, uarg, ncopy)) {
		psoc_err("PSOC copy data from user space failed, %d\n", 0);
		return -EFAULT;
	}
	ret = kxr_psoc_write_i2cdata(client, wb, reg, kind);
	if (ret < 0)
		psoc_err("PSOC %s write failed, %d\n", what, ret);
	return ret;
}

static int psoc_ioc_copy_in(u8 *dst, void __user *uarg, size_t n)
{
	if (copy_from_user(dst, uarg, n)) {
		psoc_err("PSOC copy data from user space failed, %d\n", 0);
		return -EFAULT;
	}
	return 0;
}

long kxr_psoc_ioctl(struct i2c_client *client, unsigned int cmd, unsigned long arg)
{
	void __user *uarg = (void __user *)arg;
	u8 wb[PSOC_BUF_SIZE];
	unsigned int size = _IOC_SIZE(cmd);
	int ret;
	u8 n;

	memset(wb, 0, sizeof(wb));
	psoc_trace("cmd=%u arg=%08X\n", cmd, (u32)arg);

	if (!client) {
		psoc_err("invalid client \n");
		return -EBADF;
	}
	if (!i2c_get_clientdata(client)) {
		psoc_err("invalid client data\n");
		return -EBADF;
	}
	if (_IOC_TYPE(cmd) != PSOC_IOC_MAGIC) {
		psoc_err("invalid type\n");
		return -ENOTTY;
	}
	if (_IOC_NR(cmd) > PSOC_IOC_MAXNR) {
		psoc_err("invalid ioctl number\n");
		return -ENOTTY;
	}
	if (!capable(CAP_SYS_ADMIN)) {
		psoc_err("invalid permission\n");
		return -EPERM;
	}
	if ((_IOC_DIR(cmd) & _IOC_READ) && !access_ok(uarg, size)) {
		psoc_err("address not writeable\n");
		return -EFAULT;
	}
	if ((_IOC_DIR(cmd) & _IOC_WRITE) && !access_ok(uarg, size)) {
		psoc_err("address not readable\n");
		return -EFAULT;
	}

	switch (cmd) {
	case PSOC_IOCG_KXR_OPERATION:
		return psoc_ioc_read(client, wb, uarg, 0x01, PSOC_XFER_BYTE_DATA, 1, "OPERATION");
	case PSOC_IOCS_KXR_OPERATION:
		return psoc_ioc_write(client, wb, uarg, 0x01, PSOC_XFER_BYTE_DATA, 1, "OPERATION");
	case PSOC_IOCG_KXR_FAN_CONFIG_1_2:
		return psoc_ioc_read(client, wb, uarg, 0x3A, PSOC_XFER_BYTE_DATA, 1,
				     "FAN_CONFIG_1_2");
	case PSOC_IOCS_KXR_FAN_CONFIG_1_2:
		return psoc_ioc_write(client, wb, uarg, 0x3A, PSOC_XFER_BYTE_DATA, 1,
				      "FAN_CONFIG_1_2");
	case PSOC_IOCG_KXR_FAN_COMMAND_1:
		return psoc_ioc_read(client, wb, uarg, 0x3B, PSOC_XFER_WORD_DATA, 2,
				     "FAN_COMMAND_1");
	case PSOC_IOCS_KXR_FAN_COMMAND_1: {
		u32 v;

		if (copy_from_user(&v, uarg, sizeof(v))) {
			psoc_err("PSOC copy data from user space failed, %d\n", 0);
			return -EFAULT;
		}
		wb[0] = v & 0xff;
		wb[1] = (v >> 8) & 0xff;
		ret = kxr_psoc_write_i2cdata(client, wb, 0x3B, PSOC_XFER_WORD_DATA);
		if (ret < 0)
			psoc_err("PSOC FAN_COMMAND_1 write failed, %d\n", ret);
		return ret;
	}
	case PSOC_IOCG_KXR_RD_TEMP_1:
		return psoc_ioc_read(client, wb, uarg, 0x8D, PSOC_XFER_WORD_DATA, 2, "RD_TEMP_1");
	case PSOC_IOCG_KXR_STATUS_FANS_1_2:
		return psoc_ioc_read(client, wb, uarg, 0x81, PSOC_XFER_BYTE_DATA, 1,
				     "STATUS_FANS_1_2");
	case PSOC_IOCS_KXR_STATUS_FANS_1_2:
		return psoc_ioc_write(client, wb, uarg, 0x81, PSOC_XFER_BYTE_DATA, 1,
				      "STATUS_FANS_1_2");
	case PSOC_IOCG_KXR_READ_FAN_SPEED_1:
		return psoc_ioc_read(client, wb, uarg, 0x90, PSOC_XFER_WORD_DATA, 2,
				     "PSOC_IOCG_KXR_READ_FAN_SPEED_1");
	case PSOC_IOCG_KXR_MFR_ID:
		return psoc_ioc_read(client, wb, uarg, 0x99, PSOC_XFER_BLOCK, 32,
				     "PSOC_IOCG_KXR_MFR_ID");
	case PSOC_IOCG_KXR_STATUS_MFR_SPECIFIC:
		return psoc_ioc_read(client, wb, uarg, 0x80, PSOC_XFER_BYTE_DATA, 1,
				     "PSOC_IOCG_KXR_STATUS_MFR_SPECIFIC");
	case PSOC_IOCS_KXR_CLEAR_FAULTS:
		wb[0] = 0x03;
		return kxr_psoc_write_i2cdata(client, wb, 0x03, PSOC_XFER_BYTE);
	case PSOC_IOCG_KXR_BL_STATUS:
		return psoc_ioc_read(client, wb, uarg, 0xF3, PSOC_XFER_BYTE_DATA, 2,
				     "PSOC_IOCG_KXR_BL_STATUS");
	case PSOC_IOCG_KXR_BL_ENTER:
		if (psoc_ioc_copy_in(wb, uarg, 1))
			return -EFAULT;
		wb[0] = 0xFB;
		ret = kxr_psoc_write_i2cdata(client, wb, 0xFB, PSOC_XFER_BYTE);
		if (ret < 0)
			psoc_err("PSOC PSOC_IOCG_KXR_BL_ENTER write failed, %d\n", ret);
		return ret;
	case PSOC_IOCG_KXR_BL_READ:
	case PSOC_IOCG_KXR_BL_READ2:
		if (psoc_ioc_copy_in(&n, uarg, 1))
			return -EFAULT;
		ret = kxr_psoc_read_i2cdata(client, wb, 0xFD, PSOC_XFER_BLOCK);
		if (ret < 0) {
			psoc_err("PSOC PSOC_IOCG_KXR_BL_READ read failed, %d\n", ret);
			return ret;
		}
		/* BL_READ: the N bytes asked for (block, then zeros); BL_READ2: the block */
		if (copy_to_user(uarg, wb, cmd == PSOC_IOCG_KXR_BL_READ ? n : ret)) {
			psoc_err("PSOC copy data to user space failed, %d\n", ret);
			return -EFAULT;
		}
		return ret;
	case PSOC_IOCS_KXR_BL_WRITE:
	case PSOC_IOCS_KXR_BL_WRITE2:
		/* the caller's byte 0 becomes the count byte */
		if (psoc_ioc_copy_in(wb + 1, uarg, PSOC_BL_AREA))
			return -EFAULT;
		if (cmd == PSOC_IOCS_KXR_BL_WRITE)
			ret = kxr_psoc_write_i2cdata(client, wb, 0xFC, PSOC_XFER_BLOCK);
		else
			ret = kxr_psoc_cmd_write_i2cdata(client, wb, 0xFC, PSOC_XFER_BLOCK);
		if (ret < 0)
			psoc_err("PSOC_IOCS_KXR_BL_WRITE write failed, %d\n", ret);
		return ret;
	case PSOC_IOCS_KXR_RESET_SELF:
		if (psoc_ioc_copy_in(wb, uarg, 1))
			return -EFAULT;
		wb[0] = 0xEE;
		ret = kxr_psoc_write_i2cdata(client, wb, 0xEE, PSOC_XFER_BYTE);
		if (ret < 0)
			psoc_err("PSOC PSOC_IOCS_KXR_RESET_SELF write failed, %d\n", ret);
		return ret;
	case PSOC_IOCS_KXR_RESET_SELF2:
		if (psoc_ioc_copy_in(wb, uarg, 1))
			return -EFAULT;
		wb[0] = 0xEE;
		return kxr_psoc_cmd_write_i2cdata(client, wb, 0xEE, PSOC_XFER_BYTE);
	default:
		psoc_err("invalid command\n");
		return -ENOTTY;
	}
}
