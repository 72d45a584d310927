// SPDX-License-Identifier: GPL-2.0
/*
 * Packet copies in the ASIC's line format and the wrapper headers.
 *
 * The DMA engines see data as 16-byte lines whose bytes are in the
 * reverse of host order: device byte k of a line is host byte 15 - k (a
 * half line of 8 bytes is reversed as 8 bytes).  Lines are moved as two
 * byte-swapped 64-bit words in reverse order.  Device to host, the
 * buffers on both sides are sized for whole lines: a copy may read and
 * write up to 11 bytes past the length it is given.  Host to device, the
 * frame is read up to its end only (a last partial line is gathered and
 * filled) and the device side is written in whole lines.
 *
 * Also built into the KUnit module (which includes this file), so it
 * keeps to itself apart from the debug level.
 */
#include <linux/kernel.h>
#include <linux/skbuff.h>
#include <linux/string.h>
#include <asm/unaligned.h>

#include "fwdnic_pkt.h"
#include "fwdnic_regs.h"

#ifndef QUESSA_PKT_DEBUG
#include "fwdnic.h"
#define QUESSA_PKT_DEBUG	quessa_dbg(0)
#endif

#define WRAP_TCI_HI	0x51
#define WRAP_TCI_LO	0x23

const u8 c_dummy_ext_eth_header[QUESSA_WRAP_PREFIX_LEN] = {
	0xca, 0xfe, 0xca, 0xfe, 0xca, 0xfe, 0xde, 0xad, 0xde, 0xad, 0xde, 0xad,
	0x81, 0x00, WRAP_TCI_HI, WRAP_TCI_LO, 0x71, 0x07,
};

const u8 c_dummy_ext_inject_header[QUESSA_WRAP_PREFIX_LEN] = {
	0xca, 0xfe, 0xca, 0xfe, 0xca, 0xfe, 0xde, 0xad, 0xde, 0xad, 0xde, 0xad,
	0x81, 0x00, WRAP_TCI_HI, WRAP_TCI_LO, 0x71, 0x03,
};

/* One 16-byte line, reversed: each half is one byte-swapped 64-bit word. */
static inline void copy_line(u8 *dst, const u8 *src)
{
	u64 hi = get_unaligned_le64(src + 8), lo = get_unaligned_le64(src);

	put_unaligned_be64(hi, dst);
	put_unaligned_be64(lo, dst + 8);
}

/* One 8-byte half line, reversed. */
static inline void copy_half_line(u8 *dst, const u8 *src)
{
	put_unaligned_be64(get_unaligned_le64(src), dst);
}

/*
 * Whole lines while more than 4 of the @n bytes remain, then a half line
 * for 1 to 4 remaining bytes: 20 bytes are written as 24.
 */
void do_copy_packet(void *dst, const void *src, u32 n)
{
	const u8 *s = src;
	u8 *d = dst;
	int left = n;

	while (left > 4) {
		copy_line(d, s);
		d += QUESSA_LINE;
		s += QUESSA_LINE;
		left -= QUESSA_LINE;
	}
	if (left > 0)
		copy_half_line(d, s);
}

/*
 * As do_copy_packet() on @first (@first_len bytes, a multiple of 8, up to
 * the end of a buffer) followed by @start (@second_len bytes from the
 * buffer's start).  A line split after 8 bytes is joined into one line.
 */
void do_copy_packet_with_wrap_around(void *dst, const void *first, u32 first_len,
				     const void *start, u32 second_len)
{
	u32 whole = first_len & ~(QUESSA_LINE - 1);
	const u8 *f = first, *s = start;
	u8 *d = dst;
	u8 line[QUESSA_LINE];

	do_copy_packet(d, f, whole);
	d += whole;
	if (first_len - whole) {
		/* 8 bytes at the buffer's end, 8 at its start */
		memcpy(line, f + whole, 8);
		memcpy(line + 8, s, 8);
		copy_line(d, line);
		d += QUESSA_LINE;
		s += 8;
		if (second_len > 8)
			do_copy_packet(d, s, second_len - 8);
		return;
	}
	do_copy_packet(d, s, second_len);
}

/*
 * Host-to-device lines from bytes that may come in pieces (the parts of a
 * socket buffer): whole lines straight from the source, a line split
 * between two pieces gathered first.
 */
struct line_writer {
	u8 *d;
	u32 have;		/* bytes gathered in line[] */
	u8 line[QUESSA_LINE];
};

static void lines_put(struct line_writer *w, const u8 *s, u32 n)
{
	if (w->have) {
		u32 k = min_t(u32, n, QUESSA_LINE - w->have);

		memcpy(w->line + w->have, s, k);
		w->have += k;
		s += k;
		n -= k;
		if (w->have < QUESSA_LINE)
			return;
		copy_line(w->d, w->line);
		w->d += QUESSA_LINE;
		w->have = 0;
	}
	while (n >= QUESSA_LINE) {
		copy_line(w->d, s);
		w->d += QUESSA_LINE;
		s += QUESSA_LINE;
		n -= QUESSA_LINE;
	}
	memcpy(w->line, s, n);
	w->have = n;
}

