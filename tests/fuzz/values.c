// SPDX-License-Identifier: GPL-2.0
/*
 * gfuzz values: the random source (one per thread, seeded per interface
 * so that a seed replays), integers, lengths and offsets at the edges
 * that drivers get wrong, pointers that are NULL, kernel, unmapped,
 * read-only, too short or straddling a page, and texts for stores.
 */
#include <errno.h>
#include <execinfo.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "gfuzz.h"

static __thread uint64_t rs = 0x9e3779b97f4a7c15ULL;

void rnd_seed(uint64_t seed)
{
	rs = seed ? seed : 0x9e3779b97f4a7c15ULL;
}

/* the state, to make the same choices again (a fault-injection walk) */
uint64_t rnd_state(void)
{
	return rs;
}

void rnd_restore(uint64_t state)
{
	rs = state;
}

/* splitmix64: small, fast, and the same sequence everywhere */
uint64_t rnd64(void)
{
	uint64_t z = (rs += 0x9e3779b97f4a7c15ULL);

	z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
	z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
	return z ^ (z >> 31);
}

unsigned int rnd(unsigned int n)
{
	return n ? (unsigned int)(rnd64() % n) : 0;
}

int chance(unsigned int pct)
{
	return rnd(100) < pct;
}

uint64_t hash_str(uint64_t h, const char *s)
{
	h ^= 0xcbf29ce484222325ULL;
	while (*s)
		h = (h ^ (unsigned char)*s++) * 0x100000001b3ULL;
	return h;
}

static const uint64_t edge_ints[] = {
	0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 15, 16, 17, 31, 32, 33, 63, 64, 100, 127, 128,
	129, 255, 256, 257, 511, 512, 1023, 1024, 4095, 4096, 4097, 0x7fff, 0x8000,
	0xffff, 0x10000, 0x7fffff, 0xffffff, 0x1000000, 0x7fffffff, 0x80000000,
	0xfffffffe, 0xffffffff, 0x100000000ULL, 0x7fffffffffffffffULL,
	0x8000000000000000ULL, 0xfffffffffffffffeULL, 0xffffffffffffffffULL,
	0xaa, 0xfe, 0x7a, 0x80, 0xa51a, 0xc5c5, 0x5e2b7a91,
};

uint64_t pick_int(void)
{
	switch (rnd(8)) {
	case 0:
		return rnd64();
	case 1:
		return rnd(256);
	case 2:
		return -(uint64_t)rnd(64);
	case 3:
		return (uint64_t)1 << rnd(64);
	default:
		return edge_ints[rnd(ARRAY_SIZE(edge_ints))];
	}
}

static const unsigned long edge_lens[] = {
	0, 1, 2, 3, 4, 7, 8, 12, 15, 16, 24, 31, 32, 40, 63, 64, 100, 127, 128, 255,
	256, 257, 511, 512, 1000, 1023, 1024, 2048, 4095, 4096, 4097, 8191, 8192,
	16384, 65535, 65536, 65537, 1 << 20,
};

unsigned long pick_len(void)
{
	if (chance(10))
		return rnd(8192);
	return edge_lens[rnd(ARRAY_SIZE(edge_lens))];
}

static const long long edge_offs[] = {
	0, 0, 0, 1, 2, 3, 4, 7, 8, 15, 16, 255, 256, 511, 512, 4095, 4096, 4097,
	8192, 65536, 0x100000, 0x7fffffffLL, 0x80000000LL, 0xffffffffLL, 0x100000000LL,
	0x7ffffffffffff000LL, 0x7fffffffffffffffLL, -1, -4096,
};

long long pick_off(void)
{
	if (chance(10))
		return rnd(1 << 20);
	return edge_offs[rnd(ARRAY_SIZE(edge_offs))];
}

/* ---- memory ---- */

#define ARENA_PAGES	64	/* read-write, then a guard, a read-only page, a guard */
static char *arena, *rw_end, *ro_page;
static void probe_install(void);
static long page;

