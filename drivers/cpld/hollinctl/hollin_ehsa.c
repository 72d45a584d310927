// SPDX-License-Identifier: GPL-2.0
/*
 * Hollin supervisor redundancy: the EHSA control register, the virtual
 * EHSA interrupt register of the older boards, the supervisor monitor
 * bits, the ready flags, pseudo OIR of both supervisors and the other
 * supervisor's MB FPGA over the backplane (PCI 1e3d:6998, bound by no
 * driver: mapped for the length of one command), and the redundancy
 * helpers other modules call.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/pci.h>
#include <linux/io.h>
#include <linux/uaccess.h>
#include <linux/ioctl.h>
#include <asm/unaligned.h>

#include "hollin.h"

#define HOLLIN_REMOTE_DEVICE	0x6998
#define HOLLIN_OIR_SIM		0xCC

#define REC(cmd)	u8 rec[_IOC_SIZE(cmd)]

u32 cpld_hollin_virtual_ehsaint_status_register;
u8 hollin_sup_ready[2], hollin_fp_ready[2], hollin_fp_pkt_ready[2];
u8 hollin_card_ready[10];
bool hollin_bp_idprom_fallback;

int ami_active_sup(void)
{
	unsigned long flags;
	u32 e;

	spin_lock_irqsave(&cpld_lock, flags);
	e = rp_mb_read(HOLLIN_EHSA);
	spin_unlock_irqrestore(&cpld_lock, flags);
	return !!(e & BIT(10));
}
EXPORT_SYMBOL(ami_active_sup);

int cpld_hollin_my_slot_id(void)
{
	return rp_my_slot();
}
EXPORT_SYMBOL(cpld_hollin_my_slot_id);

bool cpld_hollin_ioctl_get_bp_idprom_fallback_status(void)
{
	return READ_ONCE(hollin_bp_idprom_fallback);
}
EXPORT_SYMBOL(cpld_hollin_ioctl_get_bp_idprom_fallback_status);

/* ---- the other supervisor's MB FPGA ---- */

static struct pci_dev *hollin_remote_get(void)
{
	return pci_get_device(PCI_VENDOR_ID_HOLLIN, HOLLIN_REMOTE_DEVICE, NULL);
}

int cpld_hollin_ioctl_read_remote_sup_info(u8 *out)
{
	struct pci_dev *pdev = hollin_remote_get();
	void __iomem *rmb;
	u32 ver;

	if (!pdev) {
		if (zdp_drv_log_level > 0)
			pr_info("%s: no remote MB_FPGA\n", __func__);
		return -EPERM;
	}
	rmb = rp_map_remote(pdev, "MB FPGA", HOLLIN_CP_VERSION + 4);
	pci_dev_put(pdev);
	if (!rmb) {
		cpld_err("unable to mmap remote MB FPGA\n");
		return -EPERM;
	}
	if (zdp_drv_log_level > 0)
		pr_info("%s: remote MB_FPGA\n", __func__);
	ver = rp_reg_read(rmb + HOLLIN_CP_VERSION);
	iounmap(rmb);
	rp_version_record(ver, true, out);
	return 0;
}

/* ---- EHSA control and monitor ---- */

long cpld_hollin_ioctl_get_ehsa_control(unsigned long arg)
{
	unsigned long flags;
	u32 op, e = 0;
	REC(0x80147AD9);
	long ret = 0;

	if (copy_from_user(rec, (void __user *)arg, sizeof(rec)))
		return -EFAULT;
	op = get_unaligned_le32(rec);
	if (op == 1) {
		spin_lock_irqsave(&cpld_lock, flags);
		e = rp_mb_read(HOLLIN_EHSA);
		if (e & BIT(0))
			rp_mb_write(HOLLIN_EHSA, e & 0xFFFE);
		spin_unlock_irqrestore(&cpld_lock, flags);
		hollin_ehsa_record(e, rec + 4);
		if (zdp_drv_log_level > 0) {
			const u8 *r = rec + 4;

			pr_info("%s: %s remote_alert %x, req_remote_alert %x, remote_active_status %x, local_active_status %x, remote_detect %x, local_detect %x, local_incontrol %x, local_req_active %x,  remote_req_active %x, local_claim_active %x, local_enable_active %x, local_force_active %x, reset_remote %x, remote_oir %x, you_claim: %x",
				__func__, "ehsa", r[0], r[1], r[2], r[3], r[4],
				r[5], r[6], r[7], r[8], r[9], r[10], r[11],
				r[12], r[13], r[14]);
		}
	} else {
		cpld_err("Invalid ehsa control get opcode (%d)\n", op);
		ret = -EFAULT;
	}
	if (copy_to_user((void __user *)arg, rec, sizeof(rec)))
		return -EFAULT;
	return ret;
}

