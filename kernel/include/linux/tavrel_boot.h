/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Boot package and board-information hand-over from the platform's boot
 * loader.
 *
 * The loader leaves a package (a range of RAM it has filled) and a
 * board-information block in memory.  The kernel keeps the package out of
 * the page allocator, checks it during architecture set-up and publishes
 * both as direct-map addresses; the module that consumes the package hands
 * it back with free_uvard_mem().
 */
#ifndef _LINUX_TAVREL_BOOT_H
#define _LINUX_TAVREL_BOOT_H

#include <linux/types.h>

/* Package [uvard_start, uvard_end): direct-map addresses, or both 0. */
extern unsigned long uvard_start;
extern unsigned long uvard_end;
/* Direct-map address of the board-information block. */
extern unsigned long bdinfo_start;

void free_uvard_mem(unsigned long start, unsigned long end);

/*
 * The loader's boot-parameter block is 8 KiB: the standard 4 KiB x86 boot
 * parameters, then a second page of which only the last 8 bytes are read,
 * the physical address of the board-information block (little-endian).
 * The kernel's own copy stays the standard 4 KiB structure; the address is
 * read from the loader's block separately.
 */
#define TAVREL_BOOTPARAM_BLOCK_SIZE	0x2000
#define TAVREL_BDINFO_ADDR_OFFSET	0x1ff8

/* Outcome of the package check against the end of mapped low memory. */
enum tavrel_pkg_state {
	TAVREL_PKG_VALID,
	TAVREL_PKG_INVALID,	/* a bound missing, or end before start */
	TAVREL_PKG_BEYOND_LOWMEM,
};

/*
 * One range to zero and give back when a package is freed: the package
 * minus the crash-kernel region.
 */
struct tavrel_pkg_range {
	unsigned long start, end;	/* [start, end) */
};

enum tavrel_pkg_state tavrel_pkg_validate(unsigned long start,
					  unsigned long end,
					  unsigned long lowmem_end);
u64 tavrel_bdinfo_addr(const void *bootparam_block);
int tavrel_pkg_split(unsigned long start, unsigned long end,
		     unsigned long crash_start, unsigned long crash_end,
		     bool *overlap, struct tavrel_pkg_range out[2]);

#ifdef CONFIG_X86
/* Start-up steps, called from the x86 set-up code. */
extern u64 tavrel_bdinfo_phys;
void tavrel_bdinfo_reserve(void);
void tavrel_pkg_check(void);
void tavrel_bdinfo_setup(void);
#endif

#endif /* _LINUX_TAVREL_BOOT_H */
