// SPDX-License-Identifier: GPL-2.0
/*
 * Varrow supervisor redundancy on top of the framework's: the chassis
 * slot table behind the card ready flags and the card interrupt status,
 * the EHSA records of this board, pseudo OIR of line cards on both
 * supervisors, both supervisors' scratch registers and the other
 * supervisor's version, read from its Pavlin FPGA over the backplane (PCI
 * 1e3d:6994, bound by no driver: mapped for the length of one command).
 */
#include <linux/kernel.h>
#include <linux/io.h>
#include <linux/ioctl.h>
#include <asm/unaligned.h>

#include "varrow.h"


/* Chassis slot table: slot records {slot, type, index}. */
#define VARROW_SLOT_LC		1
#define VARROW_SLOT_SUP		2
#define VARROW_MAX_SLOTS	6

struct varrow_chassis_type {
	s32 chassis_id;
	s32 nr_slots;
	struct { s32 slot, type, index; } slots[VARROW_MAX_SLOTS];
};

static const struct varrow_chassis_type varrow_chassis[] = {
	{ 6, 6, { { 1, VARROW_SLOT_LC, 0 }, { 2, VARROW_SLOT_LC, 1 },
		  { 3, VARROW_SLOT_SUP, 0 }, { 4, VARROW_SLOT_SUP, 1 },
		  { 5, VARROW_SLOT_LC, 2 }, { 6, VARROW_SLOT_LC, 3 } } },
};
#define varrow_max_chassis_type	ARRAY_SIZE(varrow_chassis)

static const struct varrow_chassis_type *varrow_chassis_p;
static s32 current_varrow_chassis_id;

/* Card ready flags of argument bits 6-11 through the selected chassis. */
void varrow_card_ready(unsigned long a, u8 val)
{
	const struct varrow_chassis_type *c = varrow_chassis_p;
	int k;

	if (!c)
		return;
	for (k = 0; k < VARROW_MAX_SLOTS && k < c->nr_slots; k++) {
		s32 idx = c->slots[k].index;

		if (!(a & BIT(6 + k)) || c->slots[k].type != VARROW_SLOT_SUP)
			continue;
		if (idx >= 0 && idx < ARRAY_SIZE(rp_card_ready))
			rp_card_ready[idx] = val;
	}
}

long cpld_varrow_set_system_chassis_type(unsigned long arg)
{
	const struct varrow_chassis_type *c = NULL;
	unsigned long flags;
	int i;

	WRITE_ONCE(current_varrow_chassis_id, (s32)arg);
	pr_info("Chassis id %x number of chassis %x\n", (u32)arg,
		(u32)varrow_max_chassis_type);
	for (i = 0; i < varrow_max_chassis_type; i++)
		if (varrow_chassis[i].chassis_id == (s32)arg)
			c = &varrow_chassis[i];
	if (!c) {
		cpld_err("Unknown chassis id %x\n", (u32)arg);
		return -EINVAL;
	}
	spin_lock_irqsave(&cpld_lock, flags);
	varrow_chassis_p = c;
	spin_unlock_irqrestore(&cpld_lock, flags);
	pr_info("Chassis type set to 0x%x with %d slots\n", c->chassis_id,
		c->nr_slots);
	return 0;
}

/* ---- EHSA control and status ---- */

long cpld_varrow_ioctl_rp_ehsa_control_status(unsigned long arg)
{
	REC(0x800F7AD0);

	rp_ehsa_control_read(rec, __func__);
	return rp_copy_out(arg, rec, sizeof(rec));
}

long cpld_varrow_ioctl_rp_ehsa_control_status_interrupt_data(unsigned long arg)
{
	REC(0x800F7AD1);

	rp_ehsa_event_read(rec, __func__);
	return rp_copy_out(arg, rec, sizeof(rec));
}

/*
 * The record has 20 bytes, bytes 17-19 carrying the live EHSA bits 10, 0
 * and 13; the command word declares 17, and only those are copied.  So
 * this command does not acknowledge a latched remote OIR either: the
 * caller is never told of it here (the EHSA control status reports and
 * acknowledges it).
 */
long cpld_varrow_ioctl_ehsa_interrupt_status(unsigned long arg)
{
	u32 e = rp_locked_read(RP_FPGA_MB, VARROW_EHSA);
	u8 rec[20] = { };

	rp_ehsaint_record(rec);
	rec[17] = !!(e & VARROW_LOCAL_ACTIVE);
	rec[18] = !!(e & VARROW_REMOTE_OIR);
	rec[19] = !!(e & BIT(13));
	return rp_copy_out(arg, rec, _IOC_SIZE(0x80117ACA));
}

