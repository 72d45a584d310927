// SPDX-License-Identifier: GPL-2.0
/*
 * Request path of the FPGA eMMC host: one request at a time from the MMC
 * core (an optional set-block-count command, one command, at most one data
 * segment), run to completion by polling the controller core and, in the
 * DMA transfer modes, the FPGA's DMA engine.
 *
 * Data for the DMA engine is mapped through the DMA API for the FPGA
 * function, the device that does the bus mastering.  An engine that
 * reports an invalid or aborted transfer, or never finishes, fails the
 * data phase: what is in the buffer then is not the card's data.  The
 * read engine is started before its command: whenever a request ends
 * without the engine having said it is done (the command never went out,
 * the data never came), the engine is reset before the buffer is
 * unmapped, or the card's data could still land in memory that is no
 * longer the request's.
 *
 * A multiple-block transfer without a set-block-count command (open
 * ended), or one that failed, is ended with the request's stop command.
 */
#include <linux/delay.h>
#include <linux/dma-mapping.h>
#include <linux/iopoll.h>
#include <linux/mmc/core.h>
#include <linux/mmc/mmc.h>
#include <linux/scatterlist.h>

#include "sdhost.h"

#define CMD_SENT_TIMEOUT_US	100000
#define RSP_TIMEOUT_US		1000
#define BUSY_TIMEOUT_US		500000
#define DATA_TIMEOUT_US		2000000
#define DMA_TIMEOUT_US		200000

/* High-speed timing switch: EXT_CSD byte 185 written with 1 or 2. */
#define SWITCH_HS_TIMING	0x03b90100
#define SWITCH_HS200_TIMING	0x03b90200

static struct device *brnx_dev(struct brnx_host *host)
{
	return &host->pdev->dev;
}

/* The low three bytes of @v in reversed order. */
static u32 rev3(u32 v)
{
	return ((v & 0xff) << 16) | (v & 0xff00) | ((v >> 16) & 0xff);
}

static u32 brnx_cmd_word(struct mmc_command *cmd)
{
	u32 word = cmd->opcode & 0x3f;

	if (cmd->flags & MMC_RSP_PRESENT)
		word |= CMD_RSP_PRESENT;
	if (cmd->flags & MMC_RSP_136)
		word |= CMD_RSP_136;
	if (cmd->flags & MMC_RSP_BUSY)
		word |= CMD_RSP_BUSY;
	if (cmd->data) {
		word |= CMD_DATA;
		if (cmd->data->flags & MMC_DATA_WRITE)
			word |= CMD_DATA_WRITE;
	}
	return word;
}

static void brnx_send_cmd(struct brnx_host *host, struct mmc_command *cmd)
{
	u32 isr;

	brnx_writel(host, BRNX_STCLR, 0xffffffff);
	brnx_writel(host, BRNX_CR0, brnx_cmd_word(cmd));
	brnx_writel(host, BRNX_CR1, swab32(cmd->arg));

	if (read_poll_timeout(brnx_readl, isr, isr & ISR_CMD_SENT, 0,
			      CMD_SENT_TIMEOUT_US, false, host, BRNX_ISR))
		cmd->error = -ETIMEDOUT;
	else
		cmd->error = 0;
}

static void brnx_read_response(struct brnx_host *host, struct mmc_command *cmd)
{
	if (cmd->flags & MMC_RSP_136) {
		u32 rr0 = brnx_readl(host, BRNX_RR0);
		u32 rr1 = brnx_readl(host, BRNX_RR1);
		u32 rr5 = brnx_readl(host, BRNX_RR5);
		u32 rr9 = brnx_readl(host, BRNX_RR9);
		u32 rr13 = brnx_readl(host, BRNX_RR13);

		cmd->resp[0] = (rr0 << 24) | rev3(rr1);
		cmd->resp[1] = (rr1 & 0xff000000) | rev3(rr5);
		cmd->resp[2] = (rr5 & 0xff000000) | rev3(rr9);
		cmd->resp[3] = (rr9 & 0xff000000) | rev3(rr13);
	} else {
		cmd->resp[0] = swab32(brnx_readl(host, BRNX_RR1));
	}
}

