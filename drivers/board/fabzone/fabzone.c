// SPDX-License-Identifier: GPL-2.0
/*
 * fabzone: the zone power block of the PCIe FPGA.  A restart power-cycles
 * zone 1, a halt or power-off powers it off, written as one command word
 * from the reboot notifier chain.
 */
#include <linux/module.h>
#include <linux/notifier.h>
#include <linux/platform_device.h>
#include <linux/reboot.h>

#include "regio.h"

#define MSD_CMD			0x3C
#define  MSD_CMD_OFF_Z1		0x08
#define  MSD_CMD_CYCLE_Z1	0x40

struct tavrel_fpga_msd {
	struct notifier_block nb;
	void __iomem *regs;
};

static int tavrel_fpga_msd_reboot_notifier(struct notifier_block *nb,
					   unsigned long event, void *unused)
{
	struct tavrel_fpga_msd *m = container_of(nb, struct tavrel_fpga_msd, nb);

	switch (event) {
	case SYS_RESTART:
		pr_notice("power cycle zone1\n");
		regio_writel(MSD_CMD_CYCLE_Z1, m->regs + MSD_CMD);
		break;
	case SYS_HALT:
	case SYS_POWER_OFF:
		pr_notice("power off zone1\n");
		regio_writel(MSD_CMD_OFF_Z1, m->regs + MSD_CMD);
		break;
	}
	return NOTIFY_DONE;
}

static int tavrel_fpga_msd_probe(struct platform_device *pdev)
{
	struct tavrel_fpga_msd *m;

	m = devm_kzalloc(&pdev->dev, sizeof(*m), GFP_KERNEL);
	if (!m)
		return -ENOMEM;
	m->regs = devm_platform_ioremap_resource(pdev, 0);
	if (IS_ERR(m->regs))
		return PTR_ERR(m->regs);
	m->nb.notifier_call = tavrel_fpga_msd_reboot_notifier;
	platform_set_drvdata(pdev, m);
	return register_reboot_notifier(&m->nb);
}

static int tavrel_fpga_msd_remove(struct platform_device *pdev)
{
	struct tavrel_fpga_msd *m = platform_get_drvdata(pdev);

	unregister_reboot_notifier(&m->nb);
	return 0;
}

static struct platform_driver tavrel_fpga_msd_driver = {
	.driver = { .name = "fabzone" },
	.probe = tavrel_fpga_msd_probe,
	.remove = tavrel_fpga_msd_remove,
};
module_platform_driver(tavrel_fpga_msd_driver);

MODULE_ALIAS("platform:fabzone");
MODULE_DESCRIPTION("PCIe FPGA zone power");
MODULE_LICENSE("GPL");
