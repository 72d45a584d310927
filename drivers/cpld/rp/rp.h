/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Route-processor CPLD framework: the part of a route-processor CPLD
 * module that every such board shares (life cycle, character devices,
 * the PCIe FPGAs and their interrupt, the interrupt handlers and the
 * commands every board has, the common sysfs files, the ioctl dispatcher,
 * the panic/reboot hand-over).  A board module describes itself in one
 * struct rp_board (register offsets, tables of its FPGAs, nodes, files,
 * interrupt groups and commands) and hands it to rp_module_init();
 * everything that is one board's knowledge stays in that board's file,
 * and what a board lacks it leaves out of its description.
 */
#ifndef _RP_H
#define _RP_H

#include <linux/types.h>
#include <linux/module.h>
#include <linux/ioctl.h>
#include <linux/pci.h>
#include <linux/sysfs.h>
#include <linux/device.h>

#include "cpld_core.h"

/* The FPGAs a route-processor board may carry, by role. */
enum rp_fpga_role {
	RP_FPGA_MB,	/* main board: the CPLD register file, board type */
	RP_FPGA_SB,	/* reset reason, boot flash, epoch, fault tracer */
	RP_FPGA_TB,
	RP_FPGA_DB,
	RP_FPGA_NR,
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

/* A register written when its FPGA is bound, before its interrupt. */
struct rp_reg_val {
	u32 off;
	u32 val;
};

/*
 * One FPGA of the board: the PCI device that plays it and its role.  Its
 * mapping is also published under the names in alias (other modules link
 * against them).
 */
struct rp_fpga_id {
	u16 device;		/* PCI device id, vendor 0x1E3D */
	u8 role;		/* enum rp_fpga_role */
	const char *what;	/* "MB", "SB", ... in the probe message */
	bool no_master;		/* it never masters the bus */
	void __iomem **alias[3];
	const struct rp_reg_val *init;	/* ends with an empty entry */
};

/* A board code of the board type register and what it means. */
struct rp_identity {
	u8 code;		/* bits 0-7 of the board type register */
	u32 subtype;		/* vbrd_subtype */
	const char *name;	/* board_subtype */
	u32 version_code;	/* byte 12 of the version record */
};

/* A reset reason: the first set bit in the board's order names it. */
struct rp_reset_reason {
	u8 bit;
	u8 code;		/* code of the reset-reason ioctl */
	const char *name;
};

/* The reset reasons of the supervisor boards, with their codes. */
#define RP_STD_RESET_REASONS	9
extern const struct rp_reset_reason rp_std_reset_reasons[RP_STD_RESET_REASONS];

/*
 * A character device of the board.  "cpld" maps @role's BAR from register
 * 0 or, with @phys, the physical range the page offset names inside any
 * bound FPGA's BAR (never longer than @role's BAR); a node with @map_name
 * gives the FPGA's record that name when it is mapped.
 */
struct rp_node {
	u8 minor;
	u8 role;
	bool phys;
	const char *map_name;
};

/*
 * Sources of a sysfs file: an FPGA's register (enum rp_fpga_role) or one
 * of these.
 */
enum rp_src {
	RP_TAM = RP_FPGA_NR,	/* the TAM register */
	RP_CONST,		/* the value in off */
	RP_CARDINT,		/* the supervisors in the older card status */
	RP_CF9,			/* write only: the chipset's reset */
};

/* Display of a register file. */
enum rp_reg_show {
	RP_SHOW_HEX,		/* "%08X\n", after "<label>: " with a label */
	RP_SHOW_DEC,		/* "%d\n" of the field */
	RP_SHOW_SDEC,		/* "%d\n" of the field read as signed */
	RP_SHOW_0X,		/* "0x%x", no newline */
	RP_SHOW_U,		/* "%u", no newline */
	RP_SHOW_LOWER,		/* "<label>: %08x\n" */
	RP_SHOW_LOWER_NONL,	/* "<label>: %08x", no newline */
};

/*
 * A sysfs file of the board: a whole register, or a field of it.  Show
 * prints the value (the field shifted down); store parses hexadecimal and
 * writes the register or replaces the field's bits with the value cut to
 * the field's width: a store never changes the neighbouring fields.
 */
struct rp_reg_desc {
	const char *name;
	const char *label;
	u32 off;		/* register offset; RP_CONST: the value */
	u8 fpga;		/* enum rp_fpga_role or enum rp_src */
	u8 shift;
	u8 width;		/* 0: the whole register */
	umode_t mode;		/* 0444, 0644, or 0644 with store refused */
	bool no_store;		/* writable mode, but every write fails */
	u8 show;		/* enum rp_reg_show */
	u8 store_width;		/* whole register: a store keeps these low bits */
};

/*
 * A board's register file "reg_<name>": a whole register of @_fpga, shown
 * after @_label when it has one; or a field of @_width bits at @_shift.
 */
#define RP_REG(_name, _label, _fpga, _off, _mode)			\
	{ .name = "reg_" #_name, .label = (_label), .fpga = (_fpga),	\
	  .off = (_off), .mode = (_mode) }
#define RP_FIELD(_name, _fpga, _off, _shift, _width, _mode, _show)	\
	{ .name = "reg_" #_name, .fpga = (_fpga), .off = (_off),	\
	  .shift = (_shift), .width = (_width), .mode = (_mode),	\
	  .show = (_show) }

/* The older boards' register names, which read zero here. */
#define RP_FILE_ZERO(_n)						\
	{ .name = "reg_" #_n, .label = #_n, .fpga = RP_CONST,		\
	  .mode = 0444, .show = RP_SHOW_LOWER }
#define RP_FILES_OLD_NAMES						\
	RP_FILE_ZERO(rp_reset_control), RP_FILE_ZERO(rp_locint_status),	\
	RP_FILE_ZERO(rp_chasint_status), RP_FILE_ZERO(rp_chasmgmt_control),\
	RP_FILE_ZERO(rp_alarm_control), RP_FILE_ZERO(rp_control_0)
/*
 * The end of a board's table where the FPGA has the CF9 reset and the
 * card-interrupt status: the reset trigger, the older names, and the
 * card-interrupt status.
 */
#define RP_FILES_CF9_CARDINT						\
	{ .name = "cf9_trigger", .fpga = RP_CF9, .mode = 0200 },	\
	RP_FILES_OLD_NAMES,						\
	RP_FILE_ZERO(rp_control_1),					\
	{ .name = "reg_rp_cardint_status", .label = "rp_cardint_status",\
	  .fpga = RP_CARDINT, .mode = 0444, .show = RP_SHOW_LOWER_NONL }

/*
 * A source of a status register: its bits, those of them that read 0
 * while pending, and the line logged when it is pending (or none).
 */
struct rp_src_bits {
	u32 bits;
	u32 low;
	const char *msg;
};

/* Sources of one status register with the mask register that gates them. */
struct rp_mask_group {
	u8 fpga;
	u32 status;
	u32 mask;		/* 1 = masked */
	const struct rp_src_bits *src;
	unsigned int nr_src;
};

/*
 * One interrupt group of the board's MSI: called with the status when any
 * of @pending is pending (see struct rp_irq).  Handlers run in
 * hard-interrupt context; each masks and queues what it finds, and the
 * MSI counts as handled whatever they found.
 */
struct rp_irq_group {
	u32 pending;
	void (*handler)(const struct rp_irq_group *g, u32 status);
};

/* The board's MSI and its demultiplexer. */
struct rp_irq {
	u8 role;		/* the FPGA that raises it */
	const char *name;	/* of the interrupt */
	const char *status_msg;	/* logged with the status */
	u32 status;		/* read by the demultiplexer */
	u32 low;		/* status bits that read 0 while pending */
	u32 mask;		/* sub-interrupt mask; 0: none to set up */
	u32 enable, enable_val;	/* interrupt controller; 0: none */
	u32 global_mask;	/* global interrupt mask (commands) */
	const struct rp_irq_group *groups;	/* in calling order */
	/* line cards: interrupt and mask, their alert and event sources */
	struct rp_mask_group lc;
	/* USB: its control register and sub-interrupt bit */
	u32 usb, usb_bit;
	bool usb_mask_value;	/* its mask line shows the value twice */
	/* local sources the local enable and disable commands take */
	u32 local;
	const char *local_on, *local_off;	/* their names in the log */
};

/*
 * The supervisor-redundancy side of a board with a peer supervisor: the
 * registers of its main FPGA, its sub-interrupt sources and the peer's
 * FPGA on the backplane.
 */
struct rp_sup {
	u32 ehsa;		/* EHSA control and status */
	u32 supmon;		/* supervisor monitor notification */
	u32 oir_sim;		/* pseudo OIR */
	u32 oir_keep;		/* pseudo OIR bits written back */
	/*
	 * Sub-interrupt bits of the EHSA sources in the order of
	 * rp_ehsa_srcs; the mask status reports them in this order.
	 */
	const u8 *src;
	unsigned int nr_src;
	u16 remote_device;	/* the peer's FPGA, vendor 0x1E3D */
	const char *remote_what;	/* it, in messages */
	const char *remote_name;	/* it, in "no remote" lines */
	/* ready commands: the flags of argument bits 6 and up */
	void (*card_ready)(unsigned long arg, u8 val);
};

/*
 * The EHSA sources, in the order of struct rp_sup's src: YOUCLAIM,
 * RMTSUPOIR, SUPACTIVE, RMTSUPALERT and the board's fifth one.  Each has
 * the argument bit that names it in the enable and disable commands,
 * whether the enable releases its latch in the status first, and the line
 * the interrupt logs as it masks it (one without a line is not masked by
 * the interrupt).
 */
struct rp_ehsa_src {
	u8 arg_bit;
	bool latched;
	const char *msg;
};

#define RP_EHSA_SRCS	5
extern const struct rp_ehsa_src rp_ehsa_srcs[RP_EHSA_SRCS];

/* The SB FPGA's SPI flash reader, with the fault-tracer counter. */
struct rp_flash {
	u32 counter;		/* fault-tracer counter: bits 0-23 */
	u32 ctrl, status, len, fifo, addr;
	u32 cmd;		/* command register: addr when it holds it */
	u8 cmd_shift;		/* the command's place there */
};

/* The SB FPGA's TAM window, on a board whose type says it carries one. */
struct rp_tam {
	u32 off, size;		/* in the SB FPGA's BAR */
	u32 present;		/* board type bit that says it is there */
};

/*
 * The management port's optics command: the register of port 1 and of
 * any other port, the record's size, where its operation (2 or 4 bytes),
 * five flags and the raw register value are.
 */
struct rp_optics {
	u32 reg[2];
	u8 size, op_at, op_width, flags_at, raw_at;
};

/* One ioctl command: the whole command word, its handler, what it needs. */
struct rp_ioctl {
	u32 cmd;
	long (*fn)(unsigned long arg);
	u8 needs;		/* BIT(role) of FPGAs that must be bound */
};

struct rp_board {
	const char *name;		/* "hollin": module messages */
	const char *platform_type;	/* platform_type file, 7 letters */
	const char *usb_port_swap;	/* platform_udev_extra_envs */

