// SPDX-License-Identifier: GPL-2.0
/*
 * tarnvol: a RAM filesystem with reverse copy-on-write snapshots.
 *
 * File data lives only in the page cache (unevictable, like ramfs) and is
 * bounded by a page budget fixed at mount time.
 *
 * A process that maps a file privately and writably can take a snapshot
 * through an ioctl on the open file it mapped it through.  From then on,
 * before anybody writes a page of the file through a shared mapping, the
 * write fault forces a private copy of that page into every snapshot
 * holder's mapping, so the holder keeps seeing the page as it was.  The copy
 * is made on the holder's side when somebody else writes: a reverse
 * copy-on-write.  Writes through write(2) are not intercepted.
 *
 * Locking, outermost first:
 *   snap_lock        serialises enable and release of one inode
 *   writer mmap_lock held by the kernel around page_mkwrite
 *   rwsem            the inode's snapshot entries and counters
 *   i_mmap_rwsem     the inode's mapping tree (enable only)
 * A holder's mmap_lock is waited for only with no other mmap_lock held (the
 * release zaps a holder, enable write-protects a busy shared mapping, both
 * after dropping the rwsem and the tree lock).  The fault path, which holds
 * the writer's mmap_lock, only tries a holder's and retries the fault when
 * it is busy: mmap_locks are never nested.
 */

#include <linux/debugfs.h>
#include <linux/fs.h>
#include <linux/kernel.h>
#include <linux/mm.h>
#include <linux/mmap_lock.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/pagemap.h>
#include <linux/parser.h>
#include <linux/percpu_counter.h>
#include <linux/rwsem.h>
#include <linux/sched/mm.h>
#include <linux/security.h>
#include <linux/seq_file.h>
#include <linux/slab.h>
#include <linux/statfs.h>
#include <linux/uaccess.h>
#include <linux/workqueue.h>

#include "tarnvol_ioctl.h"

#define TARNVOL_DEFAULT_MODE	0755

/* Per-mount record, hung on sb->s_fs_info */
struct tarnvol_sb_info {
	u16 mode;			/* root directory permissions */
	u64 max_pages;			/* page budget of this mount */
	struct percpu_counter used_pages; /* pages charged to file sizes */
};

/*
 * Per-inode snapshot record, hung on the page-cache mapping's private_data.
 * The entries themselves are on the mapping's private_list.
 */
struct rcow_mapping_data {
	/*
	 * serialises enable and release so a release's discard cannot undo
	 * the copies of a later enable; never taken in the fault path
	 */
	struct mutex snap_lock;
	/* guards the entry list and both counters */
	struct rw_semaphore rwsem;
	u64 active_snapshots;
	u64 total_snapshots;
	struct address_space *mapping;	/* whose record this is */
	/* releases the snapshots that a write fault could not copy into */
	struct work_struct drop_work;
};

/* One registered holder mapping (or, during enable, a deferred one) */
struct rcow_map_entry {
	struct mm_struct *mm;		/* mmgrab()bed while the entry lives */
	struct file *file;		/* open file the mapping was made through */
	unsigned long start;
	unsigned long end;
	unsigned long vm_flags;
	/*
	 * set by a write fault that could not copy into this holder; the
	 * holder's snapshot is then released by the record's drop_work
	 */
	bool dropped;
	struct list_head link;
};

static const struct super_operations tarnvol_ops;
static const struct inode_operations tarnvol_dir_inode_operations;
static const struct inode_operations tarnvol_file_inode_operations;
static const struct file_operations tarnvol_file_operations;
static const struct address_space_operations tarnvol_aops;
static const struct vm_operations_struct tarnvol_vm_ops;

static inline struct tarnvol_sb_info *TARNVOL_SB(struct super_block *sb)
{
	return sb->s_fs_info;
}

/* Pages charged for a file of @size bytes */
static inline u64 tarnvol_pages(loff_t size)
{
	return DIV_ROUND_UP_ULL((u64)size, PAGE_SIZE);
}

/*
 * Budget admission for @grow more pages.  Compared with the per-CPU
 * counter's tolerance, so it sums exactly only near the limit.
 */
static bool tarnvol_budget_admits(struct tarnvol_sb_info *sbi, u64 grow)
{
	if (grow > sbi->max_pages)
		return false;
	return __percpu_counter_compare(&sbi->used_pages,
					sbi->max_pages - grow,
					percpu_counter_batch) <= 0;
}

/* ---------------------------------------------------------------------
 * Snapshot records and entries
 */

static void rcow_drop_work(struct work_struct *work);

static struct rcow_mapping_data *rcow_find_mapping_data(struct address_space *mapping)
{
	/* pairs with the release in rcow_get_mapping_data(): see it initialised */
	return smp_load_acquire(&mapping->private_data);
}

