// SPDX-License-Identifier: GPL-2.0
/*
 * Model of the line cards' FPGA SPI engine and the flash behind it, for
 * the flash programmer's tests.  Attaches to the devices named in
 * "cards=" (default "lc0,lc1"; each that exists); each card has a 32 MiB
 * flash that starts out holding an old image (every byte 0xA5).  The
 * FPGA version register (0x08, bits 12-15) is plain memory: a profile
 * preset chooses the engine the driver uses; the model serves both.
 *
 * Flash: an erase sets a 64 KiB sector to 0xFF; a program writes the
 * 64 KiB data window (BAR 0 0x30000, plain memory) into flash as NOR
 * flash does, clearing bits only.  Addresses outside the flash change
 * nothing and are counted as bad.
 *
 * First generation: 0x1200 erase address, any write to 0x121C erases;
 * 0x1214 done reads 1 once a command finished; 0x1224 error reads 0;
 * 0x1230 program address, 0x1234 = 0x70000 programs; 0xC0 bit 5 reads
 * busy for the next 3 reads after a program, and writing it clears it.
 * Second generation: 0x1394 opcode, 0x1390 address, 0x1388 read length;
 * a write to 0x1380 runs the opcode (0x06 write enable; 0xDC erase of the
 * sector, only after a write enable; 0x05 read status into 0x138C: bit 0
 * write in progress, for 3 reads after an erase, bit 1 write enabled)
 * and sets 0x1384 bit 15 (done; writing it clears it).  0x13A0 program
 * address; a write of 0x30000 to 0x13A4 programs and sets its bit 18
 * (done), which writing a one clears.
 *
 * Control files, /sys/kernel/debug/lcflashmodel/NAME/:
 *   flash   read: the flash, byte for byte
 *   stuck   write a flash address: an erase of its sector never finishes
 *           (gen 1: never done; gen 2: write in progress forever); -1 none
 *   stats   read: "erases=N programs1=N programs2=N bad=N unenabled=N"
 *           (programs through the first and the second engine; bad:
 *           addresses outside the flash; unenabled: erases without a
 *           write enable)
 */
#include <linux/module.h>
#include <linux/debugfs.h>
#include <linux/fs.h>
#include <linux/kernel.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/string.h>
#include <linux/uaccess.h>
#include <linux/vmalloc.h>

#include "simboard.h"

#define NR_CARDS	4
#define FLASH_SIZE	(32 * 1024 * 1024)
#define SECTOR		0x10000
#define DATA_WINDOW	0x30000
#define BUSY_READS	3

static char *cards = "lc0,lc1";
module_param(cards, charp, 0444);
MODULE_PARM_DESC(cards, "names of the simulated line-card FPGAs, comma-separated");

struct lc_card {
	char name[32];
	bool attached;
	spinlock_t lock;	/* the engine's state */
	u8 *flash;
	s64 stuck;		/* sector whose erase never ends, or -1 */
	/* first generation */
	u32 erase_addr, done, prog_addr, c0, c0_busy;
	/* second generation */
	u32 opcode, addr, status, rdata, prog_status, prog2_addr;
	bool wel;
	int wip;		/* status reads left with WIP set; <0 forever */
	u32 erases, programs[2], bad, unenabled;
	struct dentry *dir;
};

static struct lc_card lc_cards[NR_CARDS];
static struct dentry *lc_dir;

static bool sector_ok(u32 addr)
{
	return addr < FLASH_SIZE && addr + SECTOR <= FLASH_SIZE;
}

static void erase(struct lc_card *c, u32 addr)
{
	addr &= ~(SECTOR - 1);
	if (!sector_ok(addr)) {
		c->bad++;
		return;
	}
	memset(c->flash + addr, 0xff, SECTOR);
	c->erases++;
}

static void program(struct simboard_dev *sd, struct lc_card *c, u32 addr, int gen)
{
	u32 i, w;

	if ((addr & (SECTOR - 1)) || !sector_ok(addr)) {
		c->bad++;
		return;
	}
	for (i = 0; i < SECTOR; i += 4) {
		w = simboard_bar_read32(sd, 0, DATA_WINDOW + i);
		c->flash[addr + i] &= w;
		c->flash[addr + i + 1] &= w >> 8;
		c->flash[addr + i + 2] &= w >> 16;
		c->flash[addr + i + 3] &= w >> 24;
	}
	c->programs[gen - 1]++;
}

static bool stuck_at(struct lc_card *c, u32 addr)
{
	return c->stuck >= 0 && (addr & ~(SECTOR - 1)) == (c->stuck & ~(SECTOR - 1));
}

static bool lc_read(struct simboard_dev *sd, int bar, u64 off, u32 *val,
		    void *priv)
{
	struct lc_card *c = priv;
	unsigned long flags;
	bool handled = true;

	if (bar)
		return false;
	spin_lock_irqsave(&c->lock, flags);
	switch (off) {
	case 0x1214: *val = c->done; break;
	case 0x1224: *val = 0; break;
	case 0xC0:
		if (c->c0_busy) {
			c->c0_busy--;
			*val = c->c0 | BIT(5);
		} else {
			*val = c->c0;
		}
		break;
	case 0x1384: *val = c->status; break;
	case 0x138C: *val = c->rdata; break;
	case 0x13A4: *val = c->prog_status; break;
	default: handled = false; break;
	}
	spin_unlock_irqrestore(&c->lock, flags);
	return handled;
}

