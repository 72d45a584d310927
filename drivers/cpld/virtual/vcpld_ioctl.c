// SPDX-License-Identifier: GPL-2.0
/*
 * Virtual-CPLD ioctls: the 256-slot dispatch table, the dispatcher with
 * its checks and fallbacks, the helpers of the command handlers, and the
 * core, non-RP, CP-interrupt, ERP, CC and USB command groups.  The RP and
 * FP groups are in vcpld_ioctl_rp.c and vcpld_ioctl_fp.c.
 */
#include <linux/module.h>
#include <linux/fs.h>
#include <linux/uaccess.h>
#include <linux/bcd.h>
#include <linux/ioctl.h>

#include "vcpld_ioctl.h"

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

void cpld_subscribe(const struct cpld_ioctl_entry *tbl, size_t n)
{
	size_t i;

	for (i = 0; i < n; i++)
		cpld_core_add_ioctl(tbl[i].cmd, tbl[i].fn);
}

/* ---- register helpers ---- */

u32 cpld_map_arg(unsigned long arg, const struct cpld_bitmap *m, size_t count)
{
	u32 val = 0;
	size_t i;

	for (i = 0; i < count; i++) {
		u32 bits = (arg >> m[i].arg) & GENMASK(m[i].n - 1, 0);

		val |= bits << m[i].reg;
	}
	return val;
}

void cpld_decode(u32 val, const struct cpld_field *f, size_t count, u8 *out)
{
	size_t i;

	for (i = 0; i < count; i++)
		out[i] = f[i].width ?
			(val >> f[i].lo) & GENMASK(f[i].width - 1, 0) : 0;
}

u32 cpld_reg_get(u32 off)
{
	unsigned long flags;
	u32 val;

	spin_lock_irqsave(&cpld_lock, flags);
	val = cpld_read(cpld_reg(off));
	spin_unlock_irqrestore(&cpld_lock, flags);
	return val;
}

void cpld_reg_put(u32 off, u32 val)
{
	unsigned long flags;

	spin_lock_irqsave(&cpld_lock, flags);
	cpld_write(cpld_reg(off), val);
	spin_unlock_irqrestore(&cpld_lock, flags);
}

/* One read-modify-write under cpld_lock. */
void cpld_reg_modify(u32 off, u32 clear, u32 set)
{
	unsigned long flags;
	u32 val;

	spin_lock_irqsave(&cpld_lock, flags);
	val = cpld_read(cpld_reg(off));
	cpld_write(cpld_reg(off), (val & ~clear) | set);
	spin_unlock_irqrestore(&cpld_lock, flags);
}

int cpld_copy_to_user(unsigned long arg, const void *data, size_t len)
{
	return copy_to_user((void __user *)arg, data, len) ? -EFAULT : 0;
}

int cpld_copy_from_user(void *data, unsigned long arg, size_t len)
{
	return copy_from_user(data, (const void __user *)arg, len) ? -EFAULT : 0;
}

bool cpld_is_rp(void)
{
	return vbrd_gbdtype == CPLD_BOARD_RP;
}

/* Link-state triple of a 4-bit link code. */
void cpld_link_triple(u32 code, u8 *out)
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

u32 cpld_event_or_reg(s32 type, u32 off)
{
	struct cpld_core_interrupt_event *ev = cpld_consumed_event(type);

	return ev ? ev->status : cpld_reg_get(off);
}

bool cpld_event_clear(s32 type)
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
 * Interrupt-kind report: which type the oldest event has.  The event is
 * marked as reported only once user space has the answer.
 */
int cpld_core_ioctl_irq_consume(unsigned long arg)
{
	struct cpld_core_interrupt_event *ev = cpld_core_interrupt_current();
	u8 out[5] = { };
	int ret;

	if (ev) {
		cpld_info("cpld q: %p %d %08X\n", ev, ev->type, ev->status);
		if (ev->type >= CPLD_EVENT_LOCAL && ev->type <= CPLD_EVENT_EHSA)
			out[ev->type - 1] = 1;
	}
	ret = cpld_put_result(CPLD_IOCGRPIRQSTATUS, arg, out);
	if (!ret && ev)
		ev->consumed = 1;
	return ret;
}

/* ---- generic handlers: bit sets and clears, register decodes ---- */

