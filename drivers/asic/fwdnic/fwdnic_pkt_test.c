// SPDX-License-Identifier: GPL-2.0
/*
 * KUnit tests of the packet copies: line reversal both ways, the punt
 * line header, the wrap-around of the punt data buffer, the inject-header
 * staging and pad, frames in pieces, and the wrapper/inject header
 * builders.  Expected bytes come from a byte-at-a-time reference here,
 * not from the copies; a frame in pieces is held against the same frame
 * in one piece, whose copy the reference checks.
 */
#include <kunit/test.h>
#include <linux/module.h>
#include <linux/skbuff.h>
#include <linux/slab.h>

#define QUESSA_PKT_DEBUG	0
#include "fwdnic_pkt.c"

#define BUF	(QUESSA_MAX_PKT + 128)
#define GUARD	0xee

/* Reference: host bytes @src (n, whole lines) to device lines, byte by byte. */
static void ref_lines(u8 *dst, const u8 *src, u32 n)
{
	u32 i;

	for (i = 0; i < n; i++)
		dst[i] = src[(i & ~15u) + 15 - (i & 15)];
}

static void ref_half(u8 *dst, const u8 *src)
{
	int i;

	for (i = 0; i < 8; i++)
		dst[i] = src[7 - i];
}

static void fill(u8 *p, u32 n, u8 seed)
{
	u32 i;

	for (i = 0; i < n; i++)
		p[i] = (u8)(i * 7 + seed);
}

struct bufs {
	u8 *a, *b, *c;
};

static int bufs_get(struct kunit *test, struct bufs *b)
{
	b->a = kunit_kzalloc(test, BUF, GFP_KERNEL);
	b->b = kunit_kzalloc(test, BUF, GFP_KERNEL);
	b->c = kunit_kzalloc(test, BUF, GFP_KERNEL);
	return b->a && b->b && b->c ? 0 : -ENOMEM;
}

/* Nothing written from @off on (32 bytes looked at). */
static bool untouched(const u8 *p, u32 off)
{
	return !memchr_inv(p + off, GUARD, 32);
}

static void pkt_line_copy(struct kunit *test)
{
	/* bytes asked for, bytes written */
	static const struct { u32 n, written; } c[] = {
		{ 0, 0 }, { 1, 8 }, { 4, 8 }, { 5, 16 }, { 16, 16 }, { 20, 24 },
		{ 21, 32 }, { 36, 40 }, { 64, 64 }, { 1500, 1504 }, { 10240, 10240 },
	};
	struct bufs b;
	int i;

	KUNIT_ASSERT_EQ(test, bufs_get(test, &b), 0);
	fill(b.a, BUF, 3);
	for (i = 0; i < ARRAY_SIZE(c); i++) {
		u32 whole = c[i].written & ~15u;

		memset(b.b, GUARD, BUF);
		do_copy_packet(b.b, b.a, c[i].n);
		KUNIT_EXPECT_TRUE_MSG(test, untouched(b.b, c[i].written), "n=%u", c[i].n);
		ref_lines(b.c, b.a, whole);
		if (c[i].written & 8)
			ref_half(b.c + whole, b.a + whole);
		KUNIT_EXPECT_EQ_MSG(test, memcmp(b.b, b.c, c[i].written), 0, "n=%u", c[i].n);
	}
	/* reversal is its own inverse */
	do_copy_packet(b.b, b.a, 64);
	do_copy_packet(b.c, b.b, 64);
	KUNIT_EXPECT_EQ(test, memcmp(b.c, b.a, 64), 0);
}

/*
 * A punted unit in the device buffer: line header (byte 15 = @hl, ports
 * 0x12 at 14 and 0x34 at 13), then packet @p of @plen bytes.  Returns the
 * unit's size.
 */
static u32 make_unit(u8 *dev, const u8 *p, u32 plen, u8 hl)
{
	u8 line[16];
	u32 off = 16;

	memset(line, 0x55, sizeof(line));
	ref_lines(dev, line, 16);	/* header line, then its bytes are set */
	dev[15] = hl;
	dev[14] = 0x12;
	dev[13] = 0x34;
	if (hl == 8) {
		ref_half(dev, p);
		p += 8;
		plen -= 8;
	}
	/* whole lines while more than 4 bytes remain, then a half line */
	while (plen) {
		u32 n = min_t(u32, plen, 16);

		memset(line, 0, sizeof(line));
		memcpy(line, p, n);
		if (n <= 4)
			ref_half(dev + off, line);
		else
			ref_lines(dev + off, line, 16);
		off += n;
		p += n;
		plen -= n;
	}
	return off;
}

