// SPDX-License-Identifier: GPL-2.0
/*
 * Line-card flash programmer.
 *
 * A 27 MiB RAM disk, "vcda1", takes the software image that the line cards
 * boot.  When the module is unloaded, every line card named in addr_arr
 * (the physical start of its FPGA's register BAR) has its SPI flash erased
 * and programmed with the disk's whole contents, 64 KiB sector by sector,
 * through the SPI engine of the card's FPGA, which this route processor
 * reaches over PCIe.
 *
 * The register accesses go through kelvo_cpld_read/kelvo_cpld_write of the
 * route processor's CPLD module, whichever board's it is (hollinctl,
 * varrowctl).  They are weak references, resolved when this module loads
 * against the CPLD module that is loaded then, which this module then
 * keeps loaded; no board's module is a fixed dependency.
 */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/blk-mq.h>
#include <linux/blkdev.h>
#include <linux/delay.h>
#include <linux/hdreg.h>
#include <linux/highmem.h>
#include <linux/io.h>
#include <linux/jiffies.h>
#include <linux/pci.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/uaccess.h>
#include <linux/vmalloc.h>

/* The CPLD module's register accessors; NULL while no such module is loaded. */
extern u32 kelvo_cpld_read(void __iomem *addr) __weak;
extern void kelvo_cpld_write(void __iomem *addr, u32 val) __weak;

#define LC_MAX_CARDS		4
#define LC_WINDOW_SIZE		0x80000		/* 512 KiB of the card's BAR */

#define VCD_SECTOR_SIZE		512
#define VCD_IMAGE_SIZE		(27 * 1024 * 1024)
#define VCD_SECTORS		(VCD_IMAGE_SIZE / VCD_SECTOR_SIZE)
#define VCD_FIRST_MINOR		16
#define VCD_MINORS		16

#define FLASH_SECTOR_SIZE	65536
#define FLASH_PAGE_SIZE		256
#define FLASH_SECTORS		(VCD_IMAGE_SIZE / FLASH_SECTOR_SIZE)

/* Line-card FPGA registers (window offsets). */
#define LC_FPGA_VERSION		0x08
#define LC_DATA_WINDOW		0x30000		/* 64 KiB the FPGA writes to flash */
/* first-generation SPI engine */
#define LC1_ERASE_ADDR		0x1200
#define LC1_ERASE_CMD		0x121C
#define LC1_DONE		0x1214
#define LC1_ERROR		0x1224
#define LC1_PROG_ADDR		0x1230
#define LC1_PROG_CMD		0x1234
#define  LC1_PROG_START		0x70000
#define LC1_PROG_STATUS		0xC0
#define  LC1_PROG_BUSY		BIT(5)
/* second-generation SPI engine */
#define LC2_START		0x1380
#define LC2_STATUS		0x1384
#define  LC2_DONE		BIT(15)
#define LC2_READ_LEN		0x1388
#define LC2_READ_DATA		0x138C
#define  LC2_FLASH_WIP		BIT(0)
#define LC2_FLASH_ADDR		0x1390
#define LC2_OPCODE		0x1394
#define LC2_PROG_ADDR		0x13A0
#define LC2_PROG_CMD		0x13A4
#define  LC2_PROG_START		0x30000
#define  LC2_PROG_DONE		BIT(18)

#define SPI_WREN		0x06
#define SPI_RDSR		0x05
#define SPI_SE4B		0xDC

#define LC_CMD_TIMEOUT		msecs_to_jiffies(1000)
#define LC2_PROG_TIMEOUT	msecs_to_jiffies(256000)
#define LC1_PROG_TIMEOUT	msecs_to_jiffies(1000)

static unsigned int addr_arr[LC_MAX_CARDS];
static int addr_count;
module_param_array(addr_arr, uint, &addr_count, 0);
MODULE_PARM_DESC(addr_arr, "An array of Quillam PCI addresses");

