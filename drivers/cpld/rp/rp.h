/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Route-processor CPLD framework: the part of a route-processor CPLD
 * module that every such board shares (life cycle, character devices,
 * the PCIe FPGAs and their interrupt, the common sysfs files, the ioctl
 * dispatcher, the panic/reboot hand-over).  A board module fills one
 * struct rp_board and hands it to rp_module_init(); everything that is
 * one board's knowledge stays in that board's file.
 */
#ifndef _RP_H
#define _RP_H

#include <linux/types.h>
#include <linux/pci.h>
#include <linux/sysfs.h>
#include <linux/device.h>

#include "cpld_core.h"

/* The FPGAs a route-processor board may carry, by role. */
enum rp_fpga_role {
	RP_FPGA_MB,	/* main board: the CPLD register file */
	RP_FPGA_SB,	/* reset reason, epoch, fault tracer, TAM window */
	RP_FPGA_TB,
	RP_FPGA_DB,
	RP_FPGA_NR,
	RP_TAM = RP_FPGA_NR,	/* the TAM window, for register files */
};

/* Misc minors of the route-processor nodes ("cpld" is CPLD_MINOR). */
#define RP_MINOR_VIRTUAL_CC	15
#define RP_MINOR_VIRTUAL_FP	16
#define RP_MINOR_SBFPGA		17
#define RP_MINOR_TBFPGA		18

/* Board type codes of vbrd_gbdtype */
#define RP_BOARD_RP		16
#define RP_BOARD_FP		32
#define RP_BOARD_CC		48
#define RP_BOARD_CC2		80

/*
 * One FPGA: its PCI function and the mapping of its BAR 0.  The mapping is
 * made at the first probe and lives until module exit, as readers may hold
 * it; it is published in base only while the function is bound (probe
 * done, regions held), so nothing reaches a region that was released.
 */
struct rp_fpga {
	struct pci_dev *pdev;
	void __iomem *map;	/* BAR 0, from the first probe to module exit */
	void __iomem *base;	/* map while the FPGA is bound, else NULL */
	u64 start;		/* physical start of BAR 0 */
	u64 len;		/* length of BAR 0 */
	char name[20];
};

/*
 * A sysfs register file: a whole register, or a field of it.  Show
 * prints the value (the field shifted down) as "%08X\n", after
 * "<label>: " when there is a label; store parses hexadecimal and writes
 * the register or replaces the field's bits.  A field store does not cut
 * the value to the field's width: higher bits go into the neighbours.
 */
struct rp_reg_desc {
	const char *name;
	const char *label;	/* NULL: the bare value */
	u32 off;
	u8 fpga;		/* enum rp_fpga_role, or RP_TAM */
	u8 shift;
	u8 width;		/* 0: the whole register */
	umode_t mode;		/* 0444, 0644, or 0644 with store refused */
	bool no_store;		/* writable mode, but every write fails */
	u8 show;		/* enum rp_reg_show */
	bool cut;		/* a field store keeps the field's width only */
	u8 store_width;		/* whole register: a store keeps these low bits */
};

/* Display of a register file (label, when set, only with hex). */
enum rp_reg_show {
	RP_SHOW_HEX,		/* "%08X\n" */
	RP_SHOW_DEC,		/* "%d\n" of the field */
	RP_SHOW_SDEC,		/* "%d\n" of the field read as signed */
	RP_SHOW_0X,		/* "0x%x", no newline */
};

/*
 * One interrupt group of the MB FPGA's MSI: called with the sub-interrupt
 * status when any of @pending reads 0 (active low).  Handlers run in
 * hard-interrupt context.
 */
struct rp_irq_group {
	u32 pending;
	u32 (*handler)(u32 status);
};

/* One ioctl command: the whole command word and its handler. */
struct rp_ioctl {
	u32 cmd;
	long (*fn)(unsigned long arg);
};

/* Where the board keeps the FPGA of each role. */
struct rp_fpga_id {
	u16 device;		/* PCI device id, vendor 0x1E3D */
	u8 role;		/* enum rp_fpga_role */
	const char *what;	/* "MB", "SB", ... in the probe message */
};

/* A reset reason: the first set bit in the board's order names it. */
struct rp_reset_reason {
	u8 bit;
	u8 code;		/* code of the reset-reason ioctl */
	const char *name;
};

/* The reset reasons of the route-processor boards, with their codes. */
#define RP_STD_RESET_REASONS	9
extern const struct rp_reset_reason rp_std_reset_reasons[RP_STD_RESET_REASONS];

struct rp_board {
	const char *name;		/* "hollin": module messages */
	const char *platform_type;	/* platform_type file, 7 letters */
	const char *subtype_name;	/* board_subtype for a known board */
	u8 board_code;			/* MB board type bits 0-7 */

	const struct rp_fpga_id *fpgas;	/* which FPGAs, their ids */
	unsigned int nr_fpgas;
	const struct pci_device_id *pci_ids;
	/* Board has the TB node and the TB/DB platform devices. */
	bool has_tb;

	/* MB register map */
	u32 reg_board_type;		/* bits 0-7 code, 8 slot, 15 TAM */
	u32 reg_mgmt, mgmt_val;		/* written at probe */
	u32 reg_ehsa;			/* EHSA control and status */
	u32 reg_supmon;			/* supervisor monitor notification */
	u32 reg_sub_status;		/* sub-interrupt status, active low */
	u32 reg_sub_mask;		/* sub-interrupt mask, 1 = masked */
	u32 reg_irq_enable, irq_enable_val;	/* interrupt controller */

	/* SB register map (common files) */
	u32 sb_reset_reason, sb_pwr_cycle, sb_dual_boot, sb_epoch;
	u32 sb_faulttracer;
	u32 sb_flash;			/* first flash-reader register */

