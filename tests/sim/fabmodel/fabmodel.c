// SPDX-License-Identifier: GPL-2.0
/*
 * Register model of the PCIe FPGA's function blocks on the simulated board,
 * for the fabhost tests, plus the stand-ins the tests need around it.
 *
 * Attaches to the device created under "dev=" (default "fab"), blocks in
 * BAR "bar=" (default 0).  Every access is placed in its block by walking
 * the chain in the BAR (root size table at 0x44), and the block's type
 * chooses the behaviour:
 *
 *   0x26 interrupt block: per source n an event count (0xE0 + 8n) that
 *        each read of the acknowledge word (0xE4 + 8n) takes down by one;
 *        pending (0xD0) shows the sources with events; writing ones to
 *        0xD8 enables, to 0xDC disables sources (both read 0).  A source
 *        that gets events while enabled, or is enabled with events, raises
 *        MSI vector 0.  The registers of the ten sources reach 0x12F: a
 *        one-unit block only holds those of sources 0-3, and any access
 *        between its end and 0x130 is counted as one beyond the block
 *        (the chain used with it leaves that range to nobody else).
 *   0x48 I2C controller: a command on 0x28 (bit 13) runs at once on the
 *        chip models: a 256-byte memory at 0x50 (first written byte sets
 *        its pointer) and nothing else (its address not acknowledged:
 *        status bit 30).  Knobs: "stuck" (commands stay busy), "recover"
 *        (bus recovery clears busy or not), "retry N" (the next N commands
 *        ask for a retry, status bit 29), "nakdata N" (the memory does not
 *        acknowledge a data byte of the next N commands: status bit 31).
 *   0x4E SPI flash command block: commands on 0x20 run at once on a
 *        64 KiB flash (read 0x03/0x0B/0x6B, id 0x9F, status 0x05, page
 *        program 0x02, sector erase 0x20), clear their bit 30/31, set
 *        the interrupt status (0x42C, write ones to acknowledge) and raise
 *        the source written at 0x1C.  Knob "hang": commands never finish.
 *   0x57 watchdog: pings (bit 0 of 0x30) are counted and bit 0 falls
 *        back; writes to the stage registers are logged in order.
 *   0x59 power sequencer, 0x63 zone power: a command word written (0x8C,
 *        0x3C) is stored and logged to the kernel log, "fabmodel: power
 *        sequencer command 0x8", "fabmodel: zone power command 0x40"
 *        (the board's power goes with it: what the log shows after it
 *        would not happen on the board).
 *
 * debugfs (/sys/kernel/debug/fabmodel/):
 *   fire     write "SRC [COUNT]": COUNT (default 1) events on a source
 *   irq      read: "enabled 0x..." then "SRC COUNT ACKS" per source
 *   beyond   read: "N OFF": accesses beyond the end of the interrupt block
 *            (see above) since the last write, and the offset of the
 *            first from the block's start; write anything: start again
 *   i2c      write "stuck 0|1", "recover 0|1", "retry N", "nakdata N",
 *            "mem OFF HEX";
 *            read: commands run, recoveries, last command word, knobs
 *   nor      write "hang 0|1", "clear" (forget the log), "w OFF HEX" (flash
 *            bytes), "r OFF LEN" (select); read: the selected flash bytes,
 *            then one line per command run: "OP ADDR CMDWORD"
 *   wdog     write "expire": events on the source written at 0x1C; read:
 *            "pings N" and the stage writes "OFF=VALUE" in order
 *   spi      write "fabnor.N": an SPI device on that controller;
 *            "-": remove it; "hold": take the device's bus for this client
 *            alone (spi_bus_lock(), held by a kernel thread, so every other
 *            client's message waits), "release": let it go again; anything
 *            else runs one message of transfers "tHEX" (transmit bytes),
 *            "xN" (transmit N bytes i & 0xff), "rN" (receive N bytes);
 *            read: "ret=R" and the bytes received
 *   reboot   write EVENT: run the reboot notifiers of fabpower, fabzone
 *            and the watchdog core with that event code, as the kernel's
 *            reboot would
 *   pretimeouts  read: the pretimeout events handed to the watchdog
 *            pretimeout governor "fabmodel" (chosen for a watchdog through
 *            its pretimeout_governor file)
 */
#include <linux/ctype.h>
#include <linux/debugfs.h>
#include <linux/kallsyms.h>
#include <linux/kthread.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/notifier.h>
#include <linux/platform_device.h>
#include <linux/rcupdate.h>
#include <linux/reboot.h>
#include <linux/slab.h>
#include <linux/spi/spi.h>
#include <linux/spinlock.h>
#include <linux/uaccess.h>
#include <linux/vmalloc.h>
#include <linux/watchdog.h>
#include <asm/unaligned.h>

