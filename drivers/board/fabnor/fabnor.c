// SPDX-License-Identifier: GPL-2.0
/*
 * fabnor: the SPI flash command block of the PCIe FPGA as an SPI master.
 *
 * The block does not shift bits: it runs whole SPI NOR commands (opcode,
 * address, dummy cycles, up to 512 data bytes) through a 512-byte read
 * and a 512-byte write buffer and signals completion on its interrupt, a
 * source of fabhost's domain.  A transmit transfer is a command: its first
 * byte is the opcode, bytes 1-4 the address (most significant first); read
 * data comes in the following receive transfer, page-program data in the
 * next transmit transfer.
 */
#include <linux/completion.h>
#include <linux/interrupt.h>
#include <linux/irq.h>
#include <linux/minmax.h>
#include <linux/module.h>
#include <linux/platform_device.h>
#include <linux/spi/spi.h>
#include <asm/unaligned.h>

#include "regio.h"

#define NOR_SOURCE		0x1C
#define NOR_CMD			0x20
#define  NOR_CMD_LEN		GENMASK(9, 0)
#define  NOR_CMD_ADDR_SHIFT	13
#define  NOR_CMD_DUMMY_SHIFT	16
#define  NOR_CMD_DUMMY		GENMASK(19, 16)
#define  NOR_CMD_WRITE		BIT(30)
#define  NOR_CMD_READ		BIT(31)
#define  NOR_CMD_FIXED		0x20901400
#define NOR_ADDR		0x24
#define NOR_OPCODE		0x28
#define NOR_RBUF		0x2C
#define NOR_WBUF		0x22C
#define NOR_BUF_LEN		512
#define NOR_INT_STATUS		0x42C
#define  NOR_INT_WDONE		BIT(0)
#define  NOR_INT_RDONE		BIT(1)
#define NOR_INT_ENABLE		0x434

#define NOR_OP_PP		0x02
#define NOR_TIMEOUT_MS		100

struct tavrel_fpga_spi_conf {
	u8 opcode;
	bool read;
	bool data_follows;
	u8 dummy;
	u8 addr;
	u16 len;
};

/* Searched in order; the last row serves every other opcode. */
static const struct tavrel_fpga_spi_conf tavrel_fpga_spi_confs[] = {
	{ 0x9F, true,  false, 0, 0, 5 },	/* read identification */
	{ 0x05, true,  false, 0, 0, 1 },	/* read status */
	{ 0x01, false, false, 0, 0, 1 },	/* write status */
	{ 0x06, false, false, 0, 0, 0 },	/* write enable */
	{ 0x04, false, false, 0, 0, 0 },	/* write disable */
	{ 0xB7, false, false, 0, 0, 1 },	/* enter 4-byte address mode */
	{ 0xE9, false, false, 0, 0, 1 },	/* exit 4-byte address mode */
	{ 0x03, true,  false, 0, 3, 512 },	/* read data */
	{ 0x0B, true,  false, 8, 3, 512 },	/* fast read */
	{ 0x6B, true,  false, 8, 3, 512 },	/* quad output fast read */
	{ NOR_OP_PP, false, true, 0, 3, 512 },	/* page program */
	{ 0x20, false, false, 0, 3, 0 },	/* 4 KiB sector erase */
	{ 0x00, false, false, 0, 0, 1 },	/* any other */
};

struct tavrel_fpga_spi {
	void __iomem *regs;
	struct completion rdone, wdone;
	int irq;
	bool data_pending;	/* a page program waits for its data */
};

static inline u32 nor_rd(struct tavrel_fpga_spi *s, u32 off)
{
	return regio_readl(s->regs + off);
}

static inline void nor_wr(struct tavrel_fpga_spi *s, u32 off, u32 val)
{
	regio_writel(val, s->regs + off);
}

static const struct tavrel_fpga_spi_conf *nor_conf(u8 opcode)
{
	const struct tavrel_fpga_spi_conf *c = tavrel_fpga_spi_confs;

	while (c < &tavrel_fpga_spi_confs[ARRAY_SIZE(tavrel_fpga_spi_confs) - 1] &&
	       c->opcode != opcode)
		c++;
	return c;
}

