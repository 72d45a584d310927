/* SPDX-License-Identifier: GPL-2.0 */
/*
 * LSMPI punt-buffer regions: large, physically contiguous regions that the
 * kernel sizes from a built-in platform profile and allocates just before
 * the first user process; the punt driver (a module) finds them through
 * lsmpi_platform_profile_p.  The kernel never touches their contents.
 */
#ifndef _LINUX_LSMPI_H
#define _LINUX_LSMPI_H

#include <linux/types.h>

#define LSMPI_MAX_APP_INSTANCES	8

/* Region profile flags */
#define LSMPI_FLAG_DMA32	0x0001	/* allocate below 4 GiB */

/* One kind of consumer: its buffers and four descriptor rings. */
struct lsmpi_profile {
	const char *name;
	u16 buffer_size;
	u16 rx_buf_count;
	u16 rx_aux;
	u16 rx_ring_size;
	u16 rx_done_ring_size;
	u16 tx_buf_count;
	u16 tx_aux;
	u16 tx_ring_size;
	u16 tx_done_ring_size;
	u16 flags;
};

struct lsmpi_platform_profile {
	const char *name;
	u8 app_count;
	u8 dual_komd;
	struct lsmpi_profile *komd_profile;
	struct lsmpi_profile *app_profile[LSMPI_MAX_APP_INSTANCES];
	void *komd_region;
	void *komd_standby_region;
	u32 komd_region_size;
	void *app_region[LSMPI_MAX_APP_INSTANCES];
	u32 app_region_size[LSMPI_MAX_APP_INSTANCES];
};

extern int lsmpi_buffer_size;
extern struct lsmpi_platform_profile *lsmpi_platform_profile_p;

u32 lsmpi_calc_mem_size(const struct lsmpi_profile *profile, const char *label);
void *lsmpi_region_alloc(u32 size, u16 flags);
void lsmpi_region_init(void);

#endif /* _LINUX_LSMPI_H */
