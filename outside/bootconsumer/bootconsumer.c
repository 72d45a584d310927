// SPDX-License-Identifier: GPL-2.0
/*
 * Stand-in for the modules outside the platform that consume what the
 * kernel keeps for them at boot: the loader's package (uvard_start,
 * uvard_end, handed back with free_uvard_mem), the board-information
 * address (bdinfo_start) and the punt driver's regions
 * (lsmpi_platform_profile_p, lsmpi_buffer_size).  It reports what it found
 * in debugfs (bootconsumer/):
 *
 *   package       "start PHYS end PHYS size N reserved R/P" (R of the P
 *                 pages covering the package are reserved) or "none";
 *                 then "bdinfo PHYS"
 *   package_data  the package's bytes, until the first free
 *   free          write "OFFSET LENGTH" (from the package start) or "all":
 *                 hands that part back; parts may not overlap
 *   lsmpi         one line per region: "NAME SIZE BUFSIZE PHYS R/P ALIGNED
 *                 NEXT" (PHYS 0 when not allocated; R of its P pages
 *                 reserved; ALIGNED 1 when PHYS is aligned to the block the
 *                 size needs; NEXT 1 when the page after the region is
 *                 reserved too), after "buffer_size N" and "platform NAME"
 */
#include <linux/debugfs.h>
#include <linux/io.h>
#include <linux/lsmpi.h>
#include <linux/mm.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/seq_file.h>
#include <linux/tavrel_boot.h>
#include <linux/uaccess.h>

#define BOOTCONSUMER_MAX_FREES	8

static struct dentry *bc_dir;
static struct dentry *bc_data;
static struct debugfs_blob_wrapper bc_blob;

/* Guards the record of freed parts and the package_data file. */
static DEFINE_MUTEX(bc_lock);
static unsigned int bc_nfreed;
static struct { unsigned long start, end; } bc_freed[BOOTCONSUMER_MAX_FREES];

static unsigned long reserved_pages(unsigned long vstart, unsigned long len,
				    unsigned long *npages)
{
	unsigned long pfn = PFN_DOWN(__pa(vstart));
	unsigned long last = PFN_UP(__pa(vstart) + len);
	unsigned long n = 0;

	*npages = last - pfn;
	for (; pfn < last; pfn++)
		if (pfn_valid(pfn) && PageReserved(pfn_to_page(pfn)))
			n++;
	return n;
}

static int package_show(struct seq_file *m, void *v)
{
	unsigned long np, r;

	if (!uvard_start) {
		seq_puts(m, "none\n");
	} else {
		mutex_lock(&bc_lock);
		r = reserved_pages(uvard_start, uvard_end - uvard_start, &np);
		mutex_unlock(&bc_lock);
		seq_printf(m, "start %#lx end %#lx size %lu reserved %lu/%lu\n",
			   (unsigned long)__pa(uvard_start), (unsigned long)__pa(uvard_end),
			   uvard_end - uvard_start, r, np);
	}
	seq_printf(m, "bdinfo %#lx\n", bdinfo_start - PAGE_OFFSET);
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(package);

static ssize_t free_write(struct file *file, const char __user *ubuf,
			  size_t count, loff_t *ppos)
{
	unsigned long off, len, start, end;
	char buf[48], *s = buf, *w;
	unsigned int i;
	int ret = count;

	if (!uvard_start)
		return -ENODEV;
	if (count >= sizeof(buf) || copy_from_user(buf, ubuf, count))
		return -EINVAL;
	buf[count] = 0;
	if (sysfs_streq(buf, "all")) {
		off = 0;
		len = uvard_end - uvard_start;
	} else {
		w = strsep(&s, " ");
		if (!s || kstrtoul(w, 0, &off) || kstrtoul(strim(s), 0, &len))
			return -EINVAL;
	}
	if (off > uvard_end - uvard_start || len > uvard_end - uvard_start - off)
		return -ERANGE;
	start = uvard_start + off;
	end = start + len;

	mutex_lock(&bc_lock);
	for (i = 0; i < bc_nfreed; i++)
		if (start < bc_freed[i].end && end > bc_freed[i].start) {
			ret = -EBUSY;
			goto out;
		}
	if (bc_nfreed == BOOTCONSUMER_MAX_FREES) {
		ret = -ENOSPC;
		goto out;
	}
	/* The bytes are about to go: nothing reads them from here on. */
	debugfs_remove(bc_data);
	bc_data = NULL;
	bc_freed[bc_nfreed].start = start;
	bc_freed[bc_nfreed++].end = end;
	free_uvard_mem(start, end);
out:
	mutex_unlock(&bc_lock);
	return ret;
}

static const struct file_operations free_fops = {
	.owner = THIS_MODULE,
	.write = free_write,
	.llseek = noop_llseek,
};

static void region_line(struct seq_file *m, const char *name, void *region,
			u32 size, const struct lsmpi_profile *p)
{
	unsigned long np = 0, r = 0, phys = 0, block;
	int next = 0, aligned = 0;

	if (region) {
		phys = __pa(region);
		r = reserved_pages((unsigned long)region, size, &np);
		block = PAGE_SIZE << get_order(size);
		aligned = !(phys & (block - 1));
		if (PAGE_ALIGN(size) < block)
			next = PageReserved(virt_to_page(region + PAGE_ALIGN(size)));
	}
	seq_printf(m, "%s %u %u %#lx %lu/%lu %d %d\n", name, size,
		   p ? p->buffer_size : 0, phys, r, np, aligned, next);
}

static int lsmpi_show(struct seq_file *m, void *v)
{
	const struct lsmpi_platform_profile *pp = lsmpi_platform_profile_p;
	char name[8];
	int i;

	seq_printf(m, "buffer_size %d\n", lsmpi_buffer_size);
	if (!pp) {
		seq_puts(m, "platform none\n");
		return 0;
	}
	seq_printf(m, "platform %s\n", pp->name);
	region_line(m, "komd", pp->komd_region, pp->komd_region_size, pp->komd_profile);
	if (pp->dual_komd)
		region_line(m, "standby", pp->komd_standby_region,
			    pp->komd_region_size, pp->komd_profile);
	for (i = 0; i < LSMPI_MAX_APP_INSTANCES; i++) {
		snprintf(name, sizeof(name), "app%d", i);
		region_line(m, name, pp->app_region[i], pp->app_region_size[i],
			    pp->app_profile[i]);
	}
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(lsmpi);

static int __init bootconsumer_init(void)
{
	bc_dir = debugfs_create_dir("bootconsumer", NULL);
	debugfs_create_file("package", 0444, bc_dir, NULL, &package_fops);
	debugfs_create_file("free", 0200, bc_dir, NULL, &free_fops);
	debugfs_create_file("lsmpi", 0444, bc_dir, NULL, &lsmpi_fops);
	if (uvard_start) {
		bc_blob.data = (void *)uvard_start;
		bc_blob.size = uvard_end - uvard_start;
		bc_data = debugfs_create_blob("package_data", 0444, bc_dir, &bc_blob);
	}
	pr_info("bootconsumer: package %#lx-%#lx, board information at %#lx, punt regions %s\n",
		uvard_start, uvard_end, bdinfo_start,
		lsmpi_platform_profile_p ? lsmpi_platform_profile_p->name : "none");
	return 0;
}

static void __exit bootconsumer_exit(void)
{
	debugfs_remove(bc_dir);
}

module_init(bootconsumer_init);
module_exit(bootconsumer_exit);
MODULE_DESCRIPTION("Stand-in consumer of the boot package and punt-buffer regions");
MODULE_LICENSE("GPL");