/* Flash layout: only the start offset takes part in the addresses. */
struct flash_layout {
	u32 sector_size;
	u32 page_size;
	u32 start_offset;
	u32 image_size;
};

struct rd_device {
	sector_t sectors;
	unsigned long size;
	u8 *data;
	spinlock_t lock;	/* guards data and written */
	bool written;		/* some write request reached the buffer */
	struct blk_mq_tag_set tag_set;
	struct gendisk *disk;
};

static void __iomem *lc_windows[LC_MAX_CARDS];
static struct flash_layout *flash;
static struct rd_device *rd;
static int vcd_major;

static u32 lc_rd(void __iomem *win, u32 off)
{
	return kelvo_cpld_read(win + off);
}

static void lc_wr(void __iomem *win, u32 off, u32 val)
{
	kelvo_cpld_write(win + off, val);
}

static int quillam_gen2_controller_support(void __iomem *win)
{
	u32 gen = (lc_rd(win, LC_FPGA_VERSION) >> 12) & 0xf;

	return gen == 6 || gen == 8 || gen == 9;
}

/* Wait for the SPI engine's last command to finish. */
static int fpga_fw_mdrv_check(void __iomem *win)
{
	unsigned long end = jiffies + LC_CMD_TIMEOUT;

	for (;;) {
		if (quillam_gen2_controller_support(win)) {
			if (lc_rd(win, LC2_STATUS) & LC2_DONE)
				return 0;
			udelay(100);
		} else {
			if (lc_rd(win, LC1_DONE))
				return 0;
			msleep(150);
		}
		if (time_after(jiffies, end)) {
			pr_err(" spi transaction timeout\n");
			return -ETIMEDOUT;
		}
	}
}

/* One SPI transaction of the second-generation engine. */
static int lc2_spi(void __iomem *win, u32 opcode)
{
	lc_wr(win, LC2_OPCODE, opcode);
	lc_wr(win, LC2_START, 0);
	return fpga_fw_mdrv_check(win);
}

static int fpga_fw_mdrv_erase(void __iomem *win, u32 addr)
{
	unsigned long end;

	pr_info("erase sector at address 0x%x\n", addr);
	if (!quillam_gen2_controller_support(win)) {
		lc_wr(win, LC1_ERASE_ADDR, addr);
		lc_wr(win, LC1_ERASE_CMD, 0xFFFFFFFF);
		if (fpga_fw_mdrv_check(win) || lc_rd(win, LC1_ERROR)) {
			pr_err("failed to erase sector at address 0x%x\n", addr);
			return -EIO;
		}
		return 0;
	}

	if (lc2_spi(win, SPI_WREN)) {
		pr_err("failed to enable write at address 0x%x\n", addr);
		return -EIO;
	}
	lc_wr(win, LC2_FLASH_ADDR, addr);
	if (lc2_spi(win, SPI_SE4B)) {
		pr_err("vcd: failed to complete erase at address 0x%x\n", addr);
		return -EIO;
	}
	end = jiffies + LC_CMD_TIMEOUT;
	for (;;) {
		lc_wr(win, LC2_OPCODE, SPI_RDSR);
		lc_wr(win, LC2_READ_LEN, 0);
		lc_wr(win, LC2_START, 0);
		if (fpga_fw_mdrv_check(win)) {
			pr_err("failed to read status\n");
			break;
		}
		if (!(lc_rd(win, LC2_READ_DATA) & LC2_FLASH_WIP))
			return 0;
		if (time_after(jiffies, end)) {
			pr_err("failed spi transaction timeout\n");
			break;
		}
		udelay(100);
	}
	pr_err("vcd: failed to erase sector at address 0x%x\n", addr);
	return -EIO;
}

