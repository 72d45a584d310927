// SPDX-License-Identifier: GPL-2.0
/*
 * Model of the eMMC controller core in the board FPGA (BAR2), its DMA
 * engine (BAR2 + 0x10000) and an eMMC card behind them, on the simulated
 * board.  Attaches to the device created under the name "device=" (default
 * "sd"); the card (4 MiB, kept in this module) outlives host reloads.
 *
 * Controller core, as the driver sees it:
 *   0x00 SR     the stored configuration bits, plus bit 5 while the read
 *               FIFO holds data
 *   0x04 CR0    opcode word: opcode in bits 0-5, bit 8 a response is
 *               expected, bit 9 a 136-bit one
 *   0x08 CR1    argument, byte-swapped; writing it runs the command
 *   0x10..0x20  response: the bytes of the response after the start byte
 *               as a little-endian stream (RR0 the first byte, RR1 the next
 *               four, ...); a short response is its status word in RR1,
 *               byte-swapped
 *   0x24/0x28   write FIFO / read FIFO, 32 bits at a time
 *   0x30 ISR    bit 2 command sent, 3 response, 8/16 write done, 9/17
 *               read done, 0 write data short; 0x34 clears the bits written
 *   0x38 CTRL   bit 1 card reset, bit 7 card busy (stored, never changed by
 *               a driver write), bits 9/17 must be set before a read
 *               command, bits 8/16 after a write command start the write;
 *               these four clear when their data phase ends
 *   0x50        block count of multiple-block commands
 * DMA engine: 0x00 command (2 memory to card now; 3 card to memory: the
 * engine takes the address and length then and stays busy until a read
 * command's data comes or it is reset), 0x04 status (bit 0 busy, 1 done,
 * 3 aborted), 0x08/0x0C address, 0x10 length in blocks.  Pulsing bit 30 of
 * FPGA register 0x08 (BAR1) resets the engine.
 *
 * The card: a multiple-block read or write without a set-block-count
 * command (CMD23) before it is open ended: the card stays sending or
 * receiving until CMD12, and takes no other command meanwhile (no
 * response; counted as "unstopped").  With cache_kib=N the card is an
 * eMMC 4.5 (EXT_CSD revision 6) with an N KiB cache; a cache flush (SWITCH
 * of EXT_CSD byte 32) is logged ("emmcmodel: cache flushed").  With
 * nocmd23=1 its CID names a card that the MMC core drives without CMD23
 * (manufacturer 0x11, "MMC08G": the core's quirk table).
 *
 * debugfs emmcmodel/: "storage" (the card's bytes), "stats" (counters and
 * the card's EXT_CSD bus width and timing), "fail" (write "dma_abort N":
 * the next N DMA transfers end aborted after scribbling over the buffer;
 * "dma_hang N": the engine stays busy; "cmd_hold N [OP]": the next N
 * commands (with opcode OP) are not sent until "release"; "data_hold N
 * [OP]": they are sent and answered, their read data comes at "release";
 * "release": the held command runs, the held data comes (a DMA transfer
 * it then makes counts as late); "none" cancels; read shows them).
 */
#include <linux/debugfs.h>
#include <linux/module.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/uaccess.h>
#include <linux/seq_file.h>
#include <linux/vmalloc.h>
#include <asm/unaligned.h>

#include "simboard.h"

#define CARD_SECTORS		8192
#define CARD_BYTES		(CARD_SECTORS * 512)
#define FIFO_BYTES		32768

#define SR			0x00
#define  SR_RD_READY		BIT(5)
#define CR0			0x04
#define  CR0_RSP		BIT(8)
#define  CR0_RSP136		BIT(9)
#define CR1			0x08
#define RR0			0x10
#define RR1			0x14
#define RR5			0x18
#define RR9			0x1c
#define RR13			0x20
#define FIFO_WR			0x24
#define FIFO_RD			0x28
#define ISR			0x30
#define  ISR_SENT		BIT(2)
#define  ISR_RSP		BIT(3)
#define  ISR_WR_SHORT		BIT(0)
#define  ISR_WR_DONE		BIT(8)
#define  ISR_RD_DONE		BIT(9)
#define  ISR_WR_MDONE		BIT(16)
#define  ISR_RD_MDONE		BIT(17)
#define STCLR			0x34
#define CTRL			0x38
#define  CTRL_RESET		BIT(1)
#define  CTRL_BUSY		BIT(7)
#define  CTRL_WR		BIT(8)
#define  CTRL_RD		BIT(9)
#define  CTRL_WRM		BIT(16)
#define  CTRL_RDM		BIT(17)
#define  CTRL_DATA		(CTRL_WR | CTRL_RD | CTRL_WRM | CTRL_RDM)
#define MBCOUNT			0x50

