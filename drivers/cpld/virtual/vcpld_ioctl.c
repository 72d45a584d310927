// SPDX-License-Identifier: GPL-2.0
/*
 * Virtual-CPLD ioctls: the 256-slot dispatch table, the dispatcher with
 * its checks and fallbacks, and the command handlers that work on the
 * shadow registers and the interrupt-event queue.
 */
#include <linux/module.h>
#include <linux/fs.h>
#include <linux/uaccess.h>
#include <linux/bcd.h>
#include <linux/ioctl.h>

#include "vcpld.h"
#include "twinsync.h"

struct cpld_ioctl_slot {
	cpld_ioctl_fn handler;
	u32 cmd;
};

/* Slot of a command: its number byte. */
static struct cpld_ioctl_slot ioctl_hash[256];

void cpld_core_add_ioctl(u32 cmd, cpld_ioctl_fn fn)
{
	struct cpld_ioctl_slot *slot = &ioctl_hash[cmd & 0xFF];

	if (slot->handler)
		cpld_info("cpld_core_add_ioctl: Overwritten! func %p -> %p, cmd 0x%08x -> 0x%08x\n",
			  slot->handler, fn, slot->cmd, cmd);
	slot->handler = fn;
	slot->cmd = cmd;
}

void cpld_core_remove_ioctl(u32 cmd)
{
	ioctl_hash[cmd & 0xFF].handler = NULL;
	ioctl_hash[cmd & 0xFF].cmd = 0;
}

int cpld_core_process_ioctl(u32 cmd, unsigned long arg, int *found)
{
	struct cpld_ioctl_slot *slot = &ioctl_hash[cmd & 0xFF];

	if (slot->handler && slot->cmd == cmd) {
		*found = 1;
		return slot->handler(arg);
	}
	*found = 0;
	return 0;
}

void cpld_core_init_ioctl_hash(void)
{
	memset(ioctl_hash, 0, sizeof(ioctl_hash));
}

/* Lists the occupied slots; handler addresses are hashed like any %p. */
ssize_t cpld_show_ioctl_list(struct device *dev, struct device_attribute *attr,
			     char *buf)
{
	int len = 0;
	int i;

	for (i = 0; i < ARRAY_SIZE(ioctl_hash); i++) {
		if (!ioctl_hash[i].handler)
			continue;
		len += sysfs_emit_at(buf, len, "[%d]: func=%p cmd=0x%08x\n", i,
				     ioctl_hash[i].handler, ioctl_hash[i].cmd);
	}
	return len;
}

struct cpld_ioctl_entry {
	u32 cmd;
	cpld_ioctl_fn fn;
};

static void cpld_subscribe(const struct cpld_ioctl_entry *tbl, size_t n)
{
	size_t i;

	for (i = 0; i < n; i++)
		cpld_core_add_ioctl(tbl[i].cmd, tbl[i].fn);
}

/* ---- register helpers ---- */

/* Argument bits arg..arg+n-1 act on register bits reg..reg+n-1. */
struct cpld_bitmap {
	u8 arg, reg, n;
};

static u32 cpld_map_arg(unsigned long arg, const struct cpld_bitmap *m,
			size_t count)
{
	u32 val = 0;
	size_t i;

	for (i = 0; i < count; i++) {
		u32 bits = (arg >> m[i].arg) & GENMASK(m[i].n - 1, 0);

		val |= bits << m[i].reg;
	}
	return val;
}

/* Result byte k holds the register field fields[k] (width 0: byte is 0). */
struct cpld_field {
	u8 lo, width;
};

#define F1(b)		{ (b), 1 }
#define FR(lo, hi)	{ (lo), (hi) - (lo) + 1 }

static void cpld_decode(u32 val, const struct cpld_field *f, size_t count,
			u8 *out)
{
	size_t i;

	for (i = 0; i < count; i++)
		out[i] = f[i].width ?
			(val >> f[i].lo) & GENMASK(f[i].width - 1, 0) : 0;
}

static u32 cpld_reg_get(u32 off)
{
	unsigned long flags;
	u32 val;

	spin_lock_irqsave(&cpld_lock, flags);
	val = cpld_read(cpld_reg(off));
	spin_unlock_irqrestore(&cpld_lock, flags);
	return val;
}

static void cpld_reg_put(u32 off, u32 val)
{
	unsigned long flags;

	spin_lock_irqsave(&cpld_lock, flags);
	cpld_write(cpld_reg(off), val);
	spin_unlock_irqrestore(&cpld_lock, flags);
}

/* One read-modify-write under cpld_lock. */
static void cpld_reg_modify(u32 off, u32 clear, u32 set)
{
	unsigned long flags;
	u32 val;

	spin_lock_irqsave(&cpld_lock, flags);
	val = cpld_read(cpld_reg(off));
	cpld_write(cpld_reg(off), (val & ~clear) | set);
	spin_unlock_irqrestore(&cpld_lock, flags);
}

