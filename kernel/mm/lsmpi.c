// SPDX-License-Identifier: GPL-2.0
/*
 * LSMPI punt-buffer regions.
 *
 * One region per consumer of punted packets (the control-plane daemon KOMD
 * and up to eight application instances), each one block of the page
 * allocator, sized from the built-in platform profile and allocated once,
 * right before the init thread starts; the regions are never freed.  The
 * layout inside a region is the punt driver's.
 */
#include <linux/export.h>
#include <linux/gfp.h>
#include <linux/init.h>
#include <linux/kernel.h>
#include <linux/lsmpi.h>
#include <linux/mm.h>
#include <linux/printk.h>

/* Bytes of one ring entry. */
#define LSMPI_RING_ENTRY	24

#define LSMPI_DBG_SIZES		0x1	/* dump the size parts */
#define LSMPI_DBG_INFO		0x2	/* platform and size lines */
#define LSMPI_DBG_WARN		0x4	/* warnings and failures */

static int lsmpi_region_dbg = LSMPI_DBG_INFO | LSMPI_DBG_WARN;

int lsmpi_buffer_size = 512;
EXPORT_SYMBOL(lsmpi_buffer_size);

struct lsmpi_platform_profile *lsmpi_platform_profile_p;
EXPORT_SYMBOL(lsmpi_platform_profile_p);

static struct lsmpi_profile lsmpi_default_profile = {
	.name = "Default",
	.buffer_size = 512,
	.rx_buf_count = 8194,
	.rx_aux = 1,
	.rx_ring_size = 4096,
	.rx_done_ring_size = 4096,
	.tx_buf_count = 4098,
	.tx_aux = 1,
	.tx_ring_size = 2048,
	.tx_done_ring_size = 2048,
	.flags = 0,
};

static struct lsmpi_profile kfx_lsmpi_profile_app0 = {
	.name = "kfx_app0",
	.buffer_size = 512,
	.rx_buf_count = 8194,
	.rx_aux = 1,
	.rx_ring_size = 4096,
	.rx_done_ring_size = 8192,
	.tx_buf_count = 16386,
	.tx_aux = 1,
	.tx_ring_size = 2048,
	.tx_done_ring_size = 16384,
	.flags = 0,
};

static struct lsmpi_platform_profile lsmpi_platform_profile = {
	.name = "tasq_platform",
	.app_count = 3,
	.dual_komd = 0,
	.komd_profile = &lsmpi_default_profile,
	.app_profile = {
		&kfx_lsmpi_profile_app0,
		&lsmpi_default_profile,
		&lsmpi_default_profile,
	},
};

static int __init lsmpi_buffer_size_setup(char *str)
{
	int val;

	/* One plain integer; a list, a range or anything else is ignored. */
	if (kstrtoint(str, 0, &val))
		return 1;
	lsmpi_buffer_size = val;
	pr_info("LSMPI buffer size set to %d\n", lsmpi_buffer_size);
	return 1;
}
__setup("lsmpi_buffer_size=", lsmpi_buffer_size_setup);

static u32 lsmpi_ring_bytes(u16 entries)
{
	return PAGE_ALIGN(LSMPI_RING_ENTRY * ((u32)entries + 1));
}

u32 lsmpi_calc_mem_size(const struct lsmpi_profile *p, const char *label)
{
	static const struct {
		const char *what;
		size_t off;
	} rings[] = {
		{ "rx_ring_size", offsetof(struct lsmpi_profile, rx_ring_size) },
		{ "tx_ring_size", offsetof(struct lsmpi_profile, tx_ring_size) },
		{ "rx_done_ring_size", offsetof(struct lsmpi_profile, rx_done_ring_size) },
		{ "tx_done_ring_size", offsetof(struct lsmpi_profile, tx_done_ring_size) },
	};
	u32 iomem_size, rx_size, tx_size, rxdone_size, txdone_size, mem_size;
	unsigned int i;

	for (i = 0; i < ARRAY_SIZE(rings); i++) {
		u16 n = *(const u16 *)((const char *)p + rings[i].off);

		if ((lsmpi_region_dbg & LSMPI_DBG_WARN) && !is_power_of_2(n))
			printk(KERN_DEBUG "%s profile %s %d not power of 2\n",
				 p->name, rings[i].what, n);
	}

	iomem_size = ((u32)p->rx_buf_count + p->tx_buf_count + 4) * p->buffer_size;
	rx_size = lsmpi_ring_bytes(p->rx_ring_size);
	tx_size = lsmpi_ring_bytes(p->tx_ring_size);
	rxdone_size = lsmpi_ring_bytes(p->rx_done_ring_size);
	txdone_size = lsmpi_ring_bytes(p->tx_done_ring_size);
	mem_size = iomem_size + rx_size + tx_size + rxdone_size + txdone_size;

	if (lsmpi_region_dbg & LSMPI_DBG_INFO)
		printk(KERN_DEBUG "%s profile mem_size is %d for %s\n", p->name, mem_size, label);
	if (lsmpi_region_dbg & LSMPI_DBG_SIZES)
		printk(KERN_DEBUG "     iomem_size : %d\n        rx_size : %d\n        tx_size : %d\n    rxdone_size : %d\n    txdone_size : %d\n",
			 iomem_size, rx_size, tx_size, rxdone_size, txdone_size);
	return mem_size;
}

