/* SPDX-License-Identifier: GPL-2.0 */
/*
 * KPP10 ECSR bus access of the virtual-CPLD modules, for packet-processor
 * drivers: the exported vector cpld_kpp_fv.  Its slots stay NULL until
 * the platform maps the ECSR window (cpld_kpp10_init); a caller tests a
 * slot before it calls it.
 */
#ifndef _CPLD_KPP_H
#define _CPLD_KPP_H

#include <linux/types.h>
#include <linux/build_bug.h>

struct cpld_kpp_fv_vector {
	void (*ecsr_err_handler)(u32 kpp_id, u32 subdev_id, u64 addr,
				 u32 err_status);			/* 0 */
	int (*ecsr_err_poll)(u32 kpp_id, u32 subdev_id, u64 addr);	/* 1 */
	u32 (*ecsr_err_read)(void);					/* 2 */
	int (*ecsr_rd32)(u32 kpp_id, u32 subdev_id, int poll, u64 addr,
			 u32 *val);					/* 3 */
	int (*ecsr_rd64)(u32 kpp_id, u32 subdev_id, int poll, u64 addr,
			 u64 *val);					/* 4 */
	int (*ecsr_wr32)(u32 kpp_id, u32 subdev_id, int poll, u64 addr,
			 u32 val);					/* 5 */
	int (*ecsr_wr64)(u32 kpp_id, u32 subdev_id, int poll, u64 addr,
			 u64 val);					/* 6 */
	int (*reset_ctrl)(u32 kpp_id, u32 subdev_id, u32 mask, u32 val); /* 7 */
	int (*get_pll_rdy)(u32 kpp_id, u32 subdev_id, u32 *rdy);	/* 8 */
	int (*interrupt_status)(u32 kpp_id, u32 subdev_id, u32 *status); /* 9 */
	int (*interrupt_polarity)(u32 kpp_id, u32 subdev_id, u32 pol);	/* 10 */
	void *reserved[5];						/* 11-15 */
};

static_assert(sizeof(struct cpld_kpp_fv_vector) == 16 * sizeof(void *));

extern struct cpld_kpp_fv_vector cpld_kpp_fv;

#endif /* _CPLD_KPP_H */
