/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Packet copies between host buffers and the ASIC's 16-byte reversed
 * lines, the line header of a punted packet, and the wrapper headers the
 * driver and the ASIC exchange (0x7103 inject, 0x7104 stacking link,
 * 0x7107 punt wrapper).
 */
#ifndef _FWDNIC_PKT_H
#define _FWDNIC_PKT_H

#include <linux/types.h>

struct sk_buff;

#define QUESSA_LINE		16
#define QUESSA_INJ_HDR_LEN	35
#define QUESSA_DUMMY_VLAN_LEN	20
#define QUESSA_WRAP_PREFIX_LEN	18
#define QUESSA_H2D_HEAD		64	/* headers, pad and first bytes */
#define QUESSA_INJ_ALIGN	8	/* the ASIC reads frames from such addresses */

void do_copy_packet(void *dst, const void *src, u32 n);
void do_copy_packet_with_wrap_around(void *dst, const void *first, u32 first_len,
				     const void *start, u32 second_len);
int copy_packet_d2h(void *dst, const void *src, u32 size, int wrapper);
int copy_packet_d2h_with_wrap_around(void *dst, const void *first, u32 s1,
				     const void *start, u32 s2, int wrapper);
int copy_packet_h2d(void *dst, const void *frame, u32 len, int ifidx);
int copy_skb_h2d(void *dst, struct sk_buff *skb, int ifidx);
int copy_packet_h2d_check(const void *frame, u32 len);
int is_inject_packet(const void *frame, u32 len);
int is_kvl_packet(const void *frame, u32 len);
void get_inject_header(u8 *dst, int ifidx, int family);
int get_inject_headers_len(void);
int get_dummy_vlan_tag_header_len(void);
int is_dummy_vlan_tag_header_existing(const void *buf);

extern const u8 c_dummy_ext_eth_header[QUESSA_WRAP_PREFIX_LEN];
extern const u8 c_dummy_ext_inject_header[QUESSA_WRAP_PREFIX_LEN];

#endif /* _FWDNIC_PKT_H */
