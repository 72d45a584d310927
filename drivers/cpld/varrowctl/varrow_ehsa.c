// SPDX-License-Identifier: GPL-2.0
/*
 * Varrow supervisor redundancy: the EHSA control register, the virtual
 * EHSA interrupt word, the supervisor monitor bits, the ready flags and
 * the chassis slot table behind the card interrupt status, pseudo OIR of
 * line cards on both supervisors, both supervisors' scratch registers
 * and the other supervisor's version, read from its Pavlin FPGA over the
 * backplane (PCI 1e3d:6994, bound by no driver: mapped for the length of
 * one command through the framework).
 */
#include <linux/kernel.h>
#include <linux/pci.h>
#include <linux/io.h>
#include <linux/uaccess.h>
#include <linux/ioctl.h>
#include <asm/unaligned.h>

#include "varrow.h"

#define REC(cmd)	u8 rec[_IOC_SIZE(cmd)]

u32 cpld_varrow_virtual_ehsaint_status_register;
u8 varrow_rp_ready_status[2], varrow_fp_ready_status[2];
u8 varrow_fp_pkt_ready_status[2];
u8 varrow_card_ready_status[6];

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

static u32 *varrow_v(void)
{
	return &cpld_varrow_virtual_ehsaint_status_register;
}

static bool varrow_peer_present(void)
{
	return rp_locked_read(RP_FPGA_MB, VARROW_EHSA) & VARROW_REMOTE_DETECT;
}

/* ---- EHSA control and status ---- */

static void varrow_ehsa_log(const char *fn, const u8 *r)
{
	if (zdp_drv_log_level > 0)
		pr_info("%s: %s remote_alert %x, req_remote_alert %x, remote_active_status %x, local_active_status %x, remote_detect %x, local_detect %x, local_incontrol %x, local_req_active %x,  remote_req_active %x, local_claim_active %x, local_enable_active %x, local_force_active %x, reset_remote %x, remote_oir %x, you_claim: %x",
			fn, fn, r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7],
			r[8], r[9], r[10], r[11], r[12], r[13], r[14]);
}

/* Acknowledge a latched remote OIR that @e reports. */
static void varrow_remote_oir_ack(u32 e)
{
	unsigned long flags;

	if (!(e & VARROW_REMOTE_OIR))
		return;
	spin_lock_irqsave(&cpld_lock, flags);
	rp_mb_write(VARROW_EHSA, e & 0xFFFF & ~VARROW_REMOTE_OIR);
	spin_unlock_irqrestore(&cpld_lock, flags);
}

long cpld_varrow_ioctl_rp_ehsa_control_status(unsigned long arg)
{
	REC(0x800F7AD0);
	u32 e = rp_locked_read(RP_FPGA_MB, VARROW_EHSA);

	rp_ehsa_record(e, rec);
	varrow_remote_oir_ack(e);
	varrow_ehsa_log(__func__, rec);
	return rp_copy_out(arg, rec, sizeof(rec));
}

long cpld_varrow_ioctl_rp_ehsa_control_status_interrupt_data(unsigned long arg)
{
	REC(0x800F7AD1);
	u32 e = cpld_core_interrupt_reported_status() & 0xFFFF;

	rp_ehsa_record(e, rec);
	varrow_remote_oir_ack(e);
	varrow_ehsa_log(__func__, rec);
	return rp_copy_out(arg, rec, sizeof(rec));
}

/* Argument bit -> EHSA register bit */
static u32 varrow_ehsa_bits(unsigned long a)
{
	static const u8 map[4] = { 12, 4, 3, 2 };
	u32 bits = 0;
	int i;

	for (i = 0; i < ARRAY_SIZE(map); i++)
		if (a & BIT(i))
			bits |= BIT(map[i]);
	return bits;
}

long cpld_varrow_ioctl_ehsa_control_enable(unsigned long arg)
{
	u32 set = varrow_ehsa_bits(arg);

	if (arg & BIT(5)) {
		pr_info("setting the Local SUP alert interrupt.\n");
		set |= BIT(13);
	}
	varrow_modify16(VARROW_EHSA, 0, set);
	return 0;
}