static void pkt_d2h(struct kunit *test)
{
	static const u32 sizes[] = { 8, 9, 16, 17, 60, 64, 100, 1514, 10240 };
	struct bufs b;
	int i, hl, wrapper;

	KUNIT_ASSERT_EQ(test, bufs_get(test, &b), 0);
	fill(b.a, BUF, 11);
	for (i = 0; i < ARRAY_SIZE(sizes); i++)
		for (hl = 8; hl <= 16; hl += 8)
			for (wrapper = 0; wrapper < 2; wrapper++) {
				u32 s = make_unit(b.b, b.a, sizes[i], hl);
				int w = wrapper ? 20 : 0;
				int r;

				memset(b.c, 0, BUF);
				r = copy_packet_d2h(b.c, b.b, s, wrapper);
				KUNIT_EXPECT_EQ_MSG(test, r, (int)sizes[i] + w,
						    "size %u hl %d", sizes[i], hl);
				KUNIT_EXPECT_EQ_MSG(test, memcmp(b.c + w, b.a, sizes[i]), 0,
						    "size %u hl %d", sizes[i], hl);
				if (wrapper) {
					KUNIT_EXPECT_EQ(test, memcmp(b.c, c_dummy_ext_eth_header, 18), 0);
					KUNIT_EXPECT_EQ(test, b.c[18], 0x12);
					KUNIT_EXPECT_EQ(test, b.c[19], 0x34);
					KUNIT_EXPECT_TRUE(test, is_dummy_vlan_tag_header_existing(b.c));
				}
			}
	/* a 16-byte unit: an empty packet, or 8 bytes */
	make_unit(b.b, b.a, 0, 16);
	KUNIT_EXPECT_EQ(test, copy_packet_d2h(b.c, b.b, 16, 0), 0);
	make_unit(b.b, b.a, 8, 8);
	KUNIT_EXPECT_EQ(test, copy_packet_d2h(b.c, b.b, 16, 0), 8);
	KUNIT_EXPECT_EQ(test, memcmp(b.c, b.a, 8), 0);
	/* errors */
	KUNIT_EXPECT_EQ(test, copy_packet_d2h(b.c, b.b, 15, 0), -20);
	b.b[15] = 12;
	KUNIT_EXPECT_EQ(test, copy_packet_d2h(b.c, b.b, 64, 0), -21);
}

/* Every split of a unit at the end of the data buffer gives the unsplit result. */
static void pkt_wrap_around(struct kunit *test)
{
	static const u32 sizes[] = { 8, 12, 24, 40, 100, 1514 };
	static const u32 splits[] = { 8, 16, 24, 32, 40, 48, 72 };
	struct bufs b;
	u8 *end, *want;
	int i, j, hl;

	KUNIT_ASSERT_EQ(test, bufs_get(test, &b), 0);
	end = kunit_kzalloc(test, BUF, GFP_KERNEL);
	want = kunit_kzalloc(test, BUF, GFP_KERNEL);
	KUNIT_ASSERT_TRUE(test, end && want);
	fill(b.a, BUF, 29);
	for (i = 0; i < ARRAY_SIZE(sizes); i++)
		for (hl = 8; hl <= 16; hl += 8)
			for (j = 0; j < ARRAY_SIZE(splits); j++) {
				u32 s = make_unit(b.b, b.a, sizes[i], hl);
				u32 s1 = splits[j];
				int r0, r;

				if (s1 >= s)
					continue;
				r0 = copy_packet_d2h(want, b.b, s, 1);
				/* first part at the end of a buffer, the rest at its start */
				memset(end, 0, BUF);
				memcpy(end + BUF - 64 - s1, b.b, s1);
				memset(b.c, 0, BUF);
				r = copy_packet_d2h_with_wrap_around(b.c, end + BUF - 64 - s1,
								     s1, b.b + s1, s - s1, 1);
				KUNIT_EXPECT_EQ_MSG(test, r, r0, "size %u hl %d split %u",
						    sizes[i], hl, s1);
				if (r == r0 && r > 0)
					KUNIT_EXPECT_EQ_MSG(test, memcmp(b.c, want, r), 0,
							    "size %u hl %d split %u",
							    sizes[i], hl, s1);
			}
	/* errors */
	make_unit(b.b, b.a, 100, 16);
	KUNIT_EXPECT_EQ(test, copy_packet_d2h_with_wrap_around(b.c, b.b, 0, b.b, 8, 0), -30);
	KUNIT_EXPECT_EQ(test, copy_packet_d2h_with_wrap_around(b.c, b.b, 16, b.b, 0, 0), -30);
	KUNIT_EXPECT_EQ(test, copy_packet_d2h_with_wrap_around(b.c, b.b, 12, b.b + 12, 8, 0), -31);
	KUNIT_EXPECT_EQ(test, copy_packet_d2h_with_wrap_around(b.c, b.b, 8, b.b + 8, 7, 0), -33);
	b.b[15] = 3;
	KUNIT_EXPECT_EQ(test, copy_packet_d2h_with_wrap_around(b.c, b.b, 8, b.b + 8, 64, 0), -34);
	KUNIT_EXPECT_EQ(test, copy_packet_d2h_with_wrap_around(b.c, b.b, 16, b.b + 16, 64, 0), -35);
	KUNIT_EXPECT_EQ(test, copy_packet_d2h_with_wrap_around(b.c, b.b, 32, b.b + 32, 64, 0), -36);
}