static int cpld_board_check(enum cpld_board_req req)
{
	if (req == CPLD_RP_ONLY && !cpld_is_rp())
		return -EINVAL;
	if (req == CPLD_NOT_RP && cpld_is_rp())
		return -EINVAL;
	return 0;
}

/* Set (or clear) the register bits that the map takes from the argument. */
int cpld_bits_cmd(enum cpld_board_req req, u32 off,
		  const struct cpld_bitmap *m, size_t n, unsigned long arg,
		  bool set)
{
	int ret = cpld_board_check(req);
	u32 bits;

	if (ret)
		return ret;
	bits = cpld_map_arg(arg, m, n);
	if (set)
		cpld_reg_modify(off, 0, bits);
	else
		cpld_reg_modify(off, bits, 0);
	return 0;
}

/* Decode one register into @out after the board check. */
int cpld_status_cmd(enum cpld_board_req req, u32 off,
		    const struct cpld_field *f, size_t n, u8 *out)
{
	int ret = cpld_board_check(req);

	if (ret)
		return ret;
	cpld_decode(cpld_reg_get(off), f, n, out);
	return 0;
}

/* ---- core group ---- */

static int cpld_core_ioctl_get_reset_reason(unsigned long arg)
{
	/* reason code of the lowest set bit among bits 0-11 */
	static const u8 codes[12] = { 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 11, 12 };
	u32 val = cpld_read(cpld_reg(CPLD_CP_RESET_REASON)) & GENMASK(11, 0);
	u32 code = val ? codes[__ffs(val)] : 0;

	return cpld_put_result(CPLD_IOCGRESETREASON, arg, code);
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
	return cpld_put_result(CPLD_IOCGMAGICCOOKIE, arg, mc);
}