static void brnx_wait_cmd(struct brnx_host *host, struct mmc_command *cmd)
{
	struct mmc_request *mrq = host->mrq;
	u32 isr;

	if (read_poll_timeout(brnx_readl, isr, isr & (ISR_RSP_OK | ISR_RSP_FAIL),
			      26, RSP_TIMEOUT_US, false, host, BRNX_ISR)) {
		cmd->error = -ETIMEDOUT;
		dev_info(brnx_dev(host), "command timeout !\n");
		return;
	}
	if (!(isr & ISR_RSP_OK)) {
		cmd->error = -EILSEQ;
		dev_info(brnx_dev(host), "Response error isr(0x30): %x !\n", isr);
		return;
	}

	brnx_read_response(host, cmd);
	if (cmd->opcode == MMC_WRITE_MULTIPLE_BLOCK && mrq && mrq->stop)
		mrq->stop->resp[0] = cmd->resp[0];

	if (fpga_ver > VER_HS_CLOCK && cmd->opcode == MMC_SWITCH &&
	    ((cmd->arg & 0xfffffff0) == SWITCH_HS_TIMING ||
	     (cmd->arg & 0xfffffff0) == SWITCH_HS200_TIMING)) {
		host->high_speed = true;
		host->fpga_clk = FPGA_CLK_HS;
		fpga_writel(FPGA_SD_CLOCK, host->fpga_clk);
		dev_info(brnx_dev(host), "program new clk 0x3180!!\n");
	}
	cmd->error = 0;
}

/* After a DMA timeout: say what the FPGA shows, then reset the engine. */
static void brnx_dma_failure(struct brnx_host *host, u32 dma_status)
{
	u32 sr = brnx_readl(host, BRNX_SR);
	u32 ctrl = brnx_readl(host, BRNX_CTRL);
	u32 reset;
	u16 cmd;

	fpga_ver = fpga_readl(FPGA_VERSION) & 0xffff;
	reset = fpga_readl(FPGA_RESET);
	pci_read_config_word(merrow_pci_dev, PCI_COMMAND, &cmd);
	dev_err(brnx_dev(host),
		"fpga ver: 0x%x dma_status:0x%x sr: 0x%x  ctrl_status: 0x%x cfgword:0x%x fpga_reset:0x%x\n",
		fpga_ver, dma_status, sr & 0xff, ctrl, cmd, reset);

	fpga_pulse_reset(FPGA_RESET_DMA);
	host->dma_started = false;
	brnx_writel(host, BRNX_CTRL, brnx_readl(host, BRNX_CTRL) | CTRL_RECOVER);
}

/*
 * Wait for the engine to finish the segment.  Returns 0, or the error the
 * data phase takes: a timeout, or an engine that says the transfer was
 * invalid or aborted (its data cannot be trusted).
 */
static int brnx_dma_wait(struct brnx_host *host, bool write)
{
	ktime_t end = ktime_add_us(ktime_get(), DMA_TIMEOUT_US);
	u32 st;

	for (;;) {
		st = dma_readl(host, DMA_STATUS);
		if (st & DMA_DONE)
			break;
		if (ktime_after(ktime_get(), end)) {
			st = dma_readl(host, DMA_STATUS);
			if (st & DMA_DONE)
				break;
			dev_err(brnx_dev(host), write ? "write dma waiting timeout!\n" :
				"read dma waiting timeout!\n");
			brnx_dma_failure(host, st);
			return -ETIMEDOUT;
		}
		if (st & DMA_BUSY)
			udelay(2);
	}
	host->dma_started = false;
	if (st & DMA_BAD) {
		dev_err(brnx_dev(host), write ? "dma_result invalid or aborted\n" :
			"dma invaid or abort!\n");
		return -EIO;
	}
	return 0;
}

static void do_dma_fifo_read64(struct brnx_host *host, struct mmc_data *data)
{
	int ret = brnx_dma_wait(host, false);

	if (ret)
		data->error = ret;
}