/* Undo the line format of @n device bytes (whole lines). */
static void to_host(u8 *dst, const u8 *dev, u32 n)
{
	ref_lines(dst, dev, ALIGN(n, 16));
}

static void pkt_h2d_inject(struct kunit *test)
{
	/* frame length, byte 34, device length (< 0: refused) */
	static const struct { u32 len; u8 b34; int dlen; } c[] = {
		{ 100, 0, 108 },	/* 100 mod 16 = 4: 8 bytes of pad */
		{ 105, 0, 105 },	/* mod 16 = 9: none */
		{ 64, 0, 64 },
		{ 72, 0, 80 },		/* mod 16 = 8 */
		{ 1514, 4, 1514 },	/* headers of 39 bytes, mod 16 = 10 */
		{ 10240, 0, 10240 },
		{ 10232, 0, 10240 },	/* mod 16 = 8: 10240 with the pad */
		{ 10236, 0, 10236 },	/* mod 16 = 12: no pad */
		{ 10241, 0, -42 },	/* with the pad past 10240 */
		{ 63, 0, -40 },
		{ 100, 40, -41 },	/* 75 bytes of headers */
		{ 200, 21, 208 },	/* mod 16 = 8: 56 + pad 8 = 64, just fits */
		{ 196, 21, 204 },	/* mod 16 = 4: 56 + 8 = 64 */
		{ 197, 22, -41 },	/* mod 16 = 5: 57 + 8 > 64 */
	};
	struct bufs b;
	int i;

	KUNIT_ASSERT_EQ(test, bufs_get(test, &b), 0);
	for (i = 0; i < ARRAY_SIZE(c); i++) {
		u32 len = c[i].len, h = 35 + c[i].b34;
		u32 pad = (len % 16 >= 1 && len % 16 <= 8) ? 8 : 0;
		int r;

		fill(b.a, BUF, i);
		get_inject_header(b.a, 2, QUESSA_MARRAK);
		b.a[34] = c[i].b34;
		memset(b.b, GUARD, BUF);
		r = copy_packet_h2d(b.b, b.a, len, 2);
		KUNIT_EXPECT_EQ_MSG(test, r, c[i].dlen, "case %d", i);
		KUNIT_EXPECT_EQ_MSG(test, copy_packet_h2d_check(b.a, len), c[i].dlen,
				    "case %d", i);
		if (r < 0) {
			KUNIT_EXPECT_TRUE_MSG(test, untouched(b.b, 0),
					      "case %d: refused but written", i);
			continue;
		}
		to_host(b.c, b.b, r);
		/* headers, byte 34 raised by the pad, the pad, the rest */
		KUNIT_EXPECT_EQ_MSG(test, memcmp(b.c, b.a, 34), 0, "case %d", i);
		KUNIT_EXPECT_EQ_MSG(test, b.c[34], (u8)(c[i].b34 + pad), "case %d", i);
		KUNIT_EXPECT_EQ_MSG(test, memcmp(b.c + 35, b.a + 35, h - 35), 0, "case %d", i);
		KUNIT_EXPECT_PTR_EQ_MSG(test, memchr_inv(b.c + h, 0, pad), NULL, "case %d", i);
		KUNIT_EXPECT_EQ_MSG(test, memcmp(b.c + h + pad, b.a + h, len - h), 0,
				    "case %d", i);
		/* a last partial line is filled with 0xCC */
		if (r % 16)
			KUNIT_EXPECT_PTR_EQ_MSG(test, memchr_inv(b.c + r, 0xcc, 16 - r % 16),
					    NULL, "case %d", i);
		KUNIT_EXPECT_TRUE_MSG(test, untouched(b.b, ALIGN((u32)r, 16)), "case %d", i);
	}
}

