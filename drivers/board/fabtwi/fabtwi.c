// SPDX-License-Identifier: GPL-2.0
/*
 * fabtwi: the I2C controller block of the PCIe FPGA as an I2C adapter.
 *
 * The controller runs a whole transaction per command: a write of up to
 * 511 bytes, a read of up to 511 bytes, or a read preceded by a prefix of
 * up to 31 bytes written to the same slave (a register address).  Up to
 * 31 data bytes go in short mode (count and byte indices in the control
 * and data registers), longer transfers in long mode (count in 0x50,
 * indices in 0x54).  Completion is polled, sleeping between looks: the
 * block's interrupt is not used.
 *
 * A transfer that fails reports status bit 30 when the slave did not
 * acknowledge its address (-ENXIO: nobody there) and bit 31 when it failed
 * after that, a data byte not acknowledged (-EIO), as the I2C core's fault
 * codes have it.
 */
#include <linux/delay.h>
#include <linux/i2c.h>
#include <linux/iopoll.h>
#include <linux/module.h>
#include <linux/platform_device.h>

#include "regio.h"

#define TWI_WDATA		0x20
#define  TWI_WDATA_STROBE	BIT(13)
#define TWI_RDATA		0x24
#define TWI_CTRL		0x28
#define  TWI_CTRL_ADDR_SHIFT	5
#define  TWI_CTRL_READ		BIT(12)
#define  TWI_CTRL_START		BIT(13)
#define  TWI_CTRL_BUSY		BIT(14)
#define  TWI_CTRL_PREFIX	BIT(16)
#define  TWI_CTRL_PLEN_SHIFT	20
#define  TWI_CTRL_RESET		BIT(25)
#define  TWI_CTRL_RECOVER	BIT(26)
#define  TWI_CTRL_KEEP		0xE8000000	/* bits 27, 29-31 carried over */
#define TWI_STATUS		0x30
#define  TWI_STATUS_RETRY	BIT(29)
#define  TWI_STATUS_ADDR_NAK	BIT(30)
#define  TWI_STATUS_DATA_FAIL	BIT(31)
#define  TWI_STATUS_CLEAR	0xE8000000
#define TWI_LONG		0x50
#define  TWI_LONG_ON		BIT(31)
#define TWI_LONG_IDX		0x54

#define TWI_MAX_LEN		511
#define TWI_MAX_SHORT		31
#define TWI_MAX_PREFIX		31
#define TWI_TIMEOUT_MS		350
#define TWI_POLL_US		100	/* busy bit, and before each byte read back */

struct tavrel_fpga_i2c {
	struct i2c_adapter adap;
	void __iomem *regs;
};

static inline u32 twi_rd(struct tavrel_fpga_i2c *t, u32 off)
{
	return regio_readl(t->regs + off);
}

static inline void twi_wr(struct tavrel_fpga_i2c *t, u32 off, u32 val)
{
	regio_writel(val, t->regs + off);
}

static int tavrel_fpga_i2c_recover_bus(struct i2c_adapter *adap)
{
	struct tavrel_fpga_i2c *t = i2c_get_adapdata(adap);
	u32 v;

	dev_warn(&adap->dev, "trying bus recovery\n");
	twi_wr(t, TWI_CTRL, twi_rd(t, TWI_CTRL) | TWI_CTRL_RECOVER);
	return read_poll_timeout(twi_rd, v, !(v & TWI_CTRL_BUSY), 1000,
				 TWI_TIMEOUT_MS * 1000, false, t, TWI_CTRL) ?
	       -EBUSY : 0;
}

static struct i2c_bus_recovery_info tavrel_fpga_i2c_recovery = {
	.recover_bus = tavrel_fpga_i2c_recover_bus,
};

/*
 * The controller does one write, one read, or one write-then-read to the
 * same slave; anything else cannot be done as one transaction.
 */
static bool twi_shape_ok(struct i2c_msg *msgs, int num)
{
	if (msgs[0].flags & I2C_M_RECV_LEN)
		return false;
	if (num == 1)
		return true;
	return num == 2 && !(msgs[0].flags & I2C_M_RD) &&
	       (msgs[1].flags & I2C_M_RD) && !(msgs[1].flags & I2C_M_RECV_LEN) &&
	       msgs[0].addr == msgs[1].addr;
}

