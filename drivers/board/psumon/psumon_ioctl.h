/* SPDX-License-Identifier: GPL-2.0 */
/* Control ioctls of /dev/kxr_psocN (type 'P'); shared with user space. */
#ifndef _PSUMON_IOCTL_H
#define _PSUMON_IOCTL_H

#ifdef __KERNEL__
#include <linux/ioctl.h>
#else
#include <sys/ioctl.h>
#endif

#define PSOC_IOC_MAGIC 'P'

#define PSOC_IOCG_KXR_OPERATION			_IOR(PSOC_IOC_MAGIC, 0, char)
#define PSOC_IOCS_KXR_OPERATION			_IOW(PSOC_IOC_MAGIC, 0, char)
#define PSOC_IOCG_KXR_FAN_CONFIG_1_2		_IOR(PSOC_IOC_MAGIC, 1, char)
#define PSOC_IOCS_KXR_FAN_CONFIG_1_2		_IOW(PSOC_IOC_MAGIC, 2, char)
#define PSOC_IOCG_KXR_FAN_COMMAND_1		_IOR(PSOC_IOC_MAGIC, 3, short)
#define PSOC_IOCS_KXR_FAN_COMMAND_1		_IOW(PSOC_IOC_MAGIC, 4, short)
#define PSOC_IOCG_KXR_RD_TEMP_1			_IOR(PSOC_IOC_MAGIC, 5, short)
#define PSOC_IOCG_KXR_STATUS_FANS_1_2		_IOR(PSOC_IOC_MAGIC, 6, char)
#define PSOC_IOCS_KXR_STATUS_FANS_1_2		_IOW(PSOC_IOC_MAGIC, 7, char)
#define PSOC_IOCG_KXR_READ_FAN_SPEED_1		_IOR(PSOC_IOC_MAGIC, 8, short)
#define PSOC_IOCG_KXR_MFR_ID			_IOR(PSOC_IOC_MAGIC, 9, char[32])
#define PSOC_IOCG_KXR_STATUS_MFR_SPECIFIC	_IOR(PSOC_IOC_MAGIC, 10, char[32])
#define PSOC_IOCS_KXR_CLEAR_FAULTS		_IOW(PSOC_IOC_MAGIC, 11, char[32])
#define PSOC_IOCG_KXR_BL_STATUS			_IOR(PSOC_IOC_MAGIC, 12, short)
#define PSOC_IOCG_KXR_BL_ENTER			_IOW(PSOC_IOC_MAGIC, 13, char)
#define PSOC_IOCG_KXR_BL_READ			_IOR(PSOC_IOC_MAGIC, 14, char[32])
#define PSOC_IOCS_KXR_BL_WRITE			_IOW(PSOC_IOC_MAGIC, 15, char[32])
#define PSOC_IOCS_KXR_RESET_SELF		_IOW(PSOC_IOC_MAGIC, 16, char)
#define PSOC_IOCG_KXR_BL_READ2			_IOR(PSOC_IOC_MAGIC, 17, char[32])
#define PSOC_IOCS_KXR_BL_WRITE2			_IOW(PSOC_IOC_MAGIC, 18, char[32])
#define PSOC_IOCS_KXR_RESET_SELF2		_IOW(PSOC_IOC_MAGIC, 19, char)

#define PSOC_IOC_MAXNR		19

#endif
