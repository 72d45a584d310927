// SPDX-License-Identifier: GPL-2.0
/*
 * Pellux route processor: the commands of the "cpld" device, this board's
 * records and registers on top of the framework's commands (version,
 * reset reason, status, event type).  Each one builds its result in a
 * zeroed buffer of exactly the size that its command word encodes and
 * copies that much; a command whose block is not bound is refused by the
 * dispatcher; register read-modify-writes run under cpld_lock, as the
 * chassis interrupt changes the same masks.
 */
#include <linux/uaccess.h>
#include <linux/io.h>
#include <linux/ioctl.h>

#include "pellux.h"

/* Written to S 0x020, this asks the FPGA for a power cycle of the board. */
#define PELLUX_PWR_CYCLE_KEY	0xC1C1

/* Sideband indirect registers of the 10 GbE controller */
#define PELLUX_ETH_SB_DATA	0x11148
#define PELLUX_ETH_SB_CTRL	0x11144
#define PELLUX_ETH_SB_VALUE	0x80000400

#define CMD_VERSION		0x80147A81
#define CMD_RESET_REASON	0x80047A82
#define CMD_STATUS		0x80057A85
#define CMD_CP_INT_STATUS	0x800F7A86
#define CMD_CP_INT_CLEAR	0x00007A87
#define CMD_CP_CTRL_STATUS	0x80087A8B
#define CMD_CP_CTRL_ENABLE	0x00007A8C
#define CMD_CP_CTRL_DISABLE	0x00007A8D
#define CMD_LED_STATUS		0x80047A8E
#define CMD_LED_SET		0x00007A8F
#define CMD_BEACON_ON		0x40027AB4
#define CMD_BEACON_OFF		0x40027AB5
#define CMD_BEACON_STATE	0x40027ACE
#define CMD_RESET_PWR		0x00007AB6
#define CMD_RESET_CTRL_SET	0x00007ACB
#define CMD_FAN_INT_ENABLE	0x00007AB7
#define CMD_FAN_INT_DISABLE	0x00007AB8
#define CMD_PS_INT_ENABLE	0x00007ABA
#define CMD_PS_INT_DISABLE	0x00007ABB
#define CMD_PSOIR_CLEAR		0x00007ABC
#define CMD_PFAIL_CLEAR		0x00007ABD
#define CMD_CHASSIS_CLEAR	0x00007AC1
#define CMD_CHASSIS_ENABLE	0x00007AC3
#define CMD_CHASSIS_DISABLE	0x00007AC4
#define CMD_LOCAL_CLEAR		0x00007AC6
#define CMD_LOCAL_ENABLE	0x00007AC7
#define CMD_LOCAL_DISABLE	0x00007AC8
#define CMD_SPA_CLEAR		0x00007AD0
#define CMD_CARD_STATUS		0x80057AC5
#define CMD_CHASSIS_STATUS	0x802C7AC0
#define CMD_IRQ_STATUS		0x80057AD8
#define CMD_BOARD_TYPE		0x80087AD9
#define CMD_SKERRY_WIN		0x80047AD4
#define CMD_BB_WIN		0x80047AD5
#define CMD_BB_SIZE		0x80047ADA
#define CMD_MEZZ_WIN		0x80047ADB
#define CMD_MEZZ_SIZE		0x80047ADC
#define CMD_SKERRY_REV		0x80047AD6
#define CMD_ETH_SIDEBAND	0x80047ADD

#define SZ(_cmd)		_IOC_SIZE(_cmd)
/* The blocks a command needs bound */
#define T			BIT(PELLUX_T)
#define S			BIT(PELLUX_S)

static long pellux_cp_int_status(unsigned long arg)
{
	u8 rec[SZ(CMD_CP_INT_STATUS)] = { };

	return rp_copy_out(arg, rec, sizeof(rec));
}

static long pellux_nothing(unsigned long arg)
{
	return 0;
}

/* ---- LEDs ---- */

static long pellux_led_status(unsigned long arg)
{
	static const u8 states[8] = { [4] = 1, [6] = 2, [2] = 3 };
	u8 rec[SZ(CMD_LED_STATUS)] = { };

	rec[0] = states[rp_read(PELLUX_T, PELLUX_T_LED) & PELLUX_T_LED_CODE];
	return rp_copy_out(arg, rec, sizeof(rec));
}