#define DMA_BASE		0x10000
#define DMA_CMD			0x00
#define DMA_STATUS		0x04
#define  DMA_BUSY		BIT(0)
#define  DMA_DONE		BIT(1)
#define  DMA_ABORTED		BIT(3)
#define DMA_ADDR_LO		0x08
#define DMA_ADDR_HI		0x0c
#define DMA_LEN			0x10

#define FPGA_RESET		0x08
#define  FPGA_RESET_DMA		BIT(30)

enum card_state { ST_IDLE, ST_READY, ST_IDENT, ST_STBY, ST_TRAN, ST_DATA, ST_RCV };

static char *device = "sd";
module_param(device, charp, 0444);
MODULE_PARM_DESC(device, "name of the simulated FPGA function");
static bool nocmd23;
module_param(nocmd23, bool, 0444);
MODULE_PARM_DESC(nocmd23, "a card the MMC core drives without CMD23 (open-ended transfers)");
static unsigned int cache_kib;
module_param(cache_kib, uint, 0444);
MODULE_PARM_DESC(cache_kib, "an eMMC 4.5 card with a cache of this many KiB (0: 4.41, none)");

static struct {
	spinlock_t lock;		/* everything below */
	u8 *storage;
	u8 ext_csd[512];
	enum card_state state;
	u16 rca;
	u8 wfifo[FIFO_BYTES];
	unsigned int wlen;
	u8 rfifo[FIFO_BYTES];
	unsigned int rpos, rlen;
	/* pending write: set by CMD24/25, done by CTRL bit 8/16 */
	bool wr_pending;
	u32 wr_sector, wr_blocks;
	/* DMA engine: a read takes its address and length when armed */
	bool dma_rd_armed;
	u64 dma_rd_addr;
	size_t dma_rd_len;
	u32 dma_status;
	unsigned int fail_abort, fail_hang;
	/* commands or read data held back until released */
	unsigned int hold_cmd, hold_data;
	int hold_op;			/* -1: any command */
	bool cmd_held, data_held, late;
	u32 held_word, held_arg, held_blocks;
	const u8 *held_src;
	bool held_multi;
	struct simboard_dev *sd;	/* as the first access shows it */
	/* CMD23's block count for the next multiple-block command */
	bool sbc;
	/* counters */
	unsigned long cmds, blocks_read, blocks_written, pio_in, pio_out;
	unsigned long dma_to_card, dma_from_card, dma_resets, card_resets;
	unsigned long multi_reads, multi_writes, aborted, hung, rd_no_expect;
	unsigned long cmd6_hs, dma_late, stops, unstopped, open_ended, flushes;
} card;

static struct dentry *model_dir;
static struct debugfs_blob_wrapper storage_blob;

/* 128-bit register (CID, CSD) as 16 bytes, bit 127 first. */
static void set_bits(u8 *r, unsigned int start, unsigned int len, u32 val)
{
	unsigned int i;

	for (i = 0; i < len; i++) {
		unsigned int bit = start + i;

		if (val & BIT(i))
			r[15 - bit / 8] |= BIT(bit % 8);
	}
}

static void card_cid(u8 *r)
{
	const char *name = nocmd23 ? "MMC08G" : "SIMMC1";
	int i;

	memset(r, 0, 16);
	set_bits(r, 120, 8, nocmd23 ? 0x11 : 0x15);	/* manufacturer */
	set_bits(r, 104, 16, 0x0100);		/* OEM */
	for (i = 0; i < 6; i++)
		set_bits(r, 96 - 8 * i, 8, name[i]);
	set_bits(r, 48, 8, 0x10);		/* revision */
	set_bits(r, 16, 32, 0x5eed0001);	/* serial */
	set_bits(r, 12, 4, 1);			/* month */
	set_bits(r, 8, 4, 13);			/* year 2010 */
	set_bits(r, 0, 1, 1);
}