/* Value bit -> EHSA register bit */
static const u8 hollin_ehsa_set_bits[6] = { 12, 4, 3, 2, 14, 13 };

long cpld_hollin_ioctl_set_ehsa_control(unsigned long arg)
{
	unsigned long flags;
	u32 op, val, bits = 0, e;
	REC(0x40147ADA);
	int i;

	if (copy_from_user(rec, (void __user *)arg, sizeof(rec)))
		return -EFAULT;
	op = get_unaligned_le32(rec);
	val = get_unaligned_le32(rec + 4);
	if (op != 2 && op != 3) {
		cpld_err("Invalid ehsa control set opcode (%d)\n", op);
		return -EFAULT;
	}
	for (i = 0; i < ARRAY_SIZE(hollin_ehsa_set_bits); i++)
		if (val & BIT(i) && (op == 3 || i != 4))
			bits |= BIT(hollin_ehsa_set_bits[i]);
	spin_lock_irqsave(&cpld_lock, flags);
	e = rp_mb_read(HOLLIN_EHSA);
	if (op == 2)
		rp_mb_write(HOLLIN_EHSA, (e | bits) & 0xFFFF);
	else
		rp_mb_write(HOLLIN_EHSA, e & ~bits);
	spin_unlock_irqrestore(&cpld_lock, flags);
	return 0;
}

/*
 * The monitor commands carry an 8-byte record although their command
 * words encode size 0; the checked user copies validate those 8 bytes.
 */
#define HOLLIN_SUPMON_REC	8

long cpld_hollin_ioctl_get_supmon_control(unsigned long arg)
{
	u8 rec[HOLLIN_SUPMON_REC];
	long ret = 0;
	u32 op, m;

	if (copy_from_user(rec, (void __user *)arg, sizeof(rec)))
		return -EFAULT;
	op = get_unaligned_le32(rec);
	if (op == 1) {
		m = rp_mb_read(HOLLIN_SUPMON);
		rec[4] = !!(m & HOLLIN_ME_SET);
		rec[5] = !!(m & BIT(2));
	} else {
		cpld_err("Invalid ehsa control get opcode (%d)\n", op);
		ret = -EFAULT;
	}
	if (copy_to_user((void __user *)arg, rec, sizeof(rec)))
		return -EFAULT;
	return ret;
}

long cpld_hollin_ioctl_set_supmon_control(unsigned long arg)
{
	u8 rec[HOLLIN_SUPMON_REC];
	unsigned long flags;
	u32 op, val, bits = 0, m;

	if (copy_from_user(rec, (void __user *)arg, sizeof(rec)))
		return -EFAULT;
	op = get_unaligned_le32(rec);
	val = get_unaligned_le32(rec + 4);
	if (op != 2 && op != 3) {
		cpld_err("Invalid ehsa control set opcode (%d)\n", op);
		return -EFAULT;
	}
	if (val & BIT(0))
		bits |= HOLLIN_ME_SET;
	if (val & BIT(1))
		bits |= BIT(2);
	spin_lock_irqsave(&cpld_lock, flags);
	m = rp_mb_read(HOLLIN_SUPMON);
	m = op == 2 ? m | bits : m & ~bits;
	rp_mb_write(HOLLIN_SUPMON, m & 0xFFFF);
	spin_unlock_irqrestore(&cpld_lock, flags);
	return 0;
}

long hollin_ehsa_link_state(unsigned long arg)
{
	unsigned long flags;
	REC(0x40017A97);
	u32 *v = &cpld_hollin_virtual_ehsaint_status_register;

	if (copy_from_user(rec, (void __user *)arg, sizeof(rec)))
		return -EFAULT;
	spin_lock_irqsave(&cpld_lock, flags);
	*v = (*v & ~GENMASK(11, 8)) | (u32)(rec[0] & 1) << 8;
	spin_unlock_irqrestore(&cpld_lock, flags);
	return 0;
}

long hollin_ehsa_state(unsigned long arg)
{
	unsigned long flags;
	u32 *v = &cpld_hollin_virtual_ehsaint_status_register;

	spin_lock_irqsave(&cpld_lock, flags);
	*v = (*v & ~GENMASK(25, 24)) | (u32)(arg & 3) << 24;
	spin_unlock_irqrestore(&cpld_lock, flags);
	return 0;
}

/* ---- ready flags ---- */