/* T 0x01C is written 16 bits wide: bits 31-16 go out as 0. */
static u32 pellux_led_modify(u32 clear, u32 set)
{
	return rp_modify_keep(PELLUX_T, PELLUX_T_LED, clear, set, 0xFFFF);
}

static long pellux_led_set(unsigned long arg)
{
	static const u8 codes[] = { 0, 4, 6, 2 };

	pellux_led_modify(PELLUX_T_LED_CODE,
			  arg < ARRAY_SIZE(codes) ? codes[arg] : 0);
	return 0;
}

static long cpld_pellux_ioctl_rp_beacon_on(unsigned long arg)
{
	u32 val = pellux_led_modify(0, PELLUX_T_BEACON);

	cpld_info(" 0x%08x\n", val);
	return 0;
}

static long cpld_pellux_ioctl_rp_beacon_off(unsigned long arg)
{
	u32 val = pellux_led_modify(PELLUX_T_BEACON, 0);

	cpld_info(" 0x%08x\n", val);
	return 0;
}

static long pellux_beacon_state(unsigned long arg)
{
	u8 rec[SZ(CMD_BEACON_STATE)] = { };

	rec[1] = !!(rp_read(PELLUX_T, PELLUX_T_LED) & PELLUX_T_BEACON);
	return rp_copy_out(arg, rec, sizeof(rec));
}

/* ---- resets ---- */

static long pellux_reset_pwr(unsigned long arg)
{
	if (arg & BIT(0))
		rp_modify(PELLUX_S, PELLUX_S_RESET_CONTROL, PELLUX_S_RESET_BIT, 0);
	if (arg & BIT(2))
		rp_locked_write(PELLUX_S, PELLUX_S_PWR_CONTROL,
				PELLUX_PWR_CYCLE_KEY);
	return 0;
}

static long pellux_reset_ctrl_set(unsigned long arg)
{
	if (arg & BIT(0))
		rp_modify(PELLUX_S, PELLUX_S_RESET_CONTROL, 0, PELLUX_S_RESET_BIT);
	return 0;
}

/* ---- interrupt sources ---- */

/* Argument bit @argbit masks (@on) or unmasks Skerry source @bit. */
static long pellux_skerry_mask(unsigned long arg, int argbit, u32 bit,
			       bool on, const char *what)
{
	u32 val;

	if (arg & BIT(argbit)) {
		val = rp_modify(PELLUX_S, PELLUX_S_IRQ_MASK, on ? 0 : bit,
				on ? bit : 0);
		cpld_info("%s  0x%08x\n", what, val);
	}
	return 0;
}

static long cpld_pellux_ioctl_chassis_fan_int_enable(unsigned long arg)
{
	return pellux_skerry_mask(arg, 2, PELLUX_IRQ_FAN_OIR, false,
				  "CPLD_IOCTPELLUXCHASSISFANINTERRUPTENABLE");
}

static long cpld_pellux_ioctl_chassis_fan_int_disable(unsigned long arg)
{
	return pellux_skerry_mask(arg, 2, PELLUX_IRQ_FAN_OIR, true,
				  "CPLD_IOCTPELLUXCHASSISFANINTERRUPTDISABLE");
}

static long cpld_pellux_ioctl_local_interrupt_enable(unsigned long arg)
{
	return pellux_skerry_mask(arg, 1, PELLUX_IRQ_LOCAL, false,
				  "CPLD_IOCTPELLUXLOCALINTERRUPTENABLE");
}

static long cpld_pellux_ioctl_local_interrupt_disable(unsigned long arg)
{
	return pellux_skerry_mask(arg, 1, PELLUX_IRQ_LOCAL, true,
				  "CPLD_IOCTPELLUXLOCALINTERRUPTDISABLE");
}

/* The power-supply sources of argument bits 0-3 in T 0x050. */
static u32 pellux_ps_bits(unsigned long arg)
{
	static const u8 bits[] = { 0x40, 0x80, 0x14, 0x28 };
	u32 v = 0;
	int i;

	for (i = 0; i < ARRAY_SIZE(bits); i++)
		if (arg & BIT(i))
			v |= bits[i];
	return v;
}

static long cpld_pellux_ioctl_ps_int_enable(unsigned long arg)
{
	u32 val = rp_modify(PELLUX_T, PELLUX_T_PS_IRQ_MASK, pellux_ps_bits(arg),
			    0);

	cpld_info("CPLD_IOCTPELLUXCHASSISPSINTERRUPTENABLE 0x%08x\n", val);
	return 0;
}