#include "simboard.h"
#include "watchdog_pretimeout.h"

static char *dev = "fab";
module_param(dev, charp, 0444);
MODULE_PARM_DESC(dev, "name of the simulated FPGA");
static int bar;
module_param(bar, int, 0444);
MODULE_PARM_DESC(bar, "BAR that holds the blocks");

#define NSRC		10
#define FLASH_SIZE	SZ_64K
#define NOR_LOG		32
#define WDT_LOG		8

static DEFINE_SPINLOCK(model_lock);	/* all model state below */
/* the device, as the first access through the model shows it */
static struct simboard_dev *model_sd;

/* the interrupt block's registers reach this far from its start */
#define IRQB_REACH	(0xE0 + 8 * NSRC)

static struct {
	u32 count[NSRC], acks[NSRC];
	u32 enabled;
	u32 beyond, beyond_off;		/* accesses past the block's end */
} irqb;

static struct {
	u8 wbuf[512], rbuf[512];
	u8 mem[256];
	u8 ptr;
	u32 cmds, recoveries, last_cmd;
	bool stuck, recover;
	u32 retry, nakdata;
} twi;

static struct {
	u8 *flash;
	bool hang;
	u32 sel_off, sel_len;
	struct { u8 op; u32 addr, cmd; } log[NOR_LOG];
	unsigned int nlog;
} nor;

static struct {
	u32 pings;
	struct { u32 off, val; } log[WDT_LOG];
	unsigned int nlog;
} wdt;

static u32 rawr(u64 off)
{
	return simboard_bar_read32(model_sd, bar, off);
}

static void raww(u64 off, u32 v)
{
	simboard_bar_write32(model_sd, bar, off, v);
}

static u32 size16(u32 k)
{
	u32 off = 0x44 + 2 * k;

	return (rawr(off & ~3u) >> (8 * (off & 2))) & 0xFFFF;
}

/* The block holding @off: its start and type; false outside the chain. */
static bool find_block(u64 off, u64 *start, u8 *type)
{
	u32 n = rawr(0x40), k;
	u64 s = (u64)size16(0) * 256, e;

	if (rawr(0x10) != 0x5E2B7A91 || n > 254 || off < s)
		return false;
	for (k = 1; k <= n; k++) {
		e = s + (u64)size16(k) * 256;
		if (off >= s && off < e) {
			*start = s;
			*type = (rawr(s) >> 6) & 0xFF;
			return true;
		}
		s = e;
	}
	return false;
}

/*
 * Count an access at @off that falls between the end of the chain's
 * interrupt block and the reach of its sources' registers.
 */
static void irqb_check_beyond(u64 off)
{
	u32 n = rawr(0x40), k;
	u64 s = (u64)size16(0) * 256, e;

	if (rawr(0x10) != 0x5E2B7A91 || n > 254)
		return;
	for (k = 1; k <= n; k++) {
		e = s + (u64)size16(k) * 256;
		if (e > s && ((rawr(s) >> 6) & 0xFF) == 0x26) {
			if (off >= e && off < s + IRQB_REACH) {
				if (!irqb.beyond++)
					irqb.beyond_off = off - s;
			}
			return;
		}
		s = e;
	}
}

/* model_lock held */
static void raise_source(unsigned int n, u32 events)
{
	if (n >= NSRC || !events || !model_sd)
		return;
	irqb.count[n] += events;
	if (irqb.enabled & BIT(n))
		simboard_raise_msi(model_sd, 0);
}

/* ---- interrupt block ---- */

static bool irqb_read(u64 r, u32 *val)
{
	unsigned int n;

	if (r == 0xD0) {
		*val = 0;
		for (n = 0; n < NSRC; n++)
			if (irqb.count[n])
				*val |= BIT(n);
		return true;
	}
	if (r == 0xD8 || r == 0xDC) {
		*val = 0;
		return true;
	}
	if (r >= 0xE0 && r < 0xE0 + 8 * NSRC) {
		n = (r - 0xE0) / 8;
		if (r & 4) {
			if (irqb.count[n]) {
				irqb.count[n]--;
				irqb.acks[n]++;
			}
			*val = 0;
		} else {
			*val = irqb.count[n];
		}
		return true;
	}
	return false;
}

static bool irqb_write(u64 r, u32 val)
{
	unsigned int n;
	u32 newly;

	if (r == 0xD8) {
		newly = val & ~irqb.enabled & GENMASK(NSRC - 1, 0);
		irqb.enabled |= newly;
		for (n = 0; n < NSRC; n++)
			if ((newly & BIT(n)) && irqb.count[n]) {
				simboard_raise_msi(model_sd, 0);
				break;
			}
		return true;
	}
	if (r == 0xDC) {
		irqb.enabled &= ~val;
		return true;
	}
	return false;
}

