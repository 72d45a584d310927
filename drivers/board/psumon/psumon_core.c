// SPDX-License-Identifier: GPL-2.0
/*
 * psumon: driver of the PSoC power-supply controllers.  Every bound
 * client gets a per-client lock, its register files and, while slots
 * last, a misc device /dev/kxr_psocN (N = slot, 0..21, handed out in probe
 * order and never handed out twice while the module is loaded).
 *
 * An open file remembers its slot, not its client: every ioctl looks the
 * client up in the slot table under psumon_slots_lock and keeps that lock
 * (shared) for the call, so remove, which clears the slot under the same
 * lock held exclusively, never frees a client under a running call; a
 * file whose client has gone gets -EBADF.
 */
#include <linux/compat.h>
#include <linux/fs.h>
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/miscdevice.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/rwsem.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/sysctl.h>
#include <linux/uaccess.h>

#include "psumon.h"

int zdp_drv_log_level;
module_param(zdp_drv_log_level, int, 0644);
MODULE_PARM_DESC(zdp_drv_log_level, "Debug Loglevel:dflt-0, info-1, debug-2");

/* serialises whole native ioctl calls of all clients */
static DEFINE_MUTEX(ioctl_mutex);

/*
 * The slot table: probe and remove change it exclusively, the ioctls
 * read it (and hold it for their call).  Never taken inside misc_mtx.
 */
static DECLARE_RWSEM(psumon_slots_lock);
static int minor_number;
static struct i2c_client *kxr_psoc_client[PSOC_SLOTS];

static int kxr_psoc_open(struct inode *inode, struct file *file);
static int kxr_psoc_release(struct inode *inode, struct file *file);
static long unlocked_kxr_psoc_ioctl(struct file *file, unsigned int cmd,
				    unsigned long arg);
static long kxr_psoc_ioctl32(struct file *file, unsigned int cmd, unsigned long arg);

static const struct file_operations kxr_psoc_fops = {
	.owner = THIS_MODULE,
	.open = kxr_psoc_open,
	.release = kxr_psoc_release,
	.unlocked_ioctl = unlocked_kxr_psoc_ioctl,
	.compat_ioctl = kxr_psoc_ioctl32,
	.llseek = noop_llseek,
};

#define PSOC_MISCDEV(_n) {						\
	.minor = PSOC_MINOR_BASE + (_n),				\
	.name = "kxr_psoc" #_n,						\
	.fops = &kxr_psoc_fops,						\
}

static struct miscdevice kxr_psoc_miscdev[PSOC_SLOTS] = {
	PSOC_MISCDEV(0), PSOC_MISCDEV(1), PSOC_MISCDEV(2), PSOC_MISCDEV(3),
	PSOC_MISCDEV(4), PSOC_MISCDEV(5), PSOC_MISCDEV(6), PSOC_MISCDEV(7),
	PSOC_MISCDEV(8), PSOC_MISCDEV(9), PSOC_MISCDEV(10), PSOC_MISCDEV(11),
	PSOC_MISCDEV(12), PSOC_MISCDEV(13), PSOC_MISCDEV(14), PSOC_MISCDEV(15),
	PSOC_MISCDEV(16), PSOC_MISCDEV(17), PSOC_MISCDEV(18), PSOC_MISCDEV(19),
	PSOC_MISCDEV(20), PSOC_MISCDEV(21),
};

/* ---- device files ---- */

/* The file keeps its slot number; the client is looked up at each call. */
static int kxr_psoc_open(struct inode *inode, struct file *file)
{
	unsigned int minor = iminor(inode);
	int ret = 0;

	if (minor < PSOC_MINOR_BASE || minor >= PSOC_MINOR_BASE + PSOC_SLOTS) {
		psoc_err("Invalid device minor number %d\n", minor);
		ret = -ENODEV;
	} else {
		file->private_data = (void *)(uintptr_t)(minor - PSOC_MINOR_BASE);
	}
	psoc_trace("rtn = %d\n", ret);
	return ret;
}

static int kxr_psoc_release(struct inode *inode, struct file *file)
{
	file->private_data = NULL;
	psoc_trace("rtn = %d\n", 0);
	return 0;
}