/* The inode's record, created on first use; NULL when it cannot be */
static struct rcow_mapping_data *rcow_get_mapping_data(struct address_space *mapping)
{
	struct rcow_mapping_data *data, *cur;

	cur = rcow_find_mapping_data(mapping);
	if (cur)
		return cur;

	data = kzalloc(sizeof(*data), GFP_KERNEL);
	if (!data)
		return NULL;
	mutex_init(&data->snap_lock);
	init_rwsem(&data->rwsem);
	data->mapping = mapping;
	INIT_WORK(&data->drop_work, rcow_drop_work);

	/* Two first users may race: the first one stored wins */
	spin_lock(&mapping->private_lock);
	cur = mapping->private_data;
	if (!cur) {
		/* publish only a fully initialised record to lockless readers */
		smp_store_release(&mapping->private_data, data);
		cur = data;
		data = NULL;
	}
	spin_unlock(&mapping->private_lock);
	kfree(data);
	return cur;
}

/* Entries are made under i_mmap_rwsem, so the allocation must not sleep */
static struct rcow_map_entry *rcow_add_map_entry(struct vm_area_struct *vma,
						 struct list_head *head)
{
	struct rcow_map_entry *e = kzalloc(sizeof(*e), GFP_NOWAIT);

	if (!e)
		return NULL;
	mmgrab(vma->vm_mm);
	e->mm = vma->vm_mm;
	e->file = vma->vm_file;
	e->start = vma->vm_start;
	e->end = vma->vm_end;
	e->vm_flags = vma->vm_flags;
	list_add(&e->link, head);
	return e;
}

static void rcow_del_map_entry(struct rcow_map_entry *e)
{
	list_del(&e->link);
	mmdrop(e->mm);
	kfree(e);
}

/*
 * The mapping an entry was made for, if it is still there unchanged (a split
 * keeps the piece that still begins at the entry's start).  Called with the
 * entry's mmap_lock held.
 */
static struct vm_area_struct *rcow_entry_vma(struct rcow_map_entry *e)
{
	struct vm_area_struct *vma = find_vma(e->mm, e->start);

	if (!vma || vma->vm_start != e->start || vma->vm_end > e->end ||
	    vma->vm_mm != e->mm || vma->vm_flags != e->vm_flags ||
	    vma->vm_file != e->file)
		return NULL;
	return vma;
}

/* Address of file page @index in @vma, 0 when the mapping does not cover it */
static unsigned long rcow_page_addr(struct vm_area_struct *vma, pgoff_t index)
{
	if (index < vma->vm_pgoff || index - vma->vm_pgoff >= vma_pages(vma))
		return 0;
	return vma->vm_start + ((index - vma->vm_pgoff) << PAGE_SHIFT);
}

static bool rcow_file_holds(struct address_space *mapping, struct file *file)
{
	struct rcow_map_entry *e;

	list_for_each_entry(e, &mapping->private_list, link)
		if (e->file == file)
			return true;
	return false;
}

/*
 * Write-protect a shared mapping again: drop its page-table entries, so that
 * every page faults in afresh.  The page cache keeps the data (a dirty entry
 * dirties its page); a read fault maps the page read-only, as the mapping's
 * own protection is under write notification, and the first write to it goes
 * through rcow_page_mkwrite().  zap_page_range() gathers and flushes the TLB
 * itself: the architecture's TLB-gather internals are not for modules.
 * Called with the mapping's mmap_lock held for writing, so that no write
 * fault of its process is half-way through.
 */
static void rcow_wp_vma(struct vm_area_struct *vma)
{
	zap_page_range(vma, vma->vm_start, vma->vm_end - vma->vm_start);
}

/*
 * Drop @file's entries; with @discard, also throw away the private copies in
 * the holder mappings so that they show the file's current content again.
 * Called with snap_lock held.  The entries are unlinked under the rwsem but
 * zapped after it is dropped: the fault path takes the rwsem inside a
 * writer's mmap_lock, so no mmap_lock may be waited for under it for writing.
 */
static void __rcow_snapshot_release(struct address_space *mapping,
				    struct rcow_mapping_data *data,
				    struct file *file, bool discard)
{
	struct rcow_map_entry *e, *tmp;
	struct vm_area_struct *vma;
	LIST_HEAD(gone);

	down_write(&data->rwsem);
	list_for_each_entry_safe(e, tmp, &mapping->private_list, link)
		if (e->file == file)
			list_move_tail(&e->link, &gone);
	if (!list_empty(&gone) && !WARN_ON(!data->active_snapshots))
		data->active_snapshots--;
	up_write(&data->rwsem);

