/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Virtual-CPLD framework: the user interface of a CPLD driver (character
 * devices, 'z' ioctls, sysfs register files, panic/reboot notifier) over
 * a shadow register block in ordinary memory.
 */
#ifndef _VCPLD_H
#define _VCPLD_H

#include <linux/platform_device.h>
#include <linux/sysfs.h>
#include <linux/notifier.h>

#include "cpld_core.h"

#define CPLD_SHADOW_SIZE	2048
#define CPLD_VIRTUAL_FP_MINOR	16

/* Shadow register offsets */
#define CPLD_CP_VERSION		0x000
#define CPLD_CP_RESET_REASON	0x004
#define CPLD_CP_MAGIC_COOKIE	0x008
#define CPLD_CP_STATUS		0x00C
#define CPLD_CP_RESET_CONTROL	0x010
#define  CPLD_CP_READY		BIT(0)
#define CPLD_CP_LED_CONTROL	0x014
#define CPLD_CP_DEBUG_CONTROL	0x018
#define CPLD_RP_RESET_CONTROL	0x01C
#define CPLD_RP_LED_CONTROL	0x020
#define CPLD_RP_LOCINT_STATUS	0x024
#define CPLD_RP_LOCINT_MASK	0x028
#define CPLD_RP_CHASINT_STATUS	0x02C
#define CPLD_RP_CHASINT_MASK	0x030
#define CPLD_RP_CARDINT_STATUS	0x034
#define CPLD_RP_CARDINT_MASK	0x038
#define CPLD_RP_EHSAINT_STATUS	0x03C
#define CPLD_RP_EHSAINT_MASK	0x040
#define CPLD_RP_CHASMGMT_CONTROL 0x044
#define CPLD_RP_ALARM_CONTROL	0x048
#define CPLD_RP_POMRAK_EVFC_TEST 0x04C
#define CPLD_RP_MDIO_CONTROL	0x050
#define CPLD_RP_STATUS_0	0x054
#define CPLD_RP_CONTROL_0	0x058
#define CPLD_RP_CONTROL_1	0x05C
#define CPLD_RP_LOADER_COMMAND	0x060
#define CPLD_RP_LOADER_CONTROL	0x064
#define CPLD_CP_INTERRUPT_STATUS 0x068
#define CPLD_CP_INTERRUPT_MASK	0x06C
#define CPLD_CP_ERP_CONFIG	0x070
#define CPLD_CP_ERP_STATUS	0x074
#define CPLD_CC_CP_RESET_CONTROL 0x404
#define CPLD_CC_RESET_CONTROL	0x410
#define CPLD_CC_VESSIK_PLL_CONFIG 0x420
#define CPLD_FP_CP_STATUS	0x600
#define CPLD_FP_CP_RESET_CONTROL 0x604
#define CPLD_FP_CP_INT_STATUS	0x608
#define CPLD_FP_CP_INT_MASK	0x60C
#define CPLD_FP_RESET_CONTROL	0x610
#define CPLD_FP_LED_CONTROL	0x614
#define CPLD_FP_ECSR_STATUS	0x618
#define CPLD_FP_STAT_CONTROL	0x61C
#define CPLD_FP_TRIGGER_MAP	0x620
#define CPLD_FP_KPP_ECSR	0x624

/* Board type codes of vbrd_bdtype / vbrd_gbdtype */
#define CPLD_BOARD_RP		16
#define CPLD_BOARD_FP		32
#define CPLD_BOARD_CC		48
#define CPLD_BOARD_CC2		80

/* Provided by the platform code linked into the module. */
void cpld_init_virtual(void *shadow);
/* Offset of the CP version register on this platform. */
extern const u32 cpld_cp_version_offset;

/* Framework state */
extern struct platform_device *cpld_platform_dev;
extern struct platform_device *cpld_virtual_fp_dev;
extern u32 bypass_reboot_notification;