/* Run the dispatcher on the file's client, if it still has one. */
static long psumon_file_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	unsigned int slot = (uintptr_t)file->private_data;
	long ret;

	down_read(&psumon_slots_lock);
	ret = kxr_psoc_ioctl(slot < PSOC_SLOTS ? kxr_psoc_client[slot] : NULL, cmd, arg);
	up_read(&psumon_slots_lock);
	return ret;
}

static long unlocked_kxr_psoc_ioctl(struct file *file, unsigned int cmd,
				    unsigned long arg)
{
	long ret;

	mutex_lock(&ioctl_mutex);
	ret = psumon_file_ioctl(file, cmd, arg);
	mutex_unlock(&ioctl_mutex);
	return ret;
}

static long kxr_psoc_ioctl32(struct file *file, unsigned int cmd, unsigned long arg)
{
	psoc_trace("compatible !!!\n");
	return psumon_file_ioctl(file, cmd, (unsigned long)compat_ptr(arg));
}

/* ---- access layers ---- */

static void psoc_log_fail(struct i2c_client *client, bool write, u8 command, int ret)
{
	if (write)
		psoc_err("write psumon register at %02X failed,rtn %d, bus %d, addr %02X \n",
			 command, ret, client->adapter->nr, client->addr);
	else
		psoc_err("read psumon register at %02X failed,rtn %d, bus %d, addr %02X \n",
			 command, ret, client->adapter->nr, client->addr);
}

static struct psoc_client_data *psoc_data(struct i2c_client *client)
{
	return i2c_get_clientdata(client);
}

int kxr_psoc_read_i2cdata(struct i2c_client *client, u8 *buf, u8 command, int kind)
{
	struct psoc_client_data *data = psoc_data(client);
	u8 block[PSOC_BUF_SIZE];
	int ret;

	down(&data->sem);
	switch (kind) {
	case PSOC_XFER_BYTE_DATA:
		ret = i2c_smbus_read_byte_data(client, command);
		if (ret >= 0) {
			buf[0] = ret;
			buf[1] = 0;
			psoc_trace("read psumon register at %02X data %02X\n", command, ret);
		}
		break;
	case PSOC_XFER_WORD_DATA:
		ret = i2c_smbus_read_word_data(client, command);
		if (ret >= 0) {
			buf[0] = ret & 0xff;
			buf[1] = (ret >> 8) & 0xff;
			buf[2] = 0;
			buf[3] = 0;
			psoc_trace("read psumon register at %02X data %04X\n", command, ret);
		}
		break;
	case PSOC_XFER_BLOCK:
	case PSOC_XFER_BLOCK2:
		memset(block, 0, sizeof(block));
		ret = i2c_smbus_read_block_data(client, command, block);
		if (ret >= 0) {
			ret = min(ret, I2C_SMBUS_BLOCK_MAX);
			memcpy(buf, block, ret);
			psoc_trace("read psumon register at %02X length %d data 0x%x\n",
				   command, ret, block[0]);
		}
		break;
	default:
		ret = -1;
		break;
	}
	up(&data->sem);
	if (ret < 0)
		psoc_log_fail(client, false, command, ret);
	return ret;
}

/* One plain I2C write message of @len bytes. */
static int psoc_plain_write(struct i2c_client *client, const u8 *bytes, u16 len)
{
	struct i2c_msg msg = {
		.addr = client->addr,
		.flags = client->flags & I2C_M_TEN,
		.len = len,
		.buf = (u8 *)bytes,
	};
	int ret = i2c_transfer(client->adapter, &msg, 1);

	if (ret == 1)
		return len;
	return ret < 0 ? ret : -EIO;
}