static void card_csd(u8 *r)
{
	memset(r, 0, 16);
	set_bits(r, 126, 2, 2);		/* CSD structure 1.2 */
	set_bits(r, 122, 4, 4);		/* system spec 4.x: EXT_CSD */
	set_bits(r, 112, 8, 0x27);	/* TAAC */
	set_bits(r, 104, 8, 0x01);	/* NSAC */
	set_bits(r, 96, 8, 0x32);	/* 26 MHz */
	set_bits(r, 84, 12, 0x0f5);	/* command classes */
	set_bits(r, 80, 4, 9);		/* 512-byte reads */
	set_bits(r, 62, 12, CARD_SECTORS / 512 - 1);
	set_bits(r, 47, 3, 7);		/* C_SIZE_MULT: 512 */
	set_bits(r, 26, 3, 2);
	set_bits(r, 22, 4, 9);		/* 512-byte writes */
	set_bits(r, 0, 1, 1);
}

static void card_ext_csd_init(void)
{
	u8 *e = card.ext_csd;

	memset(e, 0, sizeof(card.ext_csd));
	e[192] = 5;			/* EXT_CSD revision 1.5 (eMMC 4.41) */
	e[194] = 2;			/* CSD structure */
	e[196] = 0x03;			/* high speed 26 and 52 MHz */
	e[212] = CARD_SECTORS & 0xff;
	e[213] = (CARD_SECTORS >> 8) & 0xff;
	e[214] = (CARD_SECTORS >> 16) & 0xff;
	e[215] = (CARD_SECTORS >> 24) & 0xff;
	e[221] = 1;			/* write-protect group */
	e[222] = 1;			/* reliable write sectors */
	e[224] = 1;			/* erase group */
	e[504] = 1;			/* command set */
	if (cache_kib) {
		e[192] = 6;		/* EXT_CSD revision 1.6 (eMMC 4.5) */
		e[249] = cache_kib & 0xff;
		e[250] = (cache_kib >> 8) & 0xff;
		e[251] = (cache_kib >> 16) & 0xff;
		e[252] = (cache_kib >> 24) & 0xff;
	}
}

static u32 card_status(void)
{
	return (card.state << 9) | BIT(8);	/* state, ready for data */
}

static void set_response(struct simboard_dev *sd, u32 op, const u8 *r)
{
	if (r) {
		simboard_bar_write32(sd, 2, RR0, r[0]);
		simboard_bar_write32(sd, 2, RR1, get_unaligned_le32(r + 1));
		simboard_bar_write32(sd, 2, RR5, get_unaligned_le32(r + 5));
		simboard_bar_write32(sd, 2, RR9, get_unaligned_le32(r + 9));
		simboard_bar_write32(sd, 2, RR13, r[13] | r[14] << 8 | r[15] << 16);
	} else {
		simboard_bar_write32(sd, 2, RR0, op & 0x3f);
		simboard_bar_write32(sd, 2, RR1, swab32(card_status()));
	}
}

static void isr_set(struct simboard_dev *sd, u32 bits)
{
	simboard_bar_write32(sd, 2, ISR, simboard_bar_read32(sd, 2, ISR) | bits);
}

static void ctrl_clear(struct simboard_dev *sd, u32 bits)
{
	simboard_bar_write32(sd, 2, CTRL, simboard_bar_read32(sd, 2, CTRL) & ~bits);
}

static u64 dma_addr(struct simboard_dev *sd)
{
	return simboard_bar_read32(sd, 2, DMA_BASE + DMA_ADDR_LO) |
	       (u64)simboard_bar_read32(sd, 2, DMA_BASE + DMA_ADDR_HI) << 32;
}

static void dma_set_status(struct simboard_dev *sd, u32 st)
{
	card.dma_status = st;
	simboard_bar_write32(sd, 2, DMA_BASE + DMA_STATUS, st);
}

