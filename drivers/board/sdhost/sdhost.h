/* SPDX-License-Identifier: GPL-2.0 */
/*
 * eMMC controller core of the board FPGA (function 0x1E3D:0x3857): the
 * host record and register layout shared by the set-up and the request
 * halves of the driver.
 */
#ifndef _SDHOST_H
#define _SDHOST_H

#include <linux/bits.h>
#include <linux/io.h>
#include <linux/mmc/host.h>
#include <linux/pci.h>
#include <linux/platform_device.h>
#include <linux/spinlock.h>

#include "regio.h"

#define BRNX_NAME		"sdhost"

/* FPGA registers (BAR1) */
#define FPGA_VERSION		0x04
#define FPGA_RESET		0x08
#define  FPGA_RESET_SDHOST	BIT(5)
#define  FPGA_RESET_DMA		BIT(30)
#define FPGA_SD_CLOCK		0x34
#define  FPGA_CLK_SLOW		0x80
#define  FPGA_CLK_HS		0x3180

/* Controller core (BAR2, first 4 KiB) */
#define BRNX_SR			0x00
#define  SR_RD_READY		BIT(5)
#define BRNX_CR0		0x04
#define BRNX_CR1		0x08
#define BRNX_RR0		0x10
#define BRNX_RR1		0x14
#define BRNX_RR5		0x18
#define BRNX_RR9		0x1c
#define BRNX_RR13		0x20
#define BRNX_FIFO_WR		0x24
#define BRNX_FIFO_RD		0x28
#define BRNX_IMR		0x2c
#define BRNX_ISR		0x30
#define  ISR_CMD_SENT		BIT(2)
#define  ISR_RSP_OK		BIT(3)
#define  ISR_RSP_FAIL		GENMASK(6, 4)
#define  ISR_WR_DONE		BIT(8)
#define  ISR_RD_DONE		BIT(9)
#define  ISR_WR_MDONE		BIT(16)
#define  ISR_RD_MDONE		BIT(17)
#define  ISR_WR_ERR		0xf3
#define BRNX_STCLR		0x34
#define BRNX_CTRL		0x38
#define  CTRL_CARD_RESET	BIT(1)
#define  CTRL_RECOVER		BIT(5)
#define  CTRL_SLOW_CLK		0x21
#define  CTRL_BUSY		BIT(7)
#define  CTRL_WR_START		BIT(8)
#define  CTRL_RD_EXPECT		BIT(9)
#define  CTRL_WR_MSTART		BIT(16)
#define  CTRL_RD_MEXPECT	BIT(17)
#define BRNX_RSPTO		0x3c
#define BRNX_DATATO		0x40
#define BRNX_BLKSZ		0x44
#define BRNX_DCTRL		0x48
#define BRNX_CLKR		0x4c
#define BRNX_MBCOUNT		0x50

#define BRNX_CORE_SIZE		SZ_4K
#define BRNX_DMA_OFFSET		0x10000
#define BRNX_DMA_SIZE		SZ_4K

/* DMA engine (BAR2 + 0x10000) */
#define DMA_CMD			0x00
#define  DMA_CMD_TO_CARD	2
#define  DMA_CMD_FROM_CARD	3
#define DMA_STATUS		0x04
#define  DMA_BUSY		BIT(0)
#define  DMA_DONE		BIT(1)
#define  DMA_BAD		GENMASK(3, 2)
#define DMA_ADDR_LO		0x08
#define DMA_ADDR_HI		0x0c
#define DMA_LEN			0x10

/* Opcode word of CR0: the opcode and what the command expects back. */
#define CMD_RSP_PRESENT		BIT(8)
#define CMD_RSP_136		BIT(9)
#define CMD_RSP_BUSY		BIT(10)
#define CMD_DATA		BIT(11)
#define CMD_DATA_WRITE		BIT(12)

/* Transfer modes (using_dma) */
#define BRNX_PIO		0
#define BRNX_DMA_ISR		2	/* read completion seen in ISR, then the engine */
#define BRNX_DMA		4	/* read completion by the engine alone */

/* FPGA versions where the behaviour changes */
#define VER_CLKDIV_MAX		0x3177	/* set_ios programs CLKR up to here */
#define VER_HS_CLOCK		0x317a	/* CMD0 slow clock, HS switch above */
#define VER_DMA_WINDOW		0x327e	/* DMA engine mapped above */
#define VER_DMA_BUSY		0x327f	/* engine busy tested above */

struct brnx_host {
	struct mmc_host *mmc;
	struct platform_device *pdev;
	void __iomem *base;		/* controller core */
	void __iomem *fpga;		/* FPGA registers (BAR1) */
	void __iomem *dma;		/* DMA engine, or NULL */
	resource_size_t phys_base;
	unsigned int base_clk;
	unsigned int cur_clk;
	unsigned int bus_width;		/* DCTRL code */
	unsigned int fifo_depth;	/* bytes */
	unsigned int width_code;
	u32 fpga_clk;			/* 0x80 or 0x3180 */
	u32 clk_div;			/* last written to CLKR */
	unsigned char bus_mode;
	struct mmc_request *mrq;
	int using_dma;
	bool high_speed;
	unsigned int pio_count;		/* bytes of the current data phase */
	bool data_done;
	bool dma_mapped;		/* the data segment is mapped for the engine */
	bool dma_started;		/* the engine was started and is not known done */
	spinlock_t lock;		/* debugfs snapshots of the registers */
	struct dentry *debugfs;
};

/* Module-wide: the FPGA function and its register window. */
extern struct pci_dev *merrow_pci_dev;
extern void __iomem *merrow_reg_base;
extern u16 fpga_ver;

static inline u32 brnx_readl(struct brnx_host *host, u32 off)
{
	return regio_readl(host->base + off);
}

static inline void brnx_writel(struct brnx_host *host, u32 off, u32 val)
{
	regio_writel(val, host->base + off);
}

static inline u32 fpga_readl(u32 off)
{
	return regio_readl(merrow_reg_base + off);
}

static inline void fpga_writel(u32 off, u32 val)
{
	regio_writel(val, merrow_reg_base + off);
}

static inline u32 dma_readl(struct brnx_host *host, u32 off)
{
	return regio_readl(host->dma + off);
}

static inline void dma_writel(struct brnx_host *host, u32 off, u32 val)
{
	regio_writel(val, host->dma + off);
}

/* Set, then clear, @bit of the FPGA reset register. */
static inline void fpga_pulse_reset(u32 bit)
{
	fpga_writel(FPGA_RESET, fpga_readl(FPGA_RESET) | bit);
	fpga_writel(FPGA_RESET, fpga_readl(FPGA_RESET) & ~bit);
}

void brnx_send_request(struct mmc_host *mmc, struct mmc_request *mrq);

#endif /* _SDHOST_H */