static int cpld_copy_out(unsigned long arg, const void *data, size_t len)
{
	return copy_to_user((void __user *)arg, data, len) ? -EFAULT : 0;
}

static bool cpld_is_rp(void)
{
	return vbrd_gbdtype == CPLD_BOARD_RP;
}

/* Link-state triple of a 4-bit link code. */
static void cpld_link_triple(u32 code, u8 *out)
{
	static const u8 triple[16] = {
		[2] = 0x8, [3] = 0x9, [4] = 0xC, [5] = 0xD,
		[10] = 0xA, [11] = 0xB, [12] = 0xE, [13] = 0xF,
	};
	u8 t = triple[code & 0xF];

	if (!(t & 0x8)) {
		memset(out, 0xFF, 3);
		return;
	}
	out[0] = (t >> 2) & 1;
	out[1] = (t >> 1) & 1;
	out[2] = t & 1;
}

/* ---- interrupt events ---- */

/*
 * The oldest event, when user space has been told of it and it has the
 * asked type.  Dequeues happen only under cpld_ioctl_mutex, which every
 * caller holds, so the record stays valid while it is used.
 */
static struct cpld_core_interrupt_event *cpld_consumed_event(s32 type)
{
	struct cpld_core_interrupt_event *ev = cpld_core_interrupt_current();

	return ev && ev->consumed && ev->type == type ? ev : NULL;
}

static u32 cpld_event_or_reg(s32 type, u32 off)
{
	struct cpld_core_interrupt_event *ev = cpld_consumed_event(type);

	return ev ? ev->status : cpld_reg_get(off);
}

static bool cpld_event_clear(s32 type)
{
	struct cpld_core_interrupt_event *ev = cpld_consumed_event(type);

	if (!ev)
		return false;
	cpld_core_interrupt_dequeue(ev);
	return true;
}

/*
 * Emulate a card interrupt: change bits of the card interrupt status,
 * queue a card event with the new status and wake the pollers.  The
 * caller holds cpld_lock and has checked that the block exists.
 */
void cpld_raise_card_event(u32 clear, u32 set)
{
	u32 card = cpld_read(cpld_reg(CPLD_RP_CARDINT_STATUS));

	card = (card & ~clear) | set;
	cpld_write(cpld_reg(CPLD_RP_CARDINT_STATUS), card);
	cpld_core_interrupt_enqueue(CPLD_EVENT_CARD, card, 0);
	wake_up_interruptible(&cpld_user_sleep_q);
}

/*
 * Packet path ready (0) or not ready (other): mirror it in FP reset
 * control bit 0 and card status bit 26 and raise a packet-ready-change
 * card event, unless the state is already the asked one.
 */
void cpld_pkt_rdy_ctrl(int state)
{
	unsigned long flags;
	bool ready = state == 0;
	u32 fp;

	spin_lock_irqsave(&cpld_lock, flags);
	if (!cpld_iomem)
		goto out;
	fp = cpld_read(cpld_reg(CPLD_FP_RESET_CONTROL));
	if (!!(fp & BIT(0)) == ready)
		goto out;
	cpld_write(cpld_reg(CPLD_FP_RESET_CONTROL), fp ^ BIT(0));
	/* bit 26 follows the state; bit 2 latches the change */
	if (ready)
		cpld_raise_card_event(0, BIT(26) | BIT(2));
	else
		cpld_raise_card_event(BIT(26), BIT(2));
out:
	spin_unlock_irqrestore(&cpld_lock, flags);
}
EXPORT_SYMBOL(cpld_pkt_rdy_ctrl);

/* Link status bit of the CP interrupt status; 0 while there is no block. */
int cpld_read_link_status(void)
{
	unsigned long flags;
	int up = 0;

	spin_lock_irqsave(&cpld_lock, flags);
	if (cpld_iomem)
		up = !!(cpld_read(cpld_reg(CPLD_CP_INTERRUPT_STATUS)) & BIT(10));
	spin_unlock_irqrestore(&cpld_lock, flags);
	return up;
}
EXPORT_SYMBOL(cpld_read_link_status);

/* ---- core group ---- */

static int cpld_core_ioctl_get_reset_reason(unsigned long arg)
{
	/* reason code of the lowest set bit among bits 0-11 */
	static const u8 codes[12] = { 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 11, 12 };
	u32 val = cpld_read(cpld_reg(CPLD_CP_RESET_REASON)) & GENMASK(11, 0);
	u32 code = val ? codes[__ffs(val)] : 0;

	return cpld_copy_out(arg, &code, sizeof(code));
}