static long cpld_pellux_ioctl_ps_int_disable(unsigned long arg)
{
	u32 val = rp_modify(PELLUX_T, PELLUX_T_PS_IRQ_MASK, 0,
			    pellux_ps_bits(arg));

	cpld_info("CPLD_IOCTPELLUXCHASSISPSINTERRUPTDISABLE 0x%08x\n", val);
	return 0;
}

/*
 * Write the PSU status back with the insertion and removal bits of one
 * PSU set: the latch clears the bits written as ones, so they are ORed in
 * (a sum would carry into the other PSU's bits when they are already set).
 */
static long pellux_ps_status_writeback(u32 clear, const char *what)
{
	unsigned long flags;
	u32 val;

	spin_lock_irqsave(&cpld_lock, flags);
	val = rp_read(PELLUX_T, PELLUX_T_PS_IRQ_STATUS) | clear;
	rp_write(PELLUX_T, PELLUX_T_PS_IRQ_STATUS, val);
	spin_unlock_irqrestore(&cpld_lock, flags);
	cpld_info("%s 0x%08x\n", what, val);
	return 0;
}

static long cpld_pellux_ioctl_psoir_int_clear(unsigned long arg)
{
	u32 clear = arg == 0 ? 0x14 : arg == 1 ? 0x28 : 0;

	return pellux_ps_status_writeback(clear, "CPLD_IOCTPELLUXPSOIRINTCLEAR");
}

static long cpld_pellux_ioctl_pfailchange_int_clear(unsigned long arg)
{
	return pellux_ps_status_writeback(0, "CPLD_IOCTPELLUXPFAILCHANGEINTCLEAR");
}

/*
 * Mask (@on) or unmask @bits of a mask register, which is left alone
 * without any; its value after.
 */
static u32 pellux_mask_bits(int fpga, u32 off, u32 bits, bool on)
{
	if (!bits)
		return rp_locked_read(fpga, off);
	return rp_modify(fpga, off, on ? 0 : bits, on ? bits : 0);
}

static long pellux_chassis_mask(unsigned long arg, bool on)
{
	u32 ps, fm;

	fm = pellux_mask_bits(PELLUX_S, PELLUX_S_IRQ_MASK,
			      arg & BIT(1) ? PELLUX_IRQ_FAN_OIR : 0, on);
	ps = pellux_mask_bits(PELLUX_T, PELLUX_T_SYS_IRQ_MASK,
			      arg & BIT(0) ? BIT(1) : 0, on);
	cpld_info("CPLD_IOCTPELLUXCHASSISINTERRUPT%s ps:0x%08x fm:0x%08x\n",
		  on ? "DISABLE" : "ENABLE", ps, fm);
	return 0;
}

static long cpld_pellux_ioctl_chassis_interrupt_enable(unsigned long arg)
{
	return pellux_chassis_mask(arg, false);
}

static long cpld_pellux_ioctl_chassis_interrupt_disable(unsigned long arg)
{
	return pellux_chassis_mask(arg, true);
}

/* ---- events ---- */

/*
 * Drop the oldest event once user space has been told of it (it is
 * marked) and it has @type; any other event stays queued.  The core
 * looks and removes under its queue lock: two commands never free one
 * record twice.
 */
static void pellux_event_ack(s32 type, const char *what)
{
	struct cpld_core_interrupt_event ev;

	if (cpld_core_interrupt_ack(type, &ev))
		cpld_info("cid status register:%x , cid status ex register:%x ,cid consume:%x ,resource index: %d\n",
			  ev.status, ev.extra, ev.consumed, ev.type);
	/* only compared with NULL: the record may go right after */
	else if (!cpld_core_interrupt_current())
		cpld_info("cid is null");
	cpld_info("%s\n", what);
}

static long cpld_pellux_ioctl_chassis_interrupt_clear(unsigned long arg)
{
	pellux_event_ack(CPLD_EVENT_CHASSIS,
			 "CPLD_IOCTPELLUXCHASSISINTERRUPTCLEAR");
	return 0;
}

static long cpld_pellux_ioctl_local_interrupt_clear(unsigned long arg)
{
	pellux_event_ack(CPLD_EVENT_LOCAL, "CPLD_IOCTPELLUXLOCALINTERRUPTCLEAR");
	return 0;
}

