// SPDX-License-Identifier: GPL-2.0
/*
 * Test helper: owns a range of I/O ports, or with mem=1 of memory
 * addresses (a PCI BAR, say), while loaded, as another driver of the same
 * hardware would, so that a test can show a driver refusing what it does
 * not own.  Nothing in the range is accessed.
 *
 *   insmod portclaim.ko base=0x1c00 len=16
 *   insmod portclaim.ko base=0x60002000 len=0x2000 mem=1
 *
 * Loading fails with EBUSY when someone else holds any of the range.
 */
#include <linux/io.h>
#include <linux/ioport.h>
#include <linux/module.h>

static unsigned long base;
module_param(base, ulong, 0444);
MODULE_PARM_DESC(base, "first I/O port");
static unsigned long len = 1;
module_param(len, ulong, 0444);
MODULE_PARM_DESC(len, "number of ports or bytes (default 1)");
static bool mem;
module_param(mem, bool, 0444);
MODULE_PARM_DESC(mem, "claim memory addresses instead of I/O ports");

static int __init portclaim_init(void)
{
	if (mem) {
		if (!base || !len || len - 1 > ULONG_MAX - base)
			return -EINVAL;
		return request_mem_region(base, len, "portclaim") ? 0 : -EBUSY;
	}
	if (!base || !len || base > IO_SPACE_LIMIT || len > IO_SPACE_LIMIT + 1UL - base)
		return -EINVAL;
	if (!request_region(base, len, "portclaim"))
		return -EBUSY;
	return 0;
}

static void __exit portclaim_exit(void)
{
	if (mem)
		release_mem_region(base, len);
	else
		release_region(base, len);
}

module_init(portclaim_init);
module_exit(portclaim_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Test helper: holds a range of I/O ports or memory");