/* Write the data window (already loaded) into flash at @addr. */
static int lc_program(void __iomem *win, u32 addr)
{
	unsigned long end;
	u32 val;

	if (quillam_gen2_controller_support(win)) {
		lc_wr(win, LC2_PROG_ADDR, addr);
		lc_wr(win, LC2_PROG_CMD, LC2_PROG_START);
		end = jiffies + LC2_PROG_TIMEOUT;
		while (!(lc_rd(win, LC2_PROG_CMD) & LC2_PROG_DONE)) {
			if (time_after(jiffies, end))
				goto timeout;
			msleep(150);
		}
		return 0;
	}

	lc_wr(win, LC1_PROG_ADDR, addr);
	lc_wr(win, LC1_PROG_CMD, LC1_PROG_START);
	end = jiffies + LC1_PROG_TIMEOUT;
	while ((val = lc_rd(win, LC1_PROG_STATUS)) & LC1_PROG_BUSY) {
		if (time_after(jiffies, end))
			goto timeout;
		udelay(1);
	}
	lc_wr(win, LC1_PROG_STATUS, val | LC1_PROG_BUSY);
	return 0;

timeout:
	pr_err("failed spi transaction timeout\n");
	pr_err("failed to program at address 0x%x\n", addr);
	return -ETIMEDOUT;
}

static void lc_program_card(void __iomem *win)
{
	const u32 *src;
	u32 k, i, addr;

	for (k = 0; k < FLASH_SECTORS; k++) {
		addr = k * FLASH_SECTOR_SIZE + flash->start_offset;
		if (!fpga_fw_mdrv_erase(win, addr)) {
			src = (const u32 *)(rd->data + (size_t)k * FLASH_SECTOR_SIZE);
			for (i = 0; i < FLASH_SECTOR_SIZE / 4; i++)
				lc_wr(win, LC_DATA_WINDOW + i * 4, src[i]);
			lc_program(win, addr);
		}
		if (k % 25 == 0)
			msleep(10);
	}
}

/* ---- the RAM disk ---- */

static blk_status_t rd_queue_rq(struct blk_mq_hw_ctx *hctx,
				const struct blk_mq_queue_data *bd)
{
	struct request *rq = bd->rq;
	struct rd_device *dev = rq->q->queuedata;
	blk_status_t status = BLK_STS_OK;
	struct req_iterator iter;
	struct bio_vec bvec;
	unsigned long flags;
	loff_t pos;
	void *buf;

	blk_mq_start_request(rq);
	spin_lock_irqsave(&dev->lock, flags);
	if (blk_rq_is_passthrough(rq) ||
	    (req_op(rq) != REQ_OP_READ && req_op(rq) != REQ_OP_WRITE)) {
		pr_notice("vcd: Skip non-CMD request\n");
		status = BLK_STS_IOERR;
		goto out;
	}
	pos = (loff_t)blk_rq_pos(rq) << SECTOR_SHIFT;
	rq_for_each_segment(bvec, rq, iter) {
		if (pos + bvec.bv_len > dev->size) {
			pr_info("vcd: Beyond end of disk (%ld %ld - actual disk size %ld)!\n",
				(long)pos, (long)bvec.bv_len, (long)dev->size);
			/* Nothing moved for this segment: not a success. */
			status = BLK_STS_IOERR;
		} else {
			buf = bvec_kmap_local(&bvec);
			if (req_op(rq) == REQ_OP_WRITE) {
				memcpy(dev->data + pos, buf, bvec.bv_len);
				dev->written = true;
			} else {
				memcpy(buf, dev->data + pos, bvec.bv_len);
			}
			kunmap_local(buf);
		}
		pos += bvec.bv_len;
	}
out:
	spin_unlock_irqrestore(&dev->lock, flags);
	blk_mq_end_request(rq, status);
	return BLK_STS_OK;
}

static const struct blk_mq_ops rd_mq_ops = {
	.queue_rq = rd_queue_rq,
};

static int rd_getgeo(struct block_device *bdev, struct hd_geometry *geo)
{
	geo->heads = 16;
	geo->sectors = 32;
	geo->cylinders = VCD_IMAGE_SIZE / (16 * 32 * VCD_SECTOR_SIZE);
	geo->start = 0;
	return 0;
}