/* Events of this type are consumed here but no source of this board queues them. */
#define PELLUX_EVENT_SPA	8

static long cpld_pellux_ioctl_spa_interrupt_clear(unsigned long arg)
{
	pellux_event_ack(PELLUX_EVENT_SPA, "CPLD_IOCTPELLUXSPAINTERRUPTCLEAR");
	return 0;
}

/* ---- status records ---- */

static long pellux_card_status(unsigned long arg)
{
	u8 rec[SZ(CMD_CARD_STATUS)] = { };

	rec[0] = !(rp_read(PELLUX_S, PELLUX_S_CARD_STATUS) & BIT(15));
	rec[3] = !(rp_read(PELLUX_S, PELLUX_S_PRESENCE) & BIT(1));
	return rp_copy_out(arg, rec, sizeof(rec));
}

static long pellux_chassis_status(unsigned long arg)
{
	u8 rec[SZ(CMD_CHASSIS_STATUS)] = { };
	unsigned long flags;
	u32 a, b, c, d;
	bool p0, p1;
	int n;

	spin_lock_irqsave(&cpld_lock, flags);
	a = rp_read(PELLUX_T, PELLUX_T_PS_CONTROL);
	b = rp_read(PELLUX_T, PELLUX_T_PS_IRQ_STATUS);
	c = rp_read(PELLUX_S, PELLUX_S_FAN_STATUS);
	d = rp_read(PELLUX_S, PELLUX_S_FAN_FAULT);
	spin_unlock_irqrestore(&cpld_lock, flags);

	switch (vbrd_subtype) {
	case 99: case 101: case 146: case 147:
		for (n = 0; n < 6; n++) {
			if (c & BIT(n))
				continue;
			rec[4 * n] = 1;
			rec[4 * n + 2] = !!(d & BIT(2 * n)) +
					 2 * !!(d & BIT(2 * n + 1));
		}
		break;
	default:
		if (!(c & BIT(0))) {
			rec[0] = 1;
			rec[2] = d & 0xF;
		}
		if (!(c & BIT(2))) {
			rec[4] = 1;
			rec[6] = (d >> 4) & 0xF;
		}
		break;
	}
	p0 = !(a & BIT(1));
	p1 = !(a & BIT(9));
	rec[24] = p0;
	rec[25] = !!(b & 0x14);
	rec[27] = p0 && (a & 0xC) != 0xC;
	rec[28] = p0 && (b & 0x140);
	rec[29] = p1;
	rec[30] = !!(b & 0x28);
	rec[32] = p1 && (a & 0xC00) != 0xC00;
	rec[33] = p1 && (b & 0x280);
	return rp_copy_out(arg, rec, sizeof(rec));
}

static long pellux_board_type(unsigned long arg)
{
	u8 rec[SZ(CMD_BOARD_TYPE)] = { };
	u32 v, one = 1;

	v = rp_read(PELLUX_T, PELLUX_T_BOARD_TYPE);
	if ((v & GENMASK(18, 16)) && (v & BIT(14))) {
		memcpy(rec, &one, 4);
		rec[4] = (v >> 16) & 7;
	} else {
		rec[4] = (v >> 12) & 7;
	}
	return rp_copy_out(arg, rec, sizeof(rec));
}

/* ---- the blocks' windows ---- */

static long pellux_bb_size(unsigned long arg)
{
	return rp_put_u32(arg, (u32)rp_fpgas[PELLUX_T].len);
}

static long pellux_bb_win(unsigned long arg)
{
	return rp_put_u32(arg, (u32)rp_fpgas[PELLUX_T].start);
}

static long pellux_mezz_win(unsigned long arg)
{
	return rp_put_u32(arg, (u32)rp_fpgas[PELLUX_MEZZ].start);
}

static long pellux_mezz_size(unsigned long arg)
{
	return rp_put_u32(arg, (u32)rp_fpgas[PELLUX_MEZZ].len);
}

static long pellux_skerry_rev(unsigned long arg)
{
	return rp_put_u32(arg, rp_locked_read(PELLUX_S, PELLUX_S_REV));
}

/*
 * Address a link register of port 0 (even index) or port 1 (odd) of the
 * 10 GbE controller recorded in the Ethernet slot @index.
 */