/*
 * The ready commands take cpld_lock with interrupts off like every other
 * holder: the MSI handlers take it too, and one arriving on this CPU
 * while the lock is held with interrupts on would spin forever.
 */
long hollin_ready_set(unsigned long arg)
{
	int me = rp_my_slot(), p;
	unsigned long flags;
	u32 peer;

	spin_lock_irqsave(&cpld_lock, flags);
	peer = rp_mb_read(HOLLIN_EHSA) & BIT(9);
	for (p = 0; p < 2; p++) {
		if (p != me && !peer)
			continue;
		if (arg & BIT(p))
			hollin_sup_ready[p] = 1;
		if (arg & BIT(2 + p))
			hollin_fp_ready[p] = 1;
		if (arg & BIT(4 + p))
			hollin_fp_pkt_ready[p] = 1;
		rp_mb_write(HOLLIN_SUPMON,
			    rp_mb_read(HOLLIN_SUPMON) | HOLLIN_ME_SET);
	}
	spin_unlock_irqrestore(&cpld_lock, flags);
	return 0;
}

long hollin_ready_clear(unsigned long arg)
{
	unsigned long flags;
	int p;

	spin_lock_irqsave(&cpld_lock, flags);
	for (p = 0; p < 2; p++) {
		if (arg & BIT(p))
			hollin_sup_ready[p] = 0;
		if (arg & BIT(2 + p))
			hollin_fp_ready[p] = 0;
		if (arg & BIT(4 + p))
			hollin_fp_pkt_ready[p] = 0;
	}
	spin_unlock_irqrestore(&cpld_lock, flags);
	return 0;
}

/* ---- pseudo OIR ---- */

static int cpld_hollin_set_pseudo_oir(u32 fru, u32 op, u8 slot)
{
	void __iomem *rmb = NULL;
	struct pci_dev *pdev;
	unsigned long flags;
	u32 bit, v;

	pr_notice("set pseudo oir: fru=%d slot=%d op=%d", fru, slot, op);
	switch (fru) {
	case 1:
		bit = slot;
		break;
	case 2:
		bit = slot + 8;
		break;
	case 4:
		bit = slot + 16;
		break;
	default:
		cpld_err("Invalid fru type(%d) for pseudo oir\n", fru);
		return -EFAULT;
	}
	/* A slot that shifts the bit out of the register changes nothing. */
	if (bit > 31) {
		cpld_err("Invalid slot(%d) for pseudo oir\n", slot);
		return -EFAULT;
	}
	cpld_info("ioctl pseudo oir\n");

	pdev = hollin_remote_get();
	if (pdev && (rp_mb_read(HOLLIN_EHSA) & BIT(9))) {
		if (zdp_drv_log_level > 0)
			pr_info("%s: remote MB_FPGA\n", __func__);
		rmb = rp_map_remote(pdev, "MB FPGA", HOLLIN_OIR_SIM + 4);
		if (!rmb) {
			pci_dev_put(pdev);
			pr_notice("Pseudo OIR: unable to mmap remote MB FPGA\n");
			return -EFAULT;
		}
	}
	pci_dev_put(pdev);

	spin_lock_irqsave(&cpld_lock, flags);
	v = rp_mb_read(HOLLIN_OIR_SIM);
	v = op == 1 ? v & ~BIT(bit) : v | BIT(bit);
	rp_mb_write(HOLLIN_OIR_SIM, v);
	if (rmb) {
		if (zdp_drv_log_level > 0)
			pr_info("%s: remote cpld board type 0x%x\n", __func__,
				rp_reg_read(rmb + HOLLIN_BOARD_TYPE));
		v = rp_reg_read(rmb + HOLLIN_OIR_SIM);
		v = op == 1 ? v & ~BIT(bit) : v | BIT(bit);
		rp_reg_write(rmb + HOLLIN_OIR_SIM, v);
	}
	spin_unlock_irqrestore(&cpld_lock, flags);
	if (rmb)
		iounmap(rmb);
	return 0;
}

long cpld_hollin_ioctl_set_pseudo_oir_control(unsigned long arg)
{
	REC(0x400C7AE4);
	u32 op;

	if (copy_from_user(rec, (void __user *)arg, sizeof(rec)))
		return -EFAULT;
	op = get_unaligned_le32(rec + 4);
	if (op != 1 && op != 2) {
		cpld_err("Invalid pseudo oir control set opcode (%d)\n", op);
		return -EFAULT;
	}
	return cpld_hollin_set_pseudo_oir(get_unaligned_le32(rec), op, rec[8]);
}