static void pkt_h2d_plain(struct kunit *test)
{
	/* frame length, device length, header part */
	static const struct { u32 len; int dlen; u32 hp; } c[] = {
		{ 60, 95, 35 }, { 61, 96, 35 }, { 62, 105, 43 }, { 29, 64, 35 },
		{ 1514, 1549, 35 }, { 10205, 10240, 35 }, { 10206, -43, 0 },
		{ 10200, 10235, 35 },
	};
	struct bufs b;
	u8 hdr[35];
	int i;

	KUNIT_ASSERT_EQ(test, bufs_get(test, &b), 0);
	for (i = 0; i < ARRAY_SIZE(c); i++) {
		u32 len = c[i].len;
		int r;

		fill(b.a, BUF, 100 + i);
		b.a[16] = 0x08;		/* not an inject frame */
		memset(b.b, GUARD, BUF);
		r = copy_packet_h2d(b.b, b.a, len, 3);
		KUNIT_EXPECT_EQ_MSG(test, r, c[i].dlen, "len %u", len);
		KUNIT_EXPECT_EQ_MSG(test, copy_packet_h2d_check(b.a, len), c[i].dlen,
				    "len %u", len);
		if (r < 0) {
			KUNIT_EXPECT_TRUE(test, untouched(b.b, 0));
			continue;
		}
		to_host(b.c, b.b, r);
		get_inject_header(hdr, 3, QUESSA_SOLENNE);
		hdr[34] += c[i].hp - 35;
		KUNIT_EXPECT_EQ_MSG(test, memcmp(b.c, hdr, 35), 0, "len %u", len);
		KUNIT_EXPECT_PTR_EQ_MSG(test, memchr_inv(b.c + 35, 0, c[i].hp - 35), NULL,
				    "len %u", len);
		KUNIT_EXPECT_EQ_MSG(test, memcmp(b.c + c[i].hp, b.a, len), 0, "len %u", len);
	}
}

/*
 * @frame as a socket buffer in pieces: @headlen bytes in its head, the
 * rest in page fragments of the sizes in @sizes (0-terminated, then 4000
 * bytes each), each at an odd offset in its page.
 */
static struct sk_buff *skb_in_pieces(const u8 *frame, u32 len, u32 headlen,
				     const u16 *sizes)
{
	struct sk_buff *skb = alloc_skb(headlen, GFP_KERNEL);
	u32 off = headlen;
	int nr = 0;

	if (!skb)
		return NULL;
	skb_put_data(skb, frame, headlen);
	while (off < len) {
		u32 n = min_t(u32, *sizes ? *sizes++ : 4000, len - off);
		struct page *pg = nr < MAX_SKB_FRAGS ? alloc_page(GFP_KERNEL) : NULL;

		if (!pg) {
			kfree_skb(skb);
			return NULL;
		}
		memcpy(page_address(pg) + 5, frame + off, n);
		skb_add_rx_frag(skb, nr++, pg, 5, n, PAGE_SIZE);
		off += n;
	}
	return skb;
}

/*
 * A frame in pieces is written exactly as the same frame in one piece,
 * wherever the pieces split the head, the headers or a line.
 */