struct cpld_magic_cookie {
	u8 armed;
	u8 code;
	u8 low;
	u8 reserved;
	u32 value;
};

static int cpld_core_ioctl_get_magic_cookie(unsigned long arg)
{
	struct cpld_magic_cookie mc = { };
	u32 val = cpld_reg_get(CPLD_CP_MAGIC_COOKIE);

	mc.armed = val >> 31;
	mc.code = (val >> 28) & 0x7;
	mc.low = val & 0xFF;
	mc.value = val & 0x7FFFFFFF;
	return cpld_copy_out(arg, &mc, sizeof(mc));
}

static int cpld_core_ioctl_set_magic_cookie(unsigned long arg)
{
	struct cpld_magic_cookie mc;
	unsigned long flags;
	int ret = 0;
	u32 val;

	if (copy_from_user(&mc, (void __user *)arg, sizeof(mc)))
		return -EFAULT;
	if (mc.code == 8)
		return -EINVAL;
	if (mc.code >= 4 && mc.code <= 6 && vbrd_gbdtype != CPLD_BOARD_FP)
		return -EINVAL;

	spin_lock_irqsave(&cpld_lock, flags);
	val = cpld_read(cpld_reg(CPLD_CP_MAGIC_COOKIE));
	if (val & BIT(31)) {
		ret = -EBUSY;
	} else if (mc.armed) {
		cpld_write(cpld_reg(CPLD_CP_MAGIC_COOKIE),
			   BIT(31) | ((mc.code << 28) & 0x70000000) |
			   0x04CB2F00 | mc.low);
	} else {
		cpld_write(cpld_reg(CPLD_CP_MAGIC_COOKIE), mc.value & 0x7FFFFFFF);
	}
	spin_unlock_irqrestore(&cpld_lock, flags);
	return ret;
}

static int cpld_core_ioctl_get_status(unsigned long arg)
{
	static const struct cpld_field f[] = {
		F1(6), F1(5), F1(4), F1(3), FR(0, 2),
	};
	u8 out[ARRAY_SIZE(f)];

	cpld_decode(cpld_reg_get(CPLD_CP_STATUS), f, ARRAY_SIZE(f), out);
	return cpld_copy_out(arg, out, sizeof(out));
}

/* Control bits 3 and 4 are not the RP's to change. */
static u32 cpld_control_mask(unsigned long arg)
{
	u32 val = arg & 0xFF;

	if (cpld_is_rp())
		val &= ~(BIT(3) | BIT(4));
	return val;
}

static int cpld_core_ioctl_control_enable(unsigned long arg)
{
	cpld_info("CPLD_IOCTCPCONTROLENABLE\n");
	cpld_reg_modify(CPLD_CP_RESET_CONTROL, 0, cpld_control_mask(arg));
	return 0;
}

static int cpld_core_ioctl_control_disable(unsigned long arg)
{
	cpld_info("CPLD_IOCTCPCONTROLDISABLE\n");
	cpld_reg_modify(CPLD_CP_RESET_CONTROL, cpld_control_mask(arg), 0);
	return 0;
}

static int cpld_core_ioctl_led_status(unsigned long arg)
{
	static const struct cpld_field f[] = {
		FR(0, 1), { 0, 0 }, FR(2, 5), F1(6),
	};
	u8 out[ARRAY_SIZE(f)];

	cpld_info("CPLD_IOCGCPLESTATUS\n");
	cpld_decode(cpld_reg_get(CPLD_CP_LED_CONTROL), f, ARRAY_SIZE(f), out);
	if (cpld_is_rp())
		out[3] = 0xFF;
	return cpld_copy_out(arg, out, sizeof(out));
}

static int cpld_core_ioctl_front_led_set(unsigned long arg)
{
	u32 val = arg <= 3 ? arg : 0;

	cpld_info("CPLD_IOCTCPFRONTLEDSET\n");
	cpld_reg_modify(CPLD_CP_LED_CONTROL, GENMASK(1, 0), val);
	return 0;
}

static int cpld_core_ioctl_debug_led_set(unsigned long arg)
{
	cpld_info("CPLD_IOCTCPDEBUGLEDSET\n");
	cpld_reg_modify(CPLD_CP_LED_CONTROL, GENMASK(5, 2), (arg & 0xF) << 2);
	return 0;
}

static int cpld_core_ioctl_debug_status(unsigned long arg)
{
	static const struct cpld_field f[] = { FR(0, 2), FR(8, 10) };
	u8 out[ARRAY_SIZE(f)];

	cpld_info("CPLD_IOCGCPDEBUGSTATUS\n");
	cpld_decode(cpld_reg_get(CPLD_CP_DEBUG_CONTROL), f, ARRAY_SIZE(f), out);
	return cpld_copy_out(arg, out, sizeof(out));
}