static void brnx_dma_start(struct brnx_host *host, struct scatterlist *sg,
			   u32 blocks, u32 cmd)
{
	dma_addr_t addr = sg_dma_address(sg);

	dma_writel(host, DMA_ADDR_LO, lower_32_bits(addr));
	dma_writel(host, DMA_ADDR_HI, upper_32_bits(addr));
	dma_writel(host, DMA_LEN, blocks);
	host->dma_started = true;
	dma_writel(host, DMA_CMD, cmd);
}

/*
 * The engine may still move data for the request that is ending: reset it
 * (the engine has no stop command) and take back the read the controller
 * was told to expect.
 */
static void brnx_dma_stop(struct brnx_host *host)
{
	fpga_pulse_reset(FPGA_RESET_DMA);
	host->dma_started = false;
	brnx_writel(host, BRNX_CTRL, brnx_readl(host, BRNX_CTRL) &
		    ~(CTRL_RD_EXPECT | CTRL_RD_MEXPECT));
}

static void do_fifo_write(struct brnx_host *host, struct mmc_data *data)
{
	struct scatterlist *sg = data->sg;
	u32 *p = sg_virt(sg);
	unsigned int i, words = sg->length / 4;

	if (data->blksz != 512)
		dev_err(brnx_dev(host), "do_fifo_write() data->blksz: %d  != 512.\n",
			data->blksz);
	for (i = 0; i < words; i++)
		brnx_writel(host, BRNX_FIFO_WR, p[i]);
	host->pio_count = words * 4;
	if (host->pio_count != data->blocks * data->blksz)
		dev_err(brnx_dev(host),
			"do_fifo_write() host->pio_count: %d blocks: %d blksz: %d .\n",
			host->pio_count, data->blocks, data->blksz);
}

static void do_dma_fifo_write64(struct brnx_host *host, struct mmc_data *data)
{
	struct scatterlist *sg = data->sg;
	int ret;

	if (data->blksz != 512)
		dev_err(brnx_dev(host), "do_dma_fifo_write64  data->blksz: %d  != 512.\n",
			data->blksz);
	brnx_dma_start(host, sg, sg_dma_len(sg) / 512, DMA_CMD_TO_CARD);
	ret = brnx_dma_wait(host, true);
	if (ret) {
		data->error = ret;
		return;
	}
	host->pio_count = sg_dma_len(sg) / 512 * 512;
	if (host->pio_count != data->blocks * data->blksz)
		dev_err(brnx_dev(host),
			"do_dma_fifo_write64 host->pio_count: %d blocks: %d blksz: %d .\n",
			host->pio_count, data->blocks, data->blksz);
}

static void do_fifo_read(struct brnx_host *host, struct mmc_data *data)
{
	struct scatterlist *sg = data->sg;
	u32 *p = sg_virt(sg);
	unsigned int i, words = min(sg->length, data->blocks * data->blksz) / 4;

	for (i = 0; i < words; i++)
		p[i] = brnx_readl(host, BRNX_FIFO_RD);
	host->pio_count = words * 4;
}

static bool brnx_read_ready(struct brnx_host *host)
{
	return (brnx_readl(host, BRNX_ISR) & (ISR_RD_DONE | ISR_RD_MDONE)) ||
	       (brnx_readl(host, BRNX_SR) & SR_RD_READY);
}

static void brnx_read_phase(struct brnx_host *host, struct mmc_data *data)
{
	bool ready;

	if (host->using_dma == BRNX_DMA) {
		do_dma_fifo_read64(host, data);
		return;
	}

	if (read_poll_timeout(brnx_read_ready, ready, ready, 10, DATA_TIMEOUT_US,
			      false, host)) {
		data->error = -ETIMEDOUT;
		brnx_writel(host, BRNX_STCLR, 0xffffffff);
		return;
	}
	brnx_writel(host, BRNX_STCLR, 0xffffffff);
	brnx_readl(host, BRNX_DCTRL);
	if (host->using_dma == BRNX_PIO)
		do_fifo_read(host, data);
	else
		do_dma_fifo_read64(host, data);
}

static void brnx_write_phase(struct brnx_host *host, struct mmc_command *cmd,
			     struct mmc_data *data)
{
	ktime_t end = ktime_add_us(ktime_get(), DATA_TIMEOUT_US);
	u32 start = 0, isr;
	bool timeout;