static void run_spi(struct lc_card *c)
{
	switch (c->opcode) {
	case 0x06:
		c->wel = true;
		break;
	case 0xDC:
		if (!c->wel) {
			c->unenabled++;
			break;
		}
		c->wel = false;
		erase(c, c->addr);
		c->wip = stuck_at(c, c->addr) ? -1 : BUSY_READS;
		break;
	case 0x05:
		c->rdata = (c->wip ? BIT(0) : 0) | (c->wel ? BIT(1) : 0);
		if (c->wip > 0)
			c->wip--;
		break;
	}
	c->status = BIT(15);
}

static bool lc_write(struct simboard_dev *sd, int bar, u64 off, u32 val,
		     void *priv)
{
	struct lc_card *c = priv;
	unsigned long flags;
	bool handled = true;

	if (bar)
		return false;
	spin_lock_irqsave(&c->lock, flags);
	switch (off) {
	case 0x1200: c->erase_addr = val; break;
	case 0x121C:
		erase(c, c->erase_addr);
		c->done = stuck_at(c, c->erase_addr) ? 0 : 1;
		break;
	case 0x1230: c->prog_addr = val; break;
	case 0x1234:
		if (val == 0x70000) {
			program(sd, c, c->prog_addr, 1);
			c->c0_busy = BUSY_READS;
			c->done = 1;
		}
		break;
	case 0xC0: c->c0 = val & ~BIT(5); break;
	case 0x1380: c->status = 0; run_spi(c); break;
	case 0x1384: c->status &= ~(val & BIT(15)); break;
	case 0x1388: break;
	case 0x1390: c->addr = val; break;
	case 0x1394: c->opcode = val; break;
	case 0x13A0: c->prog2_addr = val; break;
	case 0x13A4:
		c->prog_status &= ~(val & BIT(18));
		if (val & 0x30000) {
			program(sd, c, c->prog2_addr, 2);
			c->prog_status |= BIT(18);
		}
		break;
	default: handled = false; break;
	}
	spin_unlock_irqrestore(&c->lock, flags);
	return handled;
}

static const struct simboard_model_ops lc_ops = {
	.mmio_read = lc_read,
	.mmio_write = lc_write,
};

static ssize_t flash_read(struct file *f, char __user *ubuf, size_t count,
			  loff_t *ppos)
{
	struct lc_card *c = file_inode(f)->i_private;

	return simple_read_from_buffer(ubuf, count, ppos, c->flash, FLASH_SIZE);
}

static ssize_t stuck_write(struct file *f, const char __user *ubuf,
			   size_t count, loff_t *ppos)
{
	struct lc_card *c = file_inode(f)->i_private;
	s64 v;
	int ret = kstrtos64_from_user(ubuf, count, 0, &v);

	if (ret)
		return ret;
	spin_lock_irq(&c->lock);
	c->stuck = v < 0 ? -1 : v;
	spin_unlock_irq(&c->lock);
	return count;
}

static ssize_t stats_read(struct file *f, char __user *ubuf, size_t count,
			  loff_t *ppos)
{
	struct lc_card *c = file_inode(f)->i_private;
	char buf[96];
	int n;

	spin_lock_irq(&c->lock);
	n = scnprintf(buf, sizeof(buf), "erases=%u programs1=%u programs2=%u bad=%u unenabled=%u\n",
		      c->erases, c->programs[0], c->programs[1], c->bad,
		      c->unenabled);
	spin_unlock_irq(&c->lock);
	return simple_read_from_buffer(ubuf, count, ppos, buf, n);
}

static const struct file_operations flash_fops = {
	.owner = THIS_MODULE, .read = flash_read, .llseek = default_llseek,
};
static const struct file_operations stuck_fops = {
	.owner = THIS_MODULE, .write = stuck_write,
};
static const struct file_operations stats_fops = {
	.owner = THIS_MODULE, .read = stats_read,
};

static void lc_cleanup(void)
{
	int i;

	debugfs_remove_recursive(lc_dir);
	for (i = 0; i < NR_CARDS; i++) {
		if (lc_cards[i].attached)
			simboard_model_detach(lc_cards[i].name);
		vfree(lc_cards[i].flash);
	}
}

static int __init lc_init(void)
{
	const char *s = cards;
	int n = 0, attached = 0;

	lc_dir = debugfs_create_dir("lcflashmodel", NULL);
	while (*s && n < NR_CARDS) {
		struct lc_card *c = &lc_cards[n];
		size_t len = strcspn(s, ",");

		if (len && len < sizeof(c->name)) {
			memcpy(c->name, s, len);
			spin_lock_init(&c->lock);
			c->stuck = -1;
			c->flash = vmalloc(FLASH_SIZE);
			if (!c->flash) {
				lc_cleanup();
				return -ENOMEM;
			}
			memset(c->flash, 0xa5, FLASH_SIZE);
			c->attached = !simboard_model_attach(c->name, &lc_ops, c);
			if (c->attached) {
				attached++;
				c->dir = debugfs_create_dir(c->name, lc_dir);
				debugfs_create_file("flash", 0400, c->dir, c, &flash_fops);
				debugfs_create_file("stuck", 0200, c->dir, c, &stuck_fops);
				debugfs_create_file("stats", 0400, c->dir, c, &stats_fops);
			}
			n++;
		}
		s += len;
		if (*s == ',')
			s++;
	}
	if (!attached) {
		lc_cleanup();
		return -ENODEV;
	}
	return 0;
}

static void __exit lc_exit(void)
{
	lc_cleanup();
}

module_init(lc_init);
module_exit(lc_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Simulated board: line-card FPGA flash engine");
