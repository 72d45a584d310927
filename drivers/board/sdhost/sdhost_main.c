// SPDX-License-Identifier: GPL-2.0
/*
 * eMMC controller core inside the board FPGA, as a host of the MMC core.
 *
 * The FPGA's PCI function (0x1E3D:0x3857) belongs to nobody here: the
 * board's CPLD driver maps its BAR1 registers too.  At load this module
 * looks the function up, maps the windows it needs without requesting
 * them, and creates the platform device "sdhost" for the controller core,
 * to which its own platform driver binds.  This file holds the set-up,
 * clocking, bus settings, card busy and reset, and the debugfs files;
 * sdhost_xfer.c runs the requests.  The controller is driven by polling.
 */
#include <linux/debugfs.h>
#include <linux/delay.h>
#include <linux/module.h>
#include <linux/mmc/card.h>
#include <linux/seq_file.h>

#include "sdhost.h"

#define MERROW_VENDOR		0x1e3d
#define MERROW_DEVICE		0x3857
#define MERROW_CORE_BAR		2
#define MERROW_REG_BAR		1

static const struct pci_device_id brnq_pci_id[] = {
	{ PCI_DEVICE(MERROW_VENDOR, MERROW_DEVICE) },
	{ }
};
MODULE_DEVICE_TABLE(pci, brnq_pci_id);

struct pci_dev *merrow_pci_dev;
void __iomem *merrow_reg_base;
u16 fpga_ver;
static void __iomem *merrow_core_base;
static struct platform_device *brnx_pdev;

/* FPGA version -> base clock and transfer mode; first match applies. */
static const struct brnx_version {
	u16 lo, hi;
	unsigned int base_clk;
	int using_dma;
} brnx_versions[] = {
	{ 0x3280, 0x3280, 75000000, BRNX_DMA_ISR },
	{ 0x3282, 0x3282, 100000000, BRNX_DMA_ISR },
	{ 0x3285, 0x3285, 120000000, BRNX_DMA_ISR },
	{ 0x3288, 0xffff, 75000000, BRNX_DMA },
	{ 0x3031, 0x3276, 62500000, BRNX_PIO },
};

static const unsigned int brnx_fifo_depths[] = { 512, 4096, 16384, 32768 };

/* DCTRL code for each MMC bus width (1, 4, 8 bits). */
static const u32 brnx_dctrl[] = {
	[MMC_BUS_WIDTH_1] = 0, [MMC_BUS_WIDTH_4] = 1, [MMC_BUS_WIDTH_8] = 2,
};

static void brnx_set_ios(struct mmc_host *mmc, struct mmc_ios *ios)
{
	struct brnx_host *host = mmc_priv(mmc);
	struct device *dev = &host->pdev->dev;

	if (ios->bus_width == MMC_BUS_WIDTH_1 && ios->timing == MMC_TIMING_LEGACY)
		return;

	host->bus_mode = ios->bus_mode;

	if (fpga_ver <= VER_CLKDIV_MAX && ios->clock &&
	    ios->clock != host->cur_clk) {
		u32 div;

		for (div = 0; div < 255; div++)
			if (ios->clock >= host->base_clk / (2 * (div + 1)))
				break;
		brnx_writel(host, BRNX_CLKR, div);
		host->clk_div = div;
		host->cur_clk = ios->clock;
		dev_info(dev, "(request %d Hz) Set clock %d Hz, div %d \n",
			ios->clock, host->base_clk / (2 * div + 2), div);
	}

	if (brnx_dctrl[ios->bus_width] != host->bus_width) {
		host->bus_width = brnx_dctrl[ios->bus_width];
		brnx_writel(host, BRNX_DCTRL, host->bus_width);
		dev_info(dev, "ios bus_width switch %d\n", 1 << ios->bus_width);
	}

	/* An 8-bit bus runs with high-speed timing. */
	if (ios->bus_width == MMC_BUS_WIDTH_8 && ios->timing == MMC_TIMING_LEGACY)
		ios->timing = MMC_TIMING_MMC_HS;

	dev_dbg(dev, "ios timing %d\n", ios->timing);
}

static int brnx_is_dev_busy(struct mmc_host *mmc)
{
	struct brnx_host *host = mmc_priv(mmc);

	return !!(brnx_readl(host, BRNX_CTRL) & CTRL_BUSY);
}