	list_for_each_entry_safe(e, tmp, &gone, link) {
		if (discard && mmget_not_zero(e->mm)) {
			mmap_read_lock(e->mm);
			vma = rcow_entry_vma(e);
			if (vma)
				zap_page_range(vma, vma->vm_start,
					       vma->vm_end - vma->vm_start);
			mmap_read_unlock(e->mm);
			mmput(e->mm);
		}
		rcow_del_map_entry(e);
	}
}

static void rcow_snapshot_release(struct file *file, bool discard)
{
	struct address_space *mapping = file->f_mapping;
	struct rcow_mapping_data *data = rcow_find_mapping_data(mapping);

	if (!data || list_empty(&mapping->private_list))
		return;
	mutex_lock(&data->snap_lock);
	__rcow_snapshot_release(mapping, data, file, discard);
	mutex_unlock(&data->snap_lock);
}

/*
 * A write fault could not make a holder's copy and let the write go on: that
 * holder's view no longer is a snapshot.  Release the snapshot of every open
 * file with such an entry, discarding its copies, as the release command
 * does.  Runs from a work item because the fault holds the writer's
 * mmap_lock and may wait for neither snap_lock nor a holder's mmap_lock.
 */
static void rcow_drop_work(struct work_struct *work)
{
	struct rcow_mapping_data *data =
		container_of(work, struct rcow_mapping_data, drop_work);
	struct address_space *mapping = data->mapping;
	struct rcow_map_entry *e;
	struct file *file;

	/* snap_lock keeps each file's entries, and so the file, until released */
	mutex_lock(&data->snap_lock);
	do {
		file = NULL;
		down_read(&data->rwsem);
		list_for_each_entry(e, &mapping->private_list, link) {
			if (READ_ONCE(e->dropped)) {
				file = e->file;
				break;
			}
		}
		up_read(&data->rwsem);
		if (file)
			__rcow_snapshot_release(mapping, data, file, true);
	} while (file);
	mutex_unlock(&data->snap_lock);
}

/* Let a pending drop finish, so that the caller sees the settled state */
static void rcow_settle(struct address_space *mapping)
{
	struct rcow_mapping_data *data = rcow_find_mapping_data(mapping);

	if (data)
		flush_work(&data->drop_work);
}

/*
 * Write-protect every shared mapping of the file, in any process.  Under
 * i_mmap_rwsem an mmap_lock may only be tried (the kernel orders mmap_lock
 * first); the mappings whose lock was busy are remembered and done after the
 * tree lock is dropped.
 */
static int rcow_wp_shared(struct address_space *mapping)
{
	struct rcow_map_entry *e, *tmp;
	struct vm_area_struct *vma;
	LIST_HEAD(deferred);
	int err = 0;

	i_mmap_lock_read(mapping);
	for (vma = vma_interval_tree_iter_first(&mapping->i_mmap, 0, ULONG_MAX);
	     vma; vma = vma_interval_tree_iter_next(vma, 0, ULONG_MAX)) {
		if (!(vma->vm_flags & VM_SHARED))
			continue;
		if (mmap_write_trylock(vma->vm_mm)) {
			rcow_wp_vma(vma);
			mmap_write_unlock(vma->vm_mm);
		} else if (!rcow_add_map_entry(vma, &deferred)) {
			err = -ENOMEM;
			break;
		}
	}
	i_mmap_unlock_read(mapping);

	list_for_each_entry_safe(e, tmp, &deferred, link) {
		if (!err && !mmget_not_zero(e->mm))
			err = -ENOMEM;
		if (!err) {
			VMA_ITERATOR(vmi, e->mm, e->start);

			mmap_write_lock(e->mm);
			for_each_vma_range(vmi, vma, e->end)
				if (vma->vm_file == e->file &&
				    vma->vm_flags == e->vm_flags)
					rcow_wp_vma(vma);
			mmap_write_unlock(e->mm);
			mmput(e->mm);
		}
		rcow_del_map_entry(e);
	}
	return err;
}

