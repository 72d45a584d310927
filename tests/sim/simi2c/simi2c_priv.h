/* SPDX-License-Identifier: GPL-2.0 */
/* Inside the simulated I2C adapter: shared by its own source files only. */
#ifndef _SIMI2C_PRIV_H
#define _SIMI2C_PRIV_H

#include <linux/mutex.h>
#include "simi2c.h"

/*
 * Guards the chip and model lists, every chip's state, the injected
 * failures, the wire log and the functionality mask.  Taken inside the
 * adapter's bus lock by transfers, alone by the control files.
 */
extern struct mutex simi2c_lock;
extern struct list_head simi2c_chips;
extern struct i2c_adapter simi2c_adapter;
extern u32 simi2c_func;

#define SIMI2C_FUNC_ALL	(I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL | \
			 I2C_FUNC_SMBUS_READ_BLOCK_DATA)

struct simi2c_chip *simi2c_find(u16 addr);
int simi2c_set_failure(u16 addr, unsigned int n, int cmd);
void simi2c_failures_show(struct seq_file *m);
int simi2c_new_chip(const char *model, u16 addr, char *opts);
int simi2c_del_chip(u16 addr);
void simi2c_models_show(struct seq_file *m);
void simi2c_log_show(struct seq_file *m);
void simi2c_log_clear(void);

enum simi2c_hold_state { SIMI2C_HOLD_NONE, SIMI2C_HOLD_ARMED, SIMI2C_HOLD_HELD };
void simi2c_hold_set(u16 addr, u8 cmd);
void simi2c_hold_release(void);
enum simi2c_hold_state simi2c_hold_get(u16 *addr, u8 *cmd);

int simi2c_debugfs_init(void);
void simi2c_debugfs_exit(void);

extern struct simi2c_model simi2c_regs_model;
extern struct simi2c_model simi2c_bmcfpga_model;

#endif