long cpld_varrow_ioctl_card_interrupt_status(unsigned long arg)
{
	static const u8 pos[VARROW_NR_LC] = { 0, 1, 4, 5 };
	static const u8 oir_bytes[] = { 18, 19, 22, 23, 24, 25, 28, 29 };
	bool p = rp_mb_read(VARROW_EHSA) & VARROW_REMOTE_DETECT;
	u32 l = ~rp_mb_read(VARROW_LC_IRQ) & 0xFFFF;
	int s = rp_my_slot(), i;
	REC(0x80307AC5) = { };
	u32 any = 0;

	rec[8] = rec[13] = s == 0 ? 1 : p;
	rec[10] = rec[16] = s == 1 ? 1 : p;
	rec[9] = READ_ONCE(rp_sup_ready[0]);
	rec[11] = READ_ONCE(rp_sup_ready[1]);
	rec[12] = READ_ONCE(rp_fp_ready[0]);
	rec[15] = READ_ONCE(rp_fp_ready[1]);
	rec[14] = READ_ONCE(rp_fp_pkt_ready[0]);
	rec[17] = READ_ONCE(rp_fp_pkt_ready[1]);
	for (i = 0; i < VARROW_NR_LC; i++) {
		rec[18 + pos[i]] = (l >> (4 + i)) & 1;
		rec[24 + pos[i]] = (l >> (8 + i)) & 1;
		rec[30 + pos[i]] = (l >> i) & 1;
		rec[36 + pos[i]] = (l >> (12 + i)) & 1;
		rec[42 + pos[i]] = READ_ONCE(rp_card_ready[i]);
	}
	rec[32] = rec[8];
	rec[33] = rec[10];
	for (i = 0; i < ARRAY_SIZE(oir_bytes); i++)
		any |= rec[oir_bytes[i]];
	put_unaligned_le32(any, rec);
	return rp_copy_out(arg, rec, sizeof(rec));
}

/* ---- pseudo OIR, scratch and version of both supervisors ---- */

long cpld_varrow_ioctl_card_pseudo_oir_insert(unsigned long arg)
{
	cpld_info("ioctl pseudo oir insert\n");
	return rp_pseudo_oir(arg, true, __func__) ? -EPERM : 0;
}

long cpld_varrow_ioctl_card_pseudo_oir_remove(unsigned long arg)
{
	cpld_info("ioctl pseudo oir remove\n");
	return rp_pseudo_oir(arg, false, __func__) ? -EPERM : 0;
}

long cpld_varrow_ioctl_get_pseudo_oir_reg(unsigned long arg)
{
	/* one u32: the caller's bytes 4-7 stay as they were */
	return rp_put_u32(arg, rp_locked_read(RP_FPGA_MB, VARROW_OIR_SIM));
}

long cpld_varrow_ioctl_write_scratch(unsigned long arg)
{
	void __iomem *rmb;
	REC(0x40087AE0);
	u32 local, remote;
	bool none;

	if (rp_copy_in(rec, arg, sizeof(rec)))
		return -EFAULT;
	local = get_unaligned_le32(rec);
	remote = get_unaligned_le32(rec + 4);
	pr_info("Write scratch local: 0x%0x remote: 0x%0x\n", local, remote);
	rp_locked_write(RP_FPGA_MB, VARROW_SCRATCH, local);
	rmb = rp_remote_map(__func__, VARROW_BOARD_TYPE + 4, &none);
	if (none)
		return 0;
	if (!rmb)
		return -EPERM;
	rp_reg_write(rmb + VARROW_SCRATCH, remote);
	iounmap(rmb);
	return 0;
}

long cpld_varrow_ioctl_read_scratch(unsigned long arg)
{
	REC(0x80087ADF) = { };
	void __iomem *rmb;
	bool none;
	u32 v;

	cpld_info("ioctl read remote scratch\n");
	v = rp_locked_read(RP_FPGA_MB, VARROW_SCRATCH);
	pr_info("Read scratch local: 0x%0x\n", v);
	put_unaligned_le32(v, rec);
	rmb = rp_remote_map(__func__, VARROW_BOARD_TYPE + 4, &none);
	if (!none) {
		if (!rmb)
			return -EPERM;
		v = rp_reg_read(rmb + VARROW_SCRATCH);
		iounmap(rmb);
		pr_info("Read scratch remote: 0x%0x\n", v);
		put_unaligned_le32(v, rec + 4);
	}
	return rp_copy_out(arg, rec, sizeof(rec));
}

/* Bytes 0-39 zero, then the remote Pavlin's version record (all BCD). */
#define VARROW_REMOTE_INFO_REC	60

long cpld_varrow_ioctl_read_remote_sup_info(unsigned long arg)
{
	u8 rec[VARROW_REMOTE_INFO_REC] = { };
	int ret = rp_remote_version(rec + 40, __func__);

	return ret ? ret : rp_copy_out(arg, rec, sizeof(rec));
}
