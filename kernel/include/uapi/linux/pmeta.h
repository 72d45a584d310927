/* SPDX-License-Identifier: GPL-2.0 WITH Linux-syscall-note */
/*
 * Platform packet metadata: the block that travels with packets between the
 * kernel's sockets and the platform's forwarding software.  Every multi-byte
 * field is in native byte order.
 */
#ifndef _UAPI_LINUX_PMETA_H
#define _UAPI_LINUX_PMETA_H

#include <linux/types.h>

#define PMETA_HDR_LEN		24	/* fixed header */
#define PMETA_TAIL_MAX		64	/* largest tail behind the header */
#define PMETA_LEN		(PMETA_HDR_LEN + PMETA_TAIL_MAX)

/*
 * Second receive block: 68 fixed bytes (byte 0 non-zero when it holds data,
 * byte 1 the length of the variable part, byte 3 a presence flag) and room
 * for a variable part of up to PMETA_RX2_VAR_MAX bytes behind them.
 */
#define PMETA_RX2_FIXED		68
#define PMETA_RX2_VAR_MAX	28
#define PMETA_RX2_SIZE		(PMETA_RX2_FIXED + PMETA_RX2_VAR_MAX)

struct pmeta {
	__u8	pmeta_hdr0[8];		/* opaque */
	__u32	pmeta_hdr1;		/* opaque, own option and message */
	__u32	pmeta_route;		/* route word of the flow key */
	union {
		__u16	pmeta_mtu;	/* sends and sockets: MTU, 0 for none */
		struct {		/* received packets: instance bytes */
			__u8	pmeta_inst0;
			__u8	pmeta_inst1;
		};
	};
	__u8	pmeta_opaque[2];
	__u8	pmeta_ext[3];		/* opaque, travels with the tail */
	__u8	pmeta_tail_len;		/* 0 to PMETA_TAIL_MAX */
	__u8	pmeta_tail[PMETA_TAIL_MAX];
};

#endif /* _UAPI_LINUX_PMETA_H */