/* ---- I2C controller ---- */

static void twi_run(u64 b, u32 cmd)
{
	u32 lng = rawr(b + 0x50);
	unsigned int len = (lng & BIT(31)) ? (lng & 0x1FF) : (cmd & 0x1F);
	unsigned int addr = (cmd >> 5) & 0x7F, plen = (cmd >> 20) & 0x1F;
	bool rd = cmd & BIT(12), pre = cmd & BIT(16);
	u32 status = rawr(b + 0x30);
	unsigned int i;

	twi.cmds++;
	twi.last_cmd = cmd;
	raww(b + 0x28, cmd & ~(BIT(13) | BIT(14)));
	if (twi.stuck) {
		raww(b + 0x28, cmd | BIT(14));
		return;
	}
	if (twi.retry) {
		twi.retry--;
		raww(b + 0x30, status | BIT(29));
		return;
	}
	if (addr != 0x50) {
		raww(b + 0x30, status | BIT(30));
		return;
	}
	if (twi.nakdata) {
		twi.nakdata--;
		raww(b + 0x30, status | BIT(31));
		return;
	}
	if (rd) {
		if (pre && plen)
			twi.ptr = twi.wbuf[0];
		for (i = 0; i < len; i++)
			twi.rbuf[i] = twi.mem[twi.ptr++];
	} else if (len) {
		twi.ptr = twi.wbuf[0];
		for (i = 1; i < len; i++)
			twi.mem[twi.ptr++] = twi.wbuf[i];
	}
}

static bool twi_read(u64 b, u64 r, u32 *val)
{
	u32 idx;

	if (r != 0x24)
		return false;
	if (rawr(b + 0x50) & BIT(31))
		idx = rawr(b + 0x54) & 0x1FF;
	else
		idx = (rawr(b + 0x24) >> 8) & 0x1F;
	*val = (idx << 8) | twi.rbuf[idx];
	return true;
}

static bool twi_write(u64 b, u64 r, u32 val)
{
	u32 idx;

	switch (r) {
	case 0x20:
		if (!(val & BIT(13)))
			return false;
		if (rawr(b + 0x50) & BIT(31))
			idx = (rawr(b + 0x54) >> 16) & 0x1FF;
		else
			idx = (val >> 8) & 0x1F;
		twi.wbuf[idx] = val & 0xFF;
		raww(b + r, val);
		return true;
	case 0x28:
		if (val & BIT(26)) {
			twi.recoveries++;
			val &= ~BIT(26);
			if (twi.recover)
				val &= ~BIT(14);
			raww(b + r, val);
			return true;
		}
		if (val & BIT(13))
			twi_run(b, val);
		else
			raww(b + r, val);
		return true;
	case 0x30:
		raww(b + r, rawr(b + r) & ~val);
		return true;
	}
	return false;
}

/* ---- SPI flash command block ---- */

static void nor_run(u64 b, u32 cmd)
{
	u8 op = rawr(b + 0x28) >> 24;
	u32 addr = rawr(b + 0x24), len = cmd & 0x3FF, i;
	bool rd = cmd & BIT(31);
	u8 *f = nor.flash;

	if (nor.nlog < NOR_LOG) {
		nor.log[nor.nlog].op = op;
		nor.log[nor.nlog].addr = addr;
		nor.log[nor.nlog].cmd = cmd;
		nor.nlog++;
	}
	raww(b + 0x20, cmd);
	if (nor.hang)
		return;
	if (rd) {
		u8 buf[512] = {};
		static const u8 id[5] = { 0xEF, 0x40, 0x18, 0x00, 0x00 };

		switch (op) {
		case 0x03: case 0x0B: case 0x6B:
			for (i = 0; i < len && i < 512; i++)
				buf[i] = f[(addr + i) % FLASH_SIZE];
			break;
		case 0x9F:
			memcpy(buf, id, sizeof(id));
			break;
		}
		for (i = 0; i < 512; i += 4)
			raww(b + 0x2C + i, get_unaligned_le32(buf + i));
	} else {
		switch (op) {
		case 0x02:
			for (i = 0; i < len && i < 512; i++)
				f[(addr + i) % FLASH_SIZE] &=
					rawr(b + 0x22C + (i & ~3u)) >> (8 * (i & 3));
			break;
		case 0x20:
			memset(f + (addr % FLASH_SIZE & ~0xFFFu), 0xFF, SZ_4K);
			break;
		}
	}
	raww(b + 0x20, cmd & ~(BIT(30) | BIT(31)));
	if (rawr(b + 0x434) & (rd ? 2 : 1)) {
		raww(b + 0x42C, rawr(b + 0x42C) | (rd ? 2 : 1));
		raise_source(rawr(b + 0x1C), 1);
	}
}

