// SPDX-License-Identifier: GPL-2.0
/*
 * fabdog: the watchdog block of the PCIe FPGA on the watchdog core.
 *
 * Two stages: with a pretimeout the first stage runs for timeout minus
 * pretimeout and raises the block's interrupt (a source of fabhost's
 * domain), then the second stage runs for the pretimeout; without one the
 * first stage alone runs for the whole timeout.  A stage holds at most
 * 65535 ms; the core pings in between for longer timeouts.
 */
#include <linux/interrupt.h>
#include <linux/irq.h>
#include <linux/minmax.h>
#include <linux/module.h>
#include <linux/platform_device.h>
#include <linux/watchdog.h>

#include "regio.h"

#define WDT_REV			0x00
#define  WDT_REV_MASK		0x3F
#define WDT_SOURCE		0x1C
#define WDT_PING		0x30
#define WDT_STAGE1		0x34
#define WDT_STAGE2		0x38
#define  WDT_STAGE_EN		BIT(0)
#define  WDT_STAGE1_PRE		BIT(5)
#define  WDT_STAGE_MS_SHIFT	16
#define WDT_STATUS		0x40
#define  WDT_STATUS_MS		GENMASK(15, 0)
#define  WDT_STATUS_STATE(v)	(((v) >> 16) & 7)

#define WDT_STAGE_MAX_MS	65535

static inline u32 wdt_rd(struct watchdog_device *wdd, u32 off)
{
	return regio_readl((void __iomem *)watchdog_get_drvdata(wdd) + off);
}

static inline void wdt_wr(struct watchdog_device *wdd, u32 off, u32 val)
{
	regio_writel(val, (void __iomem *)watchdog_get_drvdata(wdd) + off);
}

static u32 wdt_stage(unsigned int secs)
{
	return min_t(u32, secs * 1000, WDT_STAGE_MAX_MS) << WDT_STAGE_MS_SHIFT;
}

/* the last reset came from the watchdog */
static bool wdt_fired(u32 status)
{
	return WDT_STATUS_STATE(status) == 2 || WDT_STATUS_STATE(status) == 4;
}

static int tavrel_fpga_wdt_start(struct watchdog_device *wdd)
{
	unsigned int t = wdd->timeout, p = wdd->pretimeout;

	if (p) {
		wdt_wr(wdd, WDT_STAGE2, wdt_stage(p) | WDT_STAGE_EN);
		wdt_wr(wdd, WDT_STAGE1,
		       wdt_stage(t - p) | WDT_STAGE1_PRE | WDT_STAGE_EN);
	} else {
		wdt_wr(wdd, WDT_STAGE1, wdt_stage(t) | WDT_STAGE_EN);
	}
	return 0;
}

static int tavrel_fpga_wdt_stop(struct watchdog_device *wdd)
{
	wdt_wr(wdd, WDT_STAGE1, 0);
	wdt_wr(wdd, WDT_STAGE2, 0);
	return 0;
}

static int tavrel_fpga_wdt_ping(struct watchdog_device *wdd)
{
	wdt_wr(wdd, WDT_PING, wdt_rd(wdd, WDT_PING) | BIT(0));
	return 0;
}

static unsigned int tavrel_fpga_wdt_status(struct watchdog_device *wdd)
{
	return wdt_fired(wdt_rd(wdd, WDT_STATUS)) ? WDIOF_CARDRESET : 0;
}

static unsigned int tavrel_fpga_wdt_get_timeleft(struct watchdog_device *wdd)
{
	u32 v = wdt_rd(wdd, WDT_STATUS);
	unsigned int left = (v & WDT_STATUS_MS) / 1000;

	if (WDT_STATUS_STATE(v) <= 2)
		left += wdd->pretimeout;
	return left;
}

/*
 * The stages are programmed at start only, and a started timer cannot be
 * stopped: a new timeout or pretimeout must reach a running timer at once,
 * or user space would keep feeding it on a period it does not run on.
 */