static int cpld_core_ioctl_debug_out_set(unsigned long arg)
{
	cpld_info("CPLD_IOCTCPDEBUGOUTSET\n");
	cpld_reg_modify(CPLD_CP_DEBUG_CONTROL, GENMASK(10, 8), (arg & 0x7) << 8);
	return 0;
}

static const struct cpld_ioctl_entry cpld_core_ioctls[] = {
	{ 0x80047A82, cpld_core_ioctl_get_reset_reason },
	{ 0x80087A83, cpld_core_ioctl_get_magic_cookie },
	{ 0x40087A84, cpld_core_ioctl_set_magic_cookie },
	{ 0x80057A85, cpld_core_ioctl_get_status },
	{ 0x00007A8C, cpld_core_ioctl_control_enable },
	{ 0x00007A8D, cpld_core_ioctl_control_disable },
	{ 0x80047A8E, cpld_core_ioctl_led_status },
	{ 0x00007A8F, cpld_core_ioctl_front_led_set },
	{ 0x00007A90, cpld_core_ioctl_debug_led_set },
	{ 0x80027A95, cpld_core_ioctl_debug_status },
	{ 0x00007A96, cpld_core_ioctl_debug_out_set },
};

void cpld_core_subscribe_ioctls(void)
{
	cpld_subscribe(cpld_core_ioctls, ARRAY_SIZE(cpld_core_ioctls));
}

/* ---- non-RP group ---- */

static int cpld_core_ioctl_control_status(unsigned long arg)
{
	static const struct cpld_field f[] = {
		F1(0), F1(1), F1(2), F1(3), F1(4), F1(5), F1(6), F1(7),
	};
	u8 out[ARRAY_SIZE(f)];

	cpld_info("CPLD_IOCGCPCONTROL\n");
	cpld_decode(cpld_reg_get(CPLD_CP_RESET_CONTROL), f, ARRAY_SIZE(f), out);
	if (cpld_is_rp())
		out[3] = out[4] = 0xFF;
	return cpld_copy_out(arg, out, sizeof(out));
}

static int cpld_core_ioctl_power_led_set(unsigned long arg)
{
	cpld_info("CPLD_IOCTCPPOWERLEDSET\n");
	if (cpld_is_rp())
		return -EINVAL;
	if (arg)
		cpld_reg_modify(CPLD_CP_LED_CONTROL, BIT(6), 0);
	else
		cpld_reg_modify(CPLD_CP_LED_CONTROL, 0, BIT(6));
	return 0;
}

static const struct cpld_ioctl_entry cpld_core_non_rp_ioctls[] = {
	{ 0x80087A8B, cpld_core_ioctl_control_status },
	{ 0x00007A91, cpld_core_ioctl_power_led_set },
};

void cpld_core_subscribe_non_rp_ioctls(void)
{
	cpld_subscribe(cpld_core_non_rp_ioctls,
		       ARRAY_SIZE(cpld_core_non_rp_ioctls));
}

/* ---- RP group: interrupt events and hand-over ---- */

static int cpld_ioctl_rp_local_interrupt_status(unsigned long arg)
{
	static const struct cpld_field f[] = {
		F1(0), F1(1), F1(6), F1(7),
		F1(8), F1(9), F1(10), F1(11), F1(12),
		F1(13), F1(14), F1(15), F1(16), F1(17),
		FR(22, 23), F1(24), F1(25),
	};
	u8 out[ARRAY_SIZE(f)];

	cpld_info("CPLD_IOCGRPLOCALINTERRUPTSTATUS\n");
	if (!cpld_is_rp())
		return -EINVAL;
	cpld_decode(cpld_reg_get(CPLD_RP_LOCINT_STATUS), f, ARRAY_SIZE(f), out);
	return cpld_copy_out(arg, out, sizeof(out));
}

static int cpld_ioctl_rp_local_interrupt_clear(unsigned long arg)
{
	static const struct cpld_bitmap m[] = {
		{ 0, 0, 2 }, { 2, 6, 2 }, { 6, 10, 1 }, { 10, 14, 2 },
	};

	cpld_info("CPLD_IOCTRPLOCALINTERRUPTCLEAR\n");
	if (!cpld_is_rp())
		return -EINVAL;
	cpld_event_clear(CPLD_EVENT_LOCAL);
	/* write-one-to-clear in hardware, a plain store here */
	cpld_reg_put(CPLD_RP_LOCINT_STATUS, cpld_map_arg(arg, m, ARRAY_SIZE(m)));
	return 0;
}