static int cpld_core_ioctl_set_magic_cookie(unsigned long arg)
{
	struct cpld_magic_cookie mc;
	unsigned long flags;
	int ret = 0;
	u32 val;

	if (cpld_get_argument(CPLD_IOCSMAGICCOOKIE, arg, mc))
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

static const struct cpld_field cpld_cp_status_fields[] = {
	F1(6), F1(5), F1(4), F1(3), FR(0, 2),
};

static int cpld_core_ioctl_get_status(unsigned long arg)
{
	u8 out[ARRAY_SIZE(cpld_cp_status_fields)];

	cpld_decode_reg(CPLD_CP_STATUS, cpld_cp_status_fields, out);
	return cpld_put_result(CPLD_IOCGCPSTATUS, arg, out);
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
		FR(0, 1), FZERO, FR(2, 5), F1(6),
	};
	u8 out[ARRAY_SIZE(f)];

	cpld_info("CPLD_IOCGCPLESTATUS\n");
	cpld_decode_reg(CPLD_CP_LED_CONTROL, f, out);
	if (cpld_is_rp())
		out[3] = 0xFF;
	return cpld_put_result(CPLD_IOCGCPLESTATUS, arg, out);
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

static const struct cpld_field cpld_debug_status_fields[] = {
	FR(0, 2), FR(8, 10),
};
CPLD_STATUS_HANDLER(cpld_core_ioctl_debug_status, "CPLD_IOCGCPDEBUGSTATUS",
		    CPLD_ANY_BOARD, CPLD_IOCGCPDEBUGSTATUS, CPLD_CP_DEBUG_CONTROL,
		    cpld_debug_status_fields)

static int cpld_core_ioctl_debug_out_set(unsigned long arg)
{
	cpld_info("CPLD_IOCTCPDEBUGOUTSET\n");
	cpld_reg_modify(CPLD_CP_DEBUG_CONTROL, GENMASK(10, 8), (arg & 0x7) << 8);
	return 0;
}

static const struct cpld_ioctl_entry cpld_core_ioctls[] = {
	{ CPLD_IOCGRESETREASON, cpld_core_ioctl_get_reset_reason },
	{ CPLD_IOCGMAGICCOOKIE, cpld_core_ioctl_get_magic_cookie },
	{ CPLD_IOCSMAGICCOOKIE, cpld_core_ioctl_set_magic_cookie },
	{ CPLD_IOCGCPSTATUS, cpld_core_ioctl_get_status },
	{ CPLD_IOCTCPCONTROLENABLE, cpld_core_ioctl_control_enable },
	{ CPLD_IOCTCPCONTROLDISABLE, cpld_core_ioctl_control_disable },
	{ CPLD_IOCGCPLESTATUS, cpld_core_ioctl_led_status },
	{ CPLD_IOCTCPFRONTLEDSET, cpld_core_ioctl_front_led_set },
	{ CPLD_IOCTCPDEBUGLEDSET, cpld_core_ioctl_debug_led_set },
	{ CPLD_IOCGCPDEBUGSTATUS, cpld_core_ioctl_debug_status },
	{ CPLD_IOCTCPDEBUGOUTSET, cpld_core_ioctl_debug_out_set },
};

void cpld_core_subscribe_ioctls(void)
{
	cpld_subscribe(cpld_core_ioctls, ARRAY_SIZE(cpld_core_ioctls));
}

/* ---- non-RP group ---- */

static int cpld_control_status(unsigned long arg)
{
	static const struct cpld_field f[] = {
		F1(0), F1(1), F1(2), F1(3), F1(4), F1(5), F1(6), F1(7),
	};
	u8 out[ARRAY_SIZE(f)];

	cpld_info("CPLD_IOCGCPCONTROL\n");
	cpld_decode_reg(CPLD_CP_RESET_CONTROL, f, out);
	if (cpld_is_rp())
		out[3] = out[4] = 0xFF;
	return cpld_put_result(CPLD_IOCGCPCONTROL, arg, out);
}

static int cpld_core_ioctl_control_status(unsigned long arg)
{
	return cpld_control_status(arg);
}

/* The same decode, for platforms that put it in a group of their own. */
int cpld_ioctl_rp_get_control_status(unsigned long arg);
int cpld_ioctl_rp_get_control_status(unsigned long arg)
{
	return cpld_control_status(arg);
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
	{ CPLD_IOCGCPCONTROL, cpld_core_ioctl_control_status },
	{ CPLD_IOCTCPPOWERLEDSET, cpld_core_ioctl_power_led_set },
};

void cpld_core_subscribe_non_rp_ioctls(void)
{
	cpld_subscribe(cpld_core_non_rp_ioctls,
		       ARRAY_SIZE(cpld_core_non_rp_ioctls));
}

/* ---- CP-interrupt group (and the FP copies served by fallbacks) ---- */

/* 15-byte decode of a CP interrupt status word */
static void cpld_interrupt_status_decode(u32 s, u8 *out)
{
	static const struct cpld_field f[] = {
		F1(0), FZERO, F1(17), F1(1),
		FZERO, FZERO, FZERO,	/* link-state triple */
		F1(3), F1(5), F1(4), F1(6), F1(7), F1(14), F1(15), F1(16),
	};
	u32 speed = (s >> 8) & 0x3;

	cpld_decode(s, f, ARRAY_SIZE(f), out);
	out[1] = speed == 0 || speed == 3 ? 0xFF : speed - 1;
	cpld_link_triple(s >> 10, &out[4]);
}

/* Clear command: a0 -> r0, a1 -> r1, a2 -> r3 */
static const struct cpld_bitmap cpld_cp_int_clear_map[] = {
	{ 0, 0, 2 }, { 2, 3, 1 },
};

/* Mask map of the enable/disable commands */
static const struct cpld_bitmap cpld_cp_int_mask_map[] = {
	{ 0, 0, 2 }, { 2, 3, 1 }, { 3, 5, 1 }, { 4, 4, 1 }, { 5, 6, 2 },
};

static int cpld_cp_interrupt_ioctl_interrupt_status(unsigned long arg)
{
	u8 out[15];
	u32 val;

	cpld_info("CPLD_IOCGCPINTERRUPTSTATUS\n");
	val = cpld_reg_get(CPLD_CP_INTERRUPT_STATUS);
	cpld_info("CPLD_IOCGCPINTERRUPTSTATUS: cp interrupt status: 0x%X\n", val);
	cpld_interrupt_status_decode(val, out);
	return cpld_put_result(CPLD_IOCGCPINTERRUPTSTATUS, arg, out);
}

static int cpld_cp_interrupt_ioctl_interrupt_clear(unsigned long arg)
{
	cpld_info("CPLD_IOCTCPINTERRUPTCLEAR\n");
	cpld_event_clear(CPLD_EVENT_LOCAL);
	/* write-one-to-clear in hardware, a plain store here */
	cpld_reg_put(CPLD_CP_INTERRUPT_STATUS,
		     cpld_map_arg(arg, cpld_cp_int_clear_map,
				  ARRAY_SIZE(cpld_cp_int_clear_map)));
	return 0;
}

static const struct cpld_field cpld_cp_int_mask_fields[] = {
	F1(0), F1(1), F1(3), F1(5), F1(4), F1(6), F1(7),
};
CPLD_STATUS_HANDLER(cpld_cp_interrupt_ioctl_interrupt_mask_status,
		    "CPLD_IOCGCPINTERRUPTMASKSTATUS", CPLD_ANY_BOARD,
		    CPLD_IOCGCPINTERRUPTMASKSTATUS, CPLD_CP_INTERRUPT_MASK,
		    cpld_cp_int_mask_fields)
CPLD_BITS_HANDLER(cpld_cp_interrupt_ioctl_interrupt_enable,
		  "CPLD_IOCTCPINTERRUPTENABLE", CPLD_ANY_BOARD,
		  CPLD_CP_INTERRUPT_MASK, cpld_cp_int_mask_map, false)
CPLD_BITS_HANDLER(cpld_cp_interrupt_ioctl_interrupt_disable,
		  "CPLD_IOCTCPINTERRUPTDISABLE", CPLD_ANY_BOARD,
		  CPLD_CP_INTERRUPT_MASK, cpld_cp_int_mask_map, true)

static const struct cpld_ioctl_entry cpld_cp_interrupt_ioctls[] = {
	{ CPLD_IOCGCPINTERRUPTSTATUS, cpld_cp_interrupt_ioctl_interrupt_status },
	{ CPLD_IOCTCPINTERRUPTCLEAR, cpld_cp_interrupt_ioctl_interrupt_clear },
	{ CPLD_IOCGCPINTERRUPTMASKSTATUS,
	  cpld_cp_interrupt_ioctl_interrupt_mask_status },
	{ CPLD_IOCTCPINTERRUPTENABLE, cpld_cp_interrupt_ioctl_interrupt_enable },
	{ CPLD_IOCTCPINTERRUPTDISABLE, cpld_cp_interrupt_ioctl_interrupt_disable },
};

void cpld_cp_interrupt_subscribe_ioctls(void)
{
	cpld_subscribe(cpld_cp_interrupt_ioctls,
		       ARRAY_SIZE(cpld_cp_interrupt_ioctls));
}

static int cpld_fp_cp_interrupt_status(unsigned long arg)
{
	u8 out[15];

	cpld_info("CPLD_IOCGCPINTERRUPTSTATUS_FP\n");
	cpld_interrupt_status_decode(cpld_reg_get(CPLD_FP_CP_INT_STATUS), out);
	return cpld_put_result(CPLD_IOCGCPINTERRUPTSTATUS_FP, arg, out);
}

/*
 * The same record under a command word without size or direction, which
 * callers use with a 15-byte buffer: the dispatcher checked no user range
 * for it, so the checked copy of exactly 15 bytes is all that writes there
 * (EFAULT for a buffer it cannot reach).
 */
static int cpld_fp_cp_interrupt_status_nosize(unsigned long arg)
{
	u8 out[_IOC_SIZE(CPLD_IOCGCPINTERRUPTSTATUS_FP)];

	cpld_info("CPLD_IOCGCPINTERRUPTSTATUS_FP\n");
	cpld_interrupt_status_decode(cpld_reg_get(CPLD_FP_CP_INT_STATUS), out);
	return cpld_copy_to_user(arg, out, sizeof(out));
}

static int cpld_fp_cp_interrupt_clear(unsigned long arg)
{
	cpld_info("CPLD_IOCTCPINTERRUPTCLEAR_FP\n");
	cpld_reg_modify(CPLD_FP_CP_INT_STATUS,
			cpld_map_arg(arg, cpld_cp_int_clear_map,
				     ARRAY_SIZE(cpld_cp_int_clear_map)), 0);
	return 0;
}

static int cpld_fp_cp_interrupt_enable(unsigned long arg)
{
	cpld_info("CPLD_IOCTCPINTERRUPTENABLE_FP\n");
	cpld_reg_modify(CPLD_FP_CP_INT_MASK,
			cpld_map_arg(arg, cpld_cp_int_mask_map,
				     ARRAY_SIZE(cpld_cp_int_mask_map)), 0);
	return 0;
}

/* ---- ERP group (not on an RP) ---- */

static const struct cpld_field cpld_erp_config_fields[] = { F1(0) };
CPLD_STATUS_HANDLER(cpld_cp_erp_config, "CPLD_IOCGCPERPCONFIG", CPLD_NOT_RP,
		    CPLD_IOCGCPERPCONFIG, CPLD_CP_ERP_CONFIG,
		    cpld_erp_config_fields)

static int cpld_cp_erp_parity_set(unsigned long arg)
{
	cpld_info("CPLD_IOCTCPERPPARITYSET\n");
	if (cpld_is_rp())
		return -EINVAL;
	cpld_reg_modify(CPLD_CP_ERP_CONFIG, BIT(0), arg ? BIT(0) : 0);
	return 0;
}

static const struct cpld_field cpld_erp_status_fields[] = {
	FR(8, 11), F1(12), F1(13), F1(14),
};
CPLD_STATUS_HANDLER(cpld_cp_erp_status, "CPLD_IOCGCPERPSTATUS", CPLD_NOT_RP,
		    CPLD_IOCGCPERPSTATUS, CPLD_CP_ERP_STATUS,
		    cpld_erp_status_fields)

static const struct cpld_ioctl_entry cpld_cp_erp_ioctls[] = {
	{ CPLD_IOCGCPERPCONFIG, cpld_cp_erp_config },
	{ CPLD_IOCTCPERPPARITYSET, cpld_cp_erp_parity_set },
	{ CPLD_IOCGCPERPSTATUS, cpld_cp_erp_status },
};

void cpld_cp_erp_subscribe_ioctls(void)
{
	cpld_subscribe(cpld_cp_erp_ioctls, ARRAY_SIZE(cpld_cp_erp_ioctls));
}

/* ---- CC group ---- */

static const struct cpld_bitmap cpld_cc_reset_map[] = {
	{ 0, 5, 1 }, { 1, 4, 1 }, { 2, 2, 1 }, { 3, 3, 1 }, { 4, 1, 1 },
	{ 5, 0, 1 },
};
CPLD_BITS_HANDLER(cpld_ioctl_cc_reset_enable, "CPLD_IOCTCCRESETENABLE",
		  CPLD_ANY_BOARD, CPLD_CC_RESET_CONTROL, cpld_cc_reset_map, true)
CPLD_BITS_HANDLER(cpld_ioctl_cc_reset_disable, "CPLD_IOCTCCRESETDISABLE",
		  CPLD_ANY_BOARD, CPLD_CC_RESET_CONTROL, cpld_cc_reset_map, false)

static const struct cpld_field cpld_cc_pll_fields[] = { F1(0), F1(1) };
CPLD_STATUS_HANDLER(cpld_ioctl_cc_vessik_pll_config,
		    "CPLD_IOCGCCVESSIKPLLCONFIG", CPLD_ANY_BOARD,
		    CPLD_IOCGCCVESSIKPLLCONFIG, CPLD_CC_VESSIK_PLL_CONFIG,
		    cpld_cc_pll_fields)

static int cpld_ioctl_cc_vessik_pll_config_set(unsigned long arg)
{
	cpld_info("CPLD_IOCTCCVESSIKPLLCONFIGLOW\n");
	cpld_reg_put(CPLD_CC_VESSIK_PLL_CONFIG, (arg & 1) << 4);
	return 0;
}

static const struct cpld_ioctl_entry cpld_cc_ioctls[] = {
	{ CPLD_IOCTCCRESETENABLE, cpld_ioctl_cc_reset_enable },
	{ CPLD_IOCTCCRESETDISABLE, cpld_ioctl_cc_reset_disable },
	{ CPLD_IOCGCCVESSIKPLLCONFIG, cpld_ioctl_cc_vessik_pll_config },
	{ CPLD_IOCTCCVESSIKPLLCONFIGLOW, cpld_ioctl_cc_vessik_pll_config_set },
};

void cpld_ioctl_cc_subscribe_ioctls(void)
{
	cpld_subscribe(cpld_cc_ioctls, ARRAY_SIZE(cpld_cc_ioctls));
}

/* ---- USB group ---- */

/* USB power of the RP: off for a non-zero argument, on for zero. */
static int cpld_ioctl_reg_usb_control(unsigned long arg)
{
	cpld_info("CPLD_USB_CTRL %lu\n", arg);
	if (arg)
		cpld_reg_modify(CPLD_RP_RESET_CONTROL, GENMASK(5, 4), 0);
	else
		cpld_reg_modify(CPLD_RP_RESET_CONTROL, 0, GENMASK(5, 4));
	return 0;
}

static const struct cpld_ioctl_entry cpld_usb_ioctls[] = {
	{ CPLD_IOCTUSBCTRL, cpld_ioctl_reg_usb_control },
};

void cpld_core_usb_subscribe_ioctls(void)
{
	cpld_subscribe(cpld_usb_ioctls, ARRAY_SIZE(cpld_usb_ioctls));
}

/* ---- version report ---- */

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

static const struct cpld_code cpld_board_classes[] = {
	{ CPLD_BOARD_RP, 0, 1 }, { CPLD_BOARD_FP, 0, 2 },
	{ CPLD_BOARD_CC, 0, 3 }, { CPLD_BOARD_CC2, 0, 5 },
};

static int cpld_core_ioctl_get_version(unsigned long arg, bool bcd)
{
	struct cpld_version v = { };
	u32 ver = cpld_read(cpld_reg(cpld_cp_version_offset));
	u32 type = vbrd_gbdtype, subtype = vbrd_subtype;
	int i;

	v.version[0] = ver & 0xFF;
	for (i = 1; i < 4; i++) {
		u8 b = (ver >> (8 * i)) & 0xFF;

		v.version[i] = bcd ? bcd2bin(b) : b;
	}
	for (i = 0; i < ARRAY_SIZE(cpld_board_classes); i++)
		if (cpld_board_classes[i].type == type)
			v.board_class = cpld_board_classes[i].code;
	for (i = 0; i < ARRAY_SIZE(cpld_fp_cc_codes); i++)
		if (cpld_fp_cc_codes[i].type == type &&
		    cpld_fp_cc_codes[i].subtype == subtype)
			v.fp_cc_code = cpld_fp_cc_codes[i].code;
	if (type == CPLD_BOARD_RP && subtype < ARRAY_SIZE(cpld_rp_codes))
		v.rp_code = cpld_rp_codes[subtype];
	v.family64 = vbrd_bdtype == 64;
	return cpld_put_result(CPLD_IOCGVERSION, arg, v);
}

static int cpld_get_version_bcd(unsigned long arg)
{
	return cpld_core_ioctl_get_version(arg, true);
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

/* Card status report, then acknowledge bits 0-2 once user space has it. */
static int cpld_card_status_and_ack(unsigned long arg)
{
	int ret;

	cpld_info("CPLD_IOCGRPCARDINTERRUPTSTATUS\n");
	ret = cpld_card_status_report(arg);
	if (!ret)
		cpld_reg_modify(CPLD_RP_CARDINT_STATUS, GENMASK(2, 0), 0);
	return ret;
}

static const struct cpld_ioctl_entry cpld_fallback_ioctls[] = {
	{ CPLD_IOCTFPRESETENABLE, cpld_fp_reset_enable_or_ready },
	{ CPLD_IOCTFPRESETDISABLE, cpld_fp_reset_disable_or_unready },
	{ CPLD_IOCGCPINTERRUPTSTATUS_FP, cpld_fp_cp_interrupt_status },
	{ CPLD_IOCGCPINTERRUPTSTATUS_FP_NOSIZE,
	  cpld_fp_cp_interrupt_status_nosize },
	{ CPLD_IOCTCPINTERRUPTCLEAR_FP, cpld_fp_cp_interrupt_clear },
	{ CPLD_IOCTCPINTERRUPTENABLE_FP, cpld_fp_cp_interrupt_enable },
	{ CPLD_IOCGRPCARDINTERRUPTSTATUS, cpld_card_status_and_ack },
	{ CPLD_IOCGVERSION, cpld_get_version_bcd },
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
