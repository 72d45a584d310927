// SPDX-License-Identifier: GPL-2.0
/*
 * KPP10 ECSR bus access: a 1 KiB window onto the packet processor's
 * configuration and status registers, selected by the window-base
 * register of the CPLD block, with bus errors latched in the ECSR error
 * status.  Exported to packet-processor drivers as the vector
 * cpld_kpp_fv, filled when the platform maps the window.
 */
#include <linux/module.h>
#include <linux/io.h>
#include <linux/spinlock.h>

#include "vcpld.h"
#include "cpld_kpp.h"

#define CPLD_KPP_ECSR_PHYS	0xFED40800
#define CPLD_KPP_ECSR_SIZE	1024
#define CPLD_KPP_WINDOW_MASK	0xFFFFFC00ull
#define CPLD_KPP_OFFSET_MASK	0x3FF
/* Window base value of a 64-bit access */
#define CPLD_KPP_WINDOW_64	1

/* ECSR error status bits */
#define CPLD_KPP_ERR_CODE(s)	((s) & 0xFF)
#define CPLD_KPP_ERR_BRAMBLE	BIT(8)
#define CPLD_KPP_ERR_CRESSEL	BIT(9)
#define CPLD_KPP_NORESP_BRAMBLE	BIT(10)
#define CPLD_KPP_NORESP_CRESSEL	BIT(11)
#define CPLD_KPP_ERR_CMD(s)	(((s) >> 12) & 0x7)

struct cpld_kpp_fv_vector cpld_kpp_fv;
EXPORT_SYMBOL(cpld_kpp_fv);

static void __iomem *cpld_kpp_ecsr_base_p;
/* Serialises the window selection with the access (and poll) after it. */
static DEFINE_SPINLOCK(cpld_kpp_ecsr_lock);

static const char *const cpld_kpp_ecsr_cmd_strs[8] = {
	"32-bit read cmd", "64-bit read cmd", "32-bit write cmd",
	"64-bit write cmd", "Address cmd", "Data being written on bus by CPLD",
	"Reserved", "Response occuring on bus from KPP",
};

/* Number of KPP subdevices of this board. */
static u32 cpld_kpp_subdevs(void)
{
	bool quad_fp = vbrd_fp_subtype == 10 || vbrd_fp_subtype == 14;
	u32 st = vbrd_subtype;

	switch (vbrd_gbdtype) {
	case CPLD_BOARD_FP:
		if (st == 7 || st == 11)
			return 2;
		if (st == 8 || quad_fp)
			return 4;
		return 1;
	case CPLD_BOARD_RP:
		if (st == 90 || quad_fp)
			return 4;
		if (st == 32 || st == 48)
			return 2;
		return 1;
	}
	return quad_fp ? 4 : 1;
}

int cpld_validate_kpp_dev_subdev(const char *caller, u32 kpp_id, u32 subdev_id)
{
	if (kpp_id != 0) {
		cpld_err("%s: Invalid kpp_id %u\n", caller, kpp_id);
		return -EINVAL;
	}
	if (subdev_id >= cpld_kpp_subdevs()) {
		cpld_err("%s: Invalid kpp_subdev_id %u\n", caller, subdev_id);
		return -EINVAL;
	}
	return 0;
}

static void cpld_kpp10_ecsr_err_handler(u32 kpp_id, u32 subdev_id, u64 addr,
					u32 s)
{
	const char *cmd = cpld_kpp_ecsr_cmd_strs[CPLD_KPP_ERR_CMD(s)];

	if (s & (CPLD_KPP_ERR_BRAMBLE | CPLD_KPP_ERR_CRESSEL)) {
		if (s & CPLD_KPP_ERR_BRAMBLE)
			cpld_err("KPP %u.%u Bramble ASIC ECSR error during access:\n",
				 kpp_id, subdev_id);
		else
			cpld_err("KPP %u.%u Cressel/Mireth ASIC ECSR error during access:\n",
				 kpp_id, subdev_id);
		cpld_err("  command:  %s\n", cmd);
		cpld_err("  offset:   0x%llx\n", addr);
		cpld_err("  err code: 0x%x\n", CPLD_KPP_ERR_CODE(s));
		return;
	}
	if (s & CPLD_KPP_NORESP_BRAMBLE) {
		cpld_err("KPP %u.%u ECSR ERROR.  Bramble ASIC didn't respond or responded to wrong transaction:\n",
			 kpp_id, subdev_id);
	} else if (s & CPLD_KPP_NORESP_CRESSEL) {
		cpld_err("Cressel/Mireth ASIC didn't respond or responded to wrong transaction\n");
		cpld_err("KPP %u.%u ECSR ERROR.  Cressel/Mireth ASIC didn't respond or responded to wrong transaction:\n",
			 kpp_id, subdev_id);
	} else {
		cpld_err("KPP %u.%u. Unknown ECSR ERROR:\n", kpp_id, subdev_id);
	}
	cpld_err("  command:  %s\n", cmd);
	cpld_err("  offset:   0x%llx\n", addr);
}

