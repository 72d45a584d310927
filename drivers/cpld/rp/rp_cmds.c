// SPDX-License-Identifier: GPL-2.0
/*
 * Route-processor framework, the commands every board (or every board
 * with a peer supervisor) has, on the registers its description names:
 * version, status, reset reason, the event type and acknowledgements, the
 * supervisor redundancy (EHSA control, interrupt sources and the virtual
 * EHSA word, supervisor monitor, ready flags, pseudo OIR on both
 * supervisors, the peer's version), global and card masks, the
 * management port's optics and the armed IAP and power-cycle writes.
 * Register read-modify-writes hold cpld_lock with interrupts disabled, as
 * the interrupt handlers take it for the same masks.
 */
#include <linux/kernel.h>
#include <linux/uaccess.h>
#include <linux/ioctl.h>
#include <linux/delay.h>
#include <linux/bcd.h>
#include <linux/pci.h>
#include <linux/io.h>
#include <asm/unaligned.h>

#include "rp.h"

/* EHSA control and status */
#define RP_REMOTE_OIR		BIT(0)
#define RP_REMOTE_DETECT	BIT(9)
#define RP_LOCAL_ACTIVE		BIT(10)
#define RP_REMOTE_ACTIVE	BIT(11)
/* Supervisor monitor notification */
#define RP_ME_SET		BIT(1)
#define RP_MON2			BIT(2)
/* TAM register: the IAP command in its low byte */
#define RP_IAP_CODE		0x3A

/*
 * The virtual EHSA interrupt word of the older boards (fields 8-11 link
 * state, 16-17 the peer's and 24-25 this supervisor's EHSA state), under
 * cpld_lock.
 */
static u32 rp_ehsaint;

/* Ready flags of the supervisor slots 0 and 1 and of the cards. */
u8 rp_sup_ready[2], rp_fp_ready[2], rp_fp_pkt_ready[2];
u8 rp_card_ready[10];

int rp_copy_in(void *data, unsigned long arg, size_t len)
{
	return copy_from_user(data, (void __user *)arg, len) ? -EFAULT : 0;
}

int rp_copy_out(unsigned long arg, const void *data, size_t len)
{
	return copy_to_user((void __user *)arg, data, len) ? -EFAULT : 0;
}

long rp_put_u32(unsigned long arg, u32 val)
{
	u8 rec[4];

	put_unaligned_le32(val, rec);
	return rp_copy_out(arg, rec, sizeof(rec));
}

/* ---- identity and events ---- */

void rp_version_record(u32 ver, bool bcd0, u8 *out)
{
	const struct rp_identity *id;
	int i;

	memset(out, 0, 20);
	for (i = 0; i < 4; i++) {
		u8 b = (ver >> (8 * i)) & 0xFF;

		out[i] = (i || bcd0) ? bcd2bin(b) : b;
	}
	put_unaligned_le32(1, out + 4);
	for (id = rp_board->ids; id && id->name; id++)
		if (id->subtype == vbrd_subtype) {
			put_unaligned_le32(id->version_code, out + 12);
			break;
		}
}

long rp_ioctl_version(unsigned long arg)
{
	u8 rec[_IOC_SIZE(0x80147A81)];

	rp_version_record(rp_locked_read(RP_FPGA_MB, rp_board->reg_version),
			  false, rec);
	return rp_copy_out(arg, rec, sizeof(rec));
}

long rp_ioctl_status(unsigned long arg)
{
	u8 rec[_IOC_SIZE(0x80057A85)] = { };

	rec[4] = rp_my_slot();
	return rp_copy_out(arg, rec, sizeof(rec));
}

long rp_ioctl_get_resetreason(unsigned long arg)
{
	u32 val = rp_reset_reason(true), code = 0;
	unsigned int i;

	cpld_info("reset_reg is 0x%08x", val);
	for (i = 0; i < rp_board->nr_reset_reasons; i++)
		if (val & BIT(rp_board->reset_reasons[i].bit)) {
			code = rp_board->reset_reasons[i].code;
			break;
		}
	return rp_put_u32(arg, code);
}