void *lsmpi_region_alloc(u32 size, u16 flags)
{
	/*
	 * A region too large for the allocator is a failure the caller
	 * reports itself; no allocator warning on top of it.
	 */
	gfp_t gfp = GFP_KERNEL | __GFP_NOWARN;
	unsigned int order = get_order(size);
	unsigned long i, npages;
	struct page *page;

	if (flags & LSMPI_FLAG_DMA32)
		gfp |= GFP_DMA32;
	if (order >= MAX_ORDER)
		return NULL;
	page = alloc_pages(gfp, order);
	if (!page)
		return NULL;
	/* Every page its own count, so that the punt driver can map them. */
	split_page(page, order);
	npages = PAGE_ALIGN(size) >> PAGE_SHIFT;
	for (i = 0; i < npages; i++) {
		SetPageReserved(page + i);
		get_page(page + i);
	}
	return page_address(page);
}

void __init lsmpi_region_init(void)
{
	struct lsmpi_platform_profile *pp = &lsmpi_platform_profile;
	struct lsmpi_profile *komd = pp->komd_profile;
	char label[32];
	int i;

	lsmpi_platform_profile_p = pp;

	if (lsmpi_buffer_size != 512) {
		if (komd)
			komd->buffer_size = (u16)lsmpi_buffer_size;
		for (i = 0; i < LSMPI_MAX_APP_INSTANCES; i++)
			if (pp->app_profile[i])
				pp->app_profile[i]->buffer_size = (u16)lsmpi_buffer_size;
	}

	if (lsmpi_region_dbg & LSMPI_DBG_INFO)
		printk(KERN_DEBUG "%s platform, dual komd is %s and number of app instance:%d\n",
			 pp->name, pp->dual_komd ? "enabled" : "disabled", pp->app_count);

	if (komd)
		pp->komd_region_size = lsmpi_calc_mem_size(komd, "KOMD Instance");
	for (i = 0; i < LSMPI_MAX_APP_INSTANCES; i++) {
		if (!pp->app_profile[i]) {
			pp->app_region_size[i] = 0;
			continue;
		}
		snprintf(label, sizeof(label), "App instance %d\n", i);
		pp->app_region_size[i] = lsmpi_calc_mem_size(pp->app_profile[i], label);
	}

	pp->komd_region = lsmpi_region_alloc(pp->komd_region_size,
					     komd ? komd->flags : 0);
	if (!pp->komd_region) {
		if (lsmpi_region_dbg & LSMPI_DBG_WARN)
			printk(KERN_DEBUG "lsmpi_region_init for Acitive KOMD failed (insufficient memory)\n");
		return;
	}
	if (pp->dual_komd) {
		pp->komd_standby_region = lsmpi_region_alloc(pp->komd_region_size,
							     komd ? komd->flags : 0);
		if (!pp->komd_standby_region) {
			if (lsmpi_region_dbg & LSMPI_DBG_WARN)
				printk(KERN_DEBUG "lsmpi_region_init for Standby KOMD failed (insufficient memory)\n");
			return;
		}
	}
	for (i = 0; i < LSMPI_MAX_APP_INSTANCES; i++) {
		if (!pp->app_region_size[i])
			continue;
		pp->app_region[i] = lsmpi_region_alloc(pp->app_region_size[i],
						       pp->app_profile[i]->flags);
		if (!pp->app_region[i]) {
			if (lsmpi_region_dbg & LSMPI_DBG_WARN)
				printk(KERN_DEBUG "lsmpi_region_init for App Instance %d failed (insufficient memory)\n", i);
			return;
		}
	}
}