static long rcow_enable_snapshot(struct file *file, void __user *argp)
{
	struct address_space *mapping = file->f_mapping;
	struct rcow_mapping_data *data;
	struct rcow_map_entry *e, *tmp;
	struct vm_area_struct *vma;
	bool added = false;
	int err = 0;

	/*
	 * A snapshot blocks truncation and makes every writer copy pages into
	 * the holder: only those who may write the file may take one.
	 */
	if (!(file->f_mode & FMODE_WRITE))
		return -EBADF;

	data = rcow_get_mapping_data(mapping);
	if (!data)
		return -ENOMEM;

	flush_work(&data->drop_work);
	mutex_lock(&data->snap_lock);
	down_write(&data->rwsem);
	if (rcow_file_holds(mapping, file)) {
		up_write(&data->rwsem);
		mutex_unlock(&data->snap_lock);
		return -EEXIST;
	}

	/* Register every mapping made through this open file, in any process */
	i_mmap_lock_read(mapping);
	for (vma = vma_interval_tree_iter_first(&mapping->i_mmap, 0, ULONG_MAX);
	     vma; vma = vma_interval_tree_iter_next(vma, 0, ULONG_MAX)) {
		if (vma->vm_file != file)
			continue;
		if ((vma->vm_flags & (VM_WRITE | VM_SHARED)) != VM_WRITE) {
			err = -EINVAL;
			break;
		}
		if (!rcow_add_map_entry(vma, &mapping->private_list)) {
			err = -ENOMEM;
			break;
		}
		added = true;
	}
	i_mmap_unlock_read(mapping);

	if (err) {
		list_for_each_entry_safe(e, tmp, &mapping->private_list, link)
			if (e->file == file)
				rcow_del_map_entry(e);
		up_write(&data->rwsem);
		mutex_unlock(&data->snap_lock);
		return err;
	}
	if (added)
		data->active_snapshots++;
	data->total_snapshots++;
	up_write(&data->rwsem);

	err = rcow_wp_shared(mapping);
	if (err)
		__rcow_snapshot_release(mapping, data, file, true);
	mutex_unlock(&data->snap_lock);
	return err;
}

static long rcow_release_snapshot(struct file *file, void __user *argp)
{
	rcow_settle(file->f_mapping);
	rcow_snapshot_release(file, true);
	return 0;
}

static long rcow_get_snapshot_info(struct file *file, void __user *argp)
{
	struct address_space *mapping = file->f_mapping;
	struct rcow_mapping_data *data = rcow_find_mapping_data(mapping);
	struct rcow_snapshot_info info = {};

	if (data) {
		flush_work(&data->drop_work);
		down_read(&data->rwsem);
		info.active_snapshots = data->active_snapshots;
		info.total_snapshots = data->total_snapshots;
		info.has_snapshot = rcow_file_holds(mapping, file);
		up_read(&data->rwsem);
	}
	if (copy_to_user(argp, &info, sizeof(info)))
		return -EFAULT;
	return 0;
}

static const struct rcow_ioctl_cmd {
	unsigned int cmd;
	long (*fn)(struct file *file, void __user *argp);
} rcow_ioctl_cmds[] = {
	{ RCOW_IOC_ENABLE_SNAPSHOT,	rcow_enable_snapshot },
	{ RCOW_IOC_RELEASE_SNAPSHOT,	rcow_release_snapshot },
	{ RCOW_IOC_GET_SNAPSHOT_INFO,	rcow_get_snapshot_info },
};

/* No capability needed; enable wants a descriptor open for writing */
static long rcow_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	int i;

	for (i = 0; i < ARRAY_SIZE(rcow_ioctl_cmds); i++)
		if (rcow_ioctl_cmds[i].cmd == cmd)
			return rcow_ioctl_cmds[i].fn(file, (void __user *)arg);
	return -EINVAL;
}

static int rcow_file_release(struct inode *inode, struct file *file)
{
	/*
	 * Every mapping holds a reference on its file, so no mapping made
	 * through it is left and there are no copies to discard.
	 */
	rcow_snapshot_release(file, false);
	return 0;
}

#ifdef TARNVOL_FAULT_INJECT
/*
 * Test builds only: debugfs "tarnvol/fail_copies" holds a number of forced
 * copies still to fail, as if the holder's page could not be had.
 */
static atomic_t rcow_fail_copies = ATOMIC_INIT(0);
static struct dentry *tarnvol_debugfs;

static bool rcow_copy_fault_injected(void)
{
	return atomic_add_unless(&rcow_fail_copies, -1, 0);
}

static void tarnvol_debugfs_init(void)
{
	tarnvol_debugfs = debugfs_create_dir("tarnvol", NULL);
	debugfs_create_atomic_t("fail_copies", 0600, tarnvol_debugfs,
				&rcow_fail_copies);
}

static void tarnvol_debugfs_exit(void)
{
	debugfs_remove_recursive(tarnvol_debugfs);
}
#else
static inline bool rcow_copy_fault_injected(void) { return false; }
static inline void tarnvol_debugfs_init(void) { }
static inline void tarnvol_debugfs_exit(void) { }
#endif

/*
 * Give a holder its own copy of the page at @addr of its private writable
 * mapping, with the content from before the write: fault it in for writing.
 * Called with the holder's mmap_lock held.
 */
static bool rcow_copy_into_holder(struct mm_struct *mm, unsigned long addr)
{
	if (rcow_copy_fault_injected())
		return false;
	return get_user_pages_remote(mm, addr, 1, FOLL_WRITE, NULL, NULL, NULL) == 1;
}

