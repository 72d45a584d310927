// SPDX-License-Identifier: GPL-2.0
/*
 * KUnit tests of the forwarding-ASIC tables and ring arithmetic: family
 * by device id, interface counts, channel strides, interrupt status
 * registers, the DMA configuration values, ring pointer advance with its
 * wrap bit, free space, and the accepted descriptor buffer sizes.
 */
#include <kunit/test.h>
#include <linux/module.h>

#include "fwdnic_regs.h"

static void fwdnic_ptr_advance(struct kunit *test)
{
	static const struct {
		u32 ptr; int type; u32 inc; bool contig; u32 bytes; bool wb; u32 want;
	} c[] = {
		/* 256 descriptors: the wrap bit flips past the last one */
		{ 0x000000FF, QUESSA_BUF_DESC, 1, true, 4096, false, 0x00010000 },
		{ 0x000100FF, QUESSA_BUF_DESC, 1, true, 4096, false, 0x00000000 },
		{ 0x00000005, QUESSA_BUF_DESC, 1, true, 4096, false, 0x00000006 },
		{ 0x00010005, QUESSA_BUF_DESC, 1, false, 4096, false, 0x00010006 },
		/* increment 1 counts descriptors even for the data type */
		{ 0x800000FF, QUESSA_BUF_DATA, 1, true, 4096, false, 0x00000000 },
		/* 16 descriptors (256 bytes) */
		{ 0x0000000F, QUESSA_BUF_DESC, 1, true, 256, false, 0x00010000 },
		/* byte increments over the descriptor ring, less the write-back slot */
		{ 0x00000FF0, QUESSA_BUF_DESC, 16, true, 4096, false, 0x00010000 },
		{ 0x00000FE0, QUESSA_BUF_DESC, 16, true, 4096, true, 0x00010000 },
		{ 0x00000FE0, QUESSA_BUF_DESC, 16, true, 4096, false, 0x00000FF0 },
		/* data: D = 256 x 10240 = 0x280000 bytes */
		{ 0x80000000 + 0x280000 - 8, QUESSA_BUF_DATA, 16, true, 4096, false, 8 },
		{ 0x80000000 + 0x280000 - 8, QUESSA_BUF_DATA, 16, false, 4096, false, 0 },
		{ 0x00000010, QUESSA_BUF_DATA, 32, true, 4096, false, 0x00000030 },
		{ 0x0027FFF0, QUESSA_BUF_DATA, 32, true, 4096, false, 0x80000010 },
	};
	int i;

	for (i = 0; i < ARRAY_SIZE(c); i++)
		KUNIT_EXPECT_EQ_MSG(test, quessa_ptr_advance(c[i].ptr, c[i].type, c[i].inc,
							     c[i].contig, c[i].bytes, c[i].wb),
				    c[i].want, "case %d: ptr %#x", i, c[i].ptr);
}

static void fwdnic_ring_space(struct kunit *test)
{
	static const struct { u32 wr, rd; int mult; u32 n; int want; } c[] = {
		{ 0x00000005, 0x00000003, 1, 256, 254 },
		{ 0x00010003, 0x00000003, 1, 256, 0 },
		{ 0x00000003, 0x00000003, 1, 256, 256 },
		{ 0x00010007, 0x00010007, 2, 256, 512 },
		{ 0x00010001, 0x000000FF, 1, 256, 254 },
		{ 0x000000FF, 0x00000000, 1, 256, 1 },
	};
	int i;

	for (i = 0; i < ARRAY_SIZE(c); i++)
		KUNIT_EXPECT_EQ_MSG(test, quessa_ring_space(c[i].wr, c[i].rd, c[i].mult,
							    c[i].n),
				    c[i].want, "case %d", i);
}

static void fwdnic_data_buf_size(struct kunit *test)
{
	KUNIT_EXPECT_EQ(test, quessa_data_buf_size(4096), 0x280000u);
	KUNIT_EXPECT_EQ(test, quessa_data_buf_size(256), 0x28000u);
	KUNIT_EXPECT_EQ(test, quessa_data_buf_size(0x10000), 0x2800000u);
}

static void fwdnic_desc_buf_sizes(struct kunit *test)
{
	static const struct { unsigned int n; bool ok; } c[] = {
		{ 0, false }, { 16, false }, { 255, false }, { 256, true },
		{ 300, false }, { 512, true }, { 4096, true }, { 4100, false },
		{ 65536, true }, { 65792, false }, { 0xffffffff, false },
	};
	int i;

	for (i = 0; i < ARRAY_SIZE(c); i++)
		KUNIT_EXPECT_EQ_MSG(test, quessa_desc_buf_size_ok(c[i].n), c[i].ok,
				    "size %u", c[i].n);
}

