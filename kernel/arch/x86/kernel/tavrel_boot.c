// SPDX-License-Identifier: GPL-2.0
/*
 * Boot package and board-information hand-over.
 *
 * The platform's boot loader puts a package into RAM and names it on the
 * command line with "pkg_start=" and "pkg_size="; the range is kept out of
 * the page allocator from early parameter parsing on, checked once the
 * direct map is known, and published as direct-map addresses.  The
 * board-information address comes from the last 8 bytes of the loader's
 * 8 KiB boot-parameter block.  The kernel never looks inside either.
 */
#define pr_fmt(fmt) fmt

#include <linux/export.h>
#include <linux/init.h>
#include <linux/kernel.h>
#include <linux/memblock.h>
#include <linux/mm.h>
#include <linux/string.h>
#include <linux/tavrel_boot.h>
#include <asm/unaligned.h>
#ifdef CONFIG_CRASH_CORE
#include <linux/kexec.h>
#endif
#include <asm/e820/api.h>
#include <asm/page.h>
#include <asm/processor.h>

unsigned long uvard_start;
EXPORT_SYMBOL(uvard_start);
unsigned long uvard_end;
EXPORT_SYMBOL(uvard_end);
unsigned long bdinfo_start;
EXPORT_SYMBOL(bdinfo_start);

/* Read from the loader's block before anything can reuse it. */
u64 tavrel_bdinfo_phys __initdata;

/*
 * The two parameters may come in either order; the range is made RAM and
 * reserved only once both are known, so that a size seen first never
 * reserves from physical address 0.
 */
static u64 pkg_size_bytes __initdata;
static bool pkg_have_start __initdata;
static bool pkg_have_size __initdata;

u64 tavrel_bdinfo_addr(const void *bootparam_block)
{
	return get_unaligned_le64((const u8 *)bootparam_block +
				  TAVREL_BDINFO_ADDR_OFFSET);
}

enum tavrel_pkg_state tavrel_pkg_validate(unsigned long start,
					  unsigned long end,
					  unsigned long lowmem_end)
{
	if (!start || !end || end < start)
		return TAVREL_PKG_INVALID;
	if (end > lowmem_end)
		return TAVREL_PKG_BEYOND_LOWMEM;
	return TAVREL_PKG_VALID;
}

static void __init pkg_reserve(void)
{
	u64 len;

	if (!pkg_have_start || !pkg_have_size)
		return;
	pkg_have_size = false;		/* one reservation per size given */
	uvard_end = uvard_start + pkg_size_bytes;
	if (uvard_end < uvard_start)
		return;			/* wraps: refused by the check */
	len = PAGE_ALIGN(pkg_size_bytes);
	if (!len)
		return;
	e820__range_update(uvard_start, len, E820_TYPE_RESERVED, E820_TYPE_RAM);
	memblock_reserve(uvard_start, len);
}

static int __init pkg_start_setup(char *arg)
{
	uvard_start = arg ? memparse(arg, &arg) : 0;
	uvard_end = 0;
	pkg_have_start = true;
	pr_info("Tavrel Package: start=0x%016llx\n", (unsigned long long)uvard_start);
	pkg_reserve();
	return 0;
}
early_param("pkg_start", pkg_start_setup);

static int __init pkg_size_setup(char *arg)
{
	pkg_size_bytes = arg ? memparse(arg, &arg) : 0;
	pkg_have_size = true;
	pr_info("Tavrel Package: size=0x%08lx\n", (unsigned long)pkg_size_bytes);
	pkg_reserve();
	return 0;
}
early_param("pkg_size", pkg_size_setup);

/*
 * Keep the board-information page out of the allocator: nothing in the
 * kernel reads it, and a module looks at it only long after boot.
 */
void __init tavrel_bdinfo_reserve(void)
{
	if (tavrel_bdinfo_phys)
		memblock_reserve(tavrel_bdinfo_phys & PAGE_MASK, PAGE_SIZE);
}

/* After the initial RAM disk is placed, before the ACPI tables are read. */
void __init tavrel_pkg_check(void)
{
	unsigned long limit = max_low_pfn_mapped << PAGE_SHIFT;

	switch (tavrel_pkg_validate(uvard_start, uvard_end, limit)) {
	case TAVREL_PKG_INVALID:
		pr_info("Tavrel Package: invalid params - disabling uvard\n");
		uvard_start = uvard_end = 0;
		return;
	case TAVREL_PKG_BEYOND_LOWMEM:
		pr_err("Tavrel Package: uvard extends beyond end of low memory (0x%08lx > 0x%08lx) - disabling uvard\n",
		       uvard_end, limit);
		uvard_start = uvard_end = 0;
		return;
	case TAVREL_PKG_VALID:
		break;
	}
	pr_info("Tavrel Package at %#lx - %#lx (%lu bytes)\n",
		uvard_start, uvard_end, uvard_end - uvard_start);
	uvard_start = (unsigned long)__va(uvard_start);
	uvard_end = (unsigned long)__va(uvard_end);
}

/* After the ACPI boot tables have been read. */
void __init tavrel_bdinfo_setup(void)
{
	bdinfo_start = (unsigned long)__va(tavrel_bdinfo_phys);
}

/*
 * The package less the crash-kernel region [crash_start, crash_end]
 * (inclusive): up to two ranges, stored in out[]; their number is
 * returned.  *overlap tells whether the crash-kernel region cut the
 * package at all.
 */
int tavrel_pkg_split(unsigned long start, unsigned long end,
		     unsigned long crash_start, unsigned long crash_end,
		     bool *overlap, struct tavrel_pkg_range out[2])
{
	int n = 0;

	*overlap = !(crash_end <= start || crash_start >= end);
	if (!*overlap) {
		out[n].start = start;
		out[n++].end = end;
		return n;
	}
	if (crash_start > start) {
		out[n].start = start;
		out[n++].end = crash_start;
	}
	if (crash_end < end - 1) {
		out[n].start = crash_end + 1;
		out[n++].end = end;
	}
	return n;
}

static void free_uvard_mem_late(unsigned long start, unsigned long end)
{
	/*
	 * Whole pages only: a package that does not start on a page
	 * boundary keeps its first, partly foreign page.
	 */
	free_init_pages("uvard memory", PAGE_ALIGN(start), PAGE_ALIGN(end));
}

void free_uvard_mem(unsigned long start, unsigned long end)
{
	unsigned long crash_start = PAGE_OFFSET, crash_end = PAGE_OFFSET;
	struct tavrel_pkg_range part[2];
	bool overlap;
	int i, n;

#ifdef CONFIG_CRASH_CORE
	if (crashk_res.end) {
		crash_start = (unsigned long)__va(crashk_res.start);
		crash_end = (unsigned long)__va(crashk_res.end);
	}
#endif
	pr_info("%s:%d - rd_start 0x%lx rd_end 0x%lx crashk_start 0x%lx crashk_end 0x%lx\n",
		__func__, __LINE__, start, end, crash_start, crash_end);

	n = tavrel_pkg_split(start, end, crash_start, crash_end, &overlap, part);
	/*
	 * Where the crash kernel sits inside the package, the parts around it
	 * are cleared before they go back; the crash kernel's own memory is
	 * neither written nor freed.
	 */
	for (i = 0; overlap && i < n; i++)
		memset((void *)part[i].start, 0, part[i].end - part[i].start);
	for (i = 0; i < n; i++)
		free_uvard_mem_late(part[i].start, part[i].end);
}
EXPORT_SYMBOL(free_uvard_mem);