/* An injected failure for this transfer: true when it is taken. */
static bool dma_fail(struct simboard_dev *sd, u64 addr, size_t len, bool to_mem)
{
	static u8 junk[512];

	if (card.fail_hang) {
		card.fail_hang--;
		card.hung++;
		dma_set_status(sd, DMA_BUSY);
		return true;
	}
	if (card.fail_abort) {
		size_t off;

		card.fail_abort--;
		card.aborted++;
		/* what is in the buffer now is not the data */
		memset(junk, 0xa5, sizeof(junk));
		for (off = 0; off < len; off += sizeof(junk)) {
			if (to_mem)
				simboard_dma_write(sd, addr + off, junk,
						   min(len - off, sizeof(junk)));
			else
				memcpy(card.wfifo + off, junk, min(len - off, sizeof(junk)));
		}
		if (!to_mem)
			card.wlen = len;
		dma_set_status(sd, DMA_DONE | DMA_ABORTED);
		return true;
	}
	return false;
}

/* Read data of a command: to the armed DMA engine or to the read FIFO. */
static void read_data(struct simboard_dev *sd, const u8 *src, u32 blocks, bool multi)
{
	u32 ctrl = simboard_bar_read32(sd, 2, CTRL);
	size_t len = blocks * 512;

	if (!(ctrl & (multi ? CTRL_RDM : CTRL_RD))) {
		card.rd_no_expect++;
		return;		/* the core was not told to expect data */
	}
	ctrl_clear(sd, CTRL_RD | CTRL_RDM);
	if (card.dma_rd_armed) {
		u64 addr = card.dma_rd_addr;

		card.dma_rd_armed = false;
		len = min_t(size_t, len, card.dma_rd_len);
		if (!dma_fail(sd, addr, len, true)) {
			if (simboard_dma_write(sd, addr, src, len))
				dma_set_status(sd, DMA_DONE | DMA_ABORTED);
			else
				dma_set_status(sd, DMA_DONE);
			card.dma_from_card++;
			if (card.late)
				card.dma_late++;
		}
	} else {
		memcpy(card.rfifo, src, len);
		card.rpos = 0;
		card.rlen = len;
	}
	card.blocks_read += blocks;
	isr_set(sd, multi ? ISR_RD_MDONE : ISR_RD_DONE);
}

static bool sector_ok(u32 sector, u32 blocks)
{
	return blocks && blocks <= FIFO_BYTES / 512 && sector < CARD_SECTORS &&
	       blocks <= CARD_SECTORS - sector;
}

/* Does a hold take command @op?  Counts it down when it does. */
static bool hold_takes(unsigned int *left, u32 op)
{
	if (!*left || (card.hold_op >= 0 && card.hold_op != op))
		return false;
	(*left)--;
	return true;
}

/* The read data of command @op: now, or held back until released. */
static void card_read(struct simboard_dev *sd, u32 op, const u8 *src, u32 blocks,
		      bool multi)
{
	if (hold_takes(&card.hold_data, op)) {
		card.data_held = true;
		card.held_src = src;
		card.held_blocks = blocks;
		card.held_multi = multi;
		return;
	}
	read_data(sd, src, blocks, multi);
}