/*
 * Cancel a command that never completed: clear the command register and
 * acknowledge whatever status it left, so the next command starts clean.
 */
static void nor_reset(struct tavrel_fpga_spi *s)
{
	nor_wr(s, NOR_CMD, 0);
	nor_wr(s, NOR_INT_STATUS, nor_rd(s, NOR_INT_STATUS));
}

static int tavrel_fpga_spi_go(struct spi_controller *ctlr,
			      const struct tavrel_fpga_spi_conf *c)
{
	struct tavrel_fpga_spi *s = spi_controller_get_devdata(ctlr);
	struct completion *done = c->read ? &s->rdone : &s->wdone;
	int ret = 0;

	enable_irq(s->irq);
	nor_wr(s, NOR_CMD, (c->len & NOR_CMD_LEN) |
	       (c->addr << NOR_CMD_ADDR_SHIFT) |
	       ((c->dummy << NOR_CMD_DUMMY_SHIFT) & NOR_CMD_DUMMY) |
	       (c->read ? NOR_CMD_READ : NOR_CMD_WRITE) | NOR_CMD_FIXED);
	if (!wait_for_completion_timeout(done, msecs_to_jiffies(NOR_TIMEOUT_MS))) {
		dev_err(&ctlr->dev, c->read ? "read timed out\n" : "write timed out\n");
		nor_reset(s);
		ret = -ETIMEDOUT;
	}
	reinit_completion(done);
	disable_irq_nosync(s->irq);
	return ret;
}

static irqreturn_t tavrel_fpga_spi_isr(int irq, void *data)
{
	struct spi_controller *ctlr = data;
	struct tavrel_fpga_spi *s = spi_controller_get_devdata(ctlr);
	u32 st = nor_rd(s, NOR_INT_STATUS);
	u32 cmd = nor_rd(s, NOR_CMD);

	if ((st & NOR_INT_WDONE) && !(cmd & NOR_CMD_WRITE)) {
		nor_wr(s, NOR_INT_STATUS, st);
		complete(&s->wdone);
		return IRQ_HANDLED;
	}
	if ((st & NOR_INT_RDONE) && !(cmd & NOR_CMD_READ)) {
		nor_wr(s, NOR_INT_STATUS, st);
		complete(&s->rdone);
		return IRQ_HANDLED;
	}
	return IRQ_NONE;
}

static void nor_fill_wbuf(struct tavrel_fpga_spi *s, const u8 *buf,
			  unsigned int len)
{
	unsigned int i, j;
	u32 w;

	for (i = 0; i < len; i += 4) {
		w = 0;
		for (j = 0; j < 4 && i + j < len; j++)
			w |= (u32)buf[i + j] << (8 * j);
		nor_wr(s, NOR_WBUF + i, w);
	}
}

static void nor_copy_rbuf(struct tavrel_fpga_spi *s, u8 *buf, unsigned int len)
{
	unsigned int i, j;
	u32 w;

	for (i = 0; i < len; i += 4) {
		w = nor_rd(s, NOR_RBUF + i);
		for (j = 0; j < 4 && i + j < len; j++)
			buf[i + j] = w >> (8 * j);
	}
}

static int tavrel_fpga_spi_transfer_one(struct spi_controller *ctlr,
					struct spi_device *spi,
					struct spi_transfer *xfer)
{
	static const struct tavrel_fpga_spi_conf pp_data = {
		NOR_OP_PP, false, false, 0, 3, 0
	};
	static const struct tavrel_fpga_spi_conf rd_next = {
		0, true, false, 8, 3, NOR_BUF_LEN
	};
	struct tavrel_fpga_spi *s = spi_controller_get_devdata(ctlr);
	const u8 *tx = xfer->tx_buf;
	unsigned int len = xfer->len, done, n;
	int ret = 0;

