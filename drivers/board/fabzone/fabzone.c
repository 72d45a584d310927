// SPDX-License-Identifier: GPL-2.0
/*
 * fabzone: the zone power block of the PCIe FPGA.  A restart power-cycles
 * zone 1, a halt or power-off powers it off, one command word written once
 * the system has shut its devices down (fab_power.h).
 */
#include <linux/module.h>
#include <linux/platform_device.h>

#include "fab_power.h"

#define MSD_CMD			0x3C
#define  MSD_CMD_OFF_Z1		0x08
#define  MSD_CMD_CYCLE_Z1	0x40

static const struct fab_power_cmds tavrel_fpga_msd_cmds = {
	.reg = MSD_CMD,
	.cycle = MSD_CMD_CYCLE_Z1,
	.off = MSD_CMD_OFF_Z1,
	.cycle_msg = "power cycle zone1",
	.off_msg = "power off zone1",
};

static int tavrel_fpga_msd_probe(struct platform_device *pdev)
{
	struct fab_power *p;

	p = devm_kzalloc(&pdev->dev, sizeof(*p), GFP_KERNEL);
	if (!p)
		return -ENOMEM;
	p->regs = devm_platform_ioremap_resource(pdev, 0);
	if (IS_ERR(p->regs))
		return PTR_ERR(p->regs);
	p->cmds = &tavrel_fpga_msd_cmds;
	platform_set_drvdata(pdev, p);
	return fab_power_register(&pdev->dev, p);
}

static struct platform_driver tavrel_fpga_msd_driver = {
	.driver = { .name = "fabzone" },
	.probe = tavrel_fpga_msd_probe,
};
module_fab_power_driver(tavrel_fpga_msd_driver);

MODULE_ALIAS("platform:fabzone");
MODULE_DESCRIPTION("PCIe FPGA zone power");
MODULE_LICENSE("GPL");