static u32 cpld_kpp10_ecsr_err_read(void)
{
	return cpld_read(cpld_reg(CPLD_FP_ECSR_STATUS));
}

static int cpld_kpp10_ecsr_err_poll(u32 kpp_id, u32 subdev_id, u64 addr)
{
	int ret = cpld_validate_kpp_dev_subdev(__func__, kpp_id, subdev_id);
	u32 s;

	if (ret)
		return ret;
	s = cpld_kpp10_ecsr_err_read();
	if (!s)
		return 0;
	cpld_kpp10_ecsr_err_handler(kpp_id, subdev_id, addr, s);
	return -EFAULT;
}

/* Select the window of @addr; returns the register of @addr in it. */
static void __iomem *cpld_kpp_select(u64 addr, bool wide)
{
	u32 base = (addr & CPLD_KPP_WINDOW_MASK) + (wide ? CPLD_KPP_WINDOW_64 : 0);

	cpld_write(cpld_reg(CPLD_FP_KPP_ECSR), base);
	return cpld_kpp_ecsr_base_p + (addr & CPLD_KPP_OFFSET_MASK);
}

/* The result of an access: the error poll's when asked, else 0. */
static int cpld_kpp_access_result(u32 kpp_id, u32 subdev_id, int poll, u64 addr)
{
	return poll ? cpld_kpp10_ecsr_err_poll(kpp_id, subdev_id, addr) : 0;
}

static int cpld_kpp10_ecsr_rd32(u32 kpp_id, u32 subdev_id, int poll, u64 addr,
				u32 *val)
{
	int ret = cpld_validate_kpp_dev_subdev(__func__, kpp_id, subdev_id);
	unsigned long flags;

	if (ret)
		return ret;
	spin_lock_irqsave(&cpld_kpp_ecsr_lock, flags);
	*val = readl(cpld_kpp_select(addr, false));
	ret = cpld_kpp_access_result(kpp_id, subdev_id, poll, addr);
	spin_unlock_irqrestore(&cpld_kpp_ecsr_lock, flags);
	return ret;
}

/* A 64-bit access: the high word at the offset, the low word after it. */
static int cpld_kpp10_ecsr_rd64(u32 kpp_id, u32 subdev_id, int poll, u64 addr,
				u64 *val)
{
	int ret = cpld_validate_kpp_dev_subdev(__func__, kpp_id, subdev_id);
	void __iomem *reg;
	unsigned long flags;
	u32 hi, lo;

	if (ret)
		return ret;
	spin_lock_irqsave(&cpld_kpp_ecsr_lock, flags);
	reg = cpld_kpp_select(addr, true);
	hi = readl(reg);
	lo = readl(reg + 4);
	*val = ((u64)hi << 32) | lo;
	ret = cpld_kpp_access_result(kpp_id, subdev_id, poll, addr);
	spin_unlock_irqrestore(&cpld_kpp_ecsr_lock, flags);
	return ret;
}

static int cpld_kpp10_ecsr_wr32(u32 kpp_id, u32 subdev_id, int poll, u64 addr,
				u32 val)
{
	int ret = cpld_validate_kpp_dev_subdev(__func__, kpp_id, subdev_id);
	unsigned long flags;

	if (ret)
		return ret;
	spin_lock_irqsave(&cpld_kpp_ecsr_lock, flags);
	writel(val, cpld_kpp_select(addr, false));
	ret = cpld_kpp_access_result(kpp_id, subdev_id, poll, addr);
	spin_unlock_irqrestore(&cpld_kpp_ecsr_lock, flags);
	return ret;
}

static int cpld_kpp10_ecsr_wr64(u32 kpp_id, u32 subdev_id, int poll, u64 addr,
				u64 val)
{
	int ret = cpld_validate_kpp_dev_subdev(__func__, kpp_id, subdev_id);
	void __iomem *reg;
	unsigned long flags;

	if (ret)
		return ret;
	spin_lock_irqsave(&cpld_kpp_ecsr_lock, flags);
	reg = cpld_kpp_select(addr, true);
	writel(upper_32_bits(val), reg);
	writel(lower_32_bits(val), reg + 4);
	ret = cpld_kpp_access_result(kpp_id, subdev_id, poll, addr);
	spin_unlock_irqrestore(&cpld_kpp_ecsr_lock, flags);
	return ret;
}