static bool nor_write(u64 b, u64 r, u32 val)
{
	if (r == 0x20 && (val & (BIT(30) | BIT(31)))) {
		nor_run(b, val);
		return true;
	}
	if (r == 0x42C) {
		raww(b + r, rawr(b + r) & ~val);
		return true;
	}
	return false;
}

/* ---- power blocks: their command words are logged, then stored ---- */

static bool power_write(u8 type, u64 r, u32 val)
{
	if (type == 0x59 && r == 0x8C)
		pr_notice("fabmodel: power sequencer command 0x%x\n", val);
	else if (type == 0x63 && r == 0x3C)
		pr_notice("fabmodel: zone power command 0x%x\n", val);
	return false;
}

/* ---- watchdog ---- */

static bool wdt_write(u64 b, u64 r, u32 val)
{
	if (r == 0x30) {
		if (val & BIT(0))
			wdt.pings++;
		raww(b + r, val & ~BIT(0));
		return true;
	}
	if (r == 0x34 || r == 0x38) {
		if (wdt.nlog < WDT_LOG) {
			wdt.log[wdt.nlog].off = r;
			wdt.log[wdt.nlog].val = val;
			wdt.nlog++;
		}
		raww(b + r, val);
		return true;
	}
	return false;
}

static bool model_read(struct simboard_dev *sd, int b, u64 off, u32 *val,
		       void *priv)
{
	unsigned long flags;
	bool done = false;
	u64 start;
	u8 type;

	if (b != bar)
		return false;
	spin_lock_irqsave(&model_lock, flags);
	model_sd = sd;
	irqb_check_beyond(off);
	if (find_block(off, &start, &type)) {
		if (type == 0x26)
			done = irqb_read(off - start, val);
		else if (type == 0x48)
			done = twi_read(start, off - start, val);
	}
	spin_unlock_irqrestore(&model_lock, flags);
	return done;
}

static bool model_write(struct simboard_dev *sd, int b, u64 off, u32 val,
			void *priv)
{
	unsigned long flags;
	bool done = false;
	u64 start;
	u8 type;

	if (b != bar)
		return false;
	spin_lock_irqsave(&model_lock, flags);
	model_sd = sd;
	irqb_check_beyond(off);
	if (find_block(off, &start, &type)) {
		switch (type) {
		case 0x26:
			done = irqb_write(off - start, val);
			break;
		case 0x48:
			done = twi_write(start, off - start, val);
			break;
		case 0x4E:
			done = nor_write(start, off - start, val);
			break;
		case 0x57:
			done = wdt_write(start, off - start, val);
			break;
		case 0x59:
		case 0x63:
			done = power_write(type, off - start, val);
			break;
		}
	}
	spin_unlock_irqrestore(&model_lock, flags);
	return done;
}

static const struct simboard_model_ops model_ops = {
	.mmio_read = model_read,
	.mmio_write = model_write,
};

/* ---- control files ---- */

static struct dentry *dir;
static DEFINE_MUTEX(ctl_mutex);		/* the SPI stand-in and its result */
static struct spi_device *spi;
static char *spi_result;		/* kmalloc'd text of the last message */

#define CTL_MAX		8192

static char *ctl_get(const char __user *ubuf, size_t len)
{
	char *buf;

	if (len >= CTL_MAX)
		return ERR_PTR(-EINVAL);
	buf = memdup_user_nul(ubuf, len);
	if (!IS_ERR(buf))
		strim(buf);
	return buf;
}

static int hex_bytes(const char *s, u8 *out, size_t max)
{
	size_t n = strlen(s);

	if (n % 2 || n / 2 > max || hex2bin(out, s, n / 2))
		return -EINVAL;
	return n / 2;
}

static ssize_t fire_write(struct file *f, const char __user *ubuf, size_t len,
			  loff_t *pos)
{
	unsigned int src, count = 1;
	unsigned long flags;
	char *buf = ctl_get(ubuf, len);

	if (IS_ERR(buf))
		return PTR_ERR(buf);
	if (sscanf(buf, "%u %u", &src, &count) < 1 || src >= NSRC) {
		kfree(buf);
		return -EINVAL;
	}
	kfree(buf);
	spin_lock_irqsave(&model_lock, flags);
	raise_source(src, count);
	spin_unlock_irqrestore(&model_lock, flags);
	return len;
}

static const struct file_operations fire_fops = {
	.write = fire_write,
};

