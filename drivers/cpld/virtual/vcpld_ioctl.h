/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Virtual-CPLD ioctls: the 'z' command words, and the helpers the
 * command handlers share (register access under cpld_lock, bit maps
 * from the argument, field decodes into byte arrays, user copies whose
 * size is pinned to the command word).
 */
#ifndef _VCPLD_IOCTL_H
#define _VCPLD_IOCTL_H

#include <linux/ioctl.h>
#include <linux/build_bug.h>

#include "vcpld.h"

/* Core group */
#define CPLD_IOCGRESETREASON			0x80047A82u
#define CPLD_IOCGMAGICCOOKIE			0x80087A83u
#define CPLD_IOCSMAGICCOOKIE			0x40087A84u
#define CPLD_IOCGCPSTATUS			0x80057A85u
#define CPLD_IOCTCPCONTROLENABLE		0x00007A8Cu
#define CPLD_IOCTCPCONTROLDISABLE		0x00007A8Du
#define CPLD_IOCGCPLESTATUS			0x80047A8Eu
#define CPLD_IOCTCPFRONTLEDSET			0x00007A8Fu
#define CPLD_IOCTCPDEBUGLEDSET			0x00007A90u
#define CPLD_IOCGCPDEBUGSTATUS			0x80027A95u
#define CPLD_IOCTCPDEBUGOUTSET			0x00007A96u
/* Non-RP group */
#define CPLD_IOCGCPCONTROL			0x80087A8Bu
#define CPLD_IOCTCPPOWERLEDSET			0x00007A91u
/* CP-interrupt group */
#define CPLD_IOCGCPINTERRUPTSTATUS		0x800F7A86u
#define CPLD_IOCTCPINTERRUPTCLEAR		0x00007A87u
#define CPLD_IOCGCPINTERRUPTMASKSTATUS		0x80077A88u
#define CPLD_IOCTCPINTERRUPTENABLE		0x00007A89u
#define CPLD_IOCTCPINTERRUPTDISABLE		0x00007A8Au
/* ERP group */
#define CPLD_IOCGCPERPCONFIG			0x80017A92u
#define CPLD_IOCTCPERPPARITYSET			0x00007A93u
#define CPLD_IOCGCPERPSTATUS			0x80047A94u
/* RP group */
#define CPLD_IOCTRPEHSALNKSTSET			0x40017A97u
#define CPLD_IOCGRPRESETSTATUS			0x80157AB4u
#define CPLD_IOCTRPRESETENABLE			0x00007AB5u
#define CPLD_IOCTRPRESETDISABLE			0x00007AB6u
#define CPLD_IOCGRPLEDSTATUS			0x80067AB7u
#define CPLD_IOCTRPLEDON			0x00007AB8u
#define CPLD_IOCTRPLEDONY			0x00007AB9u
#define CPLD_IOCTRPLEDOFF			0x00007ABAu
#define CPLD_IOCGRPLOCALINTERRUPTSTATUS		0x80117ABBu
#define CPLD_IOCTRPLOCALINTERRUPTCLEAR		0x00007ABCu
#define CPLD_IOCGRPLOCALINTERRUPTMASKSTATUS	0x800C7ABDu
#define CPLD_IOCTRPLOCALINTERRUPTENABLE		0x00007ABEu
#define CPLD_IOCTRPLOCALINTERRUPTDISABLE	0x00007ABFu
#define CPLD_IOCGRPCHASSISINTERRUPTSTATUS	0x80117AC0u
#define CPLD_IOCTRPCHASSISINTERRUPTCLEAR	0x00007AC1u
#define CPLD_IOCGRPCHASSISINTERRUPTMASKSTATUS	0x800F7AC2u
#define CPLD_IOCTRPCHASSISINTERRUPTENABLE	0x00007AC3u
#define CPLD_IOCTRPCHASSISINTERRUPTDISABLE	0x00007AC4u
#define CPLD_IOCGRPCARDINTERRUPTSTATUS		0x80137AC5u
#define CPLD_IOCTRPCARDINTERRUPTCLEAR		0x00007AC6u
#define CPLD_IOCGRPCARDINTERRUPTMASKSTATUS	0x80037AC7u
#define CPLD_IOCTRPCARDINTERRUPTENABLE		0x00007AC8u
#define CPLD_IOCTRPCARDINTERRUPTDISABLE		0x00007AC9u
#define CPLD_IOCGRPEHSAINTERRUPTSTATUS		0x80117ACAu
#define CPLD_IOCTRPEHSAINTERRUPTCLEAR		0x00007ACBu
#define CPLD_IOCGRPEHSAINTERRUPTMASKSTATUS	0x80057ACCu
#define CPLD_IOCTRPEHSAINTERRUPTENABLE		0x00007ACDu
#define CPLD_IOCTRPEHSAINTERRUPTDISABLE		0x00007ACEu
#define CPLD_IOCTRPEHSASTATE			0x00007ACFu
#define CPLD_IOCTRPEHSABPLOCKSTATE		0x00007AD0u
#define CPLD_IOCGRPCHASSISCONTROLSTATUS		0x800B7AD1u
#define CPLD_IOCTRPCHASSISCONTROLENABLE		0x00007AD2u
#define CPLD_IOCTRPCHASSISCONTROLDISABLE	0x00007AD3u
#define CPLD_IOCGRPALARMCONTROLSTATUS		0x80067AD4u
#define CPLD_IOCTRPALARMCONTROLENABLE		0x00007AD5u
#define CPLD_IOCTRPALARMCONTROLDISABLE		0x00007AD6u
#define CPLD_IOCGRPPOMRAKEVFCSTATUS		0x80027AD7u
#define CPLD_IOCGRPIRQSTATUS			0x80057AD8u
#define CPLD_IOCTRPHASWITCHOVER			0x00007AD9u
#define CPLD_IOCGRPRESETSTATUS_DS3100		0x80027ADAu
#define CPLD_IOCTRPRESETENABLE_DS3100		0x00007ADBu
#define CPLD_IOCTRPRESETDISABLE_DS3100		0x00007ADCu
/* FP group */
#define CPLD_IOCGFPRESETSTATUS			0x800F7AA6u
#define CPLD_IOCTFPRESETENABLE			0x00007AA7u
#define CPLD_IOCTFPRESETDISABLE			0x00007AA8u
#define CPLD_IOCGFPLEDSTATUS			0x80027AA9u
#define CPLD_IOCTFPLEDON			0x00007AAAu
#define CPLD_IOCTFPLEDOFF			0x00007AABu
#define CPLD_IOCGFPECSRSTATUS			0x80067AACu
#define CPLD_IOCGFPCONTROLSTATUS		0x800F7AADu
#define CPLD_IOCTFPCONTROLENABLE		0x00007AAEu
#define CPLD_IOCTFPCONTROLDISABLE		0x00007AAFu
#define CPLD_IOCGFPTRIGGERMAP			0x80047AB0u
#define CPLD_IOCTFPTRIGGERMAP			0x00007AB1u
#define CPLD_IOCGFPKPPBASE			0x80047AB2u
#define CPLD_IOCTFPKPPBASE			0x00007AB3u
/* CC group */
#define CPLD_IOCTCCRESETENABLE			0x00007A98u
#define CPLD_IOCTCCRESETDISABLE			0x00007A99u
#define CPLD_IOCGCCVESSIKPLLCONFIG		0x80027AA4u
#define CPLD_IOCTCCVESSIKPLLCONFIGLOW		0x00007AA5u
/* USB group */
#define CPLD_IOCTUSBCTRL			0x00007AE3u
/* Served by the dispatcher's fallbacks */
#define CPLD_IOCGVERSION			0x80147A81u
#define CPLD_IOCGCPINTERRUPTSTATUS_FP		0x800F7AEBu
/* The same number without size or direction; callers pass 15 bytes. */
#define CPLD_IOCGCPINTERRUPTSTATUS_FP_NOSIZE	0x00007AEBu
#define CPLD_IOCTCPINTERRUPTCLEAR_FP		0x00007AECu
#define CPLD_IOCTCPINTERRUPTENABLE_FP		0x00007AEDu

