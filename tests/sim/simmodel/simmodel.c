// SPDX-License-Identifier: GPL-2.0
/*
 * Example device model for the simulated board's own test: a start bit
 * that completes a command at once (status bit 0 latched, MSI vector 0
 * raised) and a counter register that advances on every read.  Attaches
 * to the device created under the name given by "device=".
 */
#include <linux/module.h>

#include "simboard.h"

#define SIMMODEL_STATUS		0x04
#define  SIMMODEL_DONE		BIT(0)
#define SIMMODEL_START		0x10
#define SIMMODEL_COUNTER	0x18

static char *device = "t0";
module_param(device, charp, 0444);
MODULE_PARM_DESC(device, "name of the simulated device to attach to");

/* Reads of the counter register; advanced from any context. */
static atomic_t simmodel_count = ATOMIC_INIT(0);

static bool simmodel_read(struct simboard_dev *sd, int bar, u64 off, u32 *val,
			  void *priv)
{
	if (bar != 0 || off != SIMMODEL_COUNTER)
		return false;
	*val = atomic_inc_return(&simmodel_count);
	return true;
}

static bool simmodel_write(struct simboard_dev *sd, int bar, u64 off, u32 val,
			   void *priv)
{
	if (bar != 0 || off != SIMMODEL_START)
		return false;
	if (val & 1) {
		simboard_bar_write32(sd, 0, SIMMODEL_STATUS,
				     simboard_bar_read32(sd, 0, SIMMODEL_STATUS) |
				     SIMMODEL_DONE);
		simboard_raise_msi(sd, 0);
	}
	return true;	/* the start bit itself never reads back */
}

static const struct simboard_model_ops simmodel_ops = {
	.mmio_read = simmodel_read,
	.mmio_write = simmodel_write,
};

static int __init simmodel_init(void)
{
	return simboard_model_attach(device, &simmodel_ops, NULL);
}

static void __exit simmodel_exit(void)
{
	simboard_model_detach(device);
}

module_init(simmodel_init);
module_exit(simmodel_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Example register model of the simulated board");