long cpld_varrow_ioctl_ehsa_control_disable(unsigned long arg)
{
	u32 clear = varrow_ehsa_bits(arg);

	if (arg & BIT(4))
		clear |= BIT(14);
	if (arg & BIT(5)) {
		pr_crit("Clearing the Local SUP alert interrupt.\n");
		clear |= BIT(13);
	}
	varrow_modify16(VARROW_EHSA, clear, 0);
	return 0;
}

/* ---- the virtual EHSA interrupt word ---- */

static void varrow_v_field(u32 mask, u32 val)
{
	unsigned long flags;

	spin_lock_irqsave(&cpld_lock, flags);
	*varrow_v() = (*varrow_v() & ~mask) | (val & mask);
	spin_unlock_irqrestore(&cpld_lock, flags);
}

long varrow_ehsa_link_state(unsigned long arg)
{
	u8 b;

	if (copy_from_user(&b, (void __user *)arg, 1))
		return -EFAULT;
	varrow_v_field(GENMASK(11, 8), (u32)(b & 1) << 8);
	return 0;
}

long varrow_peer_ehsa_state(unsigned long arg)
{
	varrow_v_field(GENMASK(17, 16), (u32)(arg & 3) << 16);
	return 0;
}

long varrow_own_ehsa_state(unsigned long arg)
{
	varrow_v_field(GENMASK(25, 24), (u32)(arg & 3) << 24);
	return 0;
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
	static const struct { u8 lo, width; } vfields[16] = {
		{ 0, 1 }, { 3, 1 }, { 4, 1 }, { 5, 1 }, { 8, 4 }, { 0, 0 },
		{ 8, 4 }, { 13, 1 }, { 16, 2 }, { 18, 2 }, { 20, 1 },
		{ 24, 2 }, { 26, 2 }, { 28, 1 }, { 30, 1 }, { 31, 1 },
	};
	unsigned long flags;
	u8 rec[20] = { };
	u32 v, e;
	int i;

	spin_lock_irqsave(&cpld_lock, flags);
	e = rp_mb_read(VARROW_EHSA);
	v = *varrow_v();
	spin_unlock_irqrestore(&cpld_lock, flags);
	for (i = 0; i < ARRAY_SIZE(vfields); i++)
		if (vfields[i].width)
			rec[i] = (v >> vfields[i].lo) &
				 GENMASK(vfields[i].width - 1, 0);
	rec[17] = !!(e & VARROW_LOCAL_ACTIVE);
	rec[18] = !!(e & VARROW_REMOTE_OIR);
	rec[19] = !!(e & BIT(13));
	return rp_copy_out(arg, rec, _IOC_SIZE(0x80117ACA));
}

long cpld_varrow_ioctl_cp_interrupt_status(unsigned long arg)
{
	u32 e = rp_locked_read(RP_FPGA_MB, VARROW_EHSA);
	bool a = e & VARROW_LOCAL_ACTIVE, r = e & VARROW_REMOTE_ACTIVE;
	int s = rp_my_slot();
	REC(0x800F7A86) = { };
	u8 v = 0;

	if (a && !r)
		v = s;
	else if (r && !a)
		v = s == 0;
	rec[4] = v;
	rec[6] = v;
	return rp_copy_out(arg, rec, sizeof(rec));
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
	rec[9] = READ_ONCE(varrow_rp_ready_status[0]);
	rec[11] = READ_ONCE(varrow_rp_ready_status[1]);
	rec[12] = READ_ONCE(varrow_fp_ready_status[0]);
	rec[15] = READ_ONCE(varrow_fp_ready_status[1]);
	rec[14] = READ_ONCE(varrow_fp_pkt_ready_status[0]);
	rec[17] = READ_ONCE(varrow_fp_pkt_ready_status[1]);
	for (i = 0; i < VARROW_NR_LC; i++) {
		rec[18 + pos[i]] = (l >> (4 + i)) & 1;
		rec[24 + pos[i]] = (l >> (8 + i)) & 1;
		rec[30 + pos[i]] = (l >> i) & 1;
		rec[36 + pos[i]] = (l >> (12 + i)) & 1;
		rec[42 + pos[i]] = READ_ONCE(varrow_card_ready_status[i]);
	}
	rec[32] = rec[8];
	rec[33] = rec[10];
	for (i = 0; i < ARRAY_SIZE(oir_bytes); i++)
		any |= rec[oir_bytes[i]];
	put_unaligned_le32(any, rec);
	return rp_copy_out(arg, rec, sizeof(rec));
}