static void brnx_card_hw_reset(struct mmc_host *mmc)
{
	struct brnx_host *host = mmc_priv(mmc);
	u32 ctrl = brnx_readl(host, BRNX_CTRL);

	brnx_writel(host, BRNX_CTRL, ctrl | CTRL_CARD_RESET);
	usleep_range(200, 300);
	brnx_writel(host, BRNX_CTRL, ctrl & ~CTRL_CARD_RESET);
}

static const struct mmc_host_ops brnx_ops = {
	.request	= brnx_send_request,
	.set_ios	= brnx_set_ios,
	.card_busy	= brnx_is_dev_busy,
	.card_hw_reset	= brnx_card_hw_reset,
};

/* debugfs "regs": the controller registers, in the order people read them. */
static const struct {
	const char *name;
	u32 off;
} debug_regs[] = {
	{ "ISR", BRNX_ISR }, { "CTRL", BRNX_CTRL }, { "SR", BRNX_SR },
	{ "CR0", BRNX_CR0 }, { "CR1", BRNX_CR1 }, { "IMR", BRNX_IMR },
	{ "CLKR", BRNX_CLKR }, { "RR0", BRNX_RR0 }, { "RR1", BRNX_RR1 },
	{ "RR5", BRNX_RR5 }, { "RR9", BRNX_RR9 }, { "RR13", BRNX_RR13 },
	{ "CLKR", BRNX_CLKR }, { "DCTRL", BRNX_DCTRL }, { "RSPTO", BRNX_RSPTO },
	{ "DATATO", BRNX_DATATO }, { "MBCOUNT", BRNX_MBCOUNT },
};

