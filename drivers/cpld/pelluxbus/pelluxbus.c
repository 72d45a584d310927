// SPDX-License-Identifier: GPL-2.0
/*
 * Pellux I2C adapters.
 *
 * The Skerry FPGA and the baseboard Tamsin CPLD each carry six I2C
 * controllers; one controller of each block has a PCA9548 multiplexer at
 * 0x72 behind it.  This module registers 26 adapters: the twelve
 * controllers' buses and the fourteen multiplexer channels that the board
 * wires.  The controllers have no interrupt: every transaction is polled.
 *
 * A transaction: load the address, the command byte and (for a write) the
 * data FIFO, start it through the control register, poll the status until
 * no error or busy bit remains, then take the byte count and (for a read)
 * the bytes from the FIFO.  One mutex per controller serialises its
 * transactions and, on the multiplexer's controller, the channel select
 * with the transfer that follows it.
 *
 * The registers are reached through pelluxctl's accessors on the mappings
 * it exports; load this module after pelluxctl has bound the board.
 */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/delay.h>
#include <linux/i2c.h>
#include <linux/mutex.h>
#include <linux/timekeeping.h>
#include <linux/atomic.h>

#include "pelluxbus.h"

static int zdp_drv_log_level;
module_param(zdp_drv_log_level, int, 0644);
MODULE_PARM_DESC(zdp_drv_log_level, "Debug Loglevel:dflt-0, info-1, debug-2");