/* Flags of the oldest event's type; the event is marked as reported. */
long rp_ioctl_rp_irq_status(unsigned long arg)
{
	u8 rec[_IOC_SIZE(0x80057AD8)] = { };
	s32 type;
	u32 status;

	cpld_info("CPLD_IOCGRPIRQSTATUS\n");
	if (cpld_core_interrupt_report(&type, &status)) {
		cpld_info("cpld q: %d %08X\n", type, status);
		if (type >= CPLD_EVENT_LOCAL && type <= CPLD_EVENT_EHSA)
			rec[type - 1] = 1;
	}
	return rp_copy_out(arg, rec, sizeof(rec));
}

long rp_ioctl_clear_card(unsigned long arg)
{
	cpld_core_interrupt_ack(CPLD_EVENT_CARD, NULL);
	return 0;
}

long rp_ioctl_clear_ehsa(unsigned long arg)
{
	cpld_core_interrupt_ack(CPLD_EVENT_EHSA, NULL);
	return 0;
}

/* Low 32 bits of the SB FPGA's physical BAR start. */
long rp_ioctl_sb_address(unsigned long arg)
{
	return rp_put_u32(arg, lower_32_bits(rp_fpgas[RP_FPGA_SB].start));
}

/* ---- masks ---- */

long rp_ioctl_global_unmask(unsigned long arg)
{
	rp_locked_write(RP_FPGA_MB, rp_board->irq->global_mask, 0);
	return 0;
}

long rp_ioctl_global_mask(unsigned long arg)
{
	rp_locked_write(RP_FPGA_MB, rp_board->irq->global_mask, 1);
	return 0;
}

/* The enable unmasks in the sub-interrupt mask, the disable masks cards. */
long rp_ioctl_card_interrupt_enable(unsigned long arg)
{
	rp_modify(RP_FPGA_MB, rp_board->irq->mask, (u32)arg, 0);
	return 0;
}

long rp_ioctl_card_interrupt_disable(unsigned long arg)
{
	rp_modify(RP_FPGA_MB, rp_board->irq->lc.mask, 0, (u32)arg);
	return 0;
}

/* The local sources of the argument unmasked or masked. */
static long rp_local_interrupt_ctl(unsigned long arg, bool enable)
{
	const struct rp_irq *ri = rp_board->irq;
	u32 bits = arg & ri->local;
	u32 m = rp_modify(RP_FPGA_MB, ri->mask, enable ? bits : 0,
			  enable ? 0 : bits);

	if (enable)
		cpld_info("%s  0x%08lx 0x%08x\n", ri->local_on, arg, m);
	else
		cpld_info("%s 0x%08x\n", ri->local_off, m);
	return 0;
}

long rp_ioctl_local_interrupt_enable(unsigned long arg)
{
	return rp_local_interrupt_ctl(arg, true);
}

long rp_ioctl_local_interrupt_disable(unsigned long arg)
{
	return rp_local_interrupt_ctl(arg, false);
}

/* ---- EHSA interrupt sources ---- */

/*
 * The sub-interrupt bits of the board's EHSA sources whose argument bits
 * (rp_ehsa_srcs) are set in @arg, those with a latch only when @latched.
 */
static u32 rp_ehsa_arg_bits(unsigned long arg, bool latched)
{
	const struct rp_sup *sup = rp_board->sup;
	u32 bits = 0;
	int i;

	for (i = 0; i < sup->nr_src && i < RP_EHSA_SRCS; i++)
		if ((arg & BIT(rp_ehsa_srcs[i].arg_bit)) &&
		    (!latched || rp_ehsa_srcs[i].latched))
			bits |= BIT(sup->src[i]);
	return bits;
}

/* Release the latched SUPACTIVE/RMTSUPOIR and unmask the asked sources. */
long cpld_rp_ioctl_ehsa_interrupt_enable(unsigned long arg)
{
	u32 st_reg = rp_board->irq->status, mask_reg = rp_board->irq->mask;
	unsigned long flags;
	u32 st, m;

	spin_lock_irqsave(&cpld_lock, flags);
	st = rp_mb_read(st_reg) | rp_ehsa_arg_bits(arg, true);
	rp_mb_write(st_reg, st);
	m = rp_mb_read(mask_reg) & ~rp_ehsa_arg_bits(arg, false);
	rp_mb_write(mask_reg, m);
	spin_unlock_irqrestore(&cpld_lock, flags);
	pr_info("%s() EHSA IRQ Mask value:%0x", __func__, m);
	pr_info("%s() EHSA IRQ Status value:%0x", __func__, st);
	return 0;
}

