/* SPDX-License-Identifier: GPL-2.0 */
/*
 * psumon: the PSoC power-supply controllers (PMBus over SMBus plus the
 * controller's own commands 0xE0..0xFE).
 *
 *   psumon_core.c   module, I2C driver, slots and misc devices, the log
 *                   level, the per-client record and the access layers
 *   psumon_regs.c   the register files of a client
 *   psumon_ioctl.c  the control ioctls and the boot-loader pass-through
 */
#ifndef _PSUMON_H
#define _PSUMON_H

#include <linux/i2c.h>
#include <linux/printk.h>
#include <linux/semaphore.h>
#include <linux/types.h>

#include "psumon_ioctl.h"

extern int zdp_drv_log_level;

/* Error messages print at level 0 and above, traces above 1. */
#define psoc_err(fmt, ...)						\
do {									\
	if (READ_ONCE(zdp_drv_log_level) >= 0)				\
		pr_err("%s (line %d): " fmt, __func__, __LINE__,	\
		       ##__VA_ARGS__);					\
} while (0)

#define psoc_trace(fmt, ...)						\
do {									\
	if (READ_ONCE(zdp_drv_log_level) > 1)				\
		pr_info("%s: " fmt, __func__, ##__VA_ARGS__);		\
} while (0)

#define PSOC_SLOTS		22
#define PSOC_MINOR_BASE		66
#define PSOC_BUF_SIZE		258

/* transfer kinds of the access layers */
#define PSOC_XFER_BYTE		0	/* send byte */
#define PSOC_XFER_BYTE_DATA	1
#define PSOC_XFER_WORD_DATA	2
#define PSOC_XFER_BLOCK		4
#define PSOC_XFER_BLOCK2	5

struct psoc_client_data {
	struct semaphore sem;	/* held around every bus transaction */
	struct i2c_client *client;
};

int kxr_psoc_read_i2cdata(struct i2c_client *client, u8 *buf, u8 command, int kind);
int kxr_psoc_write_i2cdata(struct i2c_client *client, u8 *buf, u8 command, int kind);
int kxr_psoc_cmd_write_i2cdata(struct i2c_client *client, u8 *buf, u8 command, int kind);

int psumon_regs_create(struct device *dev);
void psumon_regs_remove(struct device *dev);

long kxr_psoc_ioctl(struct i2c_client *client, unsigned int cmd, unsigned long arg);

#endif