void arena_init(void)
{
	page = sysconf(_SC_PAGESIZE);
	arena = mmap(NULL, (ARENA_PAGES + 3) * page, PROT_READ | PROT_WRITE,
		     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (arena == MAP_FAILED) {
		perror("gfuzz: arena");
		exit(2);
	}
	rw_end = arena + ARENA_PAGES * page;
	ro_page = rw_end + page;
	memset(ro_page, 0x5a, page);
	mprotect(rw_end, page, PROT_NONE);
	mprotect(ro_page, page, PROT_READ);
	mprotect(ro_page + page, page, PROT_NONE);
	probe_install();
}

void *good_buf(size_t len)
{
	if (len > (size_t)ARENA_PAGES * page - 64)
		len = ARENA_PAGES * page - 64;
	return rw_end - len;
}

/* bytes the kernel gave back, offered again as input */
#define LEARN_SLOTS	32
#define LEARN_LEN	64
static __thread unsigned char learned[LEARN_SLOTS][LEARN_LEN];
static __thread unsigned int nlearned;

void learn(const void *p, size_t len)
{
	if (!len)
		return;
	memcpy(learned[nlearned++ % LEARN_SLOTS], p, MIN(len, LEARN_LEN));
}

void fill_buf(void *p, size_t len)
{
	unsigned char *b = p;
	size_t i;

	switch (rnd(7)) {
	case 0:
		memset(b, 0, len);
		break;
	case 1:
		memset(b, 0xff, len);
		break;
	case 2:
		for (i = 0; i < len; i++)
			b[i] = rnd64();
		break;
	case 3: /* small numbers in every word */
		memset(b, 0, len);
		for (i = 0; i + 4 <= len; i += 4) {
			uint32_t v = chance(70) ? rnd(16) : (uint32_t)pick_int();

			memcpy(b + i, &v, 4);
		}
		for (; i < len; i++)
			b[i] = rnd(4);
		break;
	case 4: /* edge values */
		for (i = 0; i + 8 <= len; i += 8) {
			uint64_t v = pick_int();

			memcpy(b + i, &v, 8);
		}
		for (; i < len; i++)
			b[i] = pick_int();
		break;
	case 5: /* something a call returned, a few bytes changed */
		if (nlearned) {
			const unsigned char *l = learned[rnd(MIN(nlearned, LEARN_SLOTS))];

			for (i = 0; i < len; i++)
				b[i] = l[i % LEARN_LEN];
			for (i = 0; len && i < 1 + rnd(3); i++)
				b[rnd(len)] = pick_int();
			break;
		}
		/* fall through */
	default: /* mostly zero, one field set */
		memset(b, 0, len);
		if (len) {
			uint64_t v = pick_int();
			size_t at = rnd(len);

			memcpy(b + at, &v, MIN(8, len - at));
		}
	}
}

static const uintptr_t kernel_addrs[] = {
	0xffffffff81000000UL,	/* kernel text */
	0xffff888000001000UL,	/* direct map */
	0xffff888000000000UL,
	0xffffffffff600000UL,	/* vsyscall page */
	0xfffffffffffff000UL,
	0x8000000000000000UL,	/* not canonical */
	0x00007ffffffff000UL,	/* top of user space, unmapped */
	0x1000UL,
	0xffffffffffffffffUL,
};

void *pick_ptr(size_t len, int in, const char **kind)
{
	void *p;

	/* a longer length than the arena: the buffer is too short for it */
	if (len > (size_t)ARENA_PAGES * page - 64)
		len = ARENA_PAGES * page - 64;

	switch (rnd(20)) {
	case 0:
		*kind = "null";
		return NULL;
	case 1:
		*kind = "kernel";
		return (void *)kernel_addrs[rnd(ARRAY_SIZE(kernel_addrs))];
	case 2:
		*kind = "unmapped";
		return rw_end;
	case 3:
		*kind = "straddle";
		p = rw_end - (len > 1 ? len / 2 : 0);
		if (in)
			fill_buf(p, rw_end - (char *)p);
		return p;
	case 4:
		*kind = "readonly";
		return ro_page + (len < (size_t)page ? page - len : 0);
	case 5:
		*kind = "short";
		p = good_buf(len / 2);
		if (in)
			fill_buf(p, len / 2);
		return p;
	case 6:
		*kind = "odd";
		p = rw_end - len - 1 - rnd(7);
		if (in)
			fill_buf(p, len);
		return p;
	default:
		*kind = "good";
		p = good_buf(len);
		if (in)
			fill_buf(p, len);
		else
			memset(p, 0xcc, len);
		return p;
	}
}

/* ---- texts for stores ---- */

static const char *const texts[] = {
	"", "\n", "0", "1", "2", "-1", "-0", "+1", "00", "0\n", "1\n", "7\n", "16\n", " 1",
	"1 ", "\t1\n", "255", "256", "65535", "65536", "2147483647", "2147483648",
	"-2147483648", "-2147483649", "4294967295", "4294967296",
	"9223372036854775807", "9223372036854775808", "18446744073709551615",
	"18446744073709551616", "99999999999999999999999999999999", "0x", "0x0",
	"0x1", "0xff", "0xffffffff", "0x1ffffffff", "0xffffffffffffffff", "-0x1",
	"0b1", "0o7", "017", "08", "1e3", "1.5", "abc", "on", "off", "yes", "no",
	"true", "false", "enable", "disable", "reset", "start", "stop", "clear",
	"all", "none", "1 2", "1 2 3", "1 2 3 4 5 6 7 8 9", "0 0 0", "1,2,3",
	"1-3", "a=b", "%s%s%s%n", "\xff\xfe", "1\n2\n", "0 0x100 0x20",
	"2 100 20", "65 0", "-1 -1 -1", "0xffffffff 0xffffffff 0xffffffff",
};

void fill_text(char *buf, size_t cap, size_t *len, const char *seen)
{
	size_t n = 0, i;

	switch (rnd(10)) {
	case 0: /* long */
		n = MIN(cap, (size_t)(chance(50) ? 4096 : 1 + rnd(cap)));
		for (i = 0; i < n; i++)
			buf[i] = chance(50) ? '9' : 'A' + rnd(26);
		break;
	case 1: /* binary */
		n = MIN(cap, (size_t)rnd(64));
		for (i = 0; i < n; i++)
			buf[i] = rnd64();
		break;
	case 2: /* a number */
		n = snprintf(buf, cap, chance(50) ? "%llu" : (chance(50) ? "0x%llx" : "%lld"),
			     (unsigned long long)pick_int());
		break;
	case 3: /* several numbers */
		for (i = 0, n = 0; i < 1 + rnd(6) && n + 24 < cap; i++)
			n += snprintf(buf + n, cap - n, chance(50) ? "%llx " : "%llu ",
				      (unsigned long long)(chance(60) ? rnd(64) : pick_int()));
		if (chance(50) && n)
			buf[n - 1] = '\n';
		break;
	case 4: /* what the file showed, changed a little */
		if (seen && *seen) {
			n = MIN(strlen(seen), cap);
			memcpy(buf, seen, n);
			for (i = 0; n && i < 1 + rnd(3); i++) {
				size_t at = rnd(n);

				buf[at] = (buf[at] >= '0' && buf[at] <= '9') ? '0' + rnd(10) :
					  (chance(50) ? buf[at] : (char)pick_int());
			}
			if (chance(30))
				n = rnd(n + 1);
			break;
		}
		/* fall through */
	default: {
		const char *t = texts[rnd(ARRAY_SIZE(texts))];

		n = MIN(cap, strlen(t));
		memcpy(buf, t, n);
		break;
	}
	}
	*len = n;
}

/* ---- touching memory that may fault ---- */

static __thread sigjmp_buf probe_env;
static __thread volatile int probing;

static void probe_handler(int sig, siginfo_t *si, void *uc)
{
	void *bt[32];
	int n;

	(void)uc;
	if (probing)
		siglongjmp(probe_env, sig);
	/* a fault of the fuzzer's own: where, for addr2line */
	n = backtrace(bt, 32);
	fprintf(stdout, "# fuzz-error: signal %d at address %p, backtrace:", sig, si->si_addr);
	while (n-- > 0)
		fprintf(stdout, " %p", bt[n]);
	fprintf(stdout, "\n");
	fflush(stdout);
	signal(sig, SIG_DFL);
	raise(sig);
}

static void probe_install(void)
{
	static int done;
	struct sigaction sa;

	if (done)
		return;
	done = 1;
	memset(&sa, 0, sizeof(sa));
	sa.sa_sigaction = probe_handler;
	sa.sa_flags = SA_SIGINFO | SA_NODEFER;
	sigaction(SIGSEGV, &sa, NULL);
	sigaction(SIGBUS, &sa, NULL);
}

/*
 * Touches each page of [p, p + len) (and, reading, its last byte), writing
 * back what it reads when write is set; returns the signal a touch raised,
 * or 0.
 */
static int probe(volatile unsigned char *b, size_t len, int write)
{
	int sig;
	size_t i;

	probe_install();
	sig = sigsetjmp(probe_env, 1);
	if (sig) {
		probing = 0;
		return sig;
	}
	probing = 1;
	for (i = 0; i < len; i += 4096) {
		if (write)
			b[i] = b[i];
		else
			(void)b[i];
	}
	if (len && !write)
		(void)b[len - 1];
	probing = 0;
	return 0;
}

int probe_read(const volatile void *p, size_t len)
{
	return probe((volatile unsigned char *)p, len, 0);
}

int probe_write(volatile void *p, size_t len)
{
	return probe(p, len, 1);
}