long cpld_rp_ioctl_ehsa_interrupt_disable(unsigned long arg)
{
	u32 m;

	pr_info("%s() EHSA IRQ disable arg value:%0lx", __func__, arg);
	m = rp_modify(RP_FPGA_MB, rp_board->irq->mask, 0,
		      rp_ehsa_arg_bits(arg, false));
	pr_info("%s() EHSA IRQ Mask value:%0x", __func__, m);
	return 0;
}

/* One flag per source, in struct rp_sup's order; nothing past them. */
long rp_ioctl_ehsa_mask_status(unsigned long arg)
{
	const struct rp_sup *sup = rp_board->sup;
	u32 m = rp_locked_read(RP_FPGA_MB, rp_board->irq->mask);
	u8 rec[8];
	unsigned int i;

	for (i = 0; i < sup->nr_src && i < sizeof(rec); i++)
		rec[i] = (m >> sup->src[i]) & 1;
	return rp_copy_out(arg, rec, i);
}

/* ---- the virtual EHSA interrupt word ---- */

static void rp_ehsaint_field(u32 mask, u32 val)
{
	unsigned long flags;

	spin_lock_irqsave(&cpld_lock, flags);
	rp_ehsaint = (rp_ehsaint & ~mask) | (val & mask);
	spin_unlock_irqrestore(&cpld_lock, flags);
}

/* The link state field holds 0 or 1: bit 0 of the byte passed. */
long rp_ioctl_ehsa_link_state(unsigned long arg)
{
	u8 b;

	if (rp_copy_in(&b, arg, 1))
		return -EFAULT;
	rp_ehsaint_field(GENMASK(11, 8), (u32)(b & 1) << 8);
	return 0;
}

long rp_ioctl_peer_ehsa_state(unsigned long arg)
{
	rp_ehsaint_field(GENMASK(17, 16), (u32)(arg & 3) << 16);
	return 0;
}

long rp_ioctl_own_ehsa_state(unsigned long arg)
{
	rp_ehsaint_field(GENMASK(25, 24), (u32)(arg & 3) << 24);
	return 0;
}

void rp_ehsaint_record(u8 *out)
{
	/* byte -> field of the word (lo, width; width 0: a zero byte) */
	static const struct { u8 lo, width; } fields[16] = {
		{ 0, 1 }, { 3, 1 }, { 4, 1 }, { 5, 1 }, { 8, 4 }, { 0, 0 },
		{ 8, 4 }, { 13, 1 }, { 16, 2 }, { 18, 2 }, { 20, 1 },
		{ 24, 2 }, { 26, 2 }, { 28, 1 }, { 30, 1 }, { 31, 1 },
	};
	unsigned long flags;
	u32 v;
	int i;

	spin_lock_irqsave(&cpld_lock, flags);
	v = rp_ehsaint;
	spin_unlock_irqrestore(&cpld_lock, flags);
	for (i = 0; i < ARRAY_SIZE(fields); i++)
		out[i] = fields[i].width ?
			 (v >> fields[i].lo) & GENMASK(fields[i].width - 1, 0) : 0;
}

/* ---- EHSA control and status, supervisor monitor ---- */

void rp_ehsa_record(u32 e, u8 *out)
{
	int k;

	for (k = 0; k < 14; k++)
		out[k] = (e >> (13 - k)) & 1;
	out[14] = (e >> 14) & 1;
}

/* The record of @e, logged at log level above 0. */
static void rp_ehsa_log(u32 e, u8 *r, const char *fn)
{
	rp_ehsa_record(e, r);
	if (zdp_drv_log_level > 0)
		pr_info("%s: %s remote_alert %x, req_remote_alert %x, remote_active_status %x, local_active_status %x, remote_detect %x, local_detect %x, local_incontrol %x, local_req_active %x,  remote_req_active %x, local_claim_active %x, local_enable_active %x, local_force_active %x, reset_remote %x, remote_oir %x, you_claim: %x",
			fn, fn, r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7],
			r[8], r[9], r[10], r[11], r[12], r[13], r[14]);
}