/* A last partial line is filled with 0xCC. */
static void lines_end(struct line_writer *w)
{
	if (!w->have)
		return;
	memset(w->line + w->have, 0xcc, QUESSA_LINE - w->have);
	copy_line(w->d, w->line);
	w->have = 0;
}

/* The 0x7107 wrapper: the prefix, then line-header bytes 14 and 13. */
static void put_wrapper(u8 *dst, u8 port_hi, u8 port_lo)
{
	memcpy(dst, c_dummy_ext_eth_header, QUESSA_WRAP_PREFIX_LEN);
	dst[18] = port_hi;
	dst[19] = port_lo;
}

int copy_packet_d2h(void *dst, const void *src, u32 size, int wrapper)
{
	const u8 *s = src;
	u8 *d = dst;
	int w = wrapper ? QUESSA_DUMMY_VLAN_LEN : 0;

	if (size < QUESSA_LINE)
		return -20;
	if (s[15] != 16 && s[15] != 8)
		return -21;
	if (wrapper)
		put_wrapper(d, s[14], s[13]);
	d += w;
	if (s[15] == 16) {
		do_copy_packet(d, s + QUESSA_LINE, size - QUESSA_LINE);
		return size - QUESSA_LINE + w;
	}
	copy_half_line(d, s);
	do_copy_packet(d + 8, s + QUESSA_LINE, size - QUESSA_LINE);
	return size - 8 + w;
}

int copy_packet_d2h_with_wrap_around(void *dst, const void *first, u32 s1,
				     const void *start, u32 s2, int wrapper)
{
	const u8 *f = first, *s = start;
	int w = wrapper ? QUESSA_DUMMY_VLAN_LEN : 0;
	u8 *d = dst;
	u8 hb, p_hi, p_lo;

	if (!s1 || !s2)
		return -30;
	if (s1 % 8)
		return -31;
	if (s1 == 8) {
		/* the line header's bytes 8-15 are the start's first 8 */
		if (s2 < 8)
			return -33;
		hb = s[7];
		p_hi = s[6];
		p_lo = s[5];
		if (hb != 16 && hb != 8)
			return -34;
	} else {
		hb = f[15];
		p_hi = f[14];
		p_lo = f[13];
		if (hb != 16 && hb != 8)
			return s1 == 16 ? -35 : -36;
	}
	if (wrapper)
		put_wrapper(d, p_hi, p_lo);
	d += w;
	if (hb == 8) {
		copy_half_line(d, f);
		d += 8;
	}
	if (s1 == 8)
		do_copy_packet(d, s + 8, s2 - 8);
	else if (s1 == QUESSA_LINE)
		do_copy_packet(d, s, s2);
	else
		do_copy_packet_with_wrap_around(d, f + QUESSA_LINE, s1 - QUESSA_LINE,
						s, s2);
	return s1 + s2 - hb + w;
}

static int has_type(const void *frame, u32 len, u8 lo)
{
	const u8 *f = frame;

	return len >= QUESSA_DUMMY_VLAN_LEN && f[16] == 0x71 && f[17] == lo;
}

int is_inject_packet(const void *frame, u32 len)
{
	return has_type(frame, len, 0x03);
}

int is_kvl_packet(const void *frame, u32 len)
{
	return has_type(frame, len, 0x04);
}

int get_inject_headers_len(void)
{
	return QUESSA_INJ_HDR_LEN;
}

int get_dummy_vlan_tag_header_len(void)
{
	return QUESSA_DUMMY_VLAN_LEN;
}

int is_dummy_vlan_tag_header_existing(const void *buf)
{
	return !memcmp(buf, c_dummy_ext_eth_header, QUESSA_WRAP_PREFIX_LEN);
}

static u8 inject_port_byte(int ifidx, int family)
{
	switch (family) {
	case QUESSA_SOLENNE:
		return (ifidx == 0 || ifidx == 3 || ifidx == 4) ? 0xc8 : 0x48;
	case QUESSA_MARRAK:
		return (ifidx == 1 || ifidx == 2 || ifidx == 5) ? 0xe0 : 0x60;
	case QUESSA_VETRIN:
		return 0x51;
	case QUESSA_OSKEL:
		return 0x69;
	case QUESSA_TESSALY:
		return (ifidx == 1 || ifidx == 2 || ifidx == 5) ? 0xc4 : 0x44;
	case QUESSA_LUMENOR:
		return (ifidx & 1) && ifidx <= 7 ? 0xa1 : 0x21;
	default:
		return 0;
	}
}

/* The default 35-byte inject header of a frame sent without one. */
void get_inject_header(u8 *dst, int ifidx, int family)
{
	memset(dst, 0, QUESSA_INJ_HDR_LEN);
	memcpy(dst, c_dummy_ext_inject_header, QUESSA_WRAP_PREFIX_LEN);
	dst[18] = 0x26;
	dst[22] = inject_port_byte(ifidx, family);
}

static void write_head(u8 *dst, const u8 *stage)
{
	int i;

	for (i = 0; i < QUESSA_H2D_HEAD; i += QUESSA_LINE)
		copy_line(dst + i, stage + i);
}

