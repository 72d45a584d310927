// SPDX-License-Identifier: GPL-2.0
/*
 * fabpower: the power sequencer block of the PCIe FPGA.  Started at probe;
 * a restart becomes a power cycle and a halt or power-off a power-off,
 * written as one command word from the reboot notifier chain.
 */
#include <linux/delay.h>
#include <linux/module.h>
#include <linux/notifier.h>
#include <linux/platform_device.h>
#include <linux/reboot.h>

#include "regio.h"

#define PSEQ_CMD		0x8C
#define  PSEQ_CMD_START		2
#define  PSEQ_CMD_OFF		4
#define  PSEQ_CMD_CYCLE		8
#define PSEQ_PGOOD		0xB4

struct tavrel_fpga_pseq {
	struct notifier_block nb;
	void __iomem *regs;
};

static int tavrel_fpga_pseq_reboot_notifier(struct notifier_block *nb,
					    unsigned long event, void *unused)
{
	struct tavrel_fpga_pseq *p = container_of(nb, struct tavrel_fpga_pseq, nb);

	switch (event) {
	case SYS_RESTART:
		pr_notice("user power cycle\n");
		regio_writel(PSEQ_CMD_CYCLE, p->regs + PSEQ_CMD);
		break;
	case SYS_HALT:
	case SYS_POWER_OFF:
		pr_notice("user power off\n");
		regio_writel(PSEQ_CMD_OFF, p->regs + PSEQ_CMD);
		break;
	}
	return NOTIFY_DONE;
}

static int tavrel_fpga_pseq_probe(struct platform_device *pdev)
{
	struct tavrel_fpga_pseq *p;

	p = devm_kzalloc(&pdev->dev, sizeof(*p), GFP_KERNEL);
	if (!p)
		return -ENOMEM;
	p->regs = devm_platform_ioremap_resource(pdev, 0);
	if (IS_ERR(p->regs))
		return PTR_ERR(p->regs);
	p->nb.notifier_call = tavrel_fpga_pseq_reboot_notifier;
	platform_set_drvdata(pdev, p);

	regio_writel(PSEQ_CMD_START, p->regs + PSEQ_CMD);
	msleep(600);
	dev_info(&pdev->dev, "power good 0x%08x\n",
		 regio_readl(p->regs + PSEQ_PGOOD));
	return register_reboot_notifier(&p->nb);
}

static int tavrel_fpga_pseq_remove(struct platform_device *pdev)
{
	struct tavrel_fpga_pseq *p = platform_get_drvdata(pdev);

	unregister_reboot_notifier(&p->nb);
	return 0;
}

static struct platform_driver tavrel_fpga_pseq_driver = {
	.driver = { .name = "fabpower" },
	.probe = tavrel_fpga_pseq_probe,
	.remove = tavrel_fpga_pseq_remove,
};
module_platform_driver(tavrel_fpga_pseq_driver);

MODULE_ALIAS("platform:fabpower");
MODULE_DESCRIPTION("PCIe FPGA power sequencer");
MODULE_LICENSE("GPL");