	if (cmd->opcode == MMC_WRITE_BLOCK)
		start = CTRL_WR_START;
	else if (cmd->opcode == MMC_WRITE_MULTIPLE_BLOCK)
		start = CTRL_WR_MSTART;
	if (start)
		brnx_writel(host, BRNX_CTRL, brnx_readl(host, BRNX_CTRL) | start);

	for (;;) {
		timeout = ktime_after(ktime_get(), end);
		isr = brnx_readl(host, BRNX_ISR);
		if (isr & (ISR_WR_DONE | ISR_WR_MDONE)) {
			data->error = 0;
			break;
		}
		if (isr & ISR_WR_ERR)
			data->error = -EIO;
		if (timeout) {
			data->error = -ETIMEDOUT;
			break;
		}
		usleep_range(3, 10);
	}
	brnx_writel(host, BRNX_STCLR, 0xffffffff);
}

static void brnx_wait_busy(struct brnx_host *host)
{
	u32 ctrl, sr;
	u16 cmd;

	if (!read_poll_timeout(brnx_readl, ctrl, !(ctrl & CTRL_BUSY), 3,
			       BUSY_TIMEOUT_US, false, host, BRNX_CTRL))
		return;

	dev_err(brnx_dev(host), "Busy; trying anyway\n");
	sr = brnx_readl(host, BRNX_SR);
	if (sr == 0xffffffff) {
		fpga_ver = fpga_readl(FPGA_VERSION) & 0xffff;
		pci_read_config_word(merrow_pci_dev, PCI_COMMAND, &cmd);
		dev_err(brnx_dev(host), "fpga_ver:0x%x pci_cmd:0x%x sr:0x%x ctrl:0x%x\n",
			fpga_ver, cmd, sr, ctrl);
	}
}

static void brnx_wait_dma_idle(struct brnx_host *host)
{
	u32 st;

	if (fpga_ver <= VER_DMA_BUSY || !host->dma)
		return;
	if (read_poll_timeout(dma_readl, st, !(st & DMA_BUSY), 3, BUSY_TIMEOUT_US,
			      false, host, DMA_STATUS))
		dev_err(brnx_dev(host), "DMA Busy, timeout! trying anyway\n");
}

/* Command 0 takes the card back to the identification clock. */
static void brnx_go_idle_clock(struct brnx_host *host)
{
	if (host->fpga_clk == FPGA_CLK_SLOW) {
		dev_info(brnx_dev(host), "cmd 0\n");
	} else {
		dev_info(brnx_dev(host), "cmd 0 new_clkr:0x%x  switch to low speed!\n",
			 FPGA_CLK_SLOW);
		host->fpga_clk = FPGA_CLK_SLOW;
		fpga_writel(FPGA_SD_CLOCK, host->fpga_clk);
		brnx_writel(host, BRNX_CTRL, brnx_readl(host, BRNX_CTRL) | CTRL_SLOW_CLK);
		host->high_speed = false;
		brnx_writel(host, BRNX_RSPTO, 0xff);
		brnx_writel(host, BRNX_DATATO, 0x3fffffff);
	}
	if (host->bus_width) {
		host->bus_width = 0;
		brnx_writel(host, BRNX_DCTRL, 0);
	}
}

static bool brnx_dma_mode(struct brnx_host *host)
{
	return host->using_dma != BRNX_PIO && host->dma;
}

static enum dma_data_direction brnx_dma_dir(struct mmc_data *data)
{
	return data->flags & MMC_DATA_WRITE ? DMA_TO_DEVICE : DMA_FROM_DEVICE;
}

/*
 * Everything before the command: block count and size, the read set-up,
 * the write data into the FIFO.  Returns false when the request must end
 * here (data->error set).
 */