static long pellux_eth_sideband(unsigned long arg)
{
	void __iomem *bar;
	u32 index;

	if (rp_copy_in(&index, arg, sizeof(index)))
		return -EFAULT;
	if (index >= PELLUX_NR_ETH || !pellux_eth_base_addr[index] ||
	    pellux_eth_mem_size[index] < PELLUX_ETH_SB_DATA + 4)
		return -EFAULT;
	bar = ioremap(pellux_eth_base_addr[index], pellux_eth_mem_size[index]);
	if (!bar)
		return -EFAULT;
	rp_reg_write(bar + PELLUX_ETH_SB_DATA, PELLUX_ETH_SB_VALUE);
	rp_reg_write(bar + PELLUX_ETH_SB_CTRL, index & 1 ? 0x820C : 0x420C);
	iounmap(bar);
	return 0;
}

const struct rp_ioctl pellux_ioctls[] = {
	{ CMD_VERSION, rp_ioctl_version, T },
	{ CMD_RESET_REASON, rp_ioctl_get_resetreason, S },
	{ CMD_STATUS, rp_ioctl_status },
	{ CMD_CP_INT_STATUS, pellux_cp_int_status },
	{ CMD_CP_INT_CLEAR, pellux_nothing },
	{ CMD_CP_CTRL_ENABLE, pellux_nothing },
	{ CMD_CP_CTRL_DISABLE, pellux_nothing },
	{ CMD_CP_CTRL_STATUS, pellux_nothing },
	{ CMD_LED_STATUS, pellux_led_status, T },
	{ CMD_LED_SET, pellux_led_set, T },
	{ CMD_BEACON_ON, cpld_pellux_ioctl_rp_beacon_on, T },
	{ CMD_BEACON_OFF, cpld_pellux_ioctl_rp_beacon_off, T },
	{ CMD_BEACON_STATE, pellux_beacon_state, T },
	{ CMD_RESET_PWR, pellux_reset_pwr, S },
	{ CMD_RESET_CTRL_SET, pellux_reset_ctrl_set, S },
	{ CMD_FAN_INT_ENABLE, cpld_pellux_ioctl_chassis_fan_int_enable, S },
	{ CMD_FAN_INT_DISABLE, cpld_pellux_ioctl_chassis_fan_int_disable, S },
	{ CMD_PS_INT_ENABLE, cpld_pellux_ioctl_ps_int_enable, T },
	{ CMD_PS_INT_DISABLE, cpld_pellux_ioctl_ps_int_disable, T },
	{ CMD_PSOIR_CLEAR, cpld_pellux_ioctl_psoir_int_clear, T },
	{ CMD_PFAIL_CLEAR, cpld_pellux_ioctl_pfailchange_int_clear, T },
	{ CMD_CHASSIS_CLEAR, cpld_pellux_ioctl_chassis_interrupt_clear },
	{ CMD_CHASSIS_ENABLE, cpld_pellux_ioctl_chassis_interrupt_enable, S | T },
	{ CMD_CHASSIS_DISABLE, cpld_pellux_ioctl_chassis_interrupt_disable, S | T },
	{ CMD_LOCAL_CLEAR, cpld_pellux_ioctl_local_interrupt_clear },
	{ CMD_LOCAL_ENABLE, cpld_pellux_ioctl_local_interrupt_enable, S },
	{ CMD_LOCAL_DISABLE, cpld_pellux_ioctl_local_interrupt_disable, S },
	{ CMD_SPA_CLEAR, cpld_pellux_ioctl_spa_interrupt_clear },
	{ CMD_CARD_STATUS, pellux_card_status, S },
	{ CMD_CHASSIS_STATUS, pellux_chassis_status, S | T },
	{ CMD_IRQ_STATUS, rp_ioctl_rp_irq_status },
	{ CMD_BOARD_TYPE, pellux_board_type, T },
	{ CMD_SKERRY_WIN, rp_ioctl_sb_address },
	{ CMD_BB_WIN, pellux_bb_win },
	{ CMD_BB_SIZE, pellux_bb_size },
	{ CMD_MEZZ_WIN, pellux_mezz_win },
	{ CMD_MEZZ_SIZE, pellux_mezz_size },
	{ CMD_SKERRY_REV, pellux_skerry_rev, S },
	{ CMD_ETH_SIDEBAND, pellux_eth_sideband },
	{ }
};