/*
 * Write fault through a shared mapping, before the page is made writable:
 * give every holder its own copy of the page first.  Entered with the
 * writer's mmap_lock held for reading.
 *
 * A holder's mmap_lock is only tried here, never waited for.  Two processes
 * that are each a holder and a writer would otherwise each hold their own
 * lock and wait for the other's, which a mapper queued on each lock turns
 * into a deadlock (readers queue behind a waiting writer).  When a holder's
 * lock is busy, the fault gives up before the page is made writable
 * (VM_FAULT_NOPAGE): the writer's mmap_lock is dropped on the way out and
 * the access faults again.  Copies made before stay: a holder gets one copy
 * of a page per snapshot, and faulting it again finds it there.
 *
 * A holder whose copy cannot be made loses its snapshot (rcow_drop_work());
 * the write goes on.
 */
static vm_fault_t rcow_page_mkwrite(struct vm_fault *vmf)
{
	struct mm_struct *writer_mm = vmf->vma->vm_mm;
	struct address_space *mapping = vmf->vma->vm_file->f_mapping;
	struct rcow_mapping_data *data;
	struct vm_area_struct *vma;
	struct rcow_map_entry *e;
	unsigned long addr;
	vm_fault_t ret = 0;

	if (list_empty(&mapping->private_list))
		return 0;
	data = rcow_find_mapping_data(mapping);
	if (!data)
		return 0;

	down_read(&data->rwsem);
	list_for_each_entry(e, &mapping->private_list, link) {
		if (READ_ONCE(e->dropped) || !mmget_not_zero(e->mm))
			continue;
		/* The writer's own mm is already locked for reading */
		if (e->mm != writer_mm && !mmap_read_trylock(e->mm)) {
			mmput_async(e->mm);
			ret = VM_FAULT_NOPAGE;
			break;
		}

		vma = rcow_entry_vma(e);
		addr = vma ? rcow_page_addr(vma, vmf->pgoff) : 0;
		/*
		 * Without its copy the holder would see the write: its snapshot
		 * is dropped, not the writer, which is not at fault.
		 */
		if (addr && !rcow_copy_into_holder(e->mm, addr) &&
		    !xchg(&e->dropped, true)) {
			pr_err_ratelimited("rcow: failed to get user page.  %p: the holder's snapshot is dropped\n",
					   vma);
			schedule_work(&data->drop_work);
		}

		if (e->mm != writer_mm)
			mmap_read_unlock(e->mm);
		/* Never the last user here: exit_mmap under our locks would deadlock */
		mmput_async(e->mm);
	}
	up_read(&data->rwsem);
	/* let the busy lock's owner run before the access faults again */
	if (ret == VM_FAULT_NOPAGE)
		cond_resched();
	return ret;
}

/*
 * Every size change of a file: while a snapshot exists nobody may shrink the
 * file, and a holder may not change its size through its own descriptor.
 * The entry list is read under the record's rwsem, always: an enable may be
 * filling it, or its error path emptying it, right now.
 */
static int rcow_truncate_setsize(struct inode *inode, struct iattr *attr)
{
	struct address_space *mapping = inode->i_mapping;
	struct rcow_mapping_data *data = rcow_get_mapping_data(mapping);
	int err = 0;

	/* without a record the list cannot be read safely: fail, change nothing */
	if (!data)
		return -ENOMEM;
	down_read(&data->rwsem);
	if (!list_empty(&mapping->private_list) &&
	    (attr->ia_size < inode->i_size ||
	     ((attr->ia_valid & ATTR_FILE) && rcow_file_holds(mapping, attr->ia_file))))
		err = -EPERM;
	else
		truncate_setsize(inode, attr->ia_size);
	up_read(&data->rwsem);
	return err;
}

static void rcow_free_mapping_data(struct address_space *mapping)
{
	struct rcow_mapping_data *data = mapping->private_data;
	struct rcow_map_entry *e, *tmp;

	if (!data)
		return;
	/* a drop may still be queued; the entries it was for are gone */
	cancel_work_sync(&data->drop_work);
	/* Every entry goes with the last close of its file, before eviction */
	WARN_ON(!list_empty(&mapping->private_list));
	list_for_each_entry_safe(e, tmp, &mapping->private_list, link)
		rcow_del_map_entry(e);
	mapping->private_data = NULL;
	kfree(data);
}

/* ---------------------------------------------------------------------
 * Address space, mapping and file operations
 */

static int tarnvol_read_folio(struct file *file, struct folio *folio)
{
	return ram_aops.read_folio(file, folio);
}

static bool tarnvol_dirty_folio(struct address_space *mapping, struct folio *folio)
{
	return ram_aops.dirty_folio(mapping, folio);
}

