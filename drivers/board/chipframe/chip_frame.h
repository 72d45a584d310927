/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Chip driver frame: the I2C chip drivers that give user space a chip's
 * registers as sysfs files.  The same sources are compiled into every chip
 * module (each module has its own copy, its own log level and its own
 * lock); the chip file supplies its register table.
 *
 *   chip_regs.c    register-file descriptors, the hexadecimal parser and
 *                  creating/removing a table of register files; used by
 *                  every chip module, pelluxpwr included
 *   chip_frame.c   the module and I2C driver around a chip: log level and
 *                  its sysctl entry, detection, probe, remove, and the
 *                  show/store handlers of plain register files.  A module
 *                  defines CHIP_NAME (its driver name, a bare word) before
 *                  including it; the frame's entry points then carry the
 *                  name as prefix (vregmon_probe, vregmon_init, ...).
 */
#ifndef _CHIP_FRAME_H
#define _CHIP_FRAME_H

#include <linux/device.h>
#include <linux/i2c.h>
#include <linux/mutex.h>
#include <linux/printk.h>

/* Error messages print at level 0 and above, traces above 1. */
extern int zdp_drv_log_level;

#define chip_err(fmt, ...)						\
do {									\
	if (READ_ONCE(zdp_drv_log_level) >= 0)				\
		pr_err("%s (line %d): " fmt "\n", __func__, __LINE__,	\
		       ##__VA_ARGS__);					\
} while (0)

#define chip_trace(fmt, ...)						\
do {									\
	if (READ_ONCE(zdp_drv_log_level) > 1)				\
		pr_info("%s: " fmt "\n", __func__, ##__VA_ARGS__);	\
} while (0)

/* SMBus transfer width of a register file. */
enum chip_reg_width {
	CHIP_REG_NONE,
	CHIP_REG_BYTE,
	CHIP_REG_WORD,
	CHIP_REG_BLOCK,
};

/*
 * A register file: sysfs attribute "reg_<name>" of the client's device,
 * bound to one command code and one transfer width.  Operations that are
 * not a single register (a voltage read of a page, a margin request) put
 * their own show/store in the attribute and use @cmd as they like.
 */
struct chip_reg_attr {
	struct device_attribute attr;
	u8 cmd;
	u8 width;
	bool optional;		/* probe goes on when it cannot be created */
};

#define to_chip_reg_attr(_a)	container_of(_a, struct chip_reg_attr, attr)

#define CHIP_REG_ATTR(_name, _mode, _show, _store, _cmd, _width)	\
	struct chip_reg_attr chip_reg_##_name = {			\
		.attr = __ATTR(reg_##_name, _mode, _show, _store),	\
		.cmd = _cmd, .width = _width,				\
	}

unsigned long chip_parse_hex(const char *buf, size_t count);
int chip_regs_create(struct device *dev, struct chip_reg_attr * const *regs,
		     unsigned int n);
void chip_regs_remove(struct device *dev, struct chip_reg_attr * const *regs,
		      unsigned int n);

/* ---- the frame (chip_frame.c) ---- */

/* What a chip module gives the frame. */
struct chip_frame_chip {
	u32 functionality;		/* SMBus abilities that probe requires */
	struct chip_reg_attr * const *regs;	/* creation order */
	unsigned int nregs;
	const struct of_device_id *of_match;
	bool short_trace;		/* byte reads traced without the command */
};

/* Defined by the chip module. */
extern const struct chip_frame_chip chip_frame_chip;

/*
 * Serialises the register files' transfer sequences of all clients of a
 * module: a voltage read or margin request (page select, then act on the
 * page) runs as one unit against every other register file.
 */
extern struct mutex chip_frame_lock;

ssize_t chip_reg_show(struct device *dev, struct device_attribute *attr, char *buf);
ssize_t chip_reg_store(struct device *dev, struct device_attribute *attr,
		       const char *buf, size_t count);
ssize_t set_reg_clear_faults(struct device *dev, struct device_attribute *attr,
			     const char *buf, size_t count);

/* Plain register files served by the frame's handlers. */
#define CHIP_REG_RO(_name, _cmd, _width) \
	CHIP_REG_ATTR(_name, 0444, chip_reg_show, NULL, _cmd, _width)
#define CHIP_REG_RW(_name, _cmd, _width) \
	CHIP_REG_ATTR(_name, 0644, chip_reg_show, chip_reg_store, _cmd, _width)
#define CHIP_REG_CLEAR_FAULTS \
	CHIP_REG_ATTR(clear_faults, 0200, NULL, set_reg_clear_faults, 0x03, CHIP_REG_NONE)

#endif