static int tavrel_fpga_wdt_set_timeout(struct watchdog_device *wdd,
				       unsigned int t)
{
	wdd->timeout = t;
	if (wdd->pretimeout >= t)
		wdd->pretimeout = 0;
	return watchdog_active(wdd) ? tavrel_fpga_wdt_start(wdd) : 0;
}

static int tavrel_fpga_wdt_set_pretimeout(struct watchdog_device *wdd,
					  unsigned int p)
{
	wdd->pretimeout = p;
	return watchdog_active(wdd) ? tavrel_fpga_wdt_start(wdd) : 0;
}

static const struct watchdog_ops tavrel_fpga_wdt_ops = {
	.owner = THIS_MODULE,
	.start = tavrel_fpga_wdt_start,
	.stop = tavrel_fpga_wdt_stop,
	.ping = tavrel_fpga_wdt_ping,
	.status = tavrel_fpga_wdt_status,
	.get_timeleft = tavrel_fpga_wdt_get_timeleft,
	.set_timeout = tavrel_fpga_wdt_set_timeout,
	.set_pretimeout = tavrel_fpga_wdt_set_pretimeout,
};

/* The first stage ran out: the pretimeout governor decides what follows. */
static irqreturn_t tavrel_fpga_wdt_isr(int irq, void *data)
{
	watchdog_notify_pretimeout(data);
	return IRQ_HANDLED;
}

static int tavrel_fpga_wdt_probe(struct platform_device *pdev)
{
	struct device *dev = &pdev->dev;
	struct watchdog_device *wdd;
	struct watchdog_info *info;
	void __iomem *regs;
	int irq, ret;

	wdd = devm_kzalloc(dev, sizeof(*wdd), GFP_KERNEL);
	info = devm_kzalloc(dev, sizeof(*info), GFP_KERNEL);
	if (!wdd || !info)
		return -ENOMEM;
	platform_set_drvdata(pdev, wdd);
	regs = devm_platform_ioremap_resource(pdev, 0);
	if (IS_ERR(regs))
		return PTR_ERR(regs);

	strscpy(info->identity, "fabdog", sizeof(info->identity));
	info->options = WDIOF_KEEPALIVEPING | WDIOF_PRETIMEOUT |
			WDIOF_SETTIMEOUT | WDIOF_CARDRESET;
	info->firmware_version = regio_readl(regs + WDT_REV) & WDT_REV_MASK;

	wdd->info = info;
	wdd->ops = &tavrel_fpga_wdt_ops;
	wdd->timeout = 60;
	wdd->min_timeout = 1;
	wdd->max_hw_heartbeat_ms = WDT_STAGE_MAX_MS;
	wdd->parent = dev;
	watchdog_set_drvdata(wdd, (void __force *)regs);
	wdd->bootstatus = wdt_fired(regio_readl(regs + WDT_STATUS)) ?
			  WDIOF_CARDRESET : 0;
	watchdog_set_nowayout(wdd, true);
	watchdog_stop_on_reboot(wdd);

	irq = platform_get_irq(pdev, 0);
	if (irq < 0)
		return -EINVAL;
	ret = devm_request_irq(dev, irq, tavrel_fpga_wdt_isr, 0, "fabdog", wdd);
	if (ret)
		return ret;
	regio_writel(irqd_to_hwirq(irq_get_irq_data(irq)), regs + WDT_SOURCE);
	return devm_watchdog_register_device(dev, wdd);
}

static struct platform_driver tavrel_fpga_wdt_driver = {
	.driver = { .name = "fabdog" },
	.probe = tavrel_fpga_wdt_probe,
};
module_platform_driver(tavrel_fpga_wdt_driver);

MODULE_ALIAS("platform:fabdog");
MODULE_DESCRIPTION("PCIe FPGA watchdog");
MODULE_LICENSE("GPL");