static void run_command(struct simboard_dev *sd, u32 word, u32 arg)
{
	u32 op = word & 0x3f, blocks;
	u8 r[16];
	const u8 *lr = NULL;
	bool answer = true, sbc = card.sbc;

	card.cmds++;
	/* an open-ended transfer takes nothing but its stop (and status) */
	if ((card.state == ST_DATA || card.state == ST_RCV) && op != 12 && op != 13) {
		card.unstopped++;
		isr_set(sd, ISR_SENT);
		return;
	}
	if (op != 23)
		card.sbc = false;
	switch (op) {
	case 0:
		card.state = ST_IDLE;
		answer = false;
		break;
	case 1:		/* OCR: ready, sector mode, 1.7-1.95 V and 2.7-3.6 V */
		card.state = ST_READY;
		simboard_bar_write32(sd, 2, RR0, 0x3f);
		simboard_bar_write32(sd, 2, RR1, swab32(0xc0ff8080));
		isr_set(sd, ISR_SENT | ((word & CR0_RSP) ? ISR_RSP : 0));
		return;
	case 2:
		card_cid(r);
		lr = r;
		card.state = ST_IDENT;
		break;
	case 3:
		card.rca = arg >> 16;
		card.state = ST_STBY;
		break;
	case 9:
		card_csd(r);
		lr = r;
		break;
	case 7:
		card.state = (arg >> 16) == card.rca ? ST_TRAN : ST_STBY;
		break;
	case 6:
		if (((arg >> 24) & 3) == 3) {
			u32 idx = (arg >> 16) & 0xff, val = (arg >> 8) & 0xff;

			card.ext_csd[idx] = val;
			if (idx == 185)
				card.cmd6_hs++;
			if (idx == 32 && (val & 1)) {
				card.flushes++;
				pr_notice("emmcmodel: cache flushed\n");
			}
		}
		break;
	case 8:
		card_read(sd, op, card.ext_csd, 1, false);
		break;
	case 12:
		card.stops++;
		if (card.state == ST_DATA || card.state == ST_RCV)
			card.state = ST_TRAN;
		break;
	case 13: case 16:
		break;
	case 23:
		card.sbc = true;
		break;
	case 17: case 18:
		blocks = op == 17 ? 1 : simboard_bar_read32(sd, 2, MBCOUNT);
		if (!sector_ok(arg, blocks)) {
			simboard_bar_write32(sd, 2, RR0, op);
			simboard_bar_write32(sd, 2, RR1, swab32(card_status() | BIT(31)));
			isr_set(sd, ISR_SENT | ISR_RSP);
			return;
		}
		if (op == 18) {
			card.multi_reads++;
			if (!sbc) {
				card.open_ended++;
				card.state = ST_DATA;
			}
		}
		card_read(sd, op, card.storage + (size_t)arg * 512, blocks, op == 18);
		break;
	case 24: case 25:
		blocks = op == 24 ? 1 : simboard_bar_read32(sd, 2, MBCOUNT);
		if (sector_ok(arg, blocks)) {
			card.wr_pending = true;
			card.wr_sector = arg;
			card.wr_blocks = blocks;
		}
		if (op == 25 && !sbc) {
			card.open_ended++;
			card.state = ST_RCV;
		}
		break;
	default:	/* not an eMMC command: no answer */
		isr_set(sd, ISR_SENT);
		return;
	}
	if (answer && (word & CR0_RSP)) {
		set_response(sd, op, lr);
		isr_set(sd, ISR_SENT | ISR_RSP);
	} else {
		isr_set(sd, ISR_SENT);
	}
}

/* A command written to the controller: run now, or held back (never sent). */
static void write_command(struct simboard_dev *sd, u32 word, u32 arg)
{
	if (hold_takes(&card.hold_cmd, word & 0x3f)) {
		card.cmd_held = true;
		card.held_word = word;
		card.held_arg = arg;
		return;
	}
	run_command(sd, word, arg);
}

/* What was held comes now: whatever DMA it makes is late. */
static void release_held(void)
{
	struct simboard_dev *sd = card.sd;

	if (!sd)
		return;
	card.late = true;
	if (card.cmd_held)
		run_command(sd, card.held_word, card.held_arg);
	if (card.data_held)
		read_data(sd, card.held_src, card.held_blocks, card.held_multi);
	card.late = false;
	card.cmd_held = card.data_held = false;
}

/* CTRL bit 8/16 after a write command: the FIFO goes to the card. */
static void start_write(struct simboard_dev *sd, bool multi)
{
	size_t len = card.wr_blocks * 512;

	ctrl_clear(sd, CTRL_WR | CTRL_WRM);
	if (!card.wr_pending)
		return;
	card.wr_pending = false;
	if (card.wlen < len) {
		card.wlen = 0;
		isr_set(sd, ISR_WR_SHORT);
		return;
	}
	memcpy(card.storage + (size_t)card.wr_sector * 512, card.wfifo, len);
	card.blocks_written += card.wr_blocks;
	if (multi)
		card.multi_writes++;
	card.wlen = 0;
	isr_set(sd, multi ? ISR_WR_MDONE : ISR_WR_DONE);
}

static void dma_command(struct simboard_dev *sd, u32 cmd)
{
	u64 addr = dma_addr(sd);
	size_t len = simboard_bar_read32(sd, 2, DMA_BASE + DMA_LEN) * 512;

	if (len > FIFO_BYTES) {
		dma_set_status(sd, DMA_DONE | DMA_ABORTED);
		return;
	}
	if (cmd == 3) {
		card.dma_rd_armed = true;
		card.dma_rd_addr = addr;
		card.dma_rd_len = len;
		dma_set_status(sd, DMA_BUSY);
		return;
	}
	if (cmd != 2)
		return;
	if (dma_fail(sd, addr, len, false))
		return;
	if (simboard_dma_read(sd, addr, card.wfifo, len)) {
		dma_set_status(sd, DMA_DONE | DMA_ABORTED);
		return;
	}
	card.wlen = len;
	card.dma_to_card++;
	dma_set_status(sd, DMA_DONE);
}