static int cpld_ioctl_rp_chassis_interrupt_status(unsigned long arg)
{
	static const struct cpld_field f[] = {
		F1(0), F1(1), F1(2), F1(3), F1(4),
		F1(8), F1(9), F1(10), F1(11), F1(12),
		F1(13), F1(14), F1(15), F1(16), F1(17),
		F1(20), F1(21),
	};
	u8 out[ARRAY_SIZE(f)];

	cpld_info("CPLD_IOCGRPCHASSISINTERRUPTSTATUS\n");
	if (!cpld_is_rp())
		return -EINVAL;
	cpld_decode(cpld_event_or_reg(CPLD_EVENT_CHASSIS, CPLD_RP_CHASINT_STATUS),
		    f, ARRAY_SIZE(f), out);
	return cpld_copy_out(arg, out, sizeof(out));
}

/* Chassis events raised and not yet cleared. */
static u32 pending_chasint_count;

static int cpld_ioctl_rp_chassis_interrupt_clear(unsigned long arg)
{
	u32 val = arg & GENMASK(4, 0);

	cpld_info("CPLD_IOCTRPCHASSISINTERRUPTCLEAR\n");
	if (cpld_event_clear(CPLD_EVENT_CHASSIS)) {
		if (pending_chasint_count)
			pending_chasint_count--;
		return 0;
	}
	if (val)
		cpld_reg_put(CPLD_RP_CHASINT_STATUS, val);
	return 0;
}

static int cpld_card_status_report(unsigned long arg)
{
	static const struct cpld_field f[] = {
		F1(0), F1(1), F1(2), F1(8), F1(16), F1(10), F1(18),
		F1(26), F1(11), F1(19), F1(27), F1(12), F1(20), F1(13),
		F1(21), F1(14), F1(22), F1(15), F1(23),
	};
	u8 out[ARRAY_SIZE(f)];

	if (!cpld_is_rp())
		return -EINVAL;
	cpld_decode(cpld_event_or_reg(CPLD_EVENT_CARD, CPLD_RP_CARDINT_STATUS),
		    f, ARRAY_SIZE(f), out);
	return cpld_copy_out(arg, out, sizeof(out));
}

static int cpld_ioctl_rp_card_interrupt_status(unsigned long arg)
{
	cpld_info("CPLD_IOCGRPCARDINTERRUPTSTATUS\n");
	return cpld_card_status_report(arg);
}

static int cpld_ioctl_rp_card_interrupt_clear(unsigned long arg)
{
	cpld_info("CPLD_IOCTRPCARDINTERRUPTCLEAR\n");
	if (!cpld_is_rp())
		return -EINVAL;
	if (cpld_event_clear(CPLD_EVENT_CARD))
		return 0;
	cpld_reg_put(CPLD_RP_CARDINT_STATUS, arg & GENMASK(2, 0));
	return 0;
}

static int cpld_ioctl_rp_ehsa_interrupt_status(unsigned long arg)
{
	static const struct cpld_field f[] = {
		F1(0), F1(2), F1(3), F1(4), F1(5),
		{ 0, 0 }, { 0, 0 }, { 0, 0 },	/* link-state triple */
		F1(13), FR(16, 17), FR(18, 19), F1(20), FR(24, 25),
		FR(26, 27), F1(28), F1(30), F1(31),
	};
	u8 out[ARRAY_SIZE(f)];
	u32 val;

	cpld_info("CPLD_IOCGRPEHSAINTERRUPTSTATUS\n");
	if (!cpld_is_rp())
		return -EINVAL;
	val = cpld_event_or_reg(CPLD_EVENT_EHSA, CPLD_RP_EHSAINT_STATUS);
	cpld_decode(val, f, ARRAY_SIZE(f), out);
	cpld_link_triple(val >> 8, &out[5]);
	return cpld_copy_out(arg, out, sizeof(out));
}

static int cpld_ioctl_rp_ehsa_interrupt_clear(unsigned long arg)
{
	static const struct cpld_bitmap m[] = {
		{ 0, 0, 1 }, { 1, 2, 4 }, { 5, 30, 1 },
	};

	cpld_info("CPLD_IOCTRPEHSAINTERRUPTCLEAR\n");
	if (!cpld_is_rp())
		return -EINVAL;
	if (cpld_event_clear(CPLD_EVENT_EHSA))
		return 0;
	cpld_reg_modify(CPLD_RP_EHSAINT_STATUS, 0,
			cpld_map_arg(arg, m, ARRAY_SIZE(m)));
	return 0;
}

/*
 * Interrupt-kind report: which type the oldest event has.  The event is
 * marked as reported only once user space has the answer.
 */