#define pbus_err(fmt, ...)						\
	do {								\
		if (zdp_drv_log_level >= 0)				\
			pr_err("%s (line %d): " fmt, __func__, __LINE__, \
			       ##__VA_ARGS__);				\
	} while (0)

#define pbus_dbg(fmt, ...)						\
	do {								\
		if (zdp_drv_log_level > 1)				\
			pr_info("%s: " fmt, __func__, ##__VA_ARGS__);	\
	} while (0)

/* Controller registers, from the controller's block. */
#define PBUS_CONTROL		0x00
#define  PBUS_CTL_START		BIT(3)
#define  PBUS_CTL_RESET		BIT(4)
#define  PBUS_CTL_READ		BIT(7)
#define  PBUS_CTL_SMBUS		BIT(11)
#define  PBUS_CTL_LEN_SHIFT	16
#define PBUS_STATUS		0x04
#define  PBUS_ST_NAK		BIT(0)
#define  PBUS_ST_ERR2		BIT(2)
#define  PBUS_ST_IDLE_MASK	0x150	/* ready bits 4, 6 and busy bit 8 */
#define  PBUS_ST_IDLE		0x050
#define  PBUS_ST_READY		0x050
#define  PBUS_ST_PENDING	0x107	/* not ended well: bits 0, 1, 2, 8 */
#define PBUS_ADDRESS		0x0C
#define PBUS_COMMAND		0x10
#define PBUS_COUNT		0x14
#define  PBUS_COUNT_MASK	0x7ff
#define PBUS_FIFO		0x18

#define PBUS_MAX_LEN		1023
#define PBUS_IDLE_POLLS		100	/* 101 reads, 100 us apart */
#define PBUS_RETRY_XFER		300
#define PBUS_RETRY		200
#define PBUS_MUX_ADDR		0x72
#define PBUS_FUNC		0x037F0009

/* Consecutive completion time-outs; only paces the error lines. */
static atomic_t pbus_nak_count = ATOMIC_INIT(0);

/* The block mappings as read at load. */
static void __iomem *pbus_skerry;
static void __iomem *pbus_tamsin;

/* One lock per controller: every adapter on it, channels included. */
static DEFINE_MUTEX(i2c_ctrl0_lock);
static DEFINE_MUTEX(i2c_ctrl1_lock);
static DEFINE_MUTEX(i2c_ctrl2_lock);
static DEFINE_MUTEX(i2c_ctrl3_lock);
static DEFINE_MUTEX(i2c_ctrl4_lock);
static DEFINE_MUTEX(i2c_ctrl5_lock);
static DEFINE_MUTEX(i2c_ctrlA0_lock);
static DEFINE_MUTEX(i2c_ctrlA1_lock);
static DEFINE_MUTEX(i2c_ctrlA2_lock);
static DEFINE_MUTEX(i2c_ctrlA3_lock);
static DEFINE_MUTEX(i2c_ctrlA4_lock);
static DEFINE_MUTEX(i2c_ctrlA5_lock);

/* One transaction: control bits, command value and the message. */
struct pellux_req {
	u32 ctrl_bits;
	u32 cmd;
	struct i2c_msg *msg;
};

static const struct i2c_algorithm smbus_algorithm_0;
static const struct i2c_algorithm smbus_algorithm_1;
static const struct i2c_algorithm smbus_algorithm_psu;

enum { PBUS_S, PBUS_T };

#define PELLUX_BUS(_var, _idx, _name, _blk, _off, _lock, _mux, _mask, _algo) \
	static struct pellux_bus _var = {				\
		.chan_mask = (_mask), .index = (_idx), .mux = (_mux),	\
		.block = (_blk), .offset = (_off), .lock = &(_lock),	\
		.algo = &(_algo), .name = (_name),			\
	}

PELLUX_BUS(pellux_i2c_adapter_0, 0, "pellux I2C Bus 0 I211 IO Exp PI3EQ Idprom",
	   PBUS_S, 0x100, i2c_ctrl0_lock, 0, 0, smbus_algorithm_1);
PELLUX_BUS(pellux_i2c_adapter_1, 1, "pellux I2C Bus 1 ADC DAC",
	   PBUS_S, 0x120, i2c_ctrl1_lock, 0, 0, smbus_algorithm_0);
PELLUX_BUS(pellux_i2c_adapter_2, 2, "pellux I2C Bus #2 Temp Idprom PCA",
	   PBUS_S, 0x140, i2c_ctrl2_lock, 0, 0, smbus_algorithm_0);
PELLUX_BUS(pellux_i2c_adapter_3, 3, "pellux I2C Bus #3 TPS IR",
	   PBUS_S, 0x160, i2c_ctrl3_lock, 0, 0, smbus_algorithm_1);
PELLUX_BUS(pellux_i2c_adapter_4, 4, "pellux I2C Bus 4 Idprom Quib",
	   PBUS_S, 0x180, i2c_ctrl4_lock, 0, 0, smbus_algorithm_0);
PELLUX_BUS(pellux_i2c_adapter_5, 5, "pellux I2C Bus 5 PCA9548",
	   PBUS_S, 0x1A0, i2c_ctrl5_lock, 0, 0, smbus_algorithm_0);
PELLUX_BUS(pellux_i2c_adapter_6, 6, "pellux I2C Bus 6",
	   PBUS_S, 0x1A0, i2c_ctrl5_lock, 1, 0x01, smbus_algorithm_psu);
PELLUX_BUS(pellux_i2c_adapter_7, 7, "pellux I2C Bus 7 NPU",
	   PBUS_S, 0x1A0, i2c_ctrl5_lock, 1, 0x02, smbus_algorithm_0);
PELLUX_BUS(pellux_i2c_adapter_8, 8, "pellux I2C Bus 8",
	   PBUS_S, 0x1A0, i2c_ctrl5_lock, 1, 0x04, smbus_algorithm_psu);
PELLUX_BUS(pellux_i2c_adapter_9, 9, "pellux I2C Bus 9 IDPROM psoc-bb pca",
	   PBUS_S, 0x1A0, i2c_ctrl5_lock, 1, 0x08, smbus_algorithm_1);
PELLUX_BUS(pellux_i2c_adapter_10, 10, "pellux I2C Bus 10 psoc-Mezz pca",
	   PBUS_S, 0x1A0, i2c_ctrl5_lock, 1, 0x10, smbus_algorithm_0);
PELLUX_BUS(pellux_i2c_adapter_11, 11, "pellux I2C Bus 11",
	   PBUS_S, 0x1A0, i2c_ctrl5_lock, 1, 0x20, smbus_algorithm_psu);
PELLUX_BUS(pellux_i2c_adapter_12, 12, "pellux I2C Bus 12",
	   PBUS_S, 0x1A0, i2c_ctrl5_lock, 1, 0x40, smbus_algorithm_psu);
PELLUX_BUS(pellux_i2c_adapter_13, 13, "pellux I2C Bus 13",
	   PBUS_S, 0x1A0, i2c_ctrl5_lock, 1, 0x80, smbus_algorithm_0);
PELLUX_BUS(pellux_i2c_adapter_A0, 14, "pellux I2C Bus A0 Temp Sensor",
	   PBUS_T, 0x4A0, i2c_ctrlA0_lock, 0, 0, smbus_algorithm_0);
PELLUX_BUS(pellux_i2c_adapter_A1, 15, "pellux I2C Bus A1 PMBUS",
	   PBUS_T, 0x440, i2c_ctrlA1_lock, 0, 0, smbus_algorithm_1);
PELLUX_BUS(pellux_i2c_adapter_A2, 16, "pellux I2C Bus A2 LTC PCA9548 DAC_ADC_0",
	   PBUS_T, 0x460, i2c_ctrlA2_lock, 0, 0, smbus_algorithm_1);
PELLUX_BUS(pellux_i2c_adapter_A2_0, 17, "pellux I2C Bus 17 PCA9548 CH0",
	   PBUS_T, 0x460, i2c_ctrlA2_lock, 2, 0x01, smbus_algorithm_1);
PELLUX_BUS(pellux_i2c_adapter_A2_1, 18, "pellux I2C Bus 18 PCA9548 CH1",
	   PBUS_T, 0x460, i2c_ctrlA2_lock, 2, 0x02, smbus_algorithm_1);
PELLUX_BUS(pellux_i2c_adapter_A2_2, 19, "pellux I2C Bus 19 PCA9548 CH2",
	   PBUS_T, 0x460, i2c_ctrlA2_lock, 2, 0x04, smbus_algorithm_1);
PELLUX_BUS(pellux_i2c_adapter_A2_3, 20, "pellux I2C Bus 20 PCA9548 CH3",
	   PBUS_T, 0x460, i2c_ctrlA2_lock, 2, 0x08, smbus_algorithm_1);
PELLUX_BUS(pellux_i2c_adapter_A2_4, 21, "pellux I2C Bus 4 PCA9548 CH4",
	   PBUS_T, 0x460, i2c_ctrlA2_lock, 2, 0x10, smbus_algorithm_1);
PELLUX_BUS(pellux_i2c_adapter_A2_5, 22, "pellux I2C Bus 22 PCA9548 CH5",
	   PBUS_T, 0x460, i2c_ctrlA2_lock, 2, 0x20, smbus_algorithm_1);
PELLUX_BUS(pellux_i2c_adapter_A3, 23, "pellux I2C Bus A3 DAC_ADC_1",
	   PBUS_T, 0x400, i2c_ctrlA3_lock, 0, 0, smbus_algorithm_1);
PELLUX_BUS(pellux_i2c_adapter_A4, 24, "pellux I2C Bus A4 Silab",
	   PBUS_T, 0x480, i2c_ctrlA4_lock, 0, 0, smbus_algorithm_0);
PELLUX_BUS(pellux_i2c_adapter_A5, 25, "pellux I2C Bus A5 NPU PCH9548 Ch1",
	   PBUS_T, 0x420, i2c_ctrlA5_lock, 0, 0, smbus_algorithm_0);

/* In registration order: the index is the position. */
static struct pellux_bus *const pellux_buses[PELLUX_NR_BUSES] = {
	&pellux_i2c_adapter_0, &pellux_i2c_adapter_1, &pellux_i2c_adapter_2,
	&pellux_i2c_adapter_3, &pellux_i2c_adapter_4, &pellux_i2c_adapter_5,
	&pellux_i2c_adapter_6, &pellux_i2c_adapter_7, &pellux_i2c_adapter_8,
	&pellux_i2c_adapter_9, &pellux_i2c_adapter_10, &pellux_i2c_adapter_11,
	&pellux_i2c_adapter_12, &pellux_i2c_adapter_13,
	&pellux_i2c_adapter_A0, &pellux_i2c_adapter_A1, &pellux_i2c_adapter_A2,
	&pellux_i2c_adapter_A2_0, &pellux_i2c_adapter_A2_1,
	&pellux_i2c_adapter_A2_2, &pellux_i2c_adapter_A2_3,
	&pellux_i2c_adapter_A2_4, &pellux_i2c_adapter_A2_5,
	&pellux_i2c_adapter_A3, &pellux_i2c_adapter_A4, &pellux_i2c_adapter_A5,
};

static u32 pbus_rd(struct pellux_bus *bus, u32 reg)
{
	return pellux_cpld_read(bus->ctrl + reg);
}

static void pbus_wr(struct pellux_bus *bus, u32 reg, u32 val)
{
	pellux_cpld_write(bus->ctrl + reg, val);
}

static const char *pbus_dir(const struct i2c_msg *msg)
{
	return (msg->flags & I2C_M_RD) ? "Read" : "Write";
}

/*
 * Wait until the controller is idle.  A controller that never gets there
 * has its latched error cleared and, when it is not even ready, a soft
 * reset; the transaction fails.
 */
static int i2c_bus_pre_check(struct pellux_bus *bus, struct pellux_req *req)
{
	struct i2c_msg *msg = req->msg;
	u32 st = 0;
	int i;

	for (i = 0; i <= PBUS_IDLE_POLLS; i++) {
		st = pbus_rd(bus, PBUS_STATUS);
		if ((st & PBUS_ST_IDLE_MASK) == PBUS_ST_IDLE)
			return 0;
		if (i < PBUS_IDLE_POLLS)
			udelay(100);
	}
	pbus_err("%s %d Error Code [0x%08x] bus_is:%d, dev_addr:%x,            R/W:%s, cmd:%x, len:%d\n",
		 __func__, __LINE__, st, bus->index, msg->addr, pbus_dir(msg),
		 req->cmd, msg->len);
	if (st & PBUS_ST_ERR2)
		pbus_wr(bus, PBUS_STATUS, PBUS_ST_ERR2);
	if ((st & PBUS_ST_READY) != PBUS_ST_READY) {
		pbus_err("%s %d Doing I2C softreset\n", __func__, __LINE__);
		pbus_wr(bus, PBUS_CONTROL, PBUS_CTL_RESET);
		mdelay(1);
	}
	return (st & PBUS_ST_NAK) ? -ENXIO : -EBUSY;
}

/* A completion time-out: pace the error lines, choose the error. */
static int i2c_bus_post_check(struct pellux_bus *bus, struct pellux_req *req,
			      u32 st)
{
	struct i2c_msg *msg = req->msg;
	int i;

	if (atomic_read(&pbus_nak_count) >= 10) {
		atomic_set(&pbus_nak_count, 0);
		pbus_err("%s %d %02lu Error Code [0x%08x] bus_is:%d, dev_addr:%x,            R/W:%s, sub-slave addr:%x, len:%d\n",
			 __func__, __LINE__,
			 (unsigned long)ktime_get_real_ns(), st, bus->index,
			 msg->addr, pbus_dir(msg), req->cmd, msg->len);
		for (i = 0; i < msg->len; i++)
			pbus_err("message buffer[%d]:%x\n", i, msg->buf[i]);
	} else {
		atomic_inc(&pbus_nak_count);
		pbus_dbg("intermittent post nacks for device:%d\n", msg->addr);
	}
	return (st & PBUS_ST_NAK) ? -ENXIO : -EBUSY;
}

/* PMBus clear-faults and limit commands that no client may send. */
static const u8 pbus_blocked_cmds[] = {
	0x03, 0x31, 0x40, 0x42, 0x43, 0x44, 0x46, 0x4A, 0x4B, 0x4F,
	0x51, 0x52, 0x53, 0x57, 0x58, 0x68, 0x6A, 0x7F,
};

static bool pbus_filtered(struct pellux_req *req)
{
	struct i2c_msg *msg = req->msg;
	int i;

	if (msg->addr == 0x1B || msg->addr == 0x2A || msg->addr == 0x59) {
		for (i = 0; i < ARRAY_SIZE(pbus_blocked_cmds); i++) {
			if (req->cmd == pbus_blocked_cmds[i]) {
				pbus_dbg("Blocking Invalid access on I2C-15:%x and return\n",
					 req->cmd);
				return true;
			}
		}
	}
	if (msg->addr >= 0x11 && msg->addr <= 0x16 && msg->len == 2 &&
	    msg->buf[0] == 0xC3 && msg->buf[1] == 0x87) {
		pbus_dbg("Blocking Invalid access on I2C-2\n");
		return true;
	}
	return false;
}

/*
 * One transaction on the controller of @bus, whose lock the caller holds.
 * Returns 0, or a negative error; a short count lowers the message length
 * to the bytes actually moved and fails with -EAGAIN.
 */
static int pellux_i2c_xfer_msg(struct pellux_bus *bus, struct pellux_req *req,
			       int retries)
{
	struct i2c_msg *msg = req ? req->msg : NULL;
	u32 st = 0, ctrl, cnt;
	bool rd;
	int i;

	if (!msg) {
		pbus_err("I2C DEV [%d] Err: Null pointer\n", bus->index);
		return -EINVAL;
	}
	if (!msg->len)
		return -EINVAL;
	if (!msg->buf) {
		pbus_err("I2C DEV [%d] Err: Null pointer\n", bus->index);
		return -EINVAL;
	}
	if (msg->len > PBUS_MAX_LEN) {
		pbus_err("I2C DEV [%d] Err: requested length exceed the max supported length!\n",
			 bus->index);
		return -EINVAL;
	}
	rd = msg->flags & I2C_M_RD;

	if (pbus_rd(bus, PBUS_STATUS) & PBUS_ST_NAK)
		pbus_wr(bus, PBUS_STATUS, PBUS_ST_NAK);
	i = i2c_bus_pre_check(bus, req);
	if (i)
		return i;

	/*
	 * A blocked access is not performed.  It fails: a caller must not
	 * take it for a write that reached the device or a read that
	 * returned data.
	 */
	if (pbus_filtered(req))
		return -EACCES;

	pbus_wr(bus, PBUS_ADDRESS, msg->addr & 0x7f);
	pbus_wr(bus, PBUS_COMMAND, req->cmd);
	if (!rd)
		for (i = 0; i < msg->len; i++)
			pbus_wr(bus, PBUS_FIFO, msg->buf[i]);
	ctrl = req->ctrl_bits | ((u32)msg->len << PBUS_CTL_LEN_SHIFT) |
	       PBUS_CTL_START;
	if (rd)
		ctrl |= PBUS_CTL_READ;
	pbus_wr(bus, PBUS_CONTROL, ctrl);

	for (i = 0; ; i++) {
		st = pbus_rd(bus, PBUS_STATUS);
		if (!(st & PBUS_ST_PENDING))
			break;
		if (i >= retries)
			return i2c_bus_post_check(bus, req, st);
		udelay(100);
	}

	atomic_set(&pbus_nak_count, 0);
	cnt = pbus_rd(bus, PBUS_COUNT) & PBUS_COUNT_MASK;
	if (rd)
		for (i = 0; i < min_t(u32, cnt, msg->len); i++)
			msg->buf[i] = pbus_rd(bus, PBUS_FIFO) & 0xff;
	if (cnt == msg->len)
		return 0;
	pbus_dbg("[%s][%d] I2CDEV[%d] Actual byte(s) read/write %d                 Expected byte(s) read/write %d\n",
		 bus->name, bus->index, bus->index, cnt, msg->len);
	if (cnt < msg->len)
		msg->len = cnt;
	return -EAGAIN;
}

/*
 * Select @mask on multiplexer @mux: a 1-byte write to 0x72 on the
 * multiplexer's parent bus.  The caller holds that controller's lock.
 * Every transfer selects again: nothing is remembered.
 */
static int pca9548_channel_set(u8 mask, u8 mux)
{
	struct pellux_bus *parent = NULL;
	struct i2c_msg msg = {
		.addr = PBUS_MUX_ADDR, .flags = 0, .len = 1, .buf = &mask,
	};
	struct pellux_req req = { .ctrl_bits = 0, .cmd = 0, .msg = &msg };

	/* The select needs the mapping of the block that carries the mux. */
	if (mux == 1 && pbus_skerry)
		parent = &pellux_i2c_adapter_5;
	else if (mux == 2 && pbus_tamsin)
		parent = &pellux_i2c_adapter_A2;
	if (!parent) {
		pbus_err("I2C adapter not available for PCA9548 Mux number: %d\n",
			 mux);
		return -EINVAL;
	}
	return pellux_i2c_xfer_msg(parent, &req, PBUS_RETRY);
}

static int pbus_master_xfer(struct i2c_adapter *adap, struct i2c_msg *msgs,
			    int num, bool psu)
{
	struct pellux_bus *bus = i2c_get_adapdata(adap);
	int i, ret = 0;

	if (mutex_lock_interruptible(bus->lock))
		return -EINTR;
	if (bus->chan_mask || psu) {
		ret = pca9548_channel_set(bus->chan_mask, bus->mux);
		if (ret) {
			if (psu)
				pbus_err("PFU i2c mux channel set failed ,addr:%x\n",
					 num > 0 ? msgs[0].addr : 0);
			else
				pbus_err("ENV i2c mux channel set failed, addr:%x mux_no:%x, chnl_id:%x, adap_id:%x \n",
					 num > 0 ? msgs[0].addr : 0, bus->mux,
					 bus->chan_mask, bus->index);
			goto out;
		}
	}
	/* Each message is a transaction of its own: a stop in between. */
	for (i = 0; i < num; i++) {
		struct pellux_req req = { .ctrl_bits = 0, .cmd = 0,
					  .msg = &msgs[i] };

		ret = pellux_i2c_xfer_msg(bus, &req,
					  psu ? PBUS_RETRY : PBUS_RETRY_XFER);
		if (ret)
			goto out;
	}
	ret = num;
out:
	mutex_unlock(bus->lock);
	return ret;
}

static int pellux_i2c_xfer(struct i2c_adapter *adap, struct i2c_msg *msgs,
			   int num)
{
	return pbus_master_xfer(adap, msgs, num, false);
}

static int pellux_i2c_xfer_psu(struct i2c_adapter *adap, struct i2c_msg *msgs,
			       int num)
{
	return pbus_master_xfer(adap, msgs, num, true);
}

static int pellux_smbus_xfer(struct i2c_adapter *adap, u16 addr,
			     unsigned short flags, char read_write, u8 command,
			     int size, union i2c_smbus_data *data)
{
	struct pellux_bus *bus = i2c_get_adapdata(adap);
	bool rd = read_write == I2C_SMBUS_READ;
	struct i2c_msg msg = { .addr = addr, .flags = rd ? I2C_M_RD : 0 };
	struct pellux_req req = { .ctrl_bits = PBUS_CTL_SMBUS, .cmd = command,
				  .msg = &msg };
	u8 *buf = data ? data->block : NULL;
	u8 cmd_byte = command;
	bool block_read = false;
	int ret;

	if (mutex_lock_interruptible(bus->lock))
		return -EINTR;
	if (bus->chan_mask) {
		ret = pca9548_channel_set(bus->chan_mask, bus->mux);
		if (ret) {
			pbus_err("PFU i2c mux channel set failed command %x addr %x \n",
				 command, addr);
			goto out;
		}
	}

	switch (size) {
	case I2C_SMBUS_QUICK:
		msg.len = 0;
		break;
	case I2C_SMBUS_BYTE:
	case I2C_SMBUS_BYTE_DATA:
		msg.len = 1;
		break;
	case I2C_SMBUS_WORD_DATA:
		msg.len = 2;
		break;
	case I2C_SMBUS_BLOCK_DATA:
	case I2C_SMBUS_I2C_BLOCK_DATA:
		if (rd && size == I2C_SMBUS_BLOCK_DATA) {
			/* The count byte arrives first, into block[0]. */
			msg.len = 20;
			block_read = true;
			break;
		}
		/*
		 * The caller's count sizes the FIFO load: it must fit the
		 * SMBus block.  A block write sends the count byte and then
		 * every block byte; an I2C block transfer moves the bytes
		 * alone, after block[0] (its length).
		 */
		if (!data || !data->block[0] ||
		    data->block[0] > I2C_SMBUS_BLOCK_MAX) {
			pbus_err("I2C DEV [%d] Err: block count %d out of range\n",
				 bus->index, data ? data->block[0] : 0);
			ret = -EINVAL;
			goto out;
		}
		if (size == I2C_SMBUS_BLOCK_DATA) {
			msg.len = data->block[0] + 1;
		} else {
			msg.len = data->block[0];
			buf = data->block + 1;
		}
		break;
	default:
		if (zdp_drv_log_level > 0)
			pr_info("%s: \nNot supported type %d\n", __func__, size);
		ret = -EINVAL;
		goto out;
	}
	msg.buf = buf;

	/* The device at 0x14 takes every write as the command byte alone. */
	if (!rd && addr == 0x14 && size != I2C_SMBUS_QUICK) {
		msg.len = 1;
		msg.buf = &cmd_byte;
		req.ctrl_bits = 0;
		req.cmd = 0;
	}

	ret = pellux_i2c_xfer_msg(bus, &req, PBUS_RETRY);
	/* The device's count must fit the caller's block. */
	if (!ret && block_read && data->block[0] > I2C_SMBUS_BLOCK_MAX)
		ret = -EPROTO;
out:
	mutex_unlock(bus->lock);
	return ret;
}

static u32 pellux_i2c_func(struct i2c_adapter *adap)
{
	return PBUS_FUNC;
}

static const struct i2c_algorithm smbus_algorithm_0 = {
	.master_xfer	= pellux_i2c_xfer,
	.functionality	= pellux_i2c_func,
};

static const struct i2c_algorithm smbus_algorithm_1 = {
	.master_xfer	= pellux_i2c_xfer,
	.smbus_xfer	= pellux_smbus_xfer,
	.functionality	= pellux_i2c_func,
};

static const struct i2c_algorithm smbus_algorithm_psu = {
	.master_xfer	= pellux_i2c_xfer_psu,
	.smbus_xfer	= pellux_smbus_xfer,
	.functionality	= pellux_i2c_func,
};

static void pbus_add(struct pellux_bus *bus, void __iomem *base)
{
	struct i2c_adapter *adap = &bus->adap;
	int ret;

	bus->ctrl = base + bus->offset;
	adap->owner = THIS_MODULE;
	adap->class = I2C_CLASS_HWMON;
	adap->algo = bus->algo;
	strscpy(adap->name, bus->name, sizeof(adap->name));
	i2c_set_adapdata(adap, bus);
	ret = i2c_add_adapter(adap);
	if (ret)
		pbus_err("I2C DEV [%d] adapter not registered: %d\n",
			 bus->index, ret);
	bus->added = !ret;
}

static int __init pellux_i2c_init(void)
{
	int i;

	pbus_skerry = READ_ONCE(skerry_iomem);
	if (pbus_skerry)
		for (i = 0; i < PELLUX_NR_BUSES; i++)
			if (pellux_buses[i]->block == PBUS_S)
				pbus_add(pellux_buses[i], pbus_skerry);
	pbus_tamsin = READ_ONCE(cpld_iomem);
	if (pbus_tamsin)
		for (i = 0; i < PELLUX_NR_BUSES; i++)
			if (pellux_buses[i]->block == PBUS_T)
				pbus_add(pellux_buses[i], pbus_tamsin);
	return 0;
}

static void __exit pellux_i2c_exit(void)
{
	int i;

	for (i = PELLUX_NR_BUSES - 1; i >= 0; i--)
		if (pellux_buses[i]->added)
			i2c_del_adapter(&pellux_buses[i]->adap);
}

module_init(pellux_i2c_init);
module_exit(pellux_i2c_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Pellux I2C adapters over the Skerry FPGA and Tamsin CPLD controllers");
