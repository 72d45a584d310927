// SPDX-License-Identifier: GPL-2.0
/*
 * Route-processor framework, sysfs side: the files every route-processor
 * board offers on its "cpld" device (identity, slot, reset reason and
 * time, epoch, SB FPGA power and boot flash), and the engine behind the
 * board's register files, built from its table of register descriptors.
 */
#include <linux/device.h>
#include <linux/kernel.h>
#include <linux/slab.h>
#include <linux/mutex.h>
#include <linux/delay.h>
#include <linux/sysfs.h>
#include <asm/unaligned.h>

#include "rp.h"

/* EHSA register: the other supervisor is present */
#define RP_REMOTE_DETECT	BIT(9)
/* SB dual-boot control */
#define RP_BOOT_PRIMARY		BIT(17)
#define RP_BOOT_SEL_UNLOCK	BIT(19)
#define RP_BOOT_SEL_PRIMARY	BIT(20)
/* SB flash reader, from the board's first flash register */
#define RP_FLASH_CTRL		0x00
#define  RP_FLASH_START		0x13
#define RP_FLASH_STATUS		0x04
#define  RP_FLASH_DONE		BIT(15)
#define  RP_FLASH_EMPTY		BIT(1)
#define RP_FLASH_LEN		0x08
#define RP_FLASH_FIFO		0x0C
#define RP_FLASH_ADDR		0x10
#define RP_FLASH_CMD		0x14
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
	u32 fl = rp_board->sb_flash;
	u8 rec[RP_FT_RECORD], sum = 0;
	u32 n, addr, st = 0;
	int i;

	n = rp_read(RP_FPGA_SB, rp_board->sb_faulttracer) & RP_FT_COUNTER;
	pr_info("cpld %s_read_sb_fpga_faulttracer_ctr: %u \n", rp_board->name, n);
	/* the newest record starts 32 bytes below the write counter */
	addr = n - RP_FT_RECORD >= 0x800001 ? n - RP_FT_RECORD : n;

	rp_write(RP_FPGA_SB, fl + RP_FLASH_LEN, RP_FT_RECORD - 1);
	if (rp_board->sb_flash_cmd_shift) {
		/* command and address in one register */
		rp_write(RP_FPGA_SB, fl + RP_FLASH_ADDR,
			 addr | RP_FLASH_READ << rp_board->sb_flash_cmd_shift);
	} else {
		rp_write(RP_FPGA_SB, fl + RP_FLASH_ADDR, addr);
		rp_write(RP_FPGA_SB, fl + RP_FLASH_CMD, RP_FLASH_READ);
	}
	rp_write(RP_FPGA_SB, fl + RP_FLASH_CTRL, RP_FLASH_START);

	for (i = 0; i < RP_FLASH_POLLS; i++) {
		st = rp_read(RP_FPGA_SB, fl + RP_FLASH_STATUS);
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
		rec[i] = rp_read(RP_FPGA_SB, fl + RP_FLASH_FIFO) & 0xFF;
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
	bool known = vbrd_gbdtype == RP_BOARD_RP &&
		     vbrd_subtype == rp_board->board_code;

	return sysfs_emit(buf, "%s", known ? rp_board->subtype_name : "UN");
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

static ssize_t epoch_timestamp_show(struct device *dev,
				    struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "%u", rp_read(RP_FPGA_SB, rp_board->sb_epoch));
}
static DEVICE_ATTR_RO(epoch_timestamp);

static ssize_t sb_fpga_faulttracer_ctrl_show(struct device *dev,
					     struct device_attribute *attr,
					     char *buf)
{
	return sysfs_emit(buf, "%u",
			  rp_read(RP_FPGA_SB, rp_board->sb_faulttracer));
}
static DEVICE_ATTR_RO(sb_fpga_faulttracer_ctrl);