/* Admit a write only while the growth of the file fits the budget */
static int tarnvol_write_begin(struct file *file, struct address_space *mapping,
			       loff_t pos, unsigned int len,
			       struct page **pagep, void **fsdata)
{
	struct inode *inode = mapping->host;
	u64 old = tarnvol_pages(inode->i_size);
	u64 new = tarnvol_pages(pos + len);

	if (new > old && !tarnvol_budget_admits(TARNVOL_SB(inode->i_sb), new - old))
		return -ENOSPC;
	return simple_write_begin(file, mapping, pos, len, pagep, fsdata);
}

/* Charge what the write really added, before the size is updated */
static int tarnvol_write_end(struct file *file, struct address_space *mapping,
			     loff_t pos, unsigned int len, unsigned int copied,
			     struct page *page, void *fsdata)
{
	struct inode *inode = mapping->host;
	u64 old = tarnvol_pages(inode->i_size);
	u64 new = tarnvol_pages(pos + copied);

	if (new > old)
		percpu_counter_add(&TARNVOL_SB(inode->i_sb)->used_pages, new - old);
	return ram_aops.write_end(file, mapping, pos, len, copied, page, fsdata);
}

static const struct address_space_operations tarnvol_aops = {
	.read_folio	= tarnvol_read_folio,
	.dirty_folio	= tarnvol_dirty_folio,
	.write_begin	= tarnvol_write_begin,
	.write_end	= tarnvol_write_end,
};

static vm_fault_t tarnvol_fault(struct vm_fault *vmf)
{
	return filemap_fault(vmf);
}

static vm_fault_t tarnvol_map_pages(struct vm_fault *vmf, pgoff_t start_pgoff,
				    pgoff_t end_pgoff)
{
	return filemap_map_pages(vmf, start_pgoff, end_pgoff);
}

static const struct vm_operations_struct tarnvol_vm_ops = {
	.fault		= tarnvol_fault,
	.map_pages	= tarnvol_map_pages,
	.page_mkwrite	= rcow_page_mkwrite,
};

/*
 * The page_mkwrite entry puts shared writable mappings under write
 * notification: their pages are mapped read-only until the first write.
 */
static int tarnvol_mmap(struct file *file, struct vm_area_struct *vma)
{
	vma->vm_ops = &tarnvol_vm_ops;
	return 0;
}

static unsigned long tarnvol_get_unmapped_area(struct file *file,
					       unsigned long addr,
					       unsigned long len,
					       unsigned long pgoff,
					       unsigned long flags)
{
	return current->mm->get_unmapped_area(file, addr, len, pgoff, flags);
}

static const struct file_operations tarnvol_file_operations = {
	.llseek			= generic_file_llseek,
	.read_iter		= generic_file_read_iter,
	.write_iter		= generic_file_write_iter,
	.unlocked_ioctl		= rcow_ioctl,
	.mmap			= tarnvol_mmap,
	.release		= rcow_file_release,
	.fsync			= noop_fsync,
	.get_unmapped_area	= tarnvol_get_unmapped_area,
	.splice_write		= iter_file_splice_write,
	.splice_read		= generic_file_splice_read,
};

/* ---------------------------------------------------------------------
 * Inodes and directories
 */

static int tarnvol_setattr(struct user_namespace *mnt_userns,
			   struct dentry *dentry, struct iattr *attr)
{
	struct inode *inode = d_inode(dentry);
	struct tarnvol_sb_info *sbi = TARNVOL_SB(inode->i_sb);
	int err;

	err = setattr_prepare(mnt_userns, dentry, attr);
	if (err)
		return err;

	if (attr->ia_valid & ATTR_SIZE) {
		s64 delta = tarnvol_pages(attr->ia_size) - tarnvol_pages(inode->i_size);

		if (delta > 0 && !tarnvol_budget_admits(sbi, delta))
			return -ENOSPC;
		err = rcow_truncate_setsize(inode, attr);
		if (err)
			return err;
		percpu_counter_add(&sbi->used_pages, delta);
	}
	setattr_copy(mnt_userns, inode, attr);
	mark_inode_dirty(inode);
	return 0;
}

static const struct inode_operations tarnvol_file_inode_operations = {
	.setattr	= tarnvol_setattr,
	.getattr	= simple_getattr,
};