	const struct rp_fpga_id *fpgas;	/* which FPGAs, their ids */
	unsigned int nr_fpgas;
	const struct pci_device_id *pci_ids;
	/* The row of @pdev in fpgas (by device id when NULL); <0: none. */
	int (*fpga_of)(struct pci_dev *pdev);
	void (*pci_scan)(void);		/* after the PCI driver started */

	/* MB version and board type registers; the slot bit (0: none) */
	u32 reg_version;
	u32 reg_board_type;
	u32 slot_bit;
	const struct rp_identity *ids;	/* ends with an empty entry */

	/* SB registers of the common files and the epoch (0: none) */
	u32 sb_reset_reason, sb_dual_boot, sb_epoch;
	const struct rp_flash *flash;
	const struct rp_tam *tam;
	const struct rp_reset_reason *reset_reasons;
	unsigned int nr_reset_reasons;

	/* Character devices after "cpld" (which is the first entry). */
	const struct rp_node *nodes;
	unsigned int nr_nodes;
	/* Platform devices registered besides the three of every board. */
	const char *const *pdevs;

	const struct rp_irq *irq;
	const struct rp_sup *sup;	/* none: no peer, no hand-over */
	const struct rp_reg_desc *regs;	/* ends with an empty entry */
	const struct rp_ioctl *ioctls;	/* ends with an empty entry */
	long ioctl_unknown;		/* result of an unknown command */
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
 * The pair prefix_cpld_read/prefix_cpld_write, exported: one 32-bit load
 * or store at a mapped register address, no lock, no check (callers
 * serialise themselves).
 */
#define RP_EXPORT_ACCESSORS(prefix)					\
	u32 prefix##_cpld_read(void __iomem *addr)			\
	{								\
		return rp_reg_read(addr);				\
	}								\
	EXPORT_SYMBOL(prefix##_cpld_read);				\
	void prefix##_cpld_write(void __iomem *addr, u32 val)		\
	{								\
		rp_reg_write(addr, val);				\
	}								\
	EXPORT_SYMBOL(prefix##_cpld_write)

/*
 * A register of an FPGA by role and offset; an FPGA that is not bound
 * reads 0 and ignores writes.
 */
u32 rp_read(int fpga, u32 off);
void rp_write(int fpga, u32 off, u32 val);
/* Read-modify-write under cpld_lock; returns the value written. */
u32 rp_modify(int fpga, u32 off, u32 clear, u32 set);
/* The same, writing only the bits of @keep (the rest as 0). */
u32 rp_modify_keep(int fpga, u32 off, u32 clear, u32 set, u32 keep);
u32 rp_locked_read(int fpga, u32 off);
void rp_locked_write(int fpga, u32 off, u32 val);

static inline u32 rp_mb_read(u32 off)
{
	return rp_read(RP_FPGA_MB, off);
}

static inline void rp_mb_write(u32 off, u32 val)
{
	rp_write(RP_FPGA_MB, off, val);
}

/*
 * The mapping of [@off, @off + @len) of @fpga's BAR while the FPGA is bound
 * and the range lies inside its BAR, else NULL.
 */
void __iomem *rp_fpga_holds(int fpga, u64 off, u64 len);

/* Whether the FPGA of @role is bound (its mapping published). */
static inline bool rp_bound(int role)
{
	return READ_ONCE(rp_fpgas[role].base);
}

/* This supervisor's slot: cpldslot when set, else the board register. */
int rp_my_slot(void);

/* The TAM register; 0 and no write without the window. */
u32 get_tam_reset(void);
int set_tam_reset(u32 val);

/* Card interrupt: tell the owner of "cpld-virtual-cc" and wake it. */
void rp_virtual_cc_notify(void);

/* Queue an event (the demultiplexer wakes the pollers of "cpld"). */
void rp_event(s32 type, u32 status);

/* PCI side (rp_pci.c) */
int rp_pci_init(void);
void rp_pci_exit(void);
void rp_pci_unmap(void);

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

/* Interrupt handlers every board may use (rp_irq.c) */
/*
 * Under cpld_lock: the sources of @g pending in its status register get
 * their bits set in its mask (written back when any is pending) and their
 * line logged.  Returns the pending bits; *status and *mask (either may
 * be NULL) get the status and the mask as read.
 */
u32 rp_mask_pending(const struct rp_mask_group *g, u32 *status, u32 *mask);
void rp_ehsa_interrupt(const struct rp_irq_group *g, u32 status);
void rp_card_interrupt(const struct rp_irq_group *g, u32 status);
/* Mask the USB source; returns the USB control word. */
u32 rp_usb_interrupt(void);
u32 rp_irq_snapshot(const char *ctl_what, u32 ctl, const char *what,
		    u32 *mask);
/* Whether any of @bits is pending in a status word of the board's MSI. */
static inline bool rp_pending(u32 status, u32 bits)
{
	return (status ^ rp_board->irq->low) & bits;
}

/* A command's record: the size its command word encodes. */
#define REC(cmd)	u8 rec[_IOC_SIZE(cmd)]

/* Commands and records every board shares (rp_cmds.c) */
int rp_copy_in(void *data, unsigned long arg, size_t len);
int rp_copy_out(unsigned long arg, const void *data, size_t len);
long rp_put_u32(unsigned long arg, u32 val);
/* EHSA value as 15 flags: bits 13..0, then bit 14. */
void rp_ehsa_record(u32 e, u8 *out);
/* 20-byte version record of a version register; byte 0 raw unless @bcd0. */
void rp_version_record(u32 ver, bool bcd0, u8 *out);
/* The 16 bytes of the virtual EHSA interrupt word in the status records. */
void rp_ehsaint_record(u8 *out);
long rp_ioctl_version(unsigned long arg);
long rp_ioctl_status(unsigned long arg);
long rp_ioctl_get_resetreason(unsigned long arg);
long rp_ioctl_rp_irq_status(unsigned long arg);
long rp_ioctl_cp_interrupt_status(unsigned long arg);
long rp_ioctl_sb_address(unsigned long arg);
long rp_ioctl_global_unmask(unsigned long arg);
long rp_ioctl_global_mask(unsigned long arg);
long rp_ioctl_card_interrupt_enable(unsigned long arg);
long rp_ioctl_card_interrupt_disable(unsigned long arg);
long rp_ioctl_clear_card(unsigned long arg);
long rp_ioctl_clear_ehsa(unsigned long arg);
long cpld_rp_ioctl_ehsa_interrupt_enable(unsigned long arg);
long cpld_rp_ioctl_ehsa_interrupt_disable(unsigned long arg);
long rp_ioctl_ehsa_mask_status(unsigned long arg);
long rp_ioctl_ehsa_link_state(unsigned long arg);
long rp_ioctl_own_ehsa_state(unsigned long arg);
long rp_ioctl_peer_ehsa_state(unsigned long arg);
long rp_ioctl_ready_set(unsigned long arg);
long rp_ioctl_ready_clear(unsigned long arg);
long rp_ioctl_local_interrupt_enable(unsigned long arg);
long rp_ioctl_local_interrupt_disable(unsigned long arg);
long rp_ioctl_ehsa_control_enable(unsigned long arg);
long rp_ioctl_ehsa_control_disable(unsigned long arg);
long rp_ioctl_supmon_enable(unsigned long arg);
long rp_ioctl_supmon_disable(unsigned long arg);
/*
 * EHSA control and status as a 15-byte record, of the live register or of
 * the value captured with the oldest event once it was reported; a latched
 * remote OIR in it is acknowledged.
 */
void rp_ehsa_control_read(u8 *rec, const char *fn);
void rp_ehsa_event_read(u8 *rec, const char *fn);
/* EHSA control bits by argument: set or clear them, write @keep bits. */
void rp_ehsa_control(unsigned long arg, bool enable, u32 keep);
/* Supervisor monitor bits by argument (bit 0 ME_SET, bit 1 the other). */
void rp_supmon_control(unsigned long arg, bool enable);
int rp_ami_active_sup(void);
/* Exports of the boards with a peer supervisor (rp_peer.c) */
u32 varrow_cpld_read(void __iomem *addr);
void varrow_cpld_write(void __iomem *addr, u32 val);
u32 kelvo_cpld_read(void __iomem *addr);
void kelvo_cpld_write(void __iomem *addr, u32 val);
int ami_active_sup(void);
/*
 * The IAP trigger from the TAM register on: arm word @arm into MB register
 * @reset once the TAM register holds the IAP command.
 */
void rp_iap_trigger(u32 reset, u32 arm);
/* Power cycle: arm word @arm into SB register @reg. */
void rp_power_cycle(u32 reg, u32 arm);
/*
 * Pseudo OIR of @bits (insert clears, remove sets) on this supervisor and,
 * when it is present, the peer: 0, or -ENODEV when the peer cannot be
 * mapped (nothing changed then).
 */
int rp_pseudo_oir(u32 bits, bool insert, const char *fn);
/* The peer's version record (20 bytes); 0 or -EPERM. */
int rp_remote_version(u8 *out, const char *fn);
struct pci_dev *rp_remote_get(void);
bool rp_peer_present(void);
/*
 * The peer's FPGA mapped for a command whose registers end before @need,
 * when the device is there and the peer present (else *none, and NULL).
 */
void __iomem *rp_remote_map(const char *fn, u32 need, bool *none);
long rp_optics_control(unsigned long arg, const struct rp_optics *o);

/* Ready flags of the supervisor slots and the cards (rp_cmds.c). */
extern u8 rp_sup_ready[2], rp_fp_ready[2], rp_fp_pkt_ready[2];
extern u8 rp_card_ready[10];

/* sysfs side (rp_sysfs.c) */
int rp_sysfs_add(struct device *dev);
/*
 * The SB reset reason: the snapshot once the reset-reason command has
 * taken it (and released the latch), else the live register.
 */
u32 rp_reset_reason(bool take);

/*
 * A board module: loading it hands @_b's struct rp_board (_b##_board) to
 * the framework, unloading takes it back.
 */
#define RP_BOARD_MODULE(_b, _desc)					\
	static int __init cpld_##_b##_init_module(void)			\
	{								\
		return rp_module_init(&_b##_board);			\
	}								\
	static void __exit cpld_##_b##_exit_module(void)		\
	{								\
		rp_module_exit();					\
	}								\
	module_init(cpld_##_b##_init_module);				\
	module_exit(cpld_##_b##_exit_module);				\
	MODULE_LICENSE("GPL");						\
	MODULE_VERSION("1.0");						\
	MODULE_DESCRIPTION(_desc)

#endif /* _RP_H */
