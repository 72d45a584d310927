// SPDX-License-Identifier: GPL-2.0
/*
 * Register files of the chip drivers: the hexadecimal text every store
 * takes, and a table of files created in order and removed again.
 */
#include <linux/device.h>
#include <linux/kernel.h>

#include "chip_frame.h"

/*
 * The number a store writes: hexadecimal, an optional 0x prefix skipped,
 * parsing stops at the first character that is not a hexadecimal digit
 * (a text without digits is 0).  The callers keep the low bits they need.
 */
unsigned long chip_parse_hex(const char *buf, size_t count)
{
	unsigned long v = 0;
	size_t i = 0;
	int d;

	if (count >= 2 && buf[0] == '0' && (buf[1] == 'x' || buf[1] == 'X'))
		i = 2;
	for (; i < count; i++) {
		d = hex_to_bin(buf[i]);
		if (d < 0)
			break;
		v = (v << 4) | d;
	}
	return v;
}

/*
 * Create the register files in table order.  A file marked optional that
 * cannot be created is left out; any other failure removes the files
 * created so far and is returned.
 */
int chip_regs_create(struct device *dev, struct chip_reg_attr * const *regs,
		     unsigned int n)
{
	unsigned int i;
	int ret;

	for (i = 0; i < n; i++) {
		ret = device_create_file(dev, &regs[i]->attr);
		if (!ret || regs[i]->optional)
			continue;
		/* removing a file that was left out is harmless */
		chip_regs_remove(dev, regs, i);
		return ret;
	}
	return 0;
}

void chip_regs_remove(struct device *dev, struct chip_reg_attr * const *regs,
		      unsigned int n)
{
	while (n--)
		device_remove_file(dev, &regs[n]->attr);
}