int kxr_psoc_write_i2cdata(struct i2c_client *client, u8 *buf, u8 command, int kind)
{
	struct psoc_client_data *data = psoc_data(client);
	u16 value = buf[0] | (buf[1] << 8);
	int ret;

	down(&data->sem);
	psoc_err("wrote psumon register at %02X data %04X, %04X", command, value, buf[0]);
	switch (kind) {
	case PSOC_XFER_BYTE:
		ret = i2c_smbus_write_byte(client, buf[0]);
		if (!ret)
			psoc_trace("wrote psumon register at %02Xn", command);
		break;
	case PSOC_XFER_BYTE_DATA:
		ret = i2c_smbus_write_byte_data(client, command, buf[0]);
		if (!ret)
			psoc_trace("wrote psumon register at %02X data %02Xn", command, buf[0]);
		break;
	case PSOC_XFER_WORD_DATA:
		ret = i2c_smbus_write_word_data(client, command, value);
		if (!ret)
			psoc_trace("wrote psumon register at %02X data %04X", command, value);
		break;
	case PSOC_XFER_BLOCK:
	case PSOC_XFER_BLOCK2:
		/* command, count N, N bytes: buf holds them from element 0 on */
		buf[0] = command;
		ret = psoc_plain_write(client, buf, buf[1] + 2);
		if (ret >= 0)
			psoc_trace("wrote psumon register at %02X length %d data %*phN\n",
				   command, ret, min(ret - 1, 64), buf + 1);
		break;
	default:
		up(&data->sem);
		return -1;
	}
	up(&data->sem);
	if (ret < 0)
		psoc_log_fail(client, true, command, ret);
	return ret;
}

int kxr_psoc_cmd_write_i2cdata(struct i2c_client *client, u8 *buf, u8 command, int kind)
{
	struct psoc_client_data *data = psoc_data(client);
	u8 msg[PSOC_BUF_SIZE];
	unsigned int n;
	int ret;

	down(&data->sem);
	psoc_trace("wrote psumon register at %02X data %04X, %04X",
		   command, buf[0] | (buf[1] << 8), buf[0]);
	switch (kind) {
	case PSOC_XFER_BYTE:
		if (command == 0xEE) {
			msg[0] = command;
			ret = psoc_plain_write(client, msg, 1);
		} else {
			ret = i2c_smbus_write_byte(client, buf[0]);
		}
		break;
	case PSOC_XFER_BYTE_DATA:
		ret = i2c_smbus_write_byte_data(client, command, buf[0]);
		break;
	case PSOC_XFER_BLOCK:
	case PSOC_XFER_BLOCK2:
		/*
		 * The count byte N covers the count itself: the controller
		 * gets N - 1 data bytes.  A count of 0 carries no data.
		 */
		n = buf[1] ? buf[1] - 1 : 0;
		msg[0] = command;
		msg[1] = n;
		memcpy(msg + 2, buf + 2, n);
		ret = psoc_plain_write(client, msg, n + 2);
		if (ret >= 0)
			psoc_trace("wrote psumon register at %02X length %d data %*phN\n",
				   command, ret, min(ret - 1, 64), msg + 1);
		break;
	default:
		ret = -1;
		break;
	}
	up(&data->sem);
	if (ret < 0)
		psoc_log_fail(client, true, command, ret);
	return ret;
}

/* ---- log level through sysctl: /proc/sys/psumon/debug ---- */

static int psumon_debug;
static struct ctl_table_header *psumon_sysctl_root;

static int psumon_log_level(struct ctl_table *table, int write, void *buffer,
			    size_t *lenp, loff_t *ppos)
{
	int ret = proc_dointvec(table, write, buffer, lenp, ppos);

	if (!ret && write)
		WRITE_ONCE(zdp_drv_log_level, psumon_debug);
	return ret;
}

static struct ctl_table psumon_ctl_table[] = {
	{
		.procname = "debug",
		.data = &psumon_debug,
		.maxlen = sizeof(int),
		.mode = 0644,
		.proc_handler = psumon_log_level,
	},
	{ }
};

/* ---- the I2C driver ---- */

#define PSUMON_FUNC	(I2C_FUNC_SMBUS_BYTE | I2C_FUNC_SMBUS_BYTE_DATA | \
			 I2C_FUNC_SMBUS_WORD_DATA)