static bool core_read(struct simboard_dev *sd, u64 off, u32 *val)
{
	if (off == SR) {
		*val = simboard_bar_read32(sd, 2, SR) & ~SR_RD_READY;
		if (card.rpos < card.rlen)
			*val |= SR_RD_READY;
		return true;
	}
	if (off == FIFO_RD) {
		*val = 0;
		if (card.rpos + 4 <= card.rlen) {
			*val = get_unaligned_le32(card.rfifo + card.rpos);
			card.rpos += 4;
			card.pio_out++;
		}
		return true;
	}
	return false;
}

static bool core_write(struct simboard_dev *sd, u64 off, u32 val)
{
	u32 old;

	switch (off) {
	case CR1:
		simboard_bar_write32(sd, 2, CR1, val);
		write_command(sd, simboard_bar_read32(sd, 2, CR0), swab32(val));
		return true;
	case FIFO_WR:
		if (card.wlen + 4 <= FIFO_BYTES) {
			put_unaligned_le32(val, card.wfifo + card.wlen);
			card.wlen += 4;
		}
		card.pio_in++;
		return true;
	case STCLR:
		simboard_bar_write32(sd, 2, ISR, simboard_bar_read32(sd, 2, ISR) & ~val);
		return true;
	case CTRL:
		old = simboard_bar_read32(sd, 2, CTRL);
		simboard_bar_write32(sd, 2, CTRL, (val & ~CTRL_BUSY) | (old & CTRL_BUSY));
		if ((val & CTRL_RESET) && !(old & CTRL_RESET)) {
			card.state = ST_IDLE;
			card.card_resets++;
		}
		if (val & (CTRL_WR | CTRL_WRM))
			start_write(sd, val & CTRL_WRM);
		return true;
	}
	return false;
}

static bool model_read(struct simboard_dev *sd, int bar, u64 off, u32 *val, void *priv)
{
	unsigned long flags;
	bool done = false;

	spin_lock_irqsave(&card.lock, flags);
	card.sd = sd;
	if (bar == 2 && off < 0x1000)
		done = core_read(sd, off, val);
	else if (bar == 2 && off == DMA_BASE + DMA_STATUS) {
		*val = card.dma_status;
		done = true;
	}
	spin_unlock_irqrestore(&card.lock, flags);
	return done;
}

static bool model_write(struct simboard_dev *sd, int bar, u64 off, u32 val, void *priv)
{
	unsigned long flags;
	bool done = false;

	spin_lock_irqsave(&card.lock, flags);
	card.sd = sd;
	if (bar == 2 && off < 0x1000) {
		done = core_write(sd, off, val);
	} else if (bar == 2 && off == DMA_BASE + DMA_CMD) {
		simboard_bar_write32(sd, 2, off, val);
		dma_command(sd, val);
		done = true;
	} else if (bar == 1 && off == FPGA_RESET) {
		if ((val & FPGA_RESET_DMA) &&
		    !(simboard_bar_read32(sd, 1, FPGA_RESET) & FPGA_RESET_DMA)) {
			card.dma_rd_armed = false;
			dma_set_status(sd, 0);
			card.dma_resets++;
		}
	}
	spin_unlock_irqrestore(&card.lock, flags);
	return done;
}

static const struct simboard_model_ops model_ops = {
	.mmio_read = model_read,
	.mmio_write = model_write,
};

