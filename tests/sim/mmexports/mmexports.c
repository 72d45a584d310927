// Test-only module: imports the six memory-management helpers that the
// platform kernel exports for filesystem modules, under a non-GPL licence,
// so that loading it shows they are plain exports.
#include <linux/module.h>
#include <linux/mm.h>

static void *const mmexports_used[] = {
	tlb_gather_mmu,
	tlb_finish_mmu,
	change_protection,
	vma_interval_tree_iter_first,
	vma_interval_tree_iter_next,
	zap_page_range,
};

static int __init mmexports_init(void)
{
	pr_info("mmexports: %zu helpers resolved\n", ARRAY_SIZE(mmexports_used));
	return 0;
}

static void __exit mmexports_exit(void)
{
}

module_init(mmexports_init);
module_exit(mmexports_exit);
MODULE_LICENSE("Proprietary");
MODULE_DESCRIPTION("Checks that the memory-management helpers are plain exports");