static int brnx_regs_show(struct seq_file *s, void *unused)
{
	struct brnx_host *host = s->private;
	int i;

	spin_lock_bh(&host->lock);
	for (i = 0; i < ARRAY_SIZE(debug_regs); i++)
		seq_printf(s, "%s\t=0x%08x\n", debug_regs[i].name,
			   brnx_readl(host, debug_regs[i].off));
	spin_unlock_bh(&host->lock);
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(brnx_regs);

static int brnx_state_show(struct seq_file *s, void *unused)
{
	struct brnx_host *host = s->private;

	spin_lock_bh(&host->lock);
	seq_printf(s, "FPGA version = 0x%x\n", fpga_ver);
	seq_printf(s, "Register base = 0x%p\n", host->base);
	seq_printf(s, "clk_rate_div = %d\n", 0x3f);
	seq_printf(s, "init_clk_rate_div = %d\n", host->clk_div);
	seq_printf(s, "hw_fifo_depth = %d\n", host->fifo_depth);
	seq_printf(s, "hw_bus_widtth = %d\n", host->width_code);
	seq_printf(s, "using_dma = %d\n", host->using_dma);
	spin_unlock_bh(&host->lock);
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(brnx_state);

static void brnx_init_core(struct brnx_host *host)
{
	fpga_pulse_reset(FPGA_RESET_SDHOST);

	brnx_writel(host, BRNX_IMR, 0xffffffff);
	brnx_writel(host, BRNX_RSPTO, 0xff);
	brnx_writel(host, BRNX_DATATO, 0x3fffffff);
	host->clk_div = 0x3f;
	brnx_writel(host, BRNX_CLKR, host->clk_div);
	brnx_writel(host, BRNX_DCTRL, 0);
	brnx_writel(host, BRNX_CTRL, brnx_readl(host, BRNX_CTRL) | CTRL_RECOVER);
	host->fpga_clk = FPGA_CLK_SLOW;
	fpga_writel(FPGA_SD_CLOCK, host->fpga_clk);
}

static void brnx_read_config(struct brnx_host *host)
{
	struct device *dev = &host->pdev->dev;
	u32 sr = brnx_readl(host, BRNX_SR);

	if ((sr & GENMASK(9, 8)) == GENMASK(9, 8)) {
		dev_info(dev, "Major Version: %d\n", (sr >> 16) & 0xff);
		dev_info(dev, "Minor Version: %d\n", (sr >> 24) & 0xff);
	} else {
		dev_info(dev, "Version: %d\n", (sr >> 8) & 0x3);
	}

	host->width_code = (sr >> 8) & 0x0c;
	dev_info(dev, "Core configured MMC_DWIDTH: %d\n", host->width_code);
	if (!host->width_code)
		dev_info(dev, "Max Bus Widht 1 Bit\n");

	host->fifo_depth = brnx_fifo_depths[(sr >> 12) & 0x3];
	dev_info(dev, "Core configured FIFO_DEPTH: %d\n", host->fifo_depth);
}

static const struct brnx_version *brnx_find_version(u16 ver)
{
	int i;

	for (i = 0; i < ARRAY_SIZE(brnx_versions); i++)
		if (ver >= brnx_versions[i].lo && ver <= brnx_versions[i].hi)
			return &brnx_versions[i];
	return NULL;
}

static void brnx_set_caps(struct brnx_host *host)
{
	struct mmc_host *mmc = host->mmc;

	mmc->ops = &brnx_ops;
	mmc->ocr_avail = MMC_VDD_165_195;
	mmc->f_min = (host->base_clk + 511) / 512;
	mmc->f_max = (host->base_clk + 1) / 2;
	if (host->width_code == 8)
		mmc->caps |= MMC_CAP_8_BIT_DATA;
	else if (host->width_code == 4)
		mmc->caps |= MMC_CAP_4_BIT_DATA;
	mmc->caps |= MMC_CAP_MMC_HIGHSPEED | MMC_CAP_NONREMOVABLE | MMC_CAP_CMD23;
	mmc->caps2 |= MMC_CAP2_BOOTPART_NOACC | MMC_CAP2_NO_WRITE_PROTECT |
		      MMC_CAP2_NO_SDIO | MMC_CAP2_NO_SD;
	mmc->max_segs = 1;
	mmc->max_seg_size = host->fifo_depth;
	mmc->max_req_size = host->fifo_depth;
	mmc->max_blk_size = 512;
	mmc->max_blk_count = 16;
}

static int brnx_mmc_probe(struct platform_device *pdev)
{
	const struct brnx_version *v;
	struct brnx_host *host;
	struct mmc_host *mmc;
	struct resource *res;
	int ret;

	res = platform_get_resource(pdev, IORESOURCE_MEM, 0);
	if (!res)
		return -ENODEV;

	mmc = mmc_alloc_host(sizeof(*host), &pdev->dev);
	if (!mmc) {
		dev_err(&pdev->dev, "mmc_alloc_host failed\n");
		return -ENOMEM;
	}
	host = mmc_priv(mmc);
	host->mmc = mmc;
	host->pdev = pdev;
	spin_lock_init(&host->lock);

	/* The window belongs to the FPGA function: map it, request nothing. */
	host->base = ioremap(res->start, resource_size(res));
	if (!host->base) {
		ret = -ENOMEM;
		goto err_free;
	}
	host->fpga = merrow_reg_base;
	fpga_ver = fpga_readl(FPGA_VERSION) & 0xffff;
	host->phys_base = res->start;
	pci_set_master(merrow_pci_dev);

	if (fpga_ver > VER_DMA_WINDOW) {
		host->dma = ioremap(pci_resource_start(merrow_pci_dev, MERROW_CORE_BAR) +
				    BRNX_DMA_OFFSET, BRNX_DMA_SIZE);
		if (!host->dma) {
			ret = -ENOMEM;
			goto err_unmap;
		}
	}

	brnx_init_core(host);
	brnx_read_config(host);

	v = brnx_find_version(fpga_ver);
	if (!v) {
		/* No clock is known for it: the MMC core could not run the bus. */
		dev_err(&pdev->dev, "FPGA version 0x%x not supported\n", fpga_ver);
		ret = -ENODEV;
		goto err_unmap;
	}
	host->base_clk = v->base_clk;
	host->using_dma = v->using_dma;
	host->cur_clk = host->base_clk / 128;
	brnx_set_caps(host);

	platform_set_drvdata(pdev, host);
	ret = mmc_add_host(mmc);
	if (ret) {
		dev_err(&pdev->dev, "Cannot add mmc host\n");
		goto err_unmap;
	}

	if (mmc->debugfs_root) {
		debugfs_create_file("state", 0400, mmc->debugfs_root, host,
				    &brnx_state_fops);
		debugfs_create_file("regs", 0400, mmc->debugfs_root, host,
				    &brnx_regs_fops);
	}

	dev_info(&pdev->dev, "MMC controller probed\n");
	return 0;

err_unmap:
	if (host->dma)
		iounmap(host->dma);
	iounmap(host->base);
err_free:
	mmc_free_host(mmc);
	return ret;
}

static int brnx_mmc_remove(struct platform_device *pdev)
{
	struct brnx_host *host = platform_get_drvdata(pdev);

	mmc_remove_host(host->mmc);
	if (host->using_dma != BRNX_PIO)
		fpga_pulse_reset(FPGA_RESET_DMA);
	if (host->dma)
		iounmap(host->dma);
	iounmap(host->base);
	mmc_free_host(host->mmc);
	return 0;
}

static struct platform_driver brnx_mmc_driver = {
	.probe	= brnx_mmc_probe,
	.remove	= brnx_mmc_remove,
	.driver	= {
		.name = BRNX_NAME,
		.probe_type = PROBE_FORCE_SYNCHRONOUS,
	},
};

/* The controller is polled: keep the function's INTx and MSI quiet. */
static void brnx_quiet_function(struct pci_dev *pdev)
{
	u16 ctl;

	pci_intx(pdev, 0);
	if (pdev->msi_cap && !pdev->msi_enabled) {
		pci_read_config_word(pdev, pdev->msi_cap + PCI_MSI_FLAGS, &ctl);
		ctl &= ~PCI_MSI_FLAGS_ENABLE;
		pci_write_config_word(pdev, pdev->msi_cap + PCI_MSI_FLAGS, ctl);
	}
}

static int brnx_add_pdev(resource_size_t start)
{
	struct resource res = DEFINE_RES_MEM_NAMED(start, BRNX_CORE_SIZE, BRNX_NAME);
	int ret;

	brnx_pdev = platform_device_alloc(BRNX_NAME, 0);
	if (!brnx_pdev) {
		pr_err("Platform device %s allocation failed\n", BRNX_NAME);
		return -ENOMEM;
	}
	ret = platform_device_add_resources(brnx_pdev, &res, 1);
	if (ret) {
		pr_err("Device resource addition failed (%d)\n", ret);
		goto err_put;
	}
	ret = platform_device_add(brnx_pdev);
	if (ret) {
		pr_err("Device addition failed (%d)\n", ret);
		goto err_put;
	}
	return 0;

err_put:
	platform_device_put(brnx_pdev);
	brnx_pdev = NULL;
	return ret;
}

static void brnx_unmap(void)
{
	if (merrow_reg_base)
		iounmap(merrow_reg_base);
	iounmap(merrow_core_base);
	merrow_reg_base = NULL;
	merrow_core_base = NULL;
	pci_dev_put(merrow_pci_dev);
	merrow_pci_dev = NULL;
}

static int __init brnx_mmc_init(void)
{
	resource_size_t core;
	int ret;

	merrow_pci_dev = pci_get_device(MERROW_VENDOR, MERROW_DEVICE, NULL);
	if (!merrow_pci_dev)
		return -ENODEV;

	brnx_quiet_function(merrow_pci_dev);

	core = pci_resource_start(merrow_pci_dev, MERROW_CORE_BAR);
	merrow_core_base = core ? ioremap(core, BRNX_CORE_SIZE) : NULL;
	if (!merrow_core_base) {
		pci_dev_put(merrow_pci_dev);
		merrow_pci_dev = NULL;
		return -ENOMEM;
	}
	if (pci_resource_start(merrow_pci_dev, MERROW_REG_BAR))
		merrow_reg_base = ioremap(pci_resource_start(merrow_pci_dev,
							     MERROW_REG_BAR), SZ_4K);
	if (!merrow_reg_base) {
		brnx_unmap();
		return -ENOMEM;
	}

	ret = platform_driver_register(&brnx_mmc_driver);
	if (ret) {
		brnx_unmap();
		return ret;
	}

	ret = brnx_add_pdev(core);
	if (ret) {
		platform_driver_unregister(&brnx_mmc_driver);
		brnx_unmap();
		return ret;
	}
	return 0;
}

static void __exit brnx_mmc_exit(void)
{
	platform_driver_unregister(&brnx_mmc_driver);
	platform_device_unregister(brnx_pdev);
	brnx_unmap();
}

module_init(brnx_mmc_init);
module_exit(brnx_mmc_exit);

MODULE_DESCRIPTION("eMMC host in the board FPGA");
MODULE_LICENSE("GPL v2");