/* ---- supervisor monitor and ready flags ---- */

static u32 varrow_monitor_bits(unsigned long a)
{
	return (a & BIT(0) ? VARROW_ME_SET : 0) | (a & BIT(1) ? VARROW_MON2 : 0);
}

long cpld_varrow_ioctl_sup_monitor_enable(unsigned long arg)
{
	varrow_modify16(VARROW_SUPMON, 0, varrow_monitor_bits(arg));
	return 0;
}

long cpld_varrow_ioctl_sup_monitor_disable(unsigned long arg)
{
	varrow_modify16(VARROW_SUPMON, varrow_monitor_bits(arg), 0);
	return 0;
}

/* Card ready flags of argument bits 6-11 through the selected chassis. */
static void varrow_card_ready(unsigned long a, u8 val)
{
	const struct varrow_chassis_type *c = varrow_chassis_p;
	int k;

	if (!c)
		return;
	for (k = 0; k < VARROW_MAX_SLOTS && k < c->nr_slots; k++) {
		s32 idx = c->slots[k].index;

		if (!(a & BIT(6 + k)) || c->slots[k].type != VARROW_SLOT_SUP)
			continue;
		if (idx >= 0 && idx < ARRAY_SIZE(varrow_card_ready_status))
			varrow_card_ready_status[idx] = val;
	}
}

/*
 * The ready commands hold cpld_lock with interrupts disabled like every
 * other holder: the MSI handlers take it too, and one arriving on this
 * CPU while the lock were held with interrupts on would spin forever.
 */
long varrow_ready_set(unsigned long arg)
{
	bool p = varrow_peer_present();
	int s = rp_my_slot(), i;
	unsigned long flags;

	spin_lock_irqsave(&cpld_lock, flags);
	for (i = 0; i < 2; i++) {
		if (s != i && !p)
			continue;
		if (arg & BIT(i))
			varrow_rp_ready_status[i] = 1;
		rp_mb_write(VARROW_SUPMON,
			    rp_mb_read(VARROW_SUPMON) | VARROW_ME_SET);
		if (arg & BIT(2 + i))
			varrow_fp_ready_status[i] = 1;
		if (arg & BIT(4 + i))
			varrow_fp_pkt_ready_status[i] = 1;
	}
	varrow_card_ready(arg, 1);
	spin_unlock_irqrestore(&cpld_lock, flags);
	return 0;
}

long varrow_ready_clear(unsigned long arg)
{
	unsigned long flags;
	int i;

	spin_lock_irqsave(&cpld_lock, flags);
	for (i = 0; i < 2; i++) {
		if (arg & BIT(i))
			varrow_rp_ready_status[i] = 0;
		if (arg & BIT(2 + i))
			varrow_fp_ready_status[i] = 0;
		if (arg & BIT(4 + i))
			varrow_fp_pkt_ready_status[i] = 0;
	}
	varrow_card_ready(arg, 0);
	spin_unlock_irqrestore(&cpld_lock, flags);
	return 0;
}

/*
 * An identifier that no table entry carries keeps the previous selection
 * and is refused.
 */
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

/* ---- the remote Pavlin FPGA ---- */

static struct pci_dev *varrow_remote_get(void)
{
	return pci_get_device(PCI_VENDOR_ID_VARROW, VARROW_REMOTE_DEVICE, NULL);
}

/*
 * The remote Pavlin mapped when it exists and the peer is present; the
 * command uses its registers below @need.
 */
