/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Pellux I2C adapters: what pelluxctl exports to this module, and the
 * record behind each adapter.
 */
#ifndef _PELLUXBUS_H
#define _PELLUXBUS_H

#include <linux/i2c.h>
#include <linux/mutex.h>
#include <linux/types.h>

/* pelluxctl: block mappings (NULL until bound) and register accessors. */
extern void __iomem *skerry_iomem;
extern void __iomem *cpld_iomem;
u32 pellux_cpld_read(void __iomem *addr);
void pellux_cpld_write(void __iomem *addr, u32 val);

#define PELLUX_NR_BUSES		26

/* One adapter: a controller's bus or one channel of its multiplexer. */
struct pellux_bus {
	u8 chan_mask;		/* multiplexer channel bit; 0 off the mux */
	u8 index;		/* 0 to 25, the registration order */
	u8 mux;			/* 0 none, 1 on Skerry 0x1A0, 2 on Tamsin 0x460 */
	u8 block;		/* which mapping holds the controller */
	u32 offset;		/* controller block in that mapping */
	void __iomem *ctrl;	/* controller block address */
	struct mutex *lock;	/* the controller's: shared by its adapters */
	const struct i2c_algorithm *algo;
	const char *name;
	bool added;
	struct i2c_adapter adap;
};

#endif /* _PELLUXBUS_H */
