// SPDX-License-Identifier: GPL-2.0
/*
 * fabpower: the power sequencer block of the PCIe FPGA.  Started at probe;
 * a restart becomes a power cycle and a halt or power-off a power-off, one
 * command word written once the system has shut its devices down
 * (fab_power.h).
 */
#include <linux/delay.h>
#include <linux/module.h>
#include <linux/platform_device.h>

#include "fab_power.h"

#define PSEQ_CMD		0x8C
#define  PSEQ_CMD_START		2
#define  PSEQ_CMD_OFF		4
#define  PSEQ_CMD_CYCLE		8
#define PSEQ_PGOOD		0xB4

static const struct fab_power_cmds tavrel_fpga_pseq_cmds = {
	.reg = PSEQ_CMD,
	.cycle = PSEQ_CMD_CYCLE,
	.off = PSEQ_CMD_OFF,
	.cycle_msg = "user power cycle",
	.off_msg = "user power off",
};

static int tavrel_fpga_pseq_probe(struct platform_device *pdev)
{
	struct fab_power *p;

	p = devm_kzalloc(&pdev->dev, sizeof(*p), GFP_KERNEL);
	if (!p)
		return -ENOMEM;
	p->regs = devm_platform_ioremap_resource(pdev, 0);
	if (IS_ERR(p->regs))
		return PTR_ERR(p->regs);
	p->cmds = &tavrel_fpga_pseq_cmds;
	platform_set_drvdata(pdev, p);

	regio_writel(PSEQ_CMD_START, p->regs + PSEQ_CMD);
	msleep(600);
	dev_info(&pdev->dev, "power good 0x%08x\n",
		 regio_readl(p->regs + PSEQ_PGOOD));
	return fab_power_register(&pdev->dev, p);
}

static struct platform_driver tavrel_fpga_pseq_driver = {
	.driver = { .name = "fabpower" },
	.probe = tavrel_fpga_pseq_probe,
};
module_fab_power_driver(tavrel_fpga_pseq_driver);

MODULE_ALIAS("platform:fabpower");
MODULE_DESCRIPTION("PCIe FPGA power sequencer");
MODULE_LICENSE("GPL");