/*
 * The live EHSA register as a record; a latched remote OIR it reports is
 * acknowledged (written back cleared, low 16 bits) under the same lock.
 */
void rp_ehsa_control_read(u8 *rec, const char *fn)
{
	u32 reg = rp_board->sup->ehsa;
	unsigned long flags;
	u32 e;

	spin_lock_irqsave(&cpld_lock, flags);
	e = rp_mb_read(reg);
	if (e & RP_REMOTE_OIR)
		rp_mb_write(reg, e & 0xFFFF & ~RP_REMOTE_OIR);
	spin_unlock_irqrestore(&cpld_lock, flags);
	rp_ehsa_log(e, rec, fn);
}

/* The EHSA value captured with the oldest event, once it was reported. */
void rp_ehsa_event_read(u8 *rec, const char *fn)
{
	u32 e = cpld_core_interrupt_reported_status() & 0xFFFF;

	if (e & RP_REMOTE_OIR)
		rp_locked_write(RP_FPGA_MB, rp_board->sup->ehsa,
				e & ~RP_REMOTE_OIR);
	rp_ehsa_log(e, rec, fn);
}

/*
 * Argument bits 0-3 set or clear the notify line, ME_CLAIM, enable and
 * force active; bit 4 (clear only) you_claim; bit 5 the alert towards the
 * peer.  The register is written with the bits of @keep.
 */
void rp_ehsa_control(unsigned long arg, bool enable, u32 keep)
{
	static const u8 map[] = { 12, 4, 3, 2 };
	u32 bits = 0;
	int i;

	for (i = 0; i < ARRAY_SIZE(map); i++)
		if (arg & BIT(i))
			bits |= BIT(map[i]);
	if (!enable && (arg & BIT(4)))
		bits |= BIT(14);
	if (arg & BIT(5)) {
		if (enable)
			pr_info("setting the Local SUP alert interrupt.\n");
		else
			pr_crit("Clearing the Local SUP alert interrupt.\n");
		bits |= BIT(13);
	}
	rp_modify_keep(RP_FPGA_MB, rp_board->sup->ehsa, enable ? 0 : bits,
		       enable ? bits : 0, keep);
}

void rp_supmon_control(unsigned long arg, bool enable)
{
	u32 bits = (arg & BIT(0) ? RP_ME_SET : 0) | (arg & BIT(1) ? RP_MON2 : 0);

	rp_modify_keep(RP_FPGA_MB, rp_board->sup->supmon, enable ? 0 : bits,
		       enable ? bits : 0, 0xFFFF);
}

/* The argument forms: bits as above, written 16 bits wide. */
long rp_ioctl_ehsa_control_enable(unsigned long arg)
{
	rp_ehsa_control(arg, true, 0xFFFF);
	return 0;
}

long rp_ioctl_ehsa_control_disable(unsigned long arg)
{
	rp_ehsa_control(arg, false, 0xFFFF);
	return 0;
}

long rp_ioctl_supmon_enable(unsigned long arg)
{
	rp_supmon_control(arg, true);
	return 0;
}

long rp_ioctl_supmon_disable(unsigned long arg)
{
	rp_supmon_control(arg, false);
	return 0;
}

int rp_ami_active_sup(void)
{
	return !!(rp_locked_read(RP_FPGA_MB, rp_board->sup->ehsa) &
		  RP_LOCAL_ACTIVE);
}

bool rp_peer_present(void)
{
	return rp_locked_read(RP_FPGA_MB, rp_board->sup->ehsa) &
	       RP_REMOTE_DETECT;
}

/* The supervisor that is active, as the older boards' CP status has it. */
long rp_ioctl_cp_interrupt_status(unsigned long arg)
{
	u32 e = rp_locked_read(RP_FPGA_MB, rp_board->sup->ehsa);
	bool a = e & RP_LOCAL_ACTIVE, r = e & RP_REMOTE_ACTIVE;
	u8 rec[_IOC_SIZE(0x800F7A86)] = { };
	int s = rp_my_slot();
	u8 v = 0;

	if (a && !r)
		v = s;
	else if (r && !a)
		v = s == 0;
	rec[4] = v;
	rec[6] = v;
	return rp_copy_out(arg, rec, sizeof(rec));
}