static int cpld_core_ioctl_irq_consume(unsigned long arg)
{
	struct cpld_core_interrupt_event *ev = cpld_core_interrupt_current();
	u8 out[5] = { };
	int ret;

	if (ev) {
		cpld_info("cpld q: %p %d %08X\n", ev, ev->type, ev->status);
		if (ev->type >= CPLD_EVENT_LOCAL && ev->type <= CPLD_EVENT_EHSA)
			out[ev->type - 1] = 1;
	}
	ret = cpld_copy_out(arg, out, sizeof(out));
	if (!ret && ev)
		ev->consumed = 1;
	return ret;
}

static int cpld_ioctl_rp_irq_status(unsigned long arg)
{
	cpld_info("CPLD_IOCGRPIRQSTATUS\n");
	return cpld_core_ioctl_irq_consume(arg);
}

static int cpld_ioctl_rp_ha_switchover(unsigned long arg)
{
	cpld_info("CPLD_IOCTRPHASWITCHOVER\n");
	cpld_ha_switchover_event();
	return 0;
}

static const struct cpld_ioctl_entry cpld_rp_ioctls[] = {
	{ 0x80117ABB, cpld_ioctl_rp_local_interrupt_status },
	{ 0x00007ABC, cpld_ioctl_rp_local_interrupt_clear },
	{ 0x80117AC0, cpld_ioctl_rp_chassis_interrupt_status },
	{ 0x00007AC1, cpld_ioctl_rp_chassis_interrupt_clear },
	{ 0x80137AC5, cpld_ioctl_rp_card_interrupt_status },
	{ 0x00007AC6, cpld_ioctl_rp_card_interrupt_clear },
	{ 0x80117ACA, cpld_ioctl_rp_ehsa_interrupt_status },
	{ 0x00007ACB, cpld_ioctl_rp_ehsa_interrupt_clear },
	{ 0x80057AD8, cpld_ioctl_rp_irq_status },
	{ 0x00007AD9, cpld_ioctl_rp_ha_switchover },
};

void cpld_ioctl_rp_subscribe_ioctls(void)
{
	cpld_subscribe(cpld_rp_ioctls, ARRAY_SIZE(cpld_rp_ioctls));
}

/* ---- FP group ---- */

static const struct cpld_bitmap cpld_fp_reset_map[] = {
	{ 0, 0, 2 }, { 2, 3, 2 }, { 4, 6, 2 }, { 6, 8, 4 }, { 12, 12, 3 },
};

static int cpld_ioctl_fp_reset_status(unsigned long arg)
{
	static const struct cpld_field f[] = {
		F1(0), F1(1), F1(3), F1(4), F1(6), F1(7),
		F1(8), F1(9), F1(10), F1(11), F1(12), F1(13), F1(14),
		F1(16), F1(17),
	};
	u8 out[ARRAY_SIZE(f)];

	cpld_info("CPLD_IOCGFPRESETSTATUS\n");
	cpld_decode(cpld_reg_get(CPLD_FP_RESET_CONTROL), f, ARRAY_SIZE(f), out);
	return cpld_copy_out(arg, out, sizeof(out));
}

static int cpld_ioctl_fp_reset_enable(unsigned long arg)
{
	cpld_info("CPLD_IOCTFPRESETENABLE\n");
	cpld_reg_modify(CPLD_FP_RESET_CONTROL, 0,
			cpld_map_arg(arg, cpld_fp_reset_map,
				     ARRAY_SIZE(cpld_fp_reset_map)));
	return 0;
}

static int cpld_ioctl_fp_reset_disable(unsigned long arg)
{
	cpld_info("CPLD_IOCTFPRESETDISABLE\n");
	cpld_reg_modify(CPLD_FP_RESET_CONTROL,
			cpld_map_arg(arg, cpld_fp_reset_map,
				     ARRAY_SIZE(cpld_fp_reset_map)), 0);
	return 0;
}

static const struct cpld_ioctl_entry cpld_fp_ioctls[] = {
	{ 0x800F7AA6, cpld_ioctl_fp_reset_status },
	{ 0x00007AA7, cpld_ioctl_fp_reset_enable },
	{ 0x00007AA8, cpld_ioctl_fp_reset_disable },
};

void cpld_ioctl_fp_subscribe_ioctls(void)
{
	cpld_subscribe(cpld_fp_ioctls, ARRAY_SIZE(cpld_fp_ioctls));
}

/* ---- commands served only through the dispatcher's fallbacks ---- */

static int cpld_fp_reset_enable_or_ready(unsigned long arg)
{
	if (arg & 1) {
		cpld_pkt_rdy_ctrl(0);
		return 0;
	}
	return cpld_ioctl_fp_reset_enable(arg);
}

static int cpld_fp_reset_disable_or_unready(unsigned long arg)
{
	if (arg & 1) {
		cpld_pkt_rdy_ctrl(1);
		return 0;
	}
	return cpld_ioctl_fp_reset_disable(arg);
}

