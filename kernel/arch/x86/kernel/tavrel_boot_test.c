// SPDX-License-Identifier: GPL-2.0
/*
 * Unit tests of the boot hand-over's checks: the board-information address
 * in the loader's 8 KiB block, the package check and the split of a freed
 * package around the crash-kernel region.  The loader that fills the second
 * half of the block exists only on the boards, so its block is built here.
 */
#include <kunit/test.h>
#include <linux/slab.h>
#include <linux/tavrel_boot.h>
#include <asm/bootparam.h>

static void bdinfo_addr_at_end_of_block(struct kunit *test)
{
	u8 *block = kunit_kzalloc(test, TAVREL_BOOTPARAM_BLOCK_SIZE, GFP_KERNEL);
	static const u8 le[8] = { 0x00, 0xf0, 0x3f, 0x7f, 0x01, 0, 0, 0 };

	KUNIT_ASSERT_NOT_NULL(test, block);
	/* The standard part is unchanged by the extension. */
	KUNIT_EXPECT_EQ(test, sizeof(struct boot_params), (size_t)4096);
	KUNIT_EXPECT_EQ(test, tavrel_bdinfo_addr(block), 0ULL);
	memcpy(block + 0x1ff8, le, sizeof(le));
	KUNIT_EXPECT_EQ(test, tavrel_bdinfo_addr(block), 0x17f3ff000ULL);
	/* Bytes before it belong to nobody. */
	memset(block + 0x1000, 0xa5, 0xff8);
	KUNIT_EXPECT_EQ(test, tavrel_bdinfo_addr(block), 0x17f3ff000ULL);
}

struct pkg_case {
	const char *what;
	unsigned long start, end, limit;
	enum tavrel_pkg_state want;
};

static const struct pkg_case pkg_cases[] = {
	{ "inside low memory", 0x40000000, 0x41000000, 0x7ffe0000, TAVREL_PKG_VALID },
	{ "ends at the limit", 0x7f000000, 0x7ffe0000, 0x7ffe0000, TAVREL_PKG_VALID },
	{ "zero size", 0x40000000, 0x40000000, 0x7ffe0000, TAVREL_PKG_VALID },
	{ "no start", 0, 0x1000000, 0x7ffe0000, TAVREL_PKG_INVALID },
	{ "no end", 0x40000000, 0, 0x7ffe0000, TAVREL_PKG_INVALID },
	{ "end wrapped below start", 0xfffffffffffff000UL, 0x1000, 0x7ffe0000, TAVREL_PKG_INVALID },
	{ "one byte beyond", 0x7f000000, 0x7ffe0001, 0x7ffe0000, TAVREL_PKG_BEYOND_LOWMEM },
	{ "above RAM", 0xc0000000, 0xc0100000, 0x7ffe0000, TAVREL_PKG_BEYOND_LOWMEM },
};

static void pkg_validate_cases(struct kunit *test)
{
	const struct pkg_case *c;

	for (c = pkg_cases; c < pkg_cases + ARRAY_SIZE(pkg_cases); c++)
		KUNIT_EXPECT_EQ_MSG(test, tavrel_pkg_validate(c->start, c->end, c->limit),
				    c->want, "%s", c->what);
}

struct split_case {
	const char *what;
	unsigned long start, end, cs, ce;	/* crash region inclusive */
	bool overlap;
	int n;
	struct tavrel_pkg_range r[2];
};

#define P 0x100000UL
static const struct split_case split_cases[] = {
	{ "no crash kernel", 16 * P, 32 * P, 0, 0, false, 1, { { 16 * P, 32 * P } } },
	{ "crash kernel below", 16 * P, 32 * P, 4 * P, 8 * P - 1, false, 1, { { 16 * P, 32 * P } } },
	{ "crash kernel above", 16 * P, 32 * P, 32 * P, 40 * P - 1, false, 1, { { 16 * P, 32 * P } } },
	{ "crash kernel inside", 16 * P, 32 * P, 20 * P, 24 * P - 1, true, 2,
	  { { 16 * P, 20 * P }, { 24 * P, 32 * P } } },
	{ "crash kernel over the start", 16 * P, 32 * P, 8 * P, 20 * P - 1, true, 1,
	  { { 20 * P, 32 * P } } },
	{ "crash kernel over the end", 16 * P, 32 * P, 24 * P, 40 * P - 1, true, 1,
	  { { 16 * P, 24 * P } } },
	{ "crash kernel covers it", 16 * P, 32 * P, 8 * P, 40 * P - 1, true, 0, { } },
	{ "crash kernel ends at the end", 16 * P, 32 * P, 24 * P, 32 * P - 1, true, 1,
	  { { 16 * P, 24 * P } } },
};

static void pkg_split_cases(struct kunit *test)
{
	const struct split_case *c;
	struct tavrel_pkg_range r[2];
	bool overlap;
	int i, n;

	for (c = split_cases; c < split_cases + ARRAY_SIZE(split_cases); c++) {
		memset(r, 0, sizeof(r));
		n = tavrel_pkg_split(c->start, c->end, c->cs, c->ce, &overlap, r);
		KUNIT_EXPECT_EQ_MSG(test, n, c->n, "%s", c->what);
		KUNIT_EXPECT_EQ_MSG(test, overlap, c->overlap, "%s", c->what);
		for (i = 0; i < n && i < c->n; i++) {
			KUNIT_EXPECT_EQ_MSG(test, r[i].start, c->r[i].start, "%s", c->what);
			KUNIT_EXPECT_EQ_MSG(test, r[i].end, c->r[i].end, "%s", c->what);
			/* Nothing handed back touches the crash kernel. */
			KUNIT_EXPECT_TRUE_MSG(test, r[i].end <= c->cs || r[i].start > c->ce,
					      "%s", c->what);
		}
	}
}

static struct kunit_case tavrel_boot_cases[] = {
	KUNIT_CASE(bdinfo_addr_at_end_of_block),
	KUNIT_CASE(pkg_validate_cases),
	KUNIT_CASE(pkg_split_cases),
	{}
};

static struct kunit_suite tavrel_boot_suite = {
	.name = "tavrel_boot",
	.test_cases = tavrel_boot_cases,
};
kunit_test_suite(tavrel_boot_suite);

MODULE_LICENSE("GPL");