static void fwdnic_families(struct kunit *test)
{
	static const struct {
		u16 device; int family; unsigned int nics; u32 stride3; u32 irq;
	} c[] = {
		{ 0xABCD, QUESSA_SOLENNE, 6, 24, 0x1000000 },
		{ 0xA001, QUESSA_MARRAK, 6, 24, 0x800498 },
		{ 0xA005, QUESSA_VETRIN, 16, 12, 0x200728 },
		{ 0xA006, QUESSA_OSKEL, 32, 12, 0x201494 },
		{ 0xA004, QUESSA_TESSALY, 6, 96, 0x2013E4 },
		{ 0xA003, QUESSA_LUMENOR, 8, 96, 0x2013E4 },
		{ 0xA007, QUESSA_BREVIK, 7, 0, 0x200274 },
		{ 0xA008, QUESSA_KESTRA, 16, 48, 0x2019C4 },
		{ 0x0002, -1, 6, 24, 0x1000000 },
		{ 0xA002, -1, 6, 24, 0x1000000 },
	};
	int i;

	for (i = 0; i < ARRAY_SIZE(c); i++) {
		KUNIT_EXPECT_EQ_MSG(test, quessa_family_of(c[i].device), c[i].family,
				    "device %04x", c[i].device);
		KUNIT_EXPECT_EQ_MSG(test, quessa_family_nics(c[i].device), c[i].nics,
				    "device %04x", c[i].device);
		KUNIT_EXPECT_EQ_MSG(test, quessa_channel_stride(c[i].device, 3),
				    c[i].stride3, "device %04x", c[i].device);
		KUNIT_EXPECT_EQ_MSG(test, quessa_irq_status_reg(c[i].device), c[i].irq,
				    "device %04x", c[i].device);
	}
	/* Brevik: every channel on the base registers */
	KUNIT_EXPECT_EQ(test, quessa_channel_stride(0xA007, 6), 0u);
	KUNIT_EXPECT_EQ(test, quessa_channel_stride(0xA006, 31), 124u);
}

/* Lumenor's layout is Tessaly's except ext_extra; spot checks of the others. */
static void fwdnic_layouts(struct kunit *test)
{
	struct quessa_regs t = quessa_families[QUESSA_TESSALY].regs;
	const struct quessa_regs *l = &quessa_families[QUESSA_LUMENOR].regs;

	KUNIT_EXPECT_EQ(test, t.ext_extra, 0u);
	KUNIT_EXPECT_EQ(test, l->ext_extra, 0x8u);
	t.ext_extra = l->ext_extra;
	KUNIT_EXPECT_EQ(test, memcmp(&t, l, sizeof(t)), 0);

	KUNIT_EXPECT_EQ(test, quessa_families[QUESSA_SOLENNE].regs.ext_pd_base_lsb, 0u);
	KUNIT_EXPECT_EQ(test, quessa_families[QUESSA_SOLENNE].regs.reset_reg, 0x1000120u);
	KUNIT_EXPECT_EQ(test, quessa_families[QUESSA_MARRAK].regs.reset_reg, 0x800000u);
	KUNIT_EXPECT_EQ(test, quessa_families[QUESSA_KESTRA].regs.inj_wr_pd_ptr, 0x20111Cu);
	KUNIT_EXPECT_EQ(test, quessa_families[QUESSA_BREVIK].regs.ext_drop_cnt, 0u);
	KUNIT_EXPECT_EQ(test, quessa_families[QUESSA_VETRIN].regs.ext_enable, 0x20001u);
	KUNIT_EXPECT_EQ(test, quessa_families[QUESSA_OSKEL].regs.inj_enable, 0x5u);
}

/* Configuration at set-up with the default parameters (flow control, 48, remote). */
static void fwdnic_cfg_values(struct kunit *test)
{
	static const struct { int family; u32 ext; } c[] = {
		{ QUESSA_MARRAK, 0x1C2 },
		{ QUESSA_VETRIN, 0x1C302 },
		{ QUESSA_OSKEL, 0x1C302 },
		{ QUESSA_TESSALY, 0x1C302 },
		{ QUESSA_LUMENOR, 0x1C30A },
		{ QUESSA_KESTRA, 0x5830A },
		{ QUESSA_BREVIK, 0x10302 },
	};
	int i;

	for (i = 0; i < ARRAY_SIZE(c); i++) {
		const struct quessa_regs *r = &quessa_families[c[i].family].regs;

		KUNIT_EXPECT_EQ_MSG(test, quessa_ext_cfg_value(r, true, 48, true, false),
				    c[i].ext, "family %d", c[i].family);
		KUNIT_EXPECT_EQ_MSG(test, quessa_inj_cfg_value(r, true, false), 0x2u,
				    "family %d", c[i].family);
	}
	/* write-back and no flow control on Marrak */
	KUNIT_EXPECT_EQ(test, quessa_ext_cfg_value(&quessa_families[QUESSA_MARRAK].regs,
						   false, 48, true, true), 0x3C0u);
	/* the threshold is cut to the field width */
	KUNIT_EXPECT_EQ(test, quessa_ext_cfg_value(&quessa_families[QUESSA_MARRAK].regs,
						   false, 0x41, false, false), 0x4u);
}

static struct kunit_case fwdnic_cases[] = {
	KUNIT_CASE(fwdnic_ptr_advance),
	KUNIT_CASE(fwdnic_ring_space),
	KUNIT_CASE(fwdnic_data_buf_size),
	KUNIT_CASE(fwdnic_desc_buf_sizes),
	KUNIT_CASE(fwdnic_families),
	KUNIT_CASE(fwdnic_layouts),
	KUNIT_CASE(fwdnic_cfg_values),
	{ }
};

static struct kunit_suite fwdnic_suite = {
	.name = "fwdnic",
	.test_cases = fwdnic_cases,
};
kunit_test_suite(fwdnic_suite);

MODULE_DESCRIPTION("KUnit tests of the forwarding-ASIC tables and ring arithmetic");
MODULE_LICENSE("GPL");