struct cpld_ioctl_entry {
	u32 cmd;
	cpld_ioctl_fn fn;
};

/* Argument bits arg..arg+n-1 act on register bits reg..reg+n-1. */
struct cpld_bitmap {
	u8 arg, reg, n;
};

/* Result byte k holds the register field fields[k] (width 0: byte is 0). */
struct cpld_field {
	u8 lo, width;
};

#define F1(b)		{ (b), 1 }
#define FR(lo, hi)	{ (lo), (hi) - (lo) + 1 }
#define FZERO		{ 0, 0 }

void cpld_subscribe(const struct cpld_ioctl_entry *tbl, size_t n);
u32 cpld_map_arg(unsigned long arg, const struct cpld_bitmap *m, size_t count);
void cpld_decode(u32 val, const struct cpld_field *f, size_t count, u8 *out);
u32 cpld_reg_get(u32 off);
void cpld_reg_put(u32 off, u32 val);
void cpld_reg_modify(u32 off, u32 clear, u32 set);
bool cpld_is_rp(void);
void cpld_link_triple(u32 code, u8 *out);
u32 cpld_event_or_reg(s32 type, u32 off);
bool cpld_event_clear(s32 type);
int cpld_card_status_report(unsigned long arg);
int cpld_card_status_put(unsigned long arg, u32 status);
int cpld_core_ioctl_irq_consume(unsigned long arg);