	const struct rp_reset_reason *reset_reasons;
	unsigned int nr_reset_reasons;

	/*
	 * Interrupt groups in the order the demultiplexer calls them, the
	 * register files of the "cpld" device and the ioctl commands; each
	 * table ends with an empty entry.
	 */
	const struct rp_irq_group *irq_groups;
	const struct rp_reg_desc *regs;
	const struct rp_ioctl *ioctls;

	/*
	 * A board whose FPGAs are not the MB/SB/TB/DB set binds them itself:
	 * pci_probe/pci_remove replace the framework's probe and remove (and
	 * its MSI), pci_scan runs after the PCI driver is registered, mmap
	 * replaces the fixed-window mmap of "cpld", common_files the common
	 * sysfs files.  no_sb: no SB FPGA services at all (no "sbfpga" node
	 * or device, TAM window, epoch timer, cf9_trigger or hand-over at
	 * panic).  ioctl_unknown: the result of an unknown command.
	 */
	int (*pci_probe)(struct pci_dev *pdev);
	void (*pci_remove)(struct pci_dev *pdev);
	void (*pci_scan)(void);
	int (*mmap)(struct file *file, struct vm_area_struct *vma);
	const struct attribute_group *common_files;
	bool no_sb;
	long ioctl_unknown;

	/*
	 * Board variations of the shared parts: the common SB files under
	 * the Orlen names (with the PSIRT file at sb_psirt); the flash
	 * command carried in the flash address register from this bit on
	 * (0: a register of its own); the name the "sbfpga" mmap gives the
	 * SB record; byte 12 of the version record on a known board;
	 * fpga_bound is told when an FPGA's mapping comes (f) and goes (NULL).
	 */
	bool orlen_files;
	u32 sb_psirt;
	u8 sb_flash_cmd_shift;
	const char *sb_mmap_name;
	u8 version_tag;
	void (*fpga_bound)(int role, struct rp_fpga *f);
};

/* State of the framework that board files use. */
extern const struct rp_board *rp_board;
extern struct rp_fpga rp_fpgas[RP_FPGA_NR];
extern int cpldslot;
extern u32 bypass_reboot_notification;
extern wait_queue_head_t cpld_virtual_cc_user_sleep_q;

int rp_module_init(const struct rp_board *board);
void rp_module_exit(void);

/* Register access: one 32-bit load or store. */
u32 rp_reg_read(void __iomem *addr);
void rp_reg_write(void __iomem *addr, u32 val);

/*
 * A register of an FPGA by role and offset; an FPGA that is not bound
 * reads 0 and ignores writes.  The mappings live until module exit.
 */
u32 rp_read(int fpga, u32 off);
void rp_write(int fpga, u32 off, u32 val);
/* Read-modify-write under cpld_lock; returns the value written. */
u32 rp_modify(int fpga, u32 off, u32 clear, u32 set);

static inline u32 rp_mb_read(u32 off)
{
	return rp_read(RP_FPGA_MB, off);
}

static inline void rp_mb_write(u32 off, u32 val)
{
	rp_write(RP_FPGA_MB, off, val);
}

/* This supervisor's slot: cpldslot when set, else the board register. */
int rp_my_slot(void);

/* The TAM register; 0 and no write without the window. */
u32 get_tam_reset(void);
int set_tam_reset(u32 val);

/* Card interrupt: tell the owner of "cpld-virtual-cc" and wake it. */
void rp_virtual_cc_notify(void);

/* Queue an event and wake the pollers of "cpld". */
void rp_event(s32 type, u32 status);

/* PCI side (rp_pci.c) */
int rp_pci_init(void);
void rp_pci_exit(void);
void rp_pci_unmap(void);
/*
 * Enable @pdev, request its regions as "cpldpcie", map all of BAR 0 into
 * @f and, with @master, turn bus mastering on; undone on failure.
 */
int rp_fpga_enable(struct pci_dev *pdev, struct rp_fpga *f, bool master);
void rp_fpga_disable(struct pci_dev *pdev);
/* Withdraw @f's mapping from its readers (it stays mapped until exit). */
void rp_fpga_unpublish(struct rp_fpga *f);

/*
 * The other supervisor's FPGA over the backplane (bound by no driver):
 * map its BAR 0 for one command, NULL when it cannot be, or when the BAR
 * ends before @need (the end of the highest register the command uses).
 * A BAR that firmware left unassigned is assigned, and the device enabled
 * and its regions requested as "remote_cpldpcie", once; that stays until
 * rp_remote_release() at module exit.  @what names it in messages.
 */
void __iomem *rp_map_remote(struct pci_dev *pdev, const char *what, u32 need);
void rp_remote_release(void);

/* Commands and records every board shares (rp_main.c). */
int rp_copy_out(unsigned long arg, const void *data, size_t len);
u32 rp_locked_read(int fpga, u32 off);
/* EHSA value as 15 flags: bits 13..0, then bit 14. */
void rp_ehsa_record(u32 e, u8 *out);
/* 20-byte version record; byte 0 raw unless @bcd0. */
void rp_version_record(u32 ver, bool bcd0, u8 *out);
/* Reset-reason code (takes the snapshot), type of the oldest event. */
long rp_ioctl_get_resetreason(unsigned long arg);
long rp_ioctl_rp_irq_status(unsigned long arg);

/* sysfs side (rp_sysfs.c) */
int rp_sysfs_add(struct device *dev);
/*
 * The SB reset reason: the snapshot once the reset-reason command has
 * taken it (and released the latch), else the live register.
 */
u32 rp_reset_reason(bool take);

#endif /* _RP_H */