/* ---- ready flags ---- */

/*
 * The ready commands take cpld_lock with interrupts off like every other
 * holder: the MSI handlers take it too, and one arriving on this CPU
 * while the lock were held with interrupts on would spin forever.
 */
/*
 * Argument bits 0-5 are supervisor ready, front-panel ready and
 * front-panel packet ready of slots 0 and 1 (bit 2 * kind + slot); a set
 * only reaches a slot that is occupied (this one, or the peer's when it is
 * present) and declares this supervisor ready (ME_SET); a clear reaches
 * both.  Bits 6 and up go to the board's card flags.
 */
static long rp_ready(unsigned long arg, u8 val)
{
	u8 *const flags_of[3] = { rp_sup_ready, rp_fp_ready, rp_fp_pkt_ready };
	const struct rp_sup *sup = rp_board->sup;
	bool peer = val && rp_peer_present();
	int me = rp_my_slot(), p, k;
	unsigned long flags;

	spin_lock_irqsave(&cpld_lock, flags);
	for (p = 0; p < 2; p++) {
		if (val && p != me && !peer)
			continue;
		for (k = 0; k < ARRAY_SIZE(flags_of); k++)
			if (arg & BIT(2 * k + p))
				flags_of[k][p] = val;
		if (val)
			rp_mb_write(sup->supmon,
				    rp_mb_read(sup->supmon) | RP_ME_SET);
	}
	if (sup->card_ready)
		sup->card_ready(arg, val);
	spin_unlock_irqrestore(&cpld_lock, flags);
	return 0;
}

long rp_ioctl_ready_set(unsigned long arg)
{
	return rp_ready(arg, 1);
}

long rp_ioctl_ready_clear(unsigned long arg)
{
	return rp_ready(arg, 0);
}

/* ---- the other supervisor ---- */

struct pci_dev *rp_remote_get(void)
{
	return pci_get_device(0x1e3d, rp_board->sup->remote_device, NULL);
}

/*
 * The peer's FPGA mapped for a command whose registers end at @need, when
 * the device is there and the peer is present; *none says it is not.
 */
void __iomem *rp_remote_map(const char *fn, u32 need, bool *none)
{
	const struct rp_sup *sup = rp_board->sup;
	struct pci_dev *pdev = rp_remote_get();
	void __iomem *rmb = NULL;

	*none = !pdev || !rp_peer_present();
	if (*none) {
		if (zdp_drv_log_level > 0)
			pr_info("%s: no remote %s\n", fn, sup->remote_name);
	} else {
		rmb = rp_map_remote(pdev, sup->remote_what, need);
		if (!rmb)
			cpld_err("unable to mmap remote %s\n", sup->remote_what);
		else if (zdp_drv_log_level > 0)
			pr_info("%s: remote cpld board type 0x%x\n", fn,
				rp_reg_read(rmb + rp_board->reg_board_type));
	}
	pci_dev_put(pdev);
	return rmb;
}

int rp_pseudo_oir(u32 bits, bool insert, const char *fn)
{
	const struct rp_sup *sup = rp_board->sup;
	void __iomem *rmb;
	unsigned long flags;
	bool none;
	u32 v;

	rmb = rp_remote_map(fn, sup->oir_sim + 4, &none);
	if (!none && !rmb)
		return -ENODEV;

	spin_lock_irqsave(&cpld_lock, flags);
	v = rp_mb_read(sup->oir_sim);
	v = insert ? v & ~bits : v | bits;
	rp_mb_write(sup->oir_sim, v & sup->oir_keep);
	if (rmb) {
		v = rp_reg_read(rmb + sup->oir_sim);
		v = insert ? v & ~bits : v | bits;
		rp_reg_write(rmb + sup->oir_sim, v & sup->oir_keep);
	}
	spin_unlock_irqrestore(&cpld_lock, flags);
	if (rmb)
		iounmap(rmb);
	return 0;
}