	if (tx && !s->data_pending) {
		const struct tavrel_fpga_spi_conf *c;

		if (!len)
			goto out;
		nor_wr(s, NOR_OPCODE, (u32)tx[0] << 24);
		c = nor_conf(tx[0]);
		s->data_pending = c->data_follows;
		if (c->addr && len > 4)
			nor_wr(s, NOR_ADDR, get_unaligned_be32(tx + 1));
		if (tx[0] != NOR_OP_PP)
			ret = tavrel_fpga_spi_go(ctlr, c);
	} else if (tx) {
		struct tavrel_fpga_spi_conf c = pp_data;

		s->data_pending = false;
		/* the write buffer holds one command's worth */
		if (len > NOR_BUF_LEN) {
			dev_err(&ctlr->dev, "page program of %u bytes refused\n", len);
			ret = -EINVAL;
			goto out;
		}
		nor_fill_wbuf(s, tx, len);
		c.len = len;
		ret = tavrel_fpga_spi_go(ctlr, &c);
	}
	if (ret || !xfer->rx_buf)
		goto out;

	n = min(len, NOR_BUF_LEN);
	nor_copy_rbuf(s, xfer->rx_buf, n);
	for (done = n; done < len; done += n) {
		nor_wr(s, NOR_ADDR, nor_rd(s, NOR_ADDR) + NOR_BUF_LEN);
		ret = tavrel_fpga_spi_go(ctlr, &rd_next);
		if (ret)
			break;
		n = min(len - done, NOR_BUF_LEN);
		nor_copy_rbuf(s, (u8 *)xfer->rx_buf + done, n);
	}
out:
	spi_finalize_current_transfer(ctlr);
	return ret;
}

static int tavrel_fpga_spi_probe(struct platform_device *pdev)
{
	struct spi_controller *ctlr;
	struct tavrel_fpga_spi *s;
	void __iomem *regs;
	int irq, ret;

	regs = devm_platform_ioremap_resource(pdev, 0);
	if (IS_ERR(regs))
		return PTR_ERR(regs);
	irq = platform_get_irq(pdev, 0);
	if (irq < 0)
		return irq;
	ctlr = devm_spi_alloc_master(&pdev->dev, sizeof(*s));
	if (!ctlr)
		return -ENOMEM;
	s = spi_controller_get_devdata(ctlr);
	s->regs = regs;
	s->irq = irq;
	init_completion(&s->rdone);
	init_completion(&s->wdone);

	ret = devm_request_irq(&pdev->dev, irq, tavrel_fpga_spi_isr, 0,
			       dev_name(&pdev->dev), ctlr);
	if (ret)
		return ret;
	/* enabled only while a command runs */
	disable_irq(irq);
	nor_wr(s, NOR_SOURCE, irqd_to_hwirq(irq_get_irq_data(irq)));
	nor_wr(s, NOR_INT_ENABLE, NOR_INT_WDONE | NOR_INT_RDONE);

	ctlr->dev.of_node = pdev->dev.of_node;
	ctlr->mode_bits = SPI_CPOL | SPI_CPHA;
	ctlr->bits_per_word_mask = SPI_BPW_MASK(8);
	ctlr->max_speed_hz = 25000000;
	ctlr->bus_num = pdev->id;
	ctlr->num_chipselect = 10;
	ctlr->transfer_one = tavrel_fpga_spi_transfer_one;
	platform_set_drvdata(pdev, ctlr);

	return devm_spi_register_controller(&pdev->dev, ctlr);
}

static int tavrel_fpga_spi_remove(struct platform_device *pdev)
{
	return 0;
}

static struct platform_driver tavrel_fpga_spi_driver = {
	.driver = { .name = "fabnor" },
	.probe = tavrel_fpga_spi_probe,
	.remove = tavrel_fpga_spi_remove,
};
module_platform_driver(tavrel_fpga_spi_driver);

MODULE_ALIAS("platform:fabnor");
MODULE_DESCRIPTION("PCIe FPGA SPI flash controller");
MODULE_LICENSE("GPL");