static void pkt_h2d_pieces(struct kunit *test)
{
	static const struct {
		u32 len, headlen;
		int b34;	/* byte 34 of a frame with its own header, or -1 */
		u16 sizes[8];
	} c[] = {
		{ 9000, 14, -1, { } },		/* as a packet socket sends it */
		{ 9000, 14, -1, { 1, 7, 16, 17, 33, 8 } },
		{ 9000, 0, -1, { 3, 2 } },
		{ 1514, 20, 4, { 5, 9, 1000 } },	/* own header, in pieces */
		{ 1512, 14, 4, { 1 } },		/* own header, mod 16 = 8: pad */
		{ 200, 0, 21, { 64 } },		/* 56 + pad 8 = 64: just fits */
		{ 100, 60, -1, { } },
		{ 62, 14, -1, { 30 } },		/* plain, 43-byte header part */
		{ 10205, 64, -1, { 3 } },	/* a whole slot */
		{ 10240, 14, 0, { } },
		{ 10241, 14, 0, { } },		/* too long: refused */
	};
	struct bufs b;
	int i;

	KUNIT_ASSERT_EQ(test, bufs_get(test, &b), 0);
	for (i = 0; i < ARRAY_SIZE(c); i++) {
		u32 len = c[i].len;
		struct sk_buff *skb;
		int want, got;

		fill(b.a, BUF, 200 + i);
		if (c[i].b34 >= 0) {
			get_inject_header(b.a, 1, QUESSA_SOLENNE);
			b.a[34] = c[i].b34;
		} else {
			b.a[16] = 0x08;
		}
		skb = skb_in_pieces(b.a, len, c[i].headlen, c[i].sizes);
		KUNIT_ASSERT_NOT_NULL(test, skb);
		KUNIT_EXPECT_EQ_MSG(test, skb->len, len, "case %d", i);
		memset(b.b, GUARD, BUF);
		memset(b.c, GUARD, BUF);
		want = copy_packet_h2d(b.b, b.a, len, 1);
		got = copy_skb_h2d(b.c, skb, 1);
		kfree_skb(skb);
		KUNIT_EXPECT_EQ_MSG(test, got, want, "case %d", i);
		KUNIT_EXPECT_EQ_MSG(test, memcmp(b.c, b.b, BUF), 0, "case %d", i);
		if (i != ARRAY_SIZE(c) - 1)
			KUNIT_EXPECT_GT_MSG(test, want, 0, "case %d", i);
	}
}

static void pkt_headers(struct kunit *test)
{
	/* family, interface, byte 22 */
	static const struct { int family, ifidx; u8 b22; } c[] = {
		{ QUESSA_SOLENNE, 0, 0xc8 }, { QUESSA_SOLENNE, 3, 0xc8 },
		{ QUESSA_SOLENNE, 4, 0xc8 }, { QUESSA_SOLENNE, 1, 0x48 },
		{ QUESSA_SOLENNE, 5, 0x48 }, { QUESSA_MARRAK, 1, 0xe0 },
		{ QUESSA_MARRAK, 5, 0xe0 }, { QUESSA_MARRAK, 0, 0x60 },
		{ QUESSA_MARRAK, 3, 0x60 }, { QUESSA_VETRIN, 9, 0x51 },
		{ QUESSA_OSKEL, 30, 0x69 }, { QUESSA_TESSALY, 2, 0xc4 },
		{ QUESSA_TESSALY, 4, 0x44 }, { QUESSA_LUMENOR, 7, 0xa1 },
		{ QUESSA_LUMENOR, 6, 0x21 }, { QUESSA_LUMENOR, 9, 0x21 },
		{ QUESSA_BREVIK, 1, 0x00 }, { QUESSA_KESTRA, 1, 0x00 },
	};
	static const u8 prefix[18] = {
		0xca, 0xfe, 0xca, 0xfe, 0xca, 0xfe, 0xde, 0xad, 0xde, 0xad,
		0xde, 0xad, 0x81, 0x00, 0x51, 0x23, 0x71, 0x03,
	};
	u8 h[40], f[64] = { 0 };
	int i;

	for (i = 0; i < ARRAY_SIZE(c); i++) {
		memset(h, 0xaa, sizeof(h));
		get_inject_header(h, c[i].ifidx, c[i].family);
		KUNIT_EXPECT_EQ(test, memcmp(h, prefix, 18), 0);
		KUNIT_EXPECT_EQ(test, h[18], 0x26);
		KUNIT_EXPECT_EQ_MSG(test, h[22], c[i].b22, "family %d if %d",
				    c[i].family, c[i].ifidx);
		KUNIT_EXPECT_EQ(test, h[19] | h[20] | h[21], 0);
		KUNIT_EXPECT_PTR_EQ(test, memchr_inv(h + 23, 0, 12), NULL);
		KUNIT_EXPECT_EQ(test, h[35], 0xaa);
	}
	KUNIT_EXPECT_EQ(test, get_inject_headers_len(), 35);
	KUNIT_EXPECT_EQ(test, get_dummy_vlan_tag_header_len(), 20);
	f[16] = 0x71;
	f[17] = 0x03;
	KUNIT_EXPECT_EQ(test, is_inject_packet(f, 20), 1);
	KUNIT_EXPECT_EQ(test, is_inject_packet(f, 19), 0);
	KUNIT_EXPECT_EQ(test, is_kvl_packet(f, 64), 0);
	f[17] = 0x04;
	KUNIT_EXPECT_EQ(test, is_kvl_packet(f, 64), 1);
	KUNIT_EXPECT_EQ(test, is_inject_packet(f, 64), 0);
	memcpy(f, prefix, 18);
	KUNIT_EXPECT_EQ(test, is_dummy_vlan_tag_header_existing(f), 0);
	f[17] = 0x07;
	KUNIT_EXPECT_EQ(test, is_dummy_vlan_tag_header_existing(f), 1);
}

