/* SPDX-License-Identifier: GPL-2.0 WITH Linux-syscall-note */
/*
 * Platform prctl options and restriction bits.
 */
#ifndef _UAPI_LINUX_TAVREL_PRCTL_H
#define _UAPI_LINUX_TAVREL_PRCTL_H

/* Take a CPU-time entry in the system page; returns its index (1..299) */
#define PR_TAVREL_EXPORT_USTIME		17
/* Ask for SIGUSR1 when a child dies of a signal */
#define PR_TAVREL_SET_FAULT_NOTIFY	18
/* Store the system page's user address, 8 bytes big-endian, at arg2 */
#define PR_TAVREL_GET_SYSPAGE_UADDR	101
/* Copy the 200-byte time-zone text out to / in from arg2 */
#define PR_TAVREL_GET_TZ_STRING		102
#define PR_TAVREL_SET_TZ_STRING		103
/* Store the log level byte at arg2 / set it from bits 24-31 of arg2 */
#define PR_TAVREL_GET_LOG_LEVEL		104
#define PR_TAVREL_SET_LOG_LEVEL		105
/* Store the chassis type byte at arg2 / set it from bits 24-31 of arg2 */
#define PR_TAVREL_GET_CHASSIS_TYPE	106
#define PR_TAVREL_SET_CHASSIS_TYPE	107
/* Set every restriction bit of the calling task, for good */
#define PR_TAVREL_RESTRICT		108

/* Restriction bits: a set bit withdraws the facility */
#define TAVREL_RESTRICT_SYSPAGE		0	/* system page and its prctls */
#define TAVREL_RESTRICT_RESERVED	1
#define TAVREL_RESTRICT_INST_SOCKOPT	2	/* socket option 100 */
#define TAVREL_RESTRICT_FAULT_NOTIFY	3	/* fault notification */
#define TAVREL_RESTRICT_DEV_IOCTL	4	/* platform device ioctls */
#define TAVREL_RESTRICT_ALL		0x1f

#endif /* _UAPI_LINUX_TAVREL_PRCTL_H */
