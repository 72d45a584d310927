// SPDX-License-Identifier: GPL-2.0
/*
 * Route-processor framework, sysfs side: the files every route-processor
 * board offers on its "cpld" device (identity, slot, reset reason and
 * time, boot flash, udev environment), and the engine behind the board's
 * own files, built from its table of descriptors (registers and fields of
 * its FPGAs, the TAM register, constants of the older boards' names, the
 * supervisors' summary, the chipset reset trigger).
 */
#include <linux/device.h>
#include <linux/kernel.h>
#include <linux/slab.h>
#include <linux/mutex.h>
#include <linux/delay.h>
#include <linux/sysfs.h>
#include <linux/io.h>
#include <asm/unaligned.h>

#include "rp.h"

/* EHSA register: the other supervisor is present */
#define RP_REMOTE_DETECT	BIT(9)
/* SB dual-boot control */
#define RP_BOOT_PRIMARY		BIT(17)
#define RP_BOOT_SEL_UNLOCK	BIT(19)
#define RP_BOOT_SEL_PRIMARY	BIT(20)
/* SB flash reader */
#define  RP_FLASH_START		0x13
#define  RP_FLASH_DONE		BIT(15)
#define  RP_FLASH_EMPTY		BIT(1)
#define  RP_FLASH_READ		3
#define RP_FLASH_POLLS		100
#define RP_FT_RECORD		32
#define RP_FT_COUNTER		GENMASK(23, 0)

/* ---- reset reason ---- */

/* In priority order: the first set bit names the reason. */
const struct rp_reset_reason rp_std_reset_reasons[RP_STD_RESET_REASONS] = {
	{ 0, 10, "PowerOn" },
	{ 2, 9, "LocalSoft" },
	{ 6, 12, "CpuCatastrophicError" },
	{ 7, 11, "ThermalTripReset" },
	{ 8, 8, "RemoteCpuReset" },
	{ 3, 4, "Watchdog" },
	{ 4, 1, "CPUReset" },
	{ 5, 15, "SecureBootFail" },
	{ 1, 3, "Manual" },
};

/* Guards the snapshot of the latched reset reason. */
static DEFINE_SPINLOCK(rp_reset_lock);
static u32 rp_reset_snapshot;
static bool rp_reset_taken;

u32 rp_reset_reason(bool take)
{
	const struct rp_board *board = rp_board;
	unsigned long flags;
	u32 val;

	spin_lock_irqsave(&rp_reset_lock, flags);
	if (rp_reset_taken) {
		val = rp_reset_snapshot;
	} else {
		val = rp_read(RP_FPGA_SB, board->sb_reset_reason);
		if (take) {
			rp_write(RP_FPGA_SB, board->sb_reset_reason, val);
			rp_reset_snapshot = val;
			rp_reset_taken = true;
		}
	}
	spin_unlock_irqrestore(&rp_reset_lock, flags);
	return val;
}

static ssize_t reset_reason_str_show(struct device *dev,
				     struct device_attribute *attr, char *buf)
{
	const struct rp_board *board = rp_board;
	u32 val = rp_reset_reason(false);
	unsigned int i;

	for (i = 0; i < board->nr_reset_reasons; i++)
		if (val & BIT(board->reset_reasons[i].bit))
			return sysfs_emit(buf, "%s\n",
					  board->reset_reasons[i].name);
	return sysfs_emit(buf, "Unknown\n");
}
static DEVICE_ATTR_RO(reset_reason_str);

/* ---- reset time from the fault tracer ---- */

/* Serialises the flash reader and guards the cached time. */
static DEFINE_MUTEX(rp_faulttracer_lock);
static u32 rp_reset_time;

/* The reset time of the newest fault-tracer record; 1 when there is none. */
static u32 rp_sb_faulttracer_read(void)
{
	const struct rp_flash *fl = rp_board->flash;
	u8 rec[RP_FT_RECORD], sum = 0;
	u32 n, addr, st = 0;
	int i;

	n = rp_read(RP_FPGA_SB, fl->counter) & RP_FT_COUNTER;
	pr_info("cpld %s_read_sb_fpga_faulttracer_ctr: %u \n", rp_board->name, n);
	/* the newest record starts 32 bytes below the write counter */
	addr = n - RP_FT_RECORD >= 0x800001 ? n - RP_FT_RECORD : n;

	rp_write(RP_FPGA_SB, fl->len, RP_FT_RECORD - 1);
	if (fl->cmd == fl->addr) {
		/* command and address in one register */
		rp_write(RP_FPGA_SB, fl->addr, addr | RP_FLASH_READ << fl->cmd_shift);
	} else {
		rp_write(RP_FPGA_SB, fl->addr, addr);
		rp_write(RP_FPGA_SB, fl->cmd, RP_FLASH_READ);
	}
	rp_write(RP_FPGA_SB, fl->ctrl, RP_FLASH_START);

	for (i = 0; i < RP_FLASH_POLLS; i++) {
		st = rp_read(RP_FPGA_SB, fl->status);
		if (st & RP_FLASH_DONE)
			break;
		udelay(100);
	}
	if (!(st & RP_FLASH_DONE)) {
		cpld_err("Max retries to read over\n");
		return 1;
	}
	if (st & RP_FLASH_EMPTY) {
		cpld_err("Read FIFO empty.                 Not able to read reset time\n");
		return 1;
	}
	for (i = 0; i < RP_FT_RECORD; i++)
		rec[i] = rp_read(RP_FPGA_SB, fl->fifo) & 0xFF;
	for (i = 2; i < RP_FT_RECORD; i++)
		sum ^= rec[i];
	if (rec[0] == 0xFF || sum != rec[1])
		return 1;
	return get_unaligned_be32(&rec[2]);
}