static ssize_t reg_sb_fpga_pwr_cycle_show(struct device *dev,
					  struct device_attribute *attr,
					  char *buf)
{
	return sysfs_emit(buf, "%08X\n",
			  rp_read(RP_FPGA_SB, rp_board->sb_pwr_cycle));
}

static ssize_t reg_sb_fpga_pwr_cycle_store(struct device *dev,
					   struct device_attribute *attr,
					   const char *buf, size_t count)
{
	rp_write(RP_FPGA_SB, rp_board->sb_pwr_cycle,
		 simple_strtoul(buf, NULL, 16));
	return count;
}
static DEVICE_ATTR_RW(reg_sb_fpga_pwr_cycle);

/* The same two files under the Orlen FPGA's names, and its PSIRT control. */
static struct device_attribute dev_attr_reg_orlen_pwr_cycle =
	__ATTR(reg_orlen_pwr_cycle, 0644, reg_sb_fpga_pwr_cycle_show,
	       reg_sb_fpga_pwr_cycle_store);
static struct device_attribute dev_attr_orln_faulttracer_ctrl =
	__ATTR(orln_faulttracer_ctrl, 0444, sb_fpga_faulttracer_ctrl_show, NULL);

static ssize_t reg_orlen_psirt_ctrl_show(struct device *dev,
					 struct device_attribute *attr,
					 char *buf)
{
	return sysfs_emit(buf, "%08X\n", rp_read(RP_FPGA_SB, rp_board->sb_psirt));
}
static DEVICE_ATTR_RO(reg_orlen_psirt_ctrl);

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

static ssize_t reg_fpga_board_type_show(struct device *dev,
					struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "%08X\n", rp_mb_read(rp_board->reg_board_type));
}
static DEVICE_ATTR_RO(reg_fpga_board_type);

static ssize_t platform_udev_extra_envs_show(struct device *dev,
					     struct device_attribute *attr,
					     char *buf)
{
	return sysfs_emit(buf, "EXTUSBPORTSWAP=%s", "yes");
}
static DEVICE_ATTR_RO(platform_udev_extra_envs);

/* Which supervisor slots are filled, in the older boards' card status. */
static ssize_t reg_rp_cardint_status_show(struct device *dev,
					  struct device_attribute *attr,
					  char *buf)
{
	bool other = rp_mb_read(rp_board->reg_ehsa) & RP_REMOTE_DETECT;
	bool lower = rp_my_slot() == 0 || other;
	u32 val = lower ? 0x00040C00 : 0x00080C00;

	if (other)
		val |= 0x100;
	return sysfs_emit(buf, "rp_cardint_status: %08x", val);
}
static DEVICE_ATTR_RO(reg_rp_cardint_status);

/* The older boards' register names; always zero here. */
struct rp_zero_attr {
	struct device_attribute attr;
	const char *label;
};

static ssize_t rp_zero_show(struct device *dev, struct device_attribute *attr,
			    char *buf)
{
	return sysfs_emit(buf, "%s: %08x\n",
			  container_of(attr, struct rp_zero_attr, attr)->label, 0);
}

#define RP_ZERO(_name)							\
	static struct rp_zero_attr dev_attr_reg_##_name = {		\
		.attr = __ATTR(reg_##_name, 0444, rp_zero_show, NULL),	\
		.label = #_name,					\
	}

RP_ZERO(rp_reset_control);
RP_ZERO(rp_locint_status);
RP_ZERO(rp_chasint_status);
RP_ZERO(rp_chasmgmt_control);
RP_ZERO(rp_alarm_control);
RP_ZERO(rp_control_0);
RP_ZERO(rp_control_1);

