/* SPDX-License-Identifier: GPL-2.0 */
/*
 * gfuzz: the guest fuzzer of the platform's own interfaces.  Shared
 * declarations of its parts:
 *   gfuzz.c    command line, the supervisor (kernel log, hangs, reports)
 *   discover.c what the loaded modules added: device nodes, files,
 *              netlink families, network devices; deny and skip lists
 *   values.c   the random source, values, bad pointers, buffers
 *   dev.c      device nodes: ioctl, read/write, mmap and friends
 *   file.c     sysfs, debugfs and /proc files
 *   nl.c       generic netlink families
 *   net.c      network devices, our socket options and prctls
 *   race.c     the life-cycle races: remove, unbind, rmmod under load
 *   fault.c    fault injection: the Nth allocation of a call fails
 *   seq.c      sequences: create, use, remove, create again, two at once
 */
#ifndef GFUZZ_H
#define GFUZZ_H

#include <setjmp.h>
#include <stdio.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <linux/ioctl.h>

/* ---- generated tables (gen-tables.sh) ---- */
struct ioc_ent {
	const char *name;
	unsigned int cmd;
	const char *origin;
};
extern const struct ioc_ent *const ioc_tables[];
extern const char *const names_table[];
extern const char *const modules_table[];
extern const char *const fixtures_table[];

/* ---- interfaces ---- */
enum iface_kind { IF_DEV, IF_FILE, IF_GENL, IF_NETDEV, IF_KERNEL, IF_KINDS };

#define NAME_LEN	256

struct iface {
	char name[NAME_LEN];	/* path, "genl:FAMILY", "net:IFNAME", "kernel:WHAT" */
	enum iface_kind kind;
	unsigned int mode;	/* st_mode of a node or file */
	int genl_id;		/* IF_GENL: family id */
	unsigned long calls;	/* calls made, over all phases */
	unsigned long errors;	/* of them failed with an errno */
};

#define MAX_IFACES	2048

struct ifset {
	struct iface *v;
	int n;
};

/* ---- the worker's record of what it does (shared with the supervisor) ---- */
#define RING		48
#define DESC_LEN	320

#define SLOTS		8	/* threads of a worker: 0 the main one */

/* what fault injection reached (fault.c) */
#define FAULT_KEYS	96
#define FAULT_KEY	112
#define FAULT_MAX_N	200	/* the deepest allocation a walk tries */
#define FAULT_WALK_SECS	10	/* and for this long at most */

struct fault_stats {
	int lock;
	unsigned long walks;		/* calls walked */
	unsigned long hits;		/* calls that failed by injection */
	int nkeys;
	struct {
		char name[FAULT_KEY];	/* the call's kind */
		unsigned long hits;
		unsigned int max_n;	/* the deepest allocation that failed */
	} key[FAULT_KEYS];
};

struct progress {
	volatile unsigned long calls;	/* calls begun */
	volatile unsigned long errors;
	struct {
		volatile int in_call;
		volatile int tid;
		volatile double since;	/* when the call began */
		char cur[DESC_LEN];	/* the call in progress, or the last */
	} th[SLOTS];
	char cur[DESC_LEN];		/* the last call begun by any thread */
	volatile unsigned int pos;	/* next slot of ring */
	char ring[RING][DESC_LEN];	/* the last calls */
	/* a finding the worker saw itself (an oracle, not the kernel log) */
	volatile int finding;
	char finding_text[2048];
	struct fault_stats faults;
};

extern struct progress *prog;
extern int trace_calls;		/* replay: every call to the report port too */
extern __thread int my_slot;	/* this thread's entry in progress.th */

/* begin/end of one call: description first, so that a call that never
 * returns is known */
void call_begin(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
long call_end(long ret);
void oracle_finding(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* ---- values.c ---- */
void rnd_seed(uint64_t seed);
uint64_t rnd_state(void);
void rnd_restore(uint64_t state);
uint64_t rnd64(void);
unsigned int rnd(unsigned int n);	/* 0 .. n-1 */
int chance(unsigned int pct);
uint64_t hash_str(uint64_t h, const char *s);
uint64_t pick_int(void);		/* an interesting integer */
unsigned long pick_len(void);		/* an interesting length */
long long pick_off(void);		/* an interesting file offset */
void arena_init(void);
/* a pointer for a buffer of len bytes the kernel reads (in) or fills */
void *pick_ptr(size_t len, int in, const char **kind);
void fill_buf(void *p, size_t len);
void fill_text(char *buf, size_t cap, size_t *len, const char *seen);
void *good_buf(size_t len);		/* a valid buffer ending at a guard page */
void learn(const void *p, size_t len);	/* bytes a call returned, to reuse */

/* touch memory that may fault: 0 ok, else the signal */
int probe_read(const volatile void *p, size_t len);
int probe_write(volatile void *p, size_t len);

/* ---- discover.c ---- */
int snap_main(int argc, char **argv);
int discover(const char *before, const char *after, struct ifset *set);
int denied(const char *path, const char *op);
int skipped(const char *iface, const char *op);
void lists_load(const char *deny, const char *skip, const char *allow);
int our_module(const char *name);
int name_is_ours(const char *base);
int glob_match(const char *pat, const char *s);

/* ---- per-kind fuzzing: one call per invocation ---- */
struct devstate;
struct devstate *dev_state(struct iface *ifc);
void dev_call(struct iface *ifc, struct devstate *st);
void dev_close_all(struct devstate *st);
void dev_probe_ioctls(struct iface *ifc, struct devstate *st);
int dev_stale_maps(struct devstate *st, const char *why);
void dev_touch_maps(struct devstate *st);

void file_call(struct iface *ifc);
void genl_call(struct iface *ifc);
extern __thread int genl_other_cmd;	/* >= 0: the family's command of that index instead */
int genl_families(char (*names)[NAME_LEN], int *ids, int max);
void net_call(struct iface *ifc);
void kernel_call(struct iface *ifc);
int iface_call(struct iface *ifc, struct devstate *st);
void iomem_load(void);
void timer_arm(int ms);		/* a blocked call of this thread gets EINTR */
void timer_disarm(void);
void iomem_check(const char *iface, void *addr, size_t len);

/* ---- fault.c ---- */
extern __thread unsigned int fault_nth;
int fault_supported(void);
void fault_arm(void);
void fault_check(void);
void fault_begin(unsigned int n);
int fault_end(void);
void fault_record(const char *desc, unsigned int n);
void fault_walk(struct iface *ifc, struct devstate *st, double end);

/* ---- seq.c ---- */
int seq_run(struct ifset *set, double seconds, int fault_pct);
void dev_chain(struct iface *ifc, struct devstate *st);

/* ---- race.c ---- */
int race_run(struct ifset *set, const char *actions, double seconds);

/* ---- gfuzz.c ---- */
extern double now(void);
extern volatile int stop_worker;

#define ARRAY_SIZE(a)	(sizeof(a) / sizeof((a)[0]))
#define MIN(a, b)	((a) < (b) ? (a) : (b))

#endif /* GFUZZ_H */