static ssize_t reset_timestamp_show(struct device *dev,
				    struct device_attribute *attr, char *buf)
{
	u32 t;

	mutex_lock(&rp_faulttracer_lock);
	if (!rp_reset_time)
		rp_reset_time = rp_sb_faulttracer_read();
	t = rp_reset_time;
	mutex_unlock(&rp_faulttracer_lock);
	return sysfs_emit(buf, "%u", t);
}
static DEVICE_ATTR_RO(reset_timestamp);

/* ---- identity ---- */

static ssize_t platform_type_show(struct device *dev,
				  struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "%s", rp_board->platform_type);
}
static DEVICE_ATTR_RO(platform_type);

static ssize_t board_subtype_show(struct device *dev,
				  struct device_attribute *attr, char *buf)
{
	const struct rp_identity *id;

	if (vbrd_gbdtype == RP_BOARD_RP)
		for (id = rp_board->ids; id && id->name; id++)
			if (id->subtype == vbrd_subtype)
				return sysfs_emit(buf, "%s", id->name);
	return sysfs_emit(buf, "UN");
}
static DEVICE_ATTR_RO(board_subtype);

static ssize_t board_vtype_show(struct device *dev,
				struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "UN");
}
static DEVICE_ATTR_RO(board_vtype);

static ssize_t slot_number_show(struct device *dev,
				struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "%d", rp_my_slot());
}
static DEVICE_ATTR_RO(slot_number);

static ssize_t dual_boot_spi_primary_sel_show(struct device *dev,
					      struct device_attribute *attr,
					      char *buf)
{
	u32 val = rp_read(RP_FPGA_SB, rp_board->sb_dual_boot);

	return sysfs_emit(buf, "%d\n", !!(val & RP_BOOT_PRIMARY));
}

/* Unlock the selection, then select the primary flash or not. */
static ssize_t dual_boot_spi_primary_sel_store(struct device *dev,
					       struct device_attribute *attr,
					       const char *buf, size_t count)
{
	unsigned long primary = simple_strtoul(buf, NULL, 16);
	u32 off = rp_board->sb_dual_boot;
	unsigned long flags;
	u32 val;

	spin_lock_irqsave(&cpld_lock, flags);
	rp_write(RP_FPGA_SB, off, rp_read(RP_FPGA_SB, off) | RP_BOOT_SEL_UNLOCK);
	val = rp_read(RP_FPGA_SB, off);
	if (primary)
		val |= RP_BOOT_SEL_PRIMARY;
	else
		val &= ~RP_BOOT_SEL_PRIMARY;
	rp_write(RP_FPGA_SB, off, val);
	spin_unlock_irqrestore(&cpld_lock, flags);
	return count;
}
static DEVICE_ATTR_RW(dual_boot_spi_primary_sel);

static ssize_t platform_udev_extra_envs_show(struct device *dev,
					     struct device_attribute *attr,
					     char *buf)
{
	return sysfs_emit(buf, "EXTUSBPORTSWAP=%s", rp_board->usb_port_swap);
}
static DEVICE_ATTR_RO(platform_udev_extra_envs);

static struct attribute *rp_common_attrs[] = {
	&dev_attr_platform_type.attr,
	&dev_attr_board_type.attr,
	&dev_attr_board_subtype.attr,
	&dev_attr_board_vtype.attr,
	&dev_attr_slot_number.attr,
	&dev_attr_reset_reason_str.attr,
	&dev_attr_reset_timestamp.attr,
	&dev_attr_dual_boot_spi_primary_sel.attr,
	&dev_attr_platform_udev_extra_envs.attr,
	NULL
};

/* The reset time only on a board with the SB FPGA's flash reader. */
static umode_t rp_common_visible(struct kobject *kobj, struct attribute *a,
				 int n)
{
	if (a == &dev_attr_reset_timestamp.attr && !rp_board->flash)
		return 0;
	return a->mode;
}

static const struct attribute_group rp_common_group = {
	.attrs = rp_common_attrs,
	.is_visible = rp_common_visible,
};

/* ---- the board's register files ---- */