static int rd_ioctl(struct block_device *bdev, fmode_t mode, unsigned int cmd,
		    unsigned long arg)
{
	struct hd_geometry geo;

	if (cmd != HDIO_GETGEO)
		return -ENOIOCTLCMD;
	memset(&geo, 0, sizeof(geo));
	rd_getgeo(bdev, &geo);
	if (copy_to_user((void __user *)arg, &geo, sizeof(geo)))
		return -EFAULT;
	return 0;
}

static const struct block_device_operations rd_fops = {
	.owner = THIS_MODULE,
	.getgeo = rd_getgeo,
	.ioctl = rd_ioctl,
};

/* ---- load and unload ---- */

/*
 * A listed address must be the start of a line card's window: 512 KiB
 * inside one memory BAR of a PCI function.  Anything else (system RAM,
 * another device's registers, nothing at all) would have the programmer
 * write its image there.
 */
static bool lc_window_valid(u32 addr)
{
	struct pci_dev *pdev = NULL;
	resource_size_t start = addr, end = start + LC_WINDOW_SIZE - 1;
	int i;

	if (!PAGE_ALIGNED(start))
		return false;
	for_each_pci_dev(pdev) {
		for (i = 0; i < PCI_STD_NUM_BARS; i++) {
			struct resource *r = &pdev->resource[i];

			if ((r->flags & IORESOURCE_MEM) && r->start &&
			    start >= r->start && end <= r->end) {
				pci_dev_put(pdev);
				return true;
			}
		}
	}
	return false;
}

static void lc_put_windows(void)
{
	int i;

	for (i = 0; i < LC_MAX_CARDS; i++) {
		if (lc_windows[i])
			iounmap(lc_windows[i]);
		lc_windows[i] = NULL;
	}
}

static int lc_get_windows(void)
{
	bool any = false;
	int i;

	for (i = 0; i < LC_MAX_CARDS; i++) {
		pr_info("vcd: LC SR: Address %d = %u\n", i, addr_arr[i]);
		if (!addr_arr[i])
			continue;
		if (!lc_window_valid(addr_arr[i])) {
			pr_err("vcd: LC SR: address 0x%x is not a line card window\n",
			       addr_arr[i]);
			return -EINVAL;
		}
		any = true;
	}
	if (!any)
		return 0;

	if (!kelvo_cpld_read || !kelvo_cpld_write) {
		pr_err("vcd: no CPLD module with kelvo_cpld_read/kelvo_cpld_write is loaded\n");
		return -ENODEV;
	}
	for (i = 0; i < LC_MAX_CARDS; i++) {
		if (!addr_arr[i])
			continue;
		lc_windows[i] = ioremap(addr_arr[i], LC_WINDOW_SIZE);
		if (!lc_windows[i]) {
			pr_err("vcd: LC SR: cannot map address 0x%x\n", addr_arr[i]);
			return -ENOMEM;
		}
	}
	return 0;
}