/*
 * Bytes the device lines of a punted unit take: the line header, whole
 * lines for the @rem packet bytes after it, and a last line that is whole
 * for 5 to 15 bytes, half for 1 to 4 (as make_unit() writes them).
 */
static u32 unit_lines(u32 rem)
{
	u32 tail = rem % 16;

	return 16 + (rem - tail) + (!tail ? 0 : tail > 4 ? 16 : 8);
}

/*
 * The ASIC starts punted units on 8-byte boundaries and may put one right
 * before the end of the punt data buffer it was given; the unit's last
 * line can reach past that end.  Every such unit must lie inside the
 * memory the driver allocates for the buffer, and its copy must read
 * nothing beyond it (the buffer here is exactly the allocation's size).
 */
static void pkt_d2h_buffer_end(struct kunit *test)
{
	u32 dlen = quessa_data_buf_size(QUESSA_DESC_BUF_MIN);
	u32 alloc = quessa_data_alloc_size(QUESSA_DESC_BUF_MIN);
	struct bufs b;
	u8 *data;
	u32 plen;
	int hl;

	KUNIT_ASSERT_EQ(test, bufs_get(test, &b), 0);
	data = kunit_kzalloc(test, alloc, GFP_KERNEL);
	KUNIT_ASSERT_NOT_NULL(test, data);
	fill(b.a, BUF, 41);
	for (hl = 8; hl <= 16; hl += 8)
		for (plen = hl == 8 ? 8 : 1; plen <= 40; plen++) {
			u32 s = make_unit(b.b, b.a, plen, hl);
			u32 lines = unit_lines(s - 16);
			u32 off = (dlen - s) & ~7u;
			int r;

			KUNIT_ASSERT_LE_MSG(test, off + lines, alloc,
					    "a %u-byte unit at the buffer's end: its last line is past the allocation",
					    s);
			memcpy(data + off, b.b, lines);
			memset(b.c, 0, BUF);
			r = copy_packet_d2h(b.c, data + off, s, 0);
			KUNIT_EXPECT_EQ_MSG(test, r, (int)plen, "unit %u hl %d", s, hl);
			KUNIT_EXPECT_EQ_MSG(test, memcmp(b.c, b.a, plen), 0,
					    "unit %u hl %d", s, hl);
		}
}

static struct kunit_case fwdnic_pkt_cases[] = {
	KUNIT_CASE(pkt_line_copy),
	KUNIT_CASE(pkt_d2h),
	KUNIT_CASE(pkt_wrap_around),
	KUNIT_CASE(pkt_h2d_inject),
	KUNIT_CASE(pkt_h2d_plain),
	KUNIT_CASE(pkt_h2d_pieces),
	KUNIT_CASE(pkt_headers),
	KUNIT_CASE(pkt_d2h_buffer_end),
	{ }
};

static struct kunit_suite fwdnic_pkt_suite = {
	.name = "fwdnic_pkt",
	.test_cases = fwdnic_pkt_cases,
};
kunit_test_suite(fwdnic_pkt_suite);

MODULE_DESCRIPTION("KUnit tests of the forwarding-ASIC packet copies and wrapper headers");
MODULE_LICENSE("GPL");