/* 15-byte decode of a CP interrupt status word */
static void cpld_interrupt_status_decode(u32 s, u8 *out)
{
	static const struct cpld_field f[] = {
		F1(0), { 0, 0 }, F1(17), F1(1),
		{ 0, 0 }, { 0, 0 }, { 0, 0 },	/* link-state triple */
		F1(3), F1(5), F1(4), F1(6), F1(7), F1(14), F1(15), F1(16),
	};
	u32 speed = (s >> 8) & 0x3;

	cpld_decode(s, f, ARRAY_SIZE(f), out);
	out[1] = speed == 0 || speed == 3 ? 0xFF : speed - 1;
	cpld_link_triple(s >> 10, &out[4]);
}

static int cpld_fp_cp_interrupt_status(unsigned long arg)
{
	u8 out[15];

	cpld_info("CPLD_IOCGCPINTERRUPTSTATUS_FP\n");
	cpld_interrupt_status_decode(cpld_reg_get(CPLD_FP_CP_INT_STATUS), out);
	return cpld_copy_out(arg, out, sizeof(out));
}

static int cpld_fp_cp_interrupt_clear(unsigned long arg)
{
	static const struct cpld_bitmap m[] = { { 0, 0, 2 }, { 2, 3, 1 } };

	cpld_info("CPLD_IOCTCPINTERRUPTCLEAR_FP\n");
	cpld_reg_modify(CPLD_FP_CP_INT_STATUS,
			cpld_map_arg(arg, m, ARRAY_SIZE(m)), 0);
	return 0;
}

static int cpld_fp_cp_interrupt_enable(unsigned long arg)
{
	static const struct cpld_bitmap m[] = {
		{ 0, 0, 2 }, { 2, 3, 1 }, { 3, 5, 1 }, { 4, 4, 1 }, { 5, 6, 2 },
	};

	cpld_info("CPLD_IOCTCPINTERRUPTENABLE_FP\n");
	cpld_reg_modify(CPLD_FP_CP_INT_MASK,
			cpld_map_arg(arg, m, ARRAY_SIZE(m)), 0);
	return 0;
}

/* Card status report, then acknowledge bits 0-2 once user space has it. */
static int cpld_card_status_and_ack(unsigned long arg)
{
	int ret = cpld_ioctl_rp_card_interrupt_status(arg);

	if (!ret)
		cpld_reg_modify(CPLD_RP_CARDINT_STATUS, GENMASK(2, 0), 0);
	return ret;
}

/* Version report codes of the route-processor subtypes */
static const u8 cpld_rp_codes[259] = {
	[0] = 1, [1] = 2, [2] = 3, [3] = 4, [5] = 7, [6] = 9, [7] = 11,
	[8] = 13, [9] = 11, [10] = 8, [11] = 10, [13] = 14, [14] = 5, [15] = 6,
	[16] = 15, [17] = 16, [18] = 19, [19] = 21, [20] = 21, [21] = 13,
	[22] = 22, [23] = 23, [24] = 24, [25] = 25, [26] = 28, [27] = 29,
	[28] = 30, [29] = 26, [30] = 37, [31] = 34, [32] = 31, [33] = 33,
	[34] = 27, [35] = 35, [36] = 36, [37] = 17, [39] = 32, [40] = 41,
	[41] = 18, [42] = 63, [43] = 45, [44] = 47, [45] = 51, [46] = 52,
	[47] = 53, [48] = 48, [49] = 54, [56] = 58, [61] = 66, [62] = 49,
	[63] = 69, [64] = 42, [65] = 50, [66] = 25, [68] = 38, [69] = 46,
	[70] = 72, [71] = 39, [72] = 64, [73] = 65, [74] = 78, [75] = 67,
	[76] = 100, [77] = 73, [78] = 74, [79] = 75, [80] = 76, [81] = 77,
	[82] = 80, [84] = 68, [85] = 81, [86] = 82, [87] = 83, [88] = 84,
	[89] = 85, [90] = 86, [92] = 88, [93] = 76, [94] = 90, [95] = 93,
	[96] = 89, [98] = 97, [99] = 98, [100] = 99, [101] = 96, [102] = 104,
	[103] = 91, [104] = 92, [105] = 102, [106] = 103, [107] = 94,
	[109] = 109, [110] = 114, [111] = 105, [112] = 127, [113] = 108,
	[114] = 107, [115] = 106, [116] = 128, [118] = 111, [119] = 124,
	[120] = 143, [121] = 141, [122] = 142, [144] = 113, [145] = 123,
	[146] = 112, [147] = 129, [154] = 125, [155] = 126, [161] = 110,
	[163] = 115, [164] = 116, [165] = 131, [166] = 139, [167] = 140,
	[168] = 137, [169] = 117, [170] = 118, [171] = 119, [172] = 138,
	[173] = 120, [174] = 121, [175] = 122, [176] = 132, [177] = 133,
	[178] = 134, [179] = 135, [180] = 136, [192] = 130, [257] = 20,
	[258] = 44,
};

