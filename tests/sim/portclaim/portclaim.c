// SPDX-License-Identifier: GPL-2.0
/*
 * Test helper: owns a range of I/O ports while loaded, as another driver
 * of the same hardware would, so that a test can show a driver refusing
 * ports it does not own.  No port is accessed.
 *
 *   insmod portclaim.ko base=0x1c00 len=16
 *
 * Loading fails with EBUSY when someone else holds any of the ports.
 */
#include <linux/io.h>
#include <linux/ioport.h>
#include <linux/module.h>

static unsigned long base;
module_param(base, ulong, 0444);
MODULE_PARM_DESC(base, "first I/O port");
static unsigned long len = 1;
module_param(len, ulong, 0444);
MODULE_PARM_DESC(len, "number of ports (default 1)");

static int __init portclaim_init(void)
{
	if (!base || !len || base > IO_SPACE_LIMIT || len > IO_SPACE_LIMIT + 1UL - base)
		return -EINVAL;
	if (!request_region(base, len, "portclaim"))
		return -EBUSY;
	return 0;
}

static void __exit portclaim_exit(void)
{
	release_region(base, len);
}

module_init(portclaim_init);
module_exit(portclaim_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Test helper: holds a range of I/O ports");