static struct inode *tarnvol_get_inode(struct super_block *sb,
				       const struct inode *dir, umode_t mode,
				       dev_t dev)
{
	struct inode *inode = new_inode(sb);

	if (!inode)
		return NULL;

	inode->i_ino = get_next_ino();
	inode_init_owner(&init_user_ns, inode, dir, mode);
	inode->i_mapping->a_ops = &tarnvol_aops;
	mapping_set_gfp_mask(inode->i_mapping, GFP_HIGHUSER);
	mapping_set_unevictable(inode->i_mapping);
	inode->i_atime = inode->i_mtime = inode->i_ctime = current_time(inode);

	switch (mode & S_IFMT) {
	case S_IFDIR:
		inode->i_op = &tarnvol_dir_inode_operations;
		inode->i_fop = &simple_dir_operations;
		/* directories start with two links, "." included */
		inc_nlink(inode);
		break;
	case S_IFREG:
		inode->i_op = &tarnvol_file_inode_operations;
		inode->i_fop = &tarnvol_file_operations;
		break;
	default:
		/* left with the kernel's defaults: it cannot be opened */
		pr_err_ratelimited("%s: unsupported inode mode\n", __func__);
		break;
	}
	return inode;
}

static int tarnvol_mknod(struct user_namespace *mnt_userns, struct inode *dir,
			 struct dentry *dentry, umode_t mode, dev_t dev)
{
	struct inode *inode = tarnvol_get_inode(dir->i_sb, dir, mode, dev);
	int err;

	if (!inode)
		return -ENOSPC;

	err = security_inode_init_security(inode, dir, &dentry->d_name, NULL, NULL);
	if (err && err != -EOPNOTSUPP) {
		iput(inode);
		return err;
	}

	d_instantiate(dentry, inode);
	dget(dentry);	/* pinned until unlinked or unmounted */
	dir->i_mtime = dir->i_ctime = current_time(dir);
	return 0;
}

static int tarnvol_mkdir(struct user_namespace *mnt_userns, struct inode *dir,
			 struct dentry *dentry, umode_t mode)
{
	int err = tarnvol_mknod(mnt_userns, dir, dentry, mode | S_IFDIR, 0);

	if (!err)
		inc_nlink(dir);
	return err;
}

static int tarnvol_create(struct user_namespace *mnt_userns, struct inode *dir,
			  struct dentry *dentry, umode_t mode, bool excl)
{
	return tarnvol_mknod(mnt_userns, dir, dentry, mode | S_IFREG, 0);
}

static const struct inode_operations tarnvol_dir_inode_operations = {
	.create		= tarnvol_create,
	.lookup		= simple_lookup,
	.link		= simple_link,
	.unlink		= simple_unlink,
	.mkdir		= tarnvol_mkdir,
	.rmdir		= simple_rmdir,
	.mknod		= tarnvol_mknod,
	.rename		= simple_rename,
};

/* ---------------------------------------------------------------------
 * Super block
 */

static void tarnvol_evict_inode(struct inode *inode)
{
	truncate_inode_pages_final(&inode->i_data);
	if (S_ISREG(inode->i_mode))
		percpu_counter_sub(&TARNVOL_SB(inode->i_sb)->used_pages,
				   tarnvol_pages(inode->i_size));
	rcow_free_mapping_data(inode->i_mapping);
	clear_inode(inode);
}

static void tarnvol_put_super(struct super_block *sb)
{
	struct tarnvol_sb_info *sbi = TARNVOL_SB(sb);

	percpu_counter_destroy(&sbi->used_pages);
	kfree(sbi);
	sb->s_fs_info = NULL;
}

static int tarnvol_statfs(struct dentry *dentry, struct kstatfs *buf)
{
	struct tarnvol_sb_info *sbi = TARNVOL_SB(dentry->d_sb);
	s64 used = percpu_counter_sum(&sbi->used_pages);

	buf->f_type = TARNVOL_MAGIC;
	buf->f_bsize = PAGE_SIZE;
	buf->f_blocks = sbi->max_pages;
	/* concurrent writes may overshoot the budget a little: none is free */
	buf->f_bfree = used < (s64)sbi->max_pages ? sbi->max_pages - used : 0;
	buf->f_bavail = buf->f_bfree;
	buf->f_namelen = NAME_MAX;
	return 0;
}

static int tarnvol_show_options(struct seq_file *m, struct dentry *root)
{
	struct tarnvol_sb_info *sbi = TARNVOL_SB(root->d_sb);

	seq_printf(m, ",size=%lluk", sbi->max_pages << (PAGE_SHIFT - 10));
	seq_printf(m, ",mode=%o", sbi->mode);
	return 0;
}

static const struct super_operations tarnvol_ops = {
	.drop_inode	= generic_delete_inode,
	.evict_inode	= tarnvol_evict_inode,
	.put_super	= tarnvol_put_super,
	.statfs		= tarnvol_statfs,
	.show_options	= tarnvol_show_options,
};

enum { Opt_mode, Opt_size, Opt_err };