/* Reset lines of the KPP: mask bit 0 the 0x48 pair, bit 1 the 0x90 pair. */
static int cpld_kpp10_reset_ctrl(u32 kpp_id, u32 subdev_id, u32 mask, u32 val)
{
	static const struct {
		u32 bit, reg_bits;
	} lines[] = {
		{ BIT(0), BIT(3) | BIT(6) },
		{ BIT(1), BIT(4) | BIT(7) },
	};
	int ret = cpld_validate_kpp_dev_subdev(__func__, kpp_id, subdev_id);
	u32 reg;
	int i;

	if (ret)
		return ret;
	reg = cpld_read(cpld_reg(CPLD_FP_RESET_CONTROL));
	for (i = 0; i < ARRAY_SIZE(lines); i++) {
		if (!(mask & lines[i].bit))
			continue;
		if (val & lines[i].bit)
			reg |= lines[i].reg_bits;
		else
			reg &= ~lines[i].reg_bits;
	}
	cpld_write(cpld_reg(CPLD_FP_RESET_CONTROL), reg);
	return 0;
}

/* PLL ready: bit 0 from register bit 17, bit 1 from bit 16. */
static int cpld_kpp10_get_pll_rdy(u32 kpp_id, u32 subdev_id, u32 *rdy)
{
	int ret = cpld_validate_kpp_dev_subdev(__func__, kpp_id, subdev_id);
	u32 reg;

	if (ret)
		return ret;
	reg = cpld_read(cpld_reg(CPLD_FP_STAT_CONTROL));
	*rdy = (*rdy & ~GENMASK(1, 0)) | ((reg >> 17) & 1) | (((reg >> 16) & 1) << 1);
	return 0;
}

static int cpld_kpp10_interrupt_status(u32 kpp_id, u32 subdev_id, u32 *status)
{
	return -ENOSYS;
}

static int cpld_kpp10_interrupt_polarity(u32 kpp_id, u32 subdev_id, u32 pol)
{
	return -ENOSYS;
}

/* Map the ECSR window and publish the vector. */
int cpld_kpp10_init(void)
{
	cpld_kpp_ecsr_base_p = ioremap(CPLD_KPP_ECSR_PHYS, CPLD_KPP_ECSR_SIZE);
	if (!cpld_kpp_ecsr_base_p) {
		cpld_err("Aborted !!! KPP ECSR Bus ioremap failed: addr=0x%8x size=0x%08x\n",
			 CPLD_KPP_ECSR_PHYS, CPLD_KPP_ECSR_SIZE);
		return -ENOMEM;
	}
	pr_info("cpld_kpp_ecsr_base_p = %p\n", cpld_kpp_ecsr_base_p);

	cpld_kpp_fv.ecsr_err_handler = cpld_kpp10_ecsr_err_handler;
	cpld_kpp_fv.ecsr_err_poll = cpld_kpp10_ecsr_err_poll;
	cpld_kpp_fv.ecsr_err_read = cpld_kpp10_ecsr_err_read;
	cpld_kpp_fv.ecsr_rd32 = cpld_kpp10_ecsr_rd32;
	cpld_kpp_fv.ecsr_rd64 = cpld_kpp10_ecsr_rd64;
	cpld_kpp_fv.ecsr_wr32 = cpld_kpp10_ecsr_wr32;
	cpld_kpp_fv.ecsr_wr64 = cpld_kpp10_ecsr_wr64;
	cpld_kpp_fv.reset_ctrl = cpld_kpp10_reset_ctrl;
	cpld_kpp_fv.get_pll_rdy = cpld_kpp10_get_pll_rdy;
	cpld_kpp_fv.interrupt_status = cpld_kpp10_interrupt_status;
	cpld_kpp_fv.interrupt_polarity = cpld_kpp10_interrupt_polarity;
	return 0;
}

/* Withdraw the vector and unmap the window (nothing when never mapped). */
void cpld_kpp10_exit(void)
{
	if (!cpld_kpp_ecsr_base_p)
		return;
	memset(&cpld_kpp_fv, 0, sizeof(cpld_kpp_fv));
	iounmap(cpld_kpp_ecsr_base_p);
	cpld_kpp_ecsr_base_p = NULL;
}