static int tavrel_fpga_i2c_xfer(struct i2c_adapter *adap, struct i2c_msg *msgs,
				int num)
{
	struct tavrel_fpga_i2c *t = i2c_get_adapdata(adap);
	struct i2c_msg *data, *prefix = NULL;
	const u8 *out;
	bool rd, lng;
	int i, len, plen = 0, nout, ret = 0;
	u32 cmd, v;

	if (!twi_shape_ok(msgs, num)) {
		dev_err(&adap->dev, "unsupported transfer of %d messages\n", num);
		return -EOPNOTSUPP;
	}
	if (num == 1) {
		data = &msgs[0];
		rd = data->flags & I2C_M_RD;
	} else {
		prefix = &msgs[0];
		data = &msgs[1];
		plen = prefix->len;
		rd = true;
	}
	len = data->len;
	if (msgs[0].flags & I2C_M_TEN) {
		dev_err(&adap->dev, "10 bit addr not supported\n");
		return -EINVAL;
	}
	if (len > TWI_MAX_LEN) {
		dev_err(&adap->dev, "length %d is larger than 511\n", len);
		return -EINVAL;
	}
	if (plen > TWI_MAX_PREFIX) {
		dev_err(&adap->dev, "presz %d is larger than 31\n", plen);
		return -EINVAL;
	}

	twi_wr(t, TWI_STATUS, TWI_STATUS_CLEAR);
	lng = len > TWI_MAX_SHORT;
	if (lng)
		twi_wr(t, TWI_LONG, TWI_LONG_ON | len);

	out = rd ? (prefix ? prefix->buf : NULL) : data->buf;
	nout = rd ? plen : len;
	for (i = 0; i < nout; i++) {
		if (lng) {
			twi_wr(t, TWI_LONG_IDX, i << 16);
			twi_wr(t, TWI_WDATA, TWI_WDATA_STROBE | out[i]);
		} else {
			twi_wr(t, TWI_WDATA, TWI_WDATA_STROBE | (i << 8) | out[i]);
		}
	}

	cmd = (twi_rd(t, TWI_CTRL) & TWI_CTRL_KEEP) |
	      ((data->addr & 0x7F) << TWI_CTRL_ADDR_SHIFT) |
	      (lng ? 0 : len) | TWI_CTRL_START |
	      (rd ? TWI_CTRL_READ : 0) | (prefix ? TWI_CTRL_PREFIX : 0) |
	      (plen << TWI_CTRL_PLEN_SHIFT);
	twi_wr(t, TWI_CTRL, cmd);

	if (read_poll_timeout(twi_rd, v, !(v & TWI_CTRL_BUSY), TWI_POLL_US,
			      TWI_TIMEOUT_MS * 1000, false, t, TWI_CTRL)) {
		/*
		 * The transaction never finished: whatever recovery makes of
		 * the bus, this transfer's data is lost.
		 */
		ret = i2c_recover_bus(adap);
		if (!ret)
			ret = -ETIMEDOUT;
		goto out;
	}
	v = twi_rd(t, TWI_STATUS);
	if (v & TWI_STATUS_RETRY) {
		ret = -EAGAIN;
		goto out;
	}
	if (v & TWI_STATUS_ADDR_NAK) {
		ret = -ENXIO;
		goto out;
	}
	if (v & TWI_STATUS_DATA_FAIL) {
		ret = -EIO;
		goto out;
	}

	for (i = 0; rd && i < len; i++) {
		if (lng)
			twi_wr(t, TWI_LONG_IDX, i);
		else
			twi_wr(t, TWI_RDATA, i << 8);
		usleep_range(TWI_POLL_US, 2 * TWI_POLL_US);
		data->buf[i] = twi_rd(t, TWI_RDATA) & 0xFF;
	}
	ret = num;
out:
	/* leave long mode on every path, or the next short command is misread */
	if (lng)
		twi_wr(t, TWI_LONG, 0);
	return ret;
}

static u32 tavrel_fpga_i2c_func(struct i2c_adapter *adap)
{
	return 0x0EFF0009;
}

static const struct i2c_algorithm tavrel_fpga_i2c_algo = {
	.master_xfer = tavrel_fpga_i2c_xfer,
	.functionality = tavrel_fpga_i2c_func,
};

static int tavrel_fpga_i2c_probe(struct platform_device *pdev)
{
	struct tavrel_fpga_i2c *t;
	struct resource *res;

	t = devm_kzalloc(&pdev->dev, sizeof(*t), GFP_KERNEL);
	if (!t)
		return -ENOMEM;
	platform_set_drvdata(pdev, t);
	res = platform_get_resource(pdev, IORESOURCE_MEM, 0);
	if (!res)
		return -ENXIO;
	t->regs = devm_ioremap_resource(&pdev->dev, res);
	if (IS_ERR(t->regs))
		return PTR_ERR(t->regs);

	twi_wr(t, TWI_CTRL, TWI_CTRL_RESET);
	usleep_range(TWI_POLL_US, 2 * TWI_POLL_US);
	twi_wr(t, TWI_CTRL, 0);

	snprintf(t->adap.name, sizeof(t->adap.name), "Tavrel I2C adapter at %llx",
		 (unsigned long long)res->start);
	t->adap.owner = THIS_MODULE;
	t->adap.algo = &tavrel_fpga_i2c_algo;
	t->adap.retries = 3;
	t->adap.timeout = msecs_to_jiffies(TWI_TIMEOUT_MS);
	t->adap.dev.parent = &pdev->dev;
	t->adap.dev.of_node = pdev->dev.of_node;
	ACPI_COMPANION_SET(&t->adap.dev, ACPI_COMPANION(&pdev->dev));
	t->adap.bus_recovery_info = &tavrel_fpga_i2c_recovery;
	t->adap.nr = -1;
	i2c_set_adapdata(&t->adap, t);
	return i2c_add_adapter(&t->adap);
}

static int tavrel_fpga_i2c_remove(struct platform_device *pdev)
{
	struct tavrel_fpga_i2c *t = platform_get_drvdata(pdev);

	i2c_del_adapter(&t->adap);
	return 0;
}

static struct platform_driver tavrel_fpga_i2c_driver = {
	.driver = { .name = "fabtwi" },
	.probe = tavrel_fpga_i2c_probe,
	.remove = tavrel_fpga_i2c_remove,
};
module_platform_driver(tavrel_fpga_i2c_driver);

MODULE_ALIAS("platform:fabtwi");
MODULE_DESCRIPTION("PCIe FPGA I2C controller");
MODULE_LICENSE("GPL");