struct cpld_version {
	u8 version[4];
	u32 board_class;
	u32 fp_cc_code;
	u32 rp_code;
	u8 family64;
	u8 reserved[3];
};

struct cpld_code {
	u32 type, subtype, code;
};

static const struct cpld_code cpld_fp_cc_codes[] = {
	{ CPLD_BOARD_FP, 1, 2 }, { CPLD_BOARD_FP, 2, 3 },
	{ CPLD_BOARD_FP, 3, 1 }, { CPLD_BOARD_FP, 4, 4 },
	{ CPLD_BOARD_FP, 7, 9 }, { CPLD_BOARD_FP, 8, 10 },
	{ CPLD_BOARD_FP, 11, 48 }, { CPLD_BOARD_FP, 12, 47 },
	{ CPLD_BOARD_CC, 4, 4 }, { CPLD_BOARD_CC, 8, 8 },
	{ CPLD_BOARD_CC, 9, 9 },
	{ CPLD_BOARD_CC2, 1, 1 }, { CPLD_BOARD_CC2, 2, 2 },
};

static u32 cpld_board_class(u32 type)
{
	switch (type) {
	case CPLD_BOARD_RP:
		return 1;
	case CPLD_BOARD_FP:
		return 2;
	case CPLD_BOARD_CC:
		return 3;
	case CPLD_BOARD_CC2:
		return 5;
	}
	return 0;
}

static int cpld_core_ioctl_get_version(unsigned long arg, bool bcd)
{
	struct cpld_version v = { };
	u32 ver = cpld_read(cpld_reg(cpld_cp_version_offset));
	int i;

	v.version[0] = ver & 0xFF;
	for (i = 1; i < 4; i++) {
		u8 b = (ver >> (8 * i)) & 0xFF;

		v.version[i] = bcd ? bcd2bin(b) : b;
	}
	v.board_class = cpld_board_class(vbrd_gbdtype);
	for (i = 0; i < ARRAY_SIZE(cpld_fp_cc_codes); i++)
		if (cpld_fp_cc_codes[i].type == vbrd_gbdtype &&
		    cpld_fp_cc_codes[i].subtype == vbrd_subtype)
			v.fp_cc_code = cpld_fp_cc_codes[i].code;
	if (vbrd_gbdtype == CPLD_BOARD_RP && vbrd_subtype < ARRAY_SIZE(cpld_rp_codes))
		v.rp_code = cpld_rp_codes[vbrd_subtype];
	v.family64 = vbrd_bdtype == 64;
	return cpld_copy_out(arg, &v, sizeof(v));
}

static int cpld_get_version_bcd(unsigned long arg)
{
	return cpld_core_ioctl_get_version(arg, true);
}

static const struct cpld_ioctl_entry cpld_fallback_ioctls[] = {
	{ 0x00007AA7, cpld_fp_reset_enable_or_ready },
	{ 0x00007AA8, cpld_fp_reset_disable_or_unready },
	{ 0x00007AEB, cpld_fp_cp_interrupt_status },
	{ 0x00007AEC, cpld_fp_cp_interrupt_clear },
	{ 0x00007AED, cpld_fp_cp_interrupt_enable },
	{ 0x80137AC5, cpld_card_status_and_ack },
	{ 0x80147A81, cpld_get_version_bcd },
};

/* ---- dispatcher ---- */

long cpld_ioctl(struct file *file, u32 cmd, unsigned long arg)
{
	u32 nr = _IOC_NR(cmd);
	int found = 0;
	long ret;
	int i;

	ret = cpld_core_ioctl_check(file, cmd, arg);
	if (ret)
		return ret;

	ret = cpld_core_process_ioctl(cmd, arg, &found);
	if (!found) {
		cpld_info("ioctl not found in subscribed list: type=%d number=%d\n",
			  CPLD_IOC_TYPE, nr);
		ret = -ENOTTY;
		for (i = 0; i < ARRAY_SIZE(cpld_fallback_ioctls); i++) {
			if (cpld_fallback_ioctls[i].cmd == cmd) {
				ret = cpld_fallback_ioctls[i].fn(arg);
				break;
			}
		}
		if (i == ARRAY_SIZE(cpld_fallback_ioctls))
			cpld_err("ioctl not implemented: type=%d number=%d\n",
				 CPLD_IOC_TYPE, nr);
	}
	cpld_info("rtn = %ld\n", ret);
	return ret;
}