struct rp_reg_attr {
	struct device_attribute attr;
	const struct rp_reg_desc *desc;
};

/* Which supervisor slots are filled, in the older boards' card status. */
static u32 rp_cardint(void)
{
	bool other = rp_board->sup &&
		     rp_mb_read(rp_board->sup->ehsa) & RP_REMOTE_DETECT;
	bool lower = rp_my_slot() == 0 || other;

	return (lower ? 0x00040C00 : 0x00080C00) | (other ? 0x100 : 0);
}

static u32 rp_reg_get(const struct rp_reg_desc *d)
{
	switch (d->fpga) {
	case RP_TAM:
		return get_tam_reset();
	case RP_CONST:
		return d->off;
	case RP_CARDINT:
		return rp_cardint();
	}
	return rp_read(d->fpga, d->off);
}

static void rp_reg_set(const struct rp_reg_desc *d, u32 val)
{
	if (d->fpga == RP_TAM)
		set_tam_reset(val);
	else
		rp_write(d->fpga, d->off, val);
}

static ssize_t rp_reg_show(struct device *dev, struct device_attribute *attr,
			   char *buf)
{
	const struct rp_reg_desc *d = container_of(attr, struct rp_reg_attr,
						   attr)->desc;
	u32 val = rp_reg_get(d);

	if (d->width)
		val = (val >> d->shift) & GENMASK(d->width - 1, 0);
	switch (d->show) {
	case RP_SHOW_DEC:
		return sysfs_emit(buf, "%d\n", val);
	case RP_SHOW_SDEC:
		return sysfs_emit(buf, "%d\n", d->width ?
				  sign_extend32(val, d->width - 1) : (s32)val);
	case RP_SHOW_0X:
		return sysfs_emit(buf, "0x%x", val);
	case RP_SHOW_U:
		return sysfs_emit(buf, "%u", val);
	case RP_SHOW_LOWER:
		return sysfs_emit(buf, "%s: %08x\n", d->label, val);
	case RP_SHOW_LOWER_NONL:
		return sysfs_emit(buf, "%s: %08x", d->label, val);
	}
	if (d->label)
		return sysfs_emit(buf, "%s: %08X\n", d->label, val);
	return sysfs_emit(buf, "%08X\n", val);
}

/*
 * A whole register takes the value; a field's bits are replaced by the
 * value cut to the field's width and shifted into place, so that a store
 * never reaches the neighbouring fields of its register.
 */
static ssize_t rp_reg_store(struct device *dev, struct device_attribute *attr,
			    const char *buf, size_t count)
{
	const struct rp_reg_desc *d = container_of(attr, struct rp_reg_attr,
						   attr)->desc;
	u32 val = simple_strtoul(buf, NULL, 16);
	unsigned long flags;
	u32 reg;

	if (d->fpga == RP_CF9) {
		/* Full reset of the host through the chipset's reset control. */
		outb(6, 0xCF9);
		return -EINVAL;
	}
	if (d->width)
		val &= GENMASK(d->width - 1, 0);
	else if (!d->width && d->store_width)
		val &= GENMASK(d->store_width - 1, 0);
	spin_lock_irqsave(&cpld_lock, flags);
	if (d->width) {
		reg = rp_reg_get(d);
		reg &= ~(GENMASK(d->width - 1, 0) << d->shift);
		val = reg | (val << d->shift);
	}
	rp_reg_set(d, val);
	spin_unlock_irqrestore(&cpld_lock, flags);
	return count;
}

/* Common files first, then one file per descriptor of the board. */
int rp_sysfs_add(struct device *dev)
{
	const struct rp_board *board = rp_board;
	struct attribute_group *grp;
	struct attribute **attrs;
	struct rp_reg_attr *ra;
	unsigned int i, n = 0;
	int ret;

	ret = devm_device_add_group(dev, &rp_common_group);
	if (ret)
		return ret;

	while (board->regs && board->regs[n].name)
		n++;
	if (!n)
		return 0;
	ra = devm_kcalloc(dev, n, sizeof(*ra), GFP_KERNEL);
	attrs = devm_kcalloc(dev, n + 1, sizeof(*attrs), GFP_KERNEL);
	grp = devm_kzalloc(dev, sizeof(*grp), GFP_KERNEL);
	if (!ra || !attrs || !grp)
		return -ENOMEM;

	for (i = 0; i < n; i++) {
		const struct rp_reg_desc *d = &board->regs[i];

		sysfs_attr_init(&ra[i].attr.attr);
		ra[i].attr.attr.name = d->name;
		ra[i].attr.attr.mode = d->mode;
		if (d->fpga != RP_CF9)
			ra[i].attr.show = rp_reg_show;
		if ((d->mode & 0222) && !d->no_store)
			ra[i].attr.store = rp_reg_store;
		ra[i].desc = d;
		attrs[i] = &ra[i].attr.attr;
	}
	grp->attrs = attrs;
	return devm_device_add_group(dev, grp);
}