static struct attribute *rp_common_attrs[] = {
	&dev_attr_platform_type.attr,
	&dev_attr_board_type.attr,
	&dev_attr_board_subtype.attr,
	&dev_attr_board_vtype.attr,
	&dev_attr_slot_number.attr,
	&dev_attr_reset_reason_str.attr,
	&dev_attr_reset_timestamp.attr,
	&dev_attr_epoch_timestamp.attr,
	&dev_attr_sb_fpga_faulttracer_ctrl.attr,
	&dev_attr_reg_sb_fpga_pwr_cycle.attr,
	&dev_attr_dual_boot_spi_primary_sel.attr,
	&dev_attr_reg_fpga_board_type.attr,
	&dev_attr_platform_udev_extra_envs.attr,
	&dev_attr_reg_rp_cardint_status.attr,
	&dev_attr_reg_rp_reset_control.attr.attr,
	&dev_attr_reg_rp_locint_status.attr.attr,
	&dev_attr_reg_rp_chasint_status.attr.attr,
	&dev_attr_reg_rp_chasmgmt_control.attr.attr,
	&dev_attr_reg_rp_alarm_control.attr.attr,
	&dev_attr_reg_rp_control_0.attr.attr,
	&dev_attr_reg_rp_control_1.attr.attr,
	&dev_attr_reg_orlen_pwr_cycle.attr,
	&dev_attr_orln_faulttracer_ctrl.attr,
	&dev_attr_reg_orlen_psirt_ctrl.attr,
	NULL
};

/* A board shows its SB files under one of the two sets of names. */
static umode_t rp_common_visible(struct kobject *kobj, struct attribute *a,
				 int n)
{
	bool orlen = rp_board->orlen_files;

	if (a == &dev_attr_reg_sb_fpga_pwr_cycle.attr ||
	    a == &dev_attr_sb_fpga_faulttracer_ctrl.attr)
		return orlen ? 0 : a->mode;
	if (a == &dev_attr_reg_orlen_pwr_cycle.attr ||
	    a == &dev_attr_orln_faulttracer_ctrl.attr ||
	    a == &dev_attr_reg_orlen_psirt_ctrl.attr)
		return orlen ? a->mode : 0;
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

static u32 rp_reg_get(const struct rp_reg_desc *d)
{
	return d->fpga == RP_TAM ? get_tam_reset() : rp_read(d->fpga, d->off);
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
	}
	if (d->label)
		return sysfs_emit(buf, "%s: %08X\n", d->label, val);
	return sysfs_emit(buf, "%08X\n", val);
}

/*
 * A whole register takes the value; a field's bits are replaced by the
 * value shifted into place, which is not cut to the field's width.
 */
static ssize_t rp_reg_store(struct device *dev, struct device_attribute *attr,
			    const char *buf, size_t count)
{
	const struct rp_reg_desc *d = container_of(attr, struct rp_reg_attr,
						   attr)->desc;
	u32 val = simple_strtoul(buf, NULL, 16);
	unsigned long flags;
	u32 reg;

	if (d->width && d->cut)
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

	ret = devm_device_add_group(dev, board->common_files ?
				    board->common_files : &rp_common_group);
	if (ret)
		return ret;

	while (board->regs && board->regs[n].name)
		n++;
	if (!n)
		return 0;
	ra = devm_kcalloc(dev, n, sizeof(*ra), GFP_KERNEL);
	attrs = devm_kcalloc(dev, n + 1, sizeof(*attrs),
			     GFP_KERNEL);
	grp = devm_kzalloc(dev, sizeof(*grp), GFP_KERNEL);
	if (!ra || !attrs || !grp)
		return -ENOMEM;

	for (i = 0; i < n; i++) {
		const struct rp_reg_desc *d = &board->regs[i];

		sysfs_attr_init(&ra[i].attr.attr);
		ra[i].attr.attr.name = d->name;
		ra[i].attr.attr.mode = d->mode;
		ra[i].attr.show = rp_reg_show;
		if ((d->mode & 0222) && !d->no_store)
			ra[i].attr.store = rp_reg_store;
		ra[i].desc = d;
		attrs[i] = &ra[i].attr.attr;
	}
	grp->attrs = attrs;
	return devm_device_add_group(dev, grp);
}