/*
 * An item that matches neither pattern is ignored (with a warning): an
 * unknown option, an empty "size=", a "mode=" that is not wholly octal
 * digits.  Start-up scripts may pass such items and expect the mount.
 */
static const match_table_t tarnvol_tokens = {
	{ Opt_mode,	"mode=%o" },
	{ Opt_size,	"size=%s" },
	{ Opt_err,	NULL }
};

/*
 * "size=" is bytes with an optional K/M/G/T/P/E suffix, or a percentage of
 * RAM with a trailing "%".
 */
static int tarnvol_parse_size(const char *value, u64 *pages)
{
	char *rest;
	u64 bytes = memparse(value, &rest);

	if (*rest == '%') {
		u64 ram;

		if (check_mul_overflow(bytes, (u64)PAGE_SIZE, &ram) ||
		    check_mul_overflow(ram, (u64)totalram_pages(), &ram))
			return -EINVAL;
		bytes = (ram >> 2) / 25;
		rest++;
	}
	if (*rest)
		return -EINVAL;
	*pages = bytes / PAGE_SIZE + !!(bytes % PAGE_SIZE);
	return 0;
}

static int tarnvol_parse_options(char *data, struct tarnvol_sb_info *sbi)
{
	substring_t args[MAX_OPT_ARGS];
	char *p, *value;
	int mode, err;

	while ((p = strsep(&data, ",")) != NULL) {
		if (!*p)
			continue;
		switch (match_token(p, tarnvol_tokens, args)) {
		case Opt_mode:
			if (match_octal(&args[0], &mode)) {
				pr_err("tarnvol: bad mount option \"%s\"\n", p);
				return -EINVAL;
			}
			sbi->mode = mode & 07777;
			break;
		case Opt_size:
			value = match_strdup(&args[0]);
			if (!value)
				return -ENOMEM;
			err = tarnvol_parse_size(value, &sbi->max_pages);
			kfree(value);
			if (err) {
				pr_err("tarnvol: bad mount option \"%s\"\n", p);
				return err;
			}
			break;
		default:
			pr_warn("tarnvol: ignoring mount option \"%s\"\n", p);
			break;
		}
	}
	return 0;
}

static int tarnvol_fill_super(struct super_block *sb, void *data, int silent)
{
	struct tarnvol_sb_info *sbi;
	struct inode *inode;
	int err;

	sbi = kzalloc(sizeof(*sbi), GFP_KERNEL);
	if (!sbi)
		return -ENOMEM;
	sb->s_fs_info = sbi;
	err = percpu_counter_init(&sbi->used_pages, 0, GFP_KERNEL);
	if (err) {
		kfree(sbi);
		sb->s_fs_info = NULL;
		return err;
	}
	sbi->mode = TARNVOL_DEFAULT_MODE;
	sbi->max_pages = totalram_pages() >> 1;

	err = tarnvol_parse_options(data, sbi);
	if (err)
		goto fail;

	sb->s_maxbytes = LLONG_MAX;
	sb->s_blocksize = PAGE_SIZE;
	sb->s_blocksize_bits = PAGE_SHIFT;
	sb->s_magic = TARNVOL_MAGIC;
	sb->s_op = &tarnvol_ops;
	sb->s_time_gran = 1;

	inode = tarnvol_get_inode(sb, NULL, S_IFDIR | sbi->mode, 0);
	sb->s_root = d_make_root(inode);
	if (!sb->s_root) {
		err = -ENOMEM;
		goto fail;
	}
	return 0;

fail:
	percpu_counter_destroy(&sbi->used_pages);
	kfree(sbi);
	sb->s_fs_info = NULL;
	return err;
}

static struct dentry *tarnvol_mount(struct file_system_type *fs_type, int flags,
				    const char *dev_name, void *data)
{
	return mount_nodev(fs_type, flags, data, tarnvol_fill_super);
}

static struct file_system_type tarnvol_fs_type = {
	.owner		= THIS_MODULE,
	.name		= "tarnvol",
	.mount		= tarnvol_mount,
	.kill_sb	= kill_litter_super,
	.fs_flags	= FS_USERNS_MOUNT,
};

static int __init tarnvol_init(void)
{
	int err = register_filesystem(&tarnvol_fs_type);

	if (err)
		return err;
	tarnvol_debugfs_init();
	pr_info("Initialized Reverse CoW filesystem\n");
	return 0;
}

static void __exit tarnvol_exit(void)
{
	tarnvol_debugfs_exit();
	unregister_filesystem(&tarnvol_fs_type);
	pr_info("Bye\n");
}

module_init(tarnvol_init);
module_exit(tarnvol_exit);

MODULE_DESCRIPTION("RAM filesystem with reverse copy-on-write snapshots");
MODULE_LICENSE("GPL");
MODULE_ALIAS_FS("tarnvol");