static int irq_show(struct seq_file *m, void *v)
{
	unsigned long flags;
	u32 count[NSRC], acks[NSRC], en;
	unsigned int n;

	spin_lock_irqsave(&model_lock, flags);
	memcpy(count, irqb.count, sizeof(count));
	memcpy(acks, irqb.acks, sizeof(acks));
	en = irqb.enabled;
	spin_unlock_irqrestore(&model_lock, flags);
	seq_printf(m, "enabled 0x%03x\n", en);
	for (n = 0; n < NSRC; n++)
		seq_printf(m, "%u %u %u\n", n, count[n], acks[n]);
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(irq);

static int beyond_show(struct seq_file *m, void *v)
{
	unsigned long flags;
	u32 n, off;

	spin_lock_irqsave(&model_lock, flags);
	n = irqb.beyond;
	off = irqb.beyond_off;
	spin_unlock_irqrestore(&model_lock, flags);
	seq_printf(m, "%u 0x%x\n", n, off);
	return 0;
}

static int beyond_open(struct inode *inode, struct file *file)
{
	return single_open(file, beyond_show, NULL);
}

static ssize_t beyond_write(struct file *f, const char __user *ubuf,
			    size_t len, loff_t *pos)
{
	unsigned long flags;

	spin_lock_irqsave(&model_lock, flags);
	irqb.beyond = 0;
	irqb.beyond_off = 0;
	spin_unlock_irqrestore(&model_lock, flags);
	return len;
}

static const struct file_operations beyond_fops = {
	.open = beyond_open,
	.read = seq_read,
	.llseek = seq_lseek,
	.release = single_release,
	.write = beyond_write,
};

static int i2c_show(struct seq_file *m, void *v)
{
	unsigned long flags;

	spin_lock_irqsave(&model_lock, flags);
	seq_printf(m, "cmds %u recoveries %u last 0x%08x stuck %d recover %d retry %u nakdata %u\n",
		   twi.cmds, twi.recoveries, twi.last_cmd, twi.stuck,
		   twi.recover, twi.retry, twi.nakdata);
	spin_unlock_irqrestore(&model_lock, flags);
	return 0;
}

static int i2c_open(struct inode *inode, struct file *file)
{
	return single_open(file, i2c_show, NULL);
}

static ssize_t i2c_write(struct file *f, const char __user *ubuf, size_t len,
			 loff_t *pos)
{
	char *buf = ctl_get(ubuf, len);
	unsigned long flags;
	unsigned int v;
	u8 bytes[256];
	int ret = 0, n, at = 0;

	if (IS_ERR(buf))
		return PTR_ERR(buf);
	spin_lock_irqsave(&model_lock, flags);
	if (sscanf(buf, "stuck %u", &v) == 1)
		twi.stuck = v;
	else if (sscanf(buf, "recover %u", &v) == 1)
		twi.recover = v;
	else if (sscanf(buf, "retry %u", &v) == 1)
		twi.retry = v;
	else if (sscanf(buf, "nakdata %u", &v) == 1)
		twi.nakdata = v;
	else if (sscanf(buf, "mem %x %n", &v, &at) == 1 && at && v < 256 &&
		 (n = hex_bytes(buf + at, bytes, 256 - v)) >= 0)
		memcpy(twi.mem + v, bytes, n);
	else
		ret = -EINVAL;
	spin_unlock_irqrestore(&model_lock, flags);
	kfree(buf);
	return ret ?: len;
}

static const struct file_operations i2c_fops = {
	.open = i2c_open,
	.read = seq_read,
	.llseek = seq_lseek,
	.release = single_release,
	.write = i2c_write,
};

static int nor_show(struct seq_file *m, void *v)
{
	unsigned long flags;
	unsigned int i;
	u8 *copy;

	copy = kmalloc(nor.sel_len + 1, GFP_KERNEL);
	if (!copy)
		return -ENOMEM;
	spin_lock_irqsave(&model_lock, flags);
	memcpy(copy, nor.flash + nor.sel_off, nor.sel_len);
	spin_unlock_irqrestore(&model_lock, flags);
	for (i = 0; i < nor.sel_len; i++)
		seq_printf(m, "%02x", copy[i]);
	seq_putc(m, '\n');
	kfree(copy);
	spin_lock_irqsave(&model_lock, flags);
	for (i = 0; i < nor.nlog; i++)
		seq_printf(m, "%02x 0x%x 0x%08x\n", nor.log[i].op,
			   nor.log[i].addr, nor.log[i].cmd);
	spin_unlock_irqrestore(&model_lock, flags);
	return 0;
}

static int nor_open(struct inode *inode, struct file *file)
{
	return single_open_size(file, nor_show, NULL, 2 * FLASH_SIZE + 4096);
}

static ssize_t nor_write_ctl(struct file *f, const char __user *ubuf,
			     size_t len, loff_t *pos)
{
	char *buf = ctl_get(ubuf, len), *hex;
	unsigned int off, n, v;
	unsigned long flags;
	u8 *bytes;
	int ret = 0;

	if (IS_ERR(buf))
		return PTR_ERR(buf);
	hex = kmalloc(CTL_MAX, GFP_KERNEL);
	bytes = kmalloc(CTL_MAX / 2, GFP_KERNEL);
	if (!hex || !bytes) {
		ret = -ENOMEM;
		goto out;
	}
	spin_lock_irqsave(&model_lock, flags);
	if (sscanf(buf, "hang %u", &v) == 1) {
		nor.hang = v;
	} else if (!strcmp(buf, "clear")) {
		nor.nlog = 0;
	} else if (sscanf(buf, "r %x %u", &off, &n) == 2 && off < FLASH_SIZE &&
		   n <= FLASH_SIZE - off) {
		nor.sel_off = off;
		nor.sel_len = n;
	} else if (sscanf(buf, "w %x %8191s", &off, hex) == 2 && off < FLASH_SIZE) {
		ret = hex_bytes(hex, bytes, min_t(size_t, CTL_MAX / 2, FLASH_SIZE - off));
		if (ret >= 0) {
			memcpy(nor.flash + off, bytes, ret);
			ret = 0;
		}
	} else {
		ret = -EINVAL;
	}
	spin_unlock_irqrestore(&model_lock, flags);
out:
	kfree(bytes);
	kfree(hex);
	kfree(buf);
	return ret ?: len;
}

static const struct file_operations nor_fops = {
	.open = nor_open,
	.read = seq_read,
	.llseek = seq_lseek,
	.release = single_release,
	.write = nor_write_ctl,
};

static int wdog_show(struct seq_file *m, void *v)
{
	unsigned long flags;
	unsigned int i;

	spin_lock_irqsave(&model_lock, flags);
	seq_printf(m, "pings %u", wdt.pings);
	for (i = 0; i < wdt.nlog; i++)
		seq_printf(m, " %x=%08x", wdt.log[i].off, wdt.log[i].val);
	seq_putc(m, '\n');
	spin_unlock_irqrestore(&model_lock, flags);
	return 0;
}

static int wdog_open(struct inode *inode, struct file *file)
{
	return single_open(file, wdog_show, NULL);
}

static ssize_t wdog_write(struct file *f, const char __user *ubuf, size_t len,
			  loff_t *pos)
{
	char *buf = ctl_get(ubuf, len);
	unsigned long flags;
	u64 off, start;
	int ret = -ENOENT;
	u8 type;

	if (IS_ERR(buf))
		return PTR_ERR(buf);
	spin_lock_irqsave(&model_lock, flags);
	if (!strcmp(buf, "clear")) {
		wdt.nlog = 0;
		wdt.pings = 0;
		ret = 0;
	} else if (!strcmp(buf, "expire") && model_sd) {
		/* the first watchdog block of the chain */
		for (off = 0; off < SZ_64K; off += 256) {
			if (find_block(off, &start, &type) && type == 0x57) {
				raise_source(rawr(start + 0x1C), 1);
				ret = 0;
				break;
			}
		}
	} else {
		ret = -EINVAL;
	}
	spin_unlock_irqrestore(&model_lock, flags);
	kfree(buf);
	return ret ?: len;
}

static const struct file_operations wdog_fops = {
	.open = wdog_open,
	.read = seq_read,
	.llseek = seq_lseek,
	.release = single_release,
	.write = wdog_write,
};

/* ---- a pretimeout governor that counts the events it is given ---- */

static atomic_t pretimeouts = ATOMIC_INIT(0);

static void fabmodel_pretimeout(struct watchdog_device *wdd)
{
	atomic_inc(&pretimeouts);
}

static struct watchdog_governor fabmodel_gov = {
	.name = "fabmodel",
	.pretimeout = fabmodel_pretimeout,
};

static int pretimeouts_get(void *data, u64 *val)
{
	*val = atomic_read(&pretimeouts);
	return 0;
}
DEFINE_DEBUGFS_ATTRIBUTE(pretimeouts_fops, pretimeouts_get, NULL, "%llu\n");

/* ---- SPI flash client stand-in ---- */

static int spi_attach(const char *name)
{
	struct spi_board_info info = {
		.modalias = "fabflash",
		.max_speed_hz = 25000000,
		.mode = SPI_MODE_0,
	};
	struct spi_controller *ctlr;
	struct device *d;

	if (spi)
		return -EBUSY;
	d = bus_find_device_by_name(&platform_bus_type, NULL, name);
	if (!d)
		return -ENODEV;
	device_lock(d);
	ctlr = d->driver ? dev_get_drvdata(d) : NULL;
	spi = ctlr ? spi_new_device(ctlr, &info) : NULL;
	device_unlock(d);
	put_device(d);
	return spi ? 0 : -ENODEV;
}

static int spi_run(char *buf)
{
	struct spi_transfer *x;
	struct spi_message msg;
	unsigned int nx = 0, i, n, rtotal = 0;
	char *tok, *s = buf, *res, *p;
	int ret = 0;

	x = kcalloc(16, sizeof(*x), GFP_KERNEL);
	if (!x)
		return -ENOMEM;
	spi_message_init(&msg);
	while ((tok = strsep(&s, " ")) && !ret) {
		u8 *b;

		if (!*tok)
			continue;
		if (nx == 16) {
			ret = -E2BIG;
			break;
		}
		switch (tok[0]) {
		case 't':
			n = strlen(tok + 1) / 2;
			b = kzalloc(n ?: 1, GFP_KERNEL);
			x[nx].tx_buf = b;
			if (!b || hex_bytes(tok + 1, b, n) != n)
				ret = -EINVAL;
			break;
		case 'x':
			if (kstrtouint(tok + 1, 10, &n) || n > SZ_64K) {
				ret = -EINVAL;
				break;
			}
			b = kmalloc(n ?: 1, GFP_KERNEL);
			x[nx].tx_buf = b;
			for (i = 0; b && i < n; i++)
				b[i] = i;
			break;
		case 'r':
			if (kstrtouint(tok + 1, 10, &n) || n > SZ_64K) {
				ret = -EINVAL;
				break;
			}
			x[nx].rx_buf = kzalloc(n ?: 1, GFP_KERNEL);
			rtotal += n;
			break;
		default:
			ret = -EINVAL;
		}
		x[nx].len = n;
		spi_message_add_tail(&x[nx], &msg);
		nx++;
	}
	if (!ret && nx)
		ret = spi_sync(spi, &msg);

	res = kmalloc(32 + 2 * rtotal, GFP_KERNEL);
	if (res) {
		p = res + sprintf(res, "ret=%d\n", ret);
		for (i = 0; i < nx; i++) {
			const u8 *r = x[i].rx_buf;

			for (n = 0; r && !ret && n < x[i].len; n++)
				p += sprintf(p, "%02x", r[n]);
		}
		sprintf(p, "\n");
		kfree(spi_result);
		spi_result = res;
	}
	for (i = 0; i < nx; i++) {
		kfree(x[i].tx_buf);
		kfree(x[i].rx_buf);
	}
	kfree(x);
	return 0;
}

/*
 * The bus held as a client holds it through a sequence of its own: a kernel
 * thread takes it and keeps it until "release".  Not under ctl_mutex: a
 * removal of the device (which holds ctl_mutex) may wait for a message that
 * waits for this bus.
 */
static DEFINE_MUTEX(hold_mutex);
static struct task_struct *holder;
static struct spi_controller *held_ctlr;
static DECLARE_COMPLETION(hold_taken);

static int hold_fn(void *data)
{
	struct spi_controller *ctlr = data;

	spi_bus_lock(ctlr);
	complete(&hold_taken);
	for (;;) {
		set_current_state(TASK_INTERRUPTIBLE);
		if (kthread_should_stop())
			break;
		schedule();
	}
	__set_current_state(TASK_RUNNING);
	spi_bus_unlock(ctlr);
	return 0;
}

static int spi_hold(void)
{
	struct spi_controller *ctlr;
	struct task_struct *t;

	if (holder)
		return -EBUSY;
	mutex_lock(&ctl_mutex);
	ctlr = spi ? spi_controller_get(spi->controller) : NULL;
	mutex_unlock(&ctl_mutex);
	if (!ctlr)
		return -ENODEV;
	reinit_completion(&hold_taken);
	t = kthread_run(hold_fn, ctlr, "fabmodel-spihold");
	if (IS_ERR(t)) {
		spi_controller_put(ctlr);
		return PTR_ERR(t);
	}
	wait_for_completion(&hold_taken);
	holder = t;
	held_ctlr = ctlr;
	return 0;
}

static int spi_release(void)
{
	if (!holder)
		return -ENOENT;
	kthread_stop(holder);
	spi_controller_put(held_ctlr);
	holder = NULL;
	held_ctlr = NULL;
	return 0;
}

static ssize_t spi_ctl_write(struct file *f, const char __user *ubuf, size_t len,
			 loff_t *pos)
{
	char *buf = ctl_get(ubuf, len);
	int ret;

	if (IS_ERR(buf))
		return PTR_ERR(buf);
	if (!strcmp(buf, "hold") || !strcmp(buf, "release")) {
		mutex_lock(&hold_mutex);
		ret = buf[0] == 'h' ? spi_hold() : spi_release();
		mutex_unlock(&hold_mutex);
		kfree(buf);
		return ret ?: len;
	}
	mutex_lock(&ctl_mutex);
	if (!strcmp(buf, "-")) {
		if (spi)
			spi_unregister_device(spi);
		spi = NULL;
		ret = 0;
	} else if (strstarts(buf, "fabnor.")) {
		ret = spi_attach(buf);
	} else if (!spi) {
		ret = -ENODEV;
	} else {
		ret = spi_run(buf);
	}
	mutex_unlock(&ctl_mutex);
	kfree(buf);
	return ret ?: len;
}

static ssize_t spi_ctl_read(struct file *f, char __user *ubuf, size_t len,
			loff_t *pos)
{
	ssize_t ret;

	mutex_lock(&ctl_mutex);
	ret = simple_read_from_buffer(ubuf, len, pos, spi_result ?: "",
				      spi_result ? strlen(spi_result) : 0);
	mutex_unlock(&ctl_mutex);
	return ret;
}

static const struct file_operations spi_fops = {
	.read = spi_ctl_read,
	.write = spi_ctl_write,
};

/* ---- reboot notifiers of fabpower and fabzone ---- */

static int marker_call(struct notifier_block *nb, unsigned long ev, void *d)
{
	return NOTIFY_DONE;
}

/* first in the chain: the blocks after it are everybody else's */
static struct notifier_block marker = {
	.notifier_call = marker_call,
	.priority = INT_MAX,
};

static bool fab_notifier(struct notifier_block *nb)
{
	char sym[KSYM_SYMBOL_LEN];

	sprint_symbol(sym, (unsigned long)nb->notifier_call);
	if (strstarts(sym, "watchdog_reboot_notifier+"))
		return true;
	return strstr(sym, "reboot_notifier") &&
	       (strstr(sym, "[fabpower]") || strstr(sym, "[fabzone]"));
}

static ssize_t reboot_write(struct file *f, const char __user *ubuf,
			    size_t len, loff_t *pos)
{
	struct notifier_block *nb;
	unsigned long ev;
	int ret;

	ret = kstrtoul_from_user(ubuf, len, 0, &ev);
	if (ret)
		return ret;
	/* the tests change nothing in the chain meanwhile */
	rcu_read_lock();
	for (nb = rcu_dereference(marker.next); nb; nb = rcu_dereference(nb->next))
		if (fab_notifier(nb))
			nb->notifier_call(nb, ev, NULL);
	rcu_read_unlock();
	return len;
}

static const struct file_operations reboot_fops = {
	.write = reboot_write,
};

static int __init fabmodel_init(void)
{
	int ret;

	nor.flash = vmalloc(FLASH_SIZE);
	if (!nor.flash)
		return -ENOMEM;
	memset(nor.flash, 0xFF, FLASH_SIZE);
	twi.recover = true;

	ret = register_reboot_notifier(&marker);
	if (ret)
		goto free;
	ret = watchdog_register_governor(&fabmodel_gov);
	if (ret)
		goto reboot;
	dir = debugfs_create_dir("fabmodel", NULL);
	debugfs_create_file("fire", 0200, dir, NULL, &fire_fops);
	debugfs_create_file("irq", 0400, dir, NULL, &irq_fops);
	debugfs_create_file("beyond", 0600, dir, NULL, &beyond_fops);
	debugfs_create_file("i2c", 0600, dir, NULL, &i2c_fops);
	debugfs_create_file("nor", 0600, dir, NULL, &nor_fops);
	debugfs_create_file("wdog", 0600, dir, NULL, &wdog_fops);
	debugfs_create_file("spi", 0600, dir, NULL, &spi_fops);
	debugfs_create_file("reboot", 0200, dir, NULL, &reboot_fops);
	debugfs_create_file_unsafe("pretimeouts", 0400, dir, NULL, &pretimeouts_fops);

	ret = simboard_model_attach(dev, &model_ops, NULL);
	if (ret)
		goto out;
	return 0;
out:
	debugfs_remove_recursive(dir);
	watchdog_unregister_governor(&fabmodel_gov);
reboot:
	unregister_reboot_notifier(&marker);
free:
	vfree(nor.flash);
	return ret;
}

static void __exit fabmodel_exit(void)
{
	simboard_model_detach(dev);
	debugfs_remove_recursive(dir);
	mutex_lock(&hold_mutex);
	spi_release();
	mutex_unlock(&hold_mutex);
	if (spi)
		spi_unregister_device(spi);
	watchdog_unregister_governor(&fabmodel_gov);
	unregister_reboot_notifier(&marker);
	kfree(spi_result);
	vfree(nor.flash);
}

module_init(fabmodel_init);
module_exit(fabmodel_exit);
MODULE_DESCRIPTION("Simulated board: register model of the PCIe FPGA's function blocks");
MODULE_LICENSE("GPL");