static int stats_show(struct seq_file *s, void *unused)
{
	unsigned long flags;

	spin_lock_irqsave(&card.lock, flags);
	seq_printf(s, "commands %lu\nblocks_read %lu\nblocks_written %lu\n"
		   "multi_reads %lu\nmulti_writes %lu\n"
		   "pio_words_in %lu\npio_words_out %lu\n"
		   "dma_to_card %lu\ndma_from_card %lu\ndma_aborted %lu\ndma_hung %lu\n"
		   "dma_resets %lu\ncard_resets %lu\nread_not_expected %lu\n"
		   "hs_switches %lu\nbus_width %u\nhs_timing %u\nstate %u\n"
		   "dma_late %lu\nopen_ended %lu\nstops %lu\nunstopped %lu\n"
		   "cache_flushes %lu\n",
		   card.cmds, card.blocks_read, card.blocks_written,
		   card.multi_reads, card.multi_writes, card.pio_in, card.pio_out,
		   card.dma_to_card, card.dma_from_card, card.aborted, card.hung,
		   card.dma_resets, card.card_resets, card.rd_no_expect,
		   card.cmd6_hs, card.ext_csd[183], card.ext_csd[185], card.state,
		   card.dma_late, card.open_ended, card.stops, card.unstopped,
		   card.flushes);
	spin_unlock_irqrestore(&card.lock, flags);
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(stats);

static int fail_show(struct seq_file *s, void *unused)
{
	unsigned long flags;

	spin_lock_irqsave(&card.lock, flags);
	seq_printf(s, "dma_abort %u\ndma_hang %u\ncmd_hold %u\ndata_hold %u\nop %d\nheld %s\n",
		   card.fail_abort, card.fail_hang, card.hold_cmd, card.hold_data,
		   card.hold_op, card.cmd_held ? "command" : card.data_held ? "data" : "none");
	spin_unlock_irqrestore(&card.lock, flags);
	return 0;
}

static int fail_open(struct inode *inode, struct file *file)
{
	return single_open(file, fail_show, NULL);
}

static ssize_t fail_write(struct file *file, const char __user *ubuf,
			  size_t len, loff_t *ppos)
{
	char buf[32], what[16];
	unsigned long flags;
	unsigned int n = 0;
	int op = -1;

	if (len >= sizeof(buf))
		return -EINVAL;
	if (copy_from_user(buf, ubuf, len))
		return -EFAULT;
	buf[len] = 0;
	if (sscanf(buf, "%15s %u %d", what, &n, &op) < 1)
		return -EINVAL;
	spin_lock_irqsave(&card.lock, flags);
	if (!strcmp(what, "dma_abort")) {
		card.fail_abort = n;
	} else if (!strcmp(what, "dma_hang")) {
		card.fail_hang = n;
	} else if (!strcmp(what, "cmd_hold")) {
		card.hold_cmd = n;
		card.hold_op = op;
	} else if (!strcmp(what, "data_hold")) {
		card.hold_data = n;
		card.hold_op = op;
	} else if (!strcmp(what, "release")) {
		release_held();
	} else if (!strcmp(what, "none")) {
		card.fail_abort = card.fail_hang = 0;
		card.hold_cmd = card.hold_data = 0;
		card.cmd_held = card.data_held = false;
	} else {
		len = -EINVAL;
	}
	spin_unlock_irqrestore(&card.lock, flags);
	return len;
}

static const struct file_operations fail_fops = {
	.owner = THIS_MODULE,
	.open = fail_open,
	.read = seq_read,
	.llseek = seq_lseek,
	.release = single_release,
	.write = fail_write,
};

static int __init emmcmodel_init(void)
{
	int ret;

	spin_lock_init(&card.lock);
	card.hold_op = -1;
	card.storage = vzalloc(CARD_BYTES);
	if (!card.storage)
		return -ENOMEM;
	card_ext_csd_init();

	ret = simboard_model_attach(device, &model_ops, NULL);
	if (ret) {
		vfree(card.storage);
		return ret;
	}

	model_dir = debugfs_create_dir("emmcmodel", NULL);
	storage_blob.data = card.storage;
	storage_blob.size = CARD_BYTES;
	debugfs_create_blob("storage", 0400, model_dir, &storage_blob);
	debugfs_create_file("stats", 0400, model_dir, NULL, &stats_fops);
	debugfs_create_file("fail", 0600, model_dir, NULL, &fail_fops);
	return 0;
}

static void __exit emmcmodel_exit(void)
{
	debugfs_remove_recursive(model_dir);
	simboard_model_detach(device);
	vfree(card.storage);
}

module_init(emmcmodel_init);
module_exit(emmcmodel_exit);
MODULE_DESCRIPTION("simulated board: eMMC controller core and card model");
MODULE_LICENSE("GPL");