static int rd_create(void)
{
	struct gendisk *disk;
	int ret;

	rd = kzalloc(sizeof(*rd), GFP_KERNEL);
	if (!rd)
		return -ENOMEM;
	spin_lock_init(&rd->lock);
	pr_info("vcd: #%d registered\n", 1);
	rd->sectors = VCD_SECTORS;
	rd->size = VCD_IMAGE_SIZE;
	rd->data = vzalloc(rd->size);
	if (!rd->data) {
		pr_alert("vcd: Could not allocate %d MiB of memory!\n",
			 VCD_IMAGE_SIZE >> 20);
		return -ENOMEM;
	}
	pr_info("vcd: Allocated: %ld Bytes / %d MiB\n", rd->size,
		VCD_IMAGE_SIZE >> 20);

	rd->tag_set.ops = &rd_mq_ops;
	rd->tag_set.nr_hw_queues = 1;
	rd->tag_set.queue_depth = 1;
	rd->tag_set.numa_node = NUMA_NO_NODE;
	rd->tag_set.flags = BLK_MQ_F_SHOULD_MERGE;
	ret = blk_mq_alloc_tag_set(&rd->tag_set);
	if (ret) {
		pr_alert("vcd: Could not allocate request-queue!\n");
		return ret;
	}
	disk = blk_mq_alloc_disk(&rd->tag_set, rd);
	if (IS_ERR(disk)) {
		pr_alert("vcd: Disc allocation failure!\n");
		blk_mq_free_tag_set(&rd->tag_set);
		return PTR_ERR(disk);
	}
	disk->major = vcd_major;
	disk->first_minor = VCD_FIRST_MINOR;
	disk->minors = VCD_MINORS;
	disk->fops = &rd_fops;
	disk->private_data = rd;
	snprintf(disk->disk_name, DISK_NAME_LEN, "vcd%c1", 'a');
	blk_queue_logical_block_size(disk->queue, VCD_SECTOR_SIZE);
	set_capacity(disk, rd->sectors);
	pr_info("vcd: Diskname: %s\n", disk->disk_name);
	ret = add_disk(disk);
	if (ret) {
		put_disk(disk);
		blk_mq_free_tag_set(&rd->tag_set);
		return ret;
	}
	rd->disk = disk;
	return 0;
}

static void rd_destroy(void)
{
	if (!rd)
		return;
	if (rd->disk) {
		del_gendisk(rd->disk);
		put_disk(rd->disk);
		blk_mq_free_tag_set(&rd->tag_set);
	}
	vfree(rd->data);
	kfree(rd);
	rd = NULL;
}

static int __init ramdisk_init(void)
{
	int ret;

	ret = lc_get_windows();
	if (ret)
		goto fail;
	flash = kzalloc(sizeof(*flash), GFP_KERNEL);
	if (!flash) {
		pr_alert("Memory allocation failed\n");
		ret = -ENOMEM;
		goto fail;
	}
	flash->sector_size = FLASH_SECTOR_SIZE;
	flash->page_size = FLASH_PAGE_SIZE;
	flash->start_offset = 0;
	flash->image_size = VCD_IMAGE_SIZE;

	vcd_major = register_blkdev(0, "vcd");
	if (vcd_major <= 0) {
		pr_alert("vcd: Could not get a major number!\n");
		ret = -EBUSY;
		goto fail;
	}
	pr_info("vcd: Major number %d\n", vcd_major);

	/*
	 * Everything the programming needs exists before the module counts
	 * as loaded; the cards' flash is left alone until the unload.
	 */
	ret = rd_create();
	if (ret)
		goto fail_major;
	return 0;

fail_major:
	rd_destroy();
	unregister_blkdev(vcd_major, "vcd");
fail:
	kfree(flash);
	flash = NULL;
	lc_put_windows();
	return ret;
}

static void __exit ramdisk_exit(void)
{
	bool written;
	int i;

	if (rd && rd->disk) {
		del_gendisk(rd->disk);
		put_disk(rd->disk);
		blk_mq_free_tag_set(&rd->tag_set);
		rd->disk = NULL;
	}
	spin_lock_irq(&rd->lock);
	written = rd->written;
	spin_unlock_irq(&rd->lock);

	for (i = 0; i < LC_MAX_CARDS; i++) {
		if (!lc_windows[i])
			continue;
		if (!written) {
			pr_info("vcd: LC SR: no image was written, address %u left as it is\n",
				addr_arr[i]);
			continue;
		}
		pr_info("vcd: LC SR: Entered into remove for address %u\n",
			addr_arr[i]);
		lc_program_card(lc_windows[i]);
		msleep(10);
	}
	pr_info("vcd: LC SR: Finished removal\n");
	rd_destroy();
	unregister_blkdev(vcd_major, "vcd");
	lc_put_windows();
	kfree(flash);
	pr_info("vcd: unregistered\n");
}

module_init(ramdisk_init);
module_exit(ramdisk_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("A Linux RAMDISK Block driver to facilitate copy of cc packages to LC SPI flash");