/* Device length of a frame carrying its own headers, or a negative code. */
static int h2d_layout(const u8 *f, u32 len, u32 *hdr, u32 *pad)
{
	u32 h = (QUESSA_INJ_HDR_LEN + f[34]) & 0xff;
	u32 p = (len % QUESSA_LINE >= 1 && len % QUESSA_LINE <= 8) ? 8 : 0;

	if (len < 64)
		return -40;
	if (h + p > QUESSA_H2D_HEAD)
		return -41;
	if (len + p > QUESSA_MAX_PKT)
		return -42;
	*hdr = h;
	*pad = p;
	return len + p;
}

/* Layout of a frame without headers: header part 35 or 43 bytes. */
static int h2d_plain_layout(u32 len, u32 *hp)
{
	u32 m = (len + QUESSA_INJ_HDR_LEN) % QUESSA_LINE;

	*hp = QUESSA_INJ_HDR_LEN + ((m >= 1 && m <= 8) ? 8 : 0);
	if (len + *hp > QUESSA_MAX_PKT)
		return -43;
	return len + *hp;
}

/* Whether copy_packet_h2d() would take the frame: its device length or < 0. */
int copy_packet_h2d_check(const void *frame, u32 len)
{
	u32 h, p;

	if (!is_inject_packet(frame, len) && !is_kvl_packet(frame, len))
		return h2d_plain_layout(len, &h);
	return h2d_layout(frame, len, &h, &p);
}

/*
 * The first QUESSA_H2D_HEAD device bytes of a frame of @len bytes, from
 * @head, its first min(@len, QUESSA_H2D_HEAD) bytes: the inject headers
 * (the frame's own, or the default ones in front of a frame without),
 * their pad and the frame's first bytes.  Returns the device length or a
 * negative code, and in *@rest the frame offset its remaining bytes start
 * at; they fill the device bytes after the head, one for one.
 */
static int h2d_head(u8 *dst, const u8 *head, u32 len, int ifidx, u32 *rest)
{
	u8 stage[QUESSA_H2D_HEAD] = { 0 };
	u32 h, p, first;
	int dlen;

	if (!is_inject_packet(head, len) && !is_kvl_packet(head, len)) {
		dlen = h2d_plain_layout(len, &h);
		if (dlen < 0)
			return dlen;
		get_inject_header(stage, ifidx, QUESSA_SOLENNE);
		if (h > QUESSA_INJ_HDR_LEN) {
			stage[34] += 8;
			if (QUESSA_PKT_DEBUG)
				printk(KERN_DEBUG "%s: with trailer\n", "copy_inject_headers");
		}
		if (QUESSA_PKT_DEBUG)
			printk(KERN_DEBUG "%s: HDR_SIZE=%lu actual_hdr_bytes_nr=%u data=%*ph\n",
			       "copy_packet_h2d_without_inject_header",
			       (unsigned long)QUESSA_INJ_HDR_LEN, h, (int)h, stage);
		first = min_t(u32, len, QUESSA_H2D_HEAD - h);
		memcpy(stage + h, head, first);
		*rest = first;
	} else {
		dlen = h2d_layout(head, len, &h, &p);
		if (dlen < 0)
			return dlen;
		memcpy(stage, head, h);
		if (p) {
			/* the pad follows the headers and is counted in byte 34 */
			stage[34] += 8;
			if (QUESSA_PKT_DEBUG)
				printk(KERN_DEBUG "%s: with trailer\n", "copy_inject_headers");
		}
		first = QUESSA_H2D_HEAD - h - p;
		memcpy(stage + h + p, head + h, first);
		*rest = h + first;
	}
	write_head(dst, stage);
	return dlen;
}

int copy_packet_h2d(void *dst, const void *frame, u32 len, int ifidx)
{
	struct line_writer w = { .d = (u8 *)dst + QUESSA_H2D_HEAD };
	u32 rest;
	int dlen = h2d_head(dst, frame, len, ifidx, &rest);

	if (dlen <= QUESSA_H2D_HEAD)
		return dlen;
	lines_put(&w, (const u8 *)frame + rest, len - rest);
	lines_end(&w);
	return dlen;
}

int copy_skb_h2d(void *dst, struct sk_buff *skb, int ifidx)
{
	struct line_writer w = { .d = (u8 *)dst + QUESSA_H2D_HEAD };
	u32 len = skb->len, rest, consumed;
	u8 buf[QUESSA_H2D_HEAD];
	struct skb_seq_state st;
	const u8 *head, *data;
	unsigned int n;
	int dlen;

	head = skb_header_pointer(skb, 0, min_t(u32, len, QUESSA_H2D_HEAD), buf);
	if (!head)
		return -44;
	dlen = h2d_head(dst, head, len, ifidx, &rest);
	if (dlen <= QUESSA_H2D_HEAD)
		return dlen;
	skb_prepare_seq_read(skb, rest, len, &st);
	for (consumed = 0; (n = skb_seq_read(consumed, &data, &st)); consumed += n)
		lines_put(&w, data, n);
	lines_end(&w);
	return dlen;
}