/* The peer's version register as a version record (every byte BCD). */
int rp_remote_version(u8 *out, const char *fn)
{
	const struct rp_sup *sup = rp_board->sup;
	struct pci_dev *pdev = rp_remote_get();
	void __iomem *rmb;
	u32 ver;

	if (!pdev) {
		if (zdp_drv_log_level > 0)
			pr_info("%s: no remote %s\n", fn, sup->remote_name);
		return -EPERM;
	}
	rmb = rp_map_remote(pdev, sup->remote_what, rp_board->reg_version + 4);
	pci_dev_put(pdev);
	if (!rmb) {
		cpld_err("unable to mmap remote %s\n", sup->remote_what);
		return -EPERM;
	}
	if (zdp_drv_log_level > 0)
		pr_info("%s: remote %s\n", fn, sup->remote_name);
	ver = rp_reg_read(rmb + rp_board->reg_version);
	iounmap(rmb);
	rp_version_record(ver, true, out);
	return 0;
}

/* ---- the management port's optics ---- */

/*
 * By operation: 1, 2, 3, 5, 6 report one flag (present is bit 0 read
 * inverted, then receive loss, transmit disable, transmit fault, power
 * on), 8 all five and the raw register; 4 and 7 set transmit disable and
 * power from the record's flag byte.
 */
long rp_optics_control(unsigned long arg, const struct rp_optics *o)
{
	static const s8 flag_of_op[] = { -1, 0, 1, 2, -1, 3, 4, -1, -1 };
	u8 rec[32];
	u32 op, reg, v;
	u16 port;
	int i, k;

	if (rp_copy_in(rec, arg, o->size))
		return -EFAULT;
	port = get_unaligned_le16(rec);
	op = o->op_width == 4 ? get_unaligned_le32(rec + o->op_at) :
				get_unaligned_le16(rec + o->op_at);
	reg = o->reg[port == 1];
	v = rp_locked_read(RP_FPGA_MB, reg);
	if (zdp_drv_log_level > 0)
		pr_info("%s: Mgmt port %d op %d , reg_val:0x%x\n", __func__,
			port, op, v);
	switch (op) {
	case 4:
	case 7:
		k = op == 4 ? 2 : 4;
		rp_modify(RP_FPGA_MB, reg, BIT(k),
			  rec[o->flags_at + k] == 1 ? BIT(k) : 0);
		return 0;
	case 8:
		for (i = 0; i < 5; i++)
			rec[o->flags_at + i] = ((v >> i) & 1) ^ !i;
		put_unaligned_le32(v, rec + o->raw_at);
		break;
	case 1: case 2: case 3: case 5: case 6:
		k = flag_of_op[op];
		rec[o->flags_at + k] = ((v >> k) & 1) ^ !k;
		if (zdp_drv_log_level > 0)
			pr_info("%s: Mgmt port %d op %d, flag %d:%d\n", __func__,
				port, op, k, rec[o->flags_at + k]);
		break;
	default:
		cpld_err("Invalid operation %d on management port %d\n", op,
			 port);
		return -EFAULT;
	}
	return rp_copy_out(arg, rec, o->size);
}

/* ---- the armed operations ---- */

void rp_iap_trigger(u32 reset, u32 arm)
{
	unsigned long flags;
	int ok;

	/*
	 * The TAM register's read-modify-write holds cpld_lock, as its
	 * register file's store does: neither loses the other's change.
	 */
	spin_lock_irqsave(&cpld_lock, flags);
	pr_info("FPGA entered IAP Trigger code\n");
	ok = set_tam_reset((get_tam_reset() & ~0xFFu) | RP_IAP_CODE);
	spin_unlock_irqrestore(&cpld_lock, flags);
	if (!ok) {
		pr_info("FPGA exit IAP Trigger failed\n");
		return;
	}
	msleep(1000);
	rp_locked_write(RP_FPGA_MB, reset, arm);
	pr_info("FPGA exit IAP Trigger code\n");
}

void rp_power_cycle(u32 reg, u32 arm)
{
	pr_info("FPGA entered power cycle code\n");
	rp_locked_write(RP_FPGA_SB, reg, arm);
	pr_info("FPGA exit power cycle code\n");
}