/* Shadow register files and identity files (attribute groups) */
extern const struct attribute_group *cpld_virtual_groups[];
typedef ssize_t (*cpld_show_fn)(struct device *dev,
				struct device_attribute *attr, char *buf);
void cpld_core_cp_set_show_reset_reason_str_func(cpld_show_fn fn);

/* ioctl dispatch */
typedef int (*cpld_ioctl_fn)(unsigned long arg);

void cpld_core_add_ioctl(u32 cmd, cpld_ioctl_fn fn);
void cpld_core_remove_ioctl(u32 cmd);
int cpld_core_process_ioctl(u32 cmd, unsigned long arg, int *found);
void cpld_core_init_ioctl_hash(void);
ssize_t cpld_show_ioctl_list(struct device *dev, struct device_attribute *attr,
			     char *buf);
long cpld_ioctl(struct file *file, u32 cmd, unsigned long arg);

void cpld_core_subscribe_ioctls(void);
void cpld_core_subscribe_non_rp_ioctls(void);
void cpld_ioctl_rp_subscribe_ioctls(void);
void cpld_ioctl_fp_subscribe_ioctls(void);

void cpld_cp_interrupt_subscribe_ioctls(void);
void cpld_cp_erp_subscribe_ioctls(void);
void cpld_ioctl_cc_subscribe_ioctls(void);
void cpld_core_usb_subscribe_ioctls(void);

void cpld_pkt_rdy_ctrl(int state);
void cpld_raise_card_event(u32 clear, u32 set);
int cpld_read_link_status(void);

/* Panic/reboot notifiers: the CP one (registered) and the RP variant. */
int cpld_core_panic_reboot(struct notifier_block *nb, unsigned long event,
			   void *unused);
int cpld_core_rp_panic_reboot(struct notifier_block *nb, unsigned long event,
			      void *unused);

/* Route-processor core: interrupts, chassis throttle, peer, arbitration */
#define CPLD_CHASINT_THRESHOLD	300

void cpld_core_set_other_rp_state(int state);
int cpld_core_get_other_rp_state(void);
void cpld_core_rp_incr_pending_cnt(void);
void cpld_core_rp_decr_pending_cnt(void);
u32 cpld_core_rp_is_chasint_throttled(void);
int cpld_core_rp_throttle_chasint(void);
int cpld_core_rp_unthrottle_chasint_check(void);
void cpld_core_rp_enable_chasint(u32 mask);
void cpld_core_rp_disable_chasint(u32 mask);
void cpld_core_rp_clear_chasint(u32 mask);
int cpld_core_rp_local_interrupt_handler(void *context, int pending);
int cpld_core_rp_card_interrupt_handler(void *context, int pending);
int cpld_core_rp_zdp_modular_card_interrupt_handler(void *context, int pending);
int cpld_core_rp_ehsa_interrupt_handler(void *context, int pending);
int cpld_core_rp_is_xchas(void);
void cpld_core_rp_usb_led_onoff(int on, int state_a, int state_b);
int cpld_core_rp_init_module(void);
int cpld_core_rp_cleanup_module(void);
int cpld_core_rp_remove(void);

/* HA fast switch */
#define CPLD_HA_I2C_LOCK_FILE	"/tmp/sysctrl_i2c.lck"
#define CPLD_HA_LOCK_SHARED	0
#define CPLD_HA_LOCK_UNLOCK	2
#define CPLD_HA_FASTSWITCH_RP	0
#define CPLD_HA_FASTSWITCH_FP	1

void cpld_fastswitch_init(void);
void cpld_fastswitch_cleanup(void);
void cpld_ha_schedule_fastswitch(u32 status, u32 ehsa_status, int kind);

/* KPP10 ECSR bus access (the exported vector is in cpld_kpp.h) */
int cpld_kpp10_init(void);
void cpld_kpp10_exit(void);
int cpld_validate_kpp_dev_subdev(const char *caller, u32 kpp_id,
				 u32 subdev_id);

#endif /* _VCPLD_H */