static bool brnx_prepare_data(struct brnx_host *host, struct mmc_data *data)
{
	bool write = data->flags & MMC_DATA_WRITE;
	u32 ctrl;

	if (!data->sg || !data->sg_len || !data->sg->length) {
		dev_err(brnx_dev(host), "request without a data segment\n");
		data->error = -EINVAL;
		return false;
	}

	if (brnx_dma_mode(host)) {
		u16 cmd;

		pci_read_config_word(merrow_pci_dev, PCI_COMMAND, &cmd);
		if (!(cmd & PCI_COMMAND_MASTER))
			pci_set_master(merrow_pci_dev);
		if (!dma_map_sg(&merrow_pci_dev->dev, data->sg, data->sg_len,
				brnx_dma_dir(data))) {
			dev_err(brnx_dev(host), "data segment cannot be mapped\n");
			data->error = -ENOMEM;
			return false;
		}
		host->dma_mapped = true;
	}

	brnx_writel(host, BRNX_MBCOUNT, data->blocks);
	brnx_writel(host, BRNX_BLKSZ, data->blksz);

	if (!write) {
		if (brnx_dma_mode(host))
			brnx_dma_start(host, data->sg, data->blocks, DMA_CMD_FROM_CARD);
		ctrl = brnx_readl(host, BRNX_CTRL);
		ctrl |= data->blocks > 1 ? CTRL_RD_MEXPECT : CTRL_RD_EXPECT;
		brnx_writel(host, BRNX_CTRL, ctrl);
	} else if (brnx_dma_mode(host)) {
		do_dma_fifo_write64(host, data);
	} else {
		do_fifo_write(host, data);
	}
	return !data->error;
}

static void brnx_finish_data(struct brnx_host *host, struct mmc_data *data)
{
	if (host->dma_started)
		brnx_dma_stop(host);
	if (host->dma_mapped)
		dma_unmap_sg(&merrow_pci_dev->dev, data->sg, data->sg_len,
			     brnx_dma_dir(data));
	host->dma_mapped = false;
}

/*
 * CMD12 after a multiple-block transfer that the card does not end by
 * itself (no set-block-count command) or that failed, as the MMC core
 * expects of a host.  Only a command the card received needs one.
 */
static void brnx_send_stop(struct brnx_host *host, struct mmc_request *mrq)
{
	struct mmc_command *stop = mrq->stop;

	if (!stop || (mrq->sbc && !mrq->cmd->error && !mrq->data->error))
		return;
	brnx_send_cmd(host, stop);
	if (!stop->error && (stop->flags & MMC_RSP_PRESENT))
		brnx_wait_cmd(host, stop);
}

void brnx_send_request(struct mmc_host *mmc, struct mmc_request *mrq)
{
	struct brnx_host *host = mmc_priv(mmc);
	struct mmc_command *cmd = mrq->cmd;
	struct mmc_data *data = mrq->data;

	host->mrq = mrq;

	if (fpga_ver > VER_HS_CLOCK && cmd->opcode == MMC_GO_IDLE_STATE)
		brnx_go_idle_clock(host);

	brnx_wait_busy(host);
	brnx_wait_dma_idle(host);

	if (data) {
		data->bytes_xfered = 0;
		if (mrq->sbc) {
			brnx_send_cmd(host, mrq->sbc);
			if (!mrq->sbc->error && (mrq->sbc->flags & MMC_RSP_PRESENT))
				brnx_wait_cmd(host, mrq->sbc);
			/* without its block count the transfer must not start */
			if (mrq->sbc->error)
				goto done;
		}
		if (!brnx_prepare_data(host, data)) {
			/* the card never saw a command: nothing to undo there */
			cmd->error = 0;
			goto done;
		}
	}

	brnx_send_cmd(host, cmd);
	if (cmd->error)
		goto done;

	if (cmd->flags & MMC_RSP_PRESENT)
		brnx_wait_cmd(host, cmd);

	if (data) {
		if (data->flags & MMC_DATA_WRITE)
			brnx_write_phase(host, cmd, data);
		else
			brnx_read_phase(host, data);
		if (!data->error)
			data->bytes_xfered = data->blocks * data->blksz;
		if (host->dma_started)
			brnx_dma_stop(host);
		brnx_send_stop(host, mrq);
	}

done:
	if (data)
		brnx_finish_data(host, data);
	host->mrq = NULL;
	mmc_request_done(mmc, mrq);
}