static void __iomem *varrow_remote_map(const char *fn, u32 need, bool *none)
{
	struct pci_dev *pdev = varrow_remote_get();
	void __iomem *rmb = NULL;

	*none = !pdev || !varrow_peer_present();
	if (*none) {
		if (zdp_drv_log_level > 0)
			pr_info("%s: no remote PAVLIN\n", fn);
	} else {
		rmb = rp_map_remote(pdev, "PAVLIN", need);
		if (!rmb)
			cpld_err("unable to mmap remote PAVLIN\n");
		else if (zdp_drv_log_level > 0)
			pr_info("%s: remote cpld board type 0x%x\n", fn,
				rp_reg_read(rmb + VARROW_BOARD_TYPE));
	}
	pci_dev_put(pdev);
	return rmb;
}

static long varrow_pseudo_oir(unsigned long mask, bool insert, const char *fn)
{
	void __iomem *rmb;
	unsigned long flags;
	bool none;
	u32 v;

	cpld_info("ioctl pseudo oir %s\n", insert ? "insert" : "remove");
	rmb = varrow_remote_map(fn, VARROW_OIR_SIM + 4, &none);
	if (!none && !rmb)
		return -EPERM;

	spin_lock_irqsave(&cpld_lock, flags);
	v = rp_mb_read(VARROW_OIR_SIM);
	v = insert ? v & ~mask : v | mask;
	rp_mb_write(VARROW_OIR_SIM, v & 0xFFFF);
	if (rmb) {
		v = rp_reg_read(rmb + VARROW_OIR_SIM);
		v = insert ? v & ~mask : v | mask;
		rp_reg_write(rmb + VARROW_OIR_SIM, v & 0xFFFF);
	}
	spin_unlock_irqrestore(&cpld_lock, flags);
	if (rmb)
		iounmap(rmb);
	return 0;
}

long cpld_varrow_ioctl_card_pseudo_oir_insert(unsigned long arg)
{
	return varrow_pseudo_oir(arg, true, __func__);
}

long cpld_varrow_ioctl_card_pseudo_oir_remove(unsigned long arg)
{
	return varrow_pseudo_oir(arg, false, __func__);
}

long cpld_varrow_ioctl_get_pseudo_oir_reg(unsigned long arg)
{
	u8 rec[4];

	/* one u32: the caller's bytes 4-7 stay as they were */
	put_unaligned_le32(rp_locked_read(RP_FPGA_MB, VARROW_OIR_SIM), rec);
	return rp_copy_out(arg, rec, sizeof(rec));
}

long cpld_varrow_ioctl_write_scratch(unsigned long arg)
{
	void __iomem *rmb;
	REC(0x40087AE0);
	u32 local, remote;
	bool none;

	if (copy_from_user(rec, (void __user *)arg, sizeof(rec)))
		return -EFAULT;
	local = get_unaligned_le32(rec);
	remote = get_unaligned_le32(rec + 4);
	pr_info("Write scratch local: 0x%0x remote: 0x%0x\n", local, remote);
	rp_modify(RP_FPGA_MB, VARROW_SCRATCH, ~0u, local);
	rmb = varrow_remote_map(__func__, VARROW_BOARD_TYPE + 4, &none);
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
	u32 v;
	bool none;

	cpld_info("ioctl read remote scratch\n");
	v = rp_locked_read(RP_FPGA_MB, VARROW_SCRATCH);
	pr_info("Read scratch local: 0x%0x\n", v);
	put_unaligned_le32(v, rec);
	rmb = varrow_remote_map(__func__, VARROW_BOARD_TYPE + 4, &none);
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
	struct pci_dev *pdev = varrow_remote_get();
	void __iomem *rmb;
	u32 ver;

	if (!pdev) {
		if (zdp_drv_log_level > 0)
			pr_info("%s: no remote PAVLIN\n", __func__);
		return -EPERM;
	}
	rmb = rp_map_remote(pdev, "PAVLIN", VARROW_CP_VERSION + 4);
	pci_dev_put(pdev);
	if (!rmb) {
		cpld_info("unable to mmap remote PAVLIN\n");
		return -EPERM;
	}
	ver = rp_reg_read(rmb + VARROW_CP_VERSION);
	iounmap(rmb);
	rp_version_record(ver, true, rec + 40);
	return rp_copy_out(arg, rec, sizeof(rec));
}