int cpld_copy_to_user(unsigned long arg, const void *data, size_t len);
int cpld_copy_from_user(void *data, unsigned long arg, size_t len);

/*
 * A handler copies exactly the size its command word encodes, in the
 * direction the word encodes: checked when the module is built.
 */
#define cpld_put_result(cmd, arg, out) ({				\
	BUILD_BUG_ON(!(_IOC_DIR(cmd) & _IOC_READ) ||			\
		     sizeof(out) != _IOC_SIZE(cmd));			\
	cpld_copy_to_user(arg, &(out), sizeof(out));			\
})

#define cpld_get_argument(cmd, arg, in) ({				\
	BUILD_BUG_ON(!(_IOC_DIR(cmd) & _IOC_WRITE) ||			\
		     sizeof(in) != _IOC_SIZE(cmd));			\
	cpld_copy_from_user(&(in), arg, sizeof(in));			\
})

/* Bits of a status/decode array as a register read under cpld_lock. */
#define cpld_decode_reg(off, fields, out) \
	cpld_decode(cpld_reg_get(off), fields, ARRAY_SIZE(fields), out)

enum cpld_board_req {
	CPLD_ANY_BOARD,
	CPLD_RP_ONLY,	/* -EINVAL unless vbrd_gbdtype is 16 */
	CPLD_NOT_RP,	/* -EINVAL when vbrd_gbdtype is 16 */
};

int cpld_bits_cmd(enum cpld_board_req req, u32 off,
		  const struct cpld_bitmap *m, size_t n, unsigned long arg,
		  bool set);
int cpld_status_cmd(enum cpld_board_req req, u32 off,
		    const struct cpld_field *f, size_t n, u8 *out);

/* A command that sets (or clears) the register bits its map selects. */
#define CPLD_BITS_HANDLER(fn, name, req, off, map, set)			\
	static int fn(unsigned long arg)				\
	{								\
		cpld_info(name "\n");					\
		return cpld_bits_cmd(req, off, map, ARRAY_SIZE(map),	\
				     arg, set);				\
	}

/* A command that decodes one register into its result array. */
#define CPLD_STATUS_HANDLER(fn, name, req, cmd, off, fields)		\
	static int fn(unsigned long arg)				\
	{								\
		u8 out[ARRAY_SIZE(fields)];				\
		int ret;						\
									\
		cpld_info(name "\n");					\
		ret = cpld_status_cmd(req, off, fields,			\
				      ARRAY_SIZE(fields), out);		\
		if (ret)						\
			return ret;					\
		return cpld_put_result(cmd, arg, out);			\
	}

/* Route-processor core */
void cpld_ioctl_rp_subscribe_ioctls(void);
int cpld_ioctl_rp_chassis_interrupt_clear(unsigned long arg);
int cpld_ioctl_rp_chassis_interrupt_enable(unsigned long arg);
int cpld_ioctl_rp_chassis_interrupt_disable(unsigned long arg);
int cpld_ioctl_rp_ehsa_backplane_lock_state(unsigned long arg);
int cpld_ioctl_rp_zdp_modular_ehsa_backplane_lock_state(unsigned long arg);
int cpld_ioctl_rp_zdp_modular_card_interrupt_status(unsigned long arg);
int cpld_ioctl_rp_ha_switchover(unsigned long arg);

/* FP group handlers that the fallbacks call */
int cpld_ioctl_fp_reset_enable(unsigned long arg);
int cpld_ioctl_fp_reset_disable(unsigned long arg);

#endif /* _VCPLD_IOCTL_H */