static int psumon_detect(struct i2c_client *client, struct i2c_board_info *info)
{
	int ret = 0;

	if (!i2c_check_functionality(client->adapter, PSUMON_FUNC)) {
		psoc_err("unsupported function\n");
		ret = -ENODEV;
	} else {
		strscpy(info->type, "psumon", I2C_NAME_SIZE);
	}
	psoc_trace("rtn = %d\n", ret);
	return ret;
}

/* Clear @client's slot, if it has one; the caller holds the slots lock. */
static void psumon_slot_release(struct i2c_client *client)
{
	int i;

	for (i = 0; i < PSOC_SLOTS; i++) {
		if (kxr_psoc_client[i] == client) {
			kxr_psoc_client[i] = NULL;
			misc_deregister(&kxr_psoc_miscdev[i]);
			break;
		}
	}
}

static int psumon_probe(struct i2c_client *client, const struct i2c_device_id *id)
{
	struct psoc_client_data *data;
	int slot = -1;
	int ret;

	if (!i2c_check_functionality(client->adapter, PSUMON_FUNC)) {
		psoc_err("unsupported function\n");
		return -ENOSYS;
	}

	down_write(&psumon_slots_lock);
	if (minor_number < PSOC_SLOTS) {
		ret = misc_register(&kxr_psoc_miscdev[minor_number]);
		if (ret) {
			psoc_err("failed to register misc device with minor_number[%d]\n",
				 minor_number);
			up_write(&psumon_slots_lock);
			return ret;
		}
		slot = minor_number;
	}
	data = kzalloc(sizeof(*data), GFP_KERNEL);
	if (!data) {
		psoc_err("failed to allocate psoc client data memory\n");
		if (slot >= 0)
			misc_deregister(&kxr_psoc_miscdev[slot]);
		up_write(&psumon_slots_lock);
		return -ENOMEM;
	}
	sema_init(&data->sem, 1);
	data->client = client;
	i2c_set_clientdata(client, data);
	if (slot >= 0) {
		kxr_psoc_client[slot] = client;
		minor_number++;
	}
	up_write(&psumon_slots_lock);

	ret = psumon_regs_create(&client->dev);
	if (ret) {
		psoc_err("failed to create register file node in sysfs");
		down_write(&psumon_slots_lock);
		psumon_slot_release(client);
		up_write(&psumon_slots_lock);
		i2c_set_clientdata(client, NULL);
		kfree(data);
		return ret;
	}
	psoc_trace("rtn = %d\n", 0);
	return 0;
}

static void psumon_remove(struct i2c_client *client)
{
	struct psoc_client_data *data;

	/* no register file runs after this */
	psumon_regs_remove(&client->dev);
	/* and no ioctl: they hold the lock shared for their whole call */
	down_write(&psumon_slots_lock);
	psumon_slot_release(client);
	data = i2c_get_clientdata(client);
	i2c_set_clientdata(client, NULL);
	up_write(&psumon_slots_lock);
	kfree(data);
}

static const struct i2c_device_id psumon_idtable[] = {
	{ "psumon", 0 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, psumon_idtable);

/* The platform declares the clients: no address is ever probed. */
static const unsigned short psumon_addresses[] = { I2C_CLIENT_END };

static struct i2c_driver psumon_chip_driver = {
	.class = I2C_CLASS_HWMON,
	.driver = {
		.name = "psumon",
	},
	.probe = psumon_probe,
	.remove = psumon_remove,
	.detect = psumon_detect,
	.id_table = psumon_idtable,
	.address_list = psumon_addresses,
};

static int __init psumon_init(void)
{
	int ret = i2c_add_driver(&psumon_chip_driver);

	psoc_trace("rtn = %d\n", ret);
	if (ret)
		return ret;
	/* without the table the module still works, only without "debug" */
	psumon_sysctl_root = register_sysctl("psumon", psumon_ctl_table);
	return 0;
}

static void __exit psumon_exit(void)
{
	if (psumon_sysctl_root)
		unregister_sysctl_table(psumon_sysctl_root);
	i2c_del_driver(&psumon_chip_driver);
	psoc_trace("exit\n");
}

module_init(psumon_init);
module_exit(psumon_exit);
MODULE_DESCRIPTION("PSUMON I2C Driver");
MODULE_LICENSE("GPL");
