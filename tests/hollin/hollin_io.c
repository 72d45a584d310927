/*
 * hollin_io: the user side of hollinctl's character devices, for the
 * guest tests.
 *
 *   hollin_io poll DEV              "1" when DEV polls readable now, else "0"
 *   hollin_io ioctl CMD [ARG...]    a 'z' command on /dev/cpld: a command
 *                                   with data takes its record as hex bytes
 *                                   (missing ones 0) and prints it after the
 *                                   call; a command without data takes ARG
 *                                   as the value, as does any command whose
 *                                   ARG is "=VALUE"; it prints the result
 *                                   (a command whose word encodes size 0
 *                                   but that has a direction takes 8 bytes)
 *   hollin_io edge CMD              issue CMD with its record placed at the
 *                                   very end of a readable/writable page
 *                                   followed by an unmapped one, then one
 *                                   byte further; prints both results
 *                                   ("0" or "E<errno>")
 *   hollin_io badptr CMD            issue CMD with a pointer to an unmapped
 *                                   page; prints "0" or "E<errno>"
 *   hollin_io nocap CMD [ARG]       open /dev/cpld as root, give up root,
 *                                   issue CMD; prints "0" or "E<errno>"
 *   hollin_io mmap DEV LEN [OFF]    map LEN bytes at page offset OFF, print
 *                                   the first register of the mapping
 *   hollin_io mapw DEV LEN OFF HOW AT VALUE
 *                                   map as mmap, read and write, HOW
 *                                   "shared", "private" or "private-ro";
 *                                   store VALUE at byte AT (not read-only)
 *                                   and print that word
 *   hollin_io vnode DEV IRQFILE     own a virtual node: poll, raise the MSI
 *                                   through IRQFILE, poll twice; prints the
 *                                   three results
 *   hollin_io twice DEV             open DEV twice, close the first, open
 *                                   again; prints the three results
 *   hollin_io race ROUNDS           the MSI handler and the commands change
 *                                   the sub-interrupt mask at once (below);
 *                                   prints "rounds R lost L"
 *
 * Failures print "E<errno>" and exit with status 1.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "rp_dev_io.h"

static int do_ioctl(int argc, char **argv)
{
	unsigned long cmd = strtoul(argv[2], NULL, 0);
	unsigned int size = _IOC_SIZE(cmd), dir = _IOC_DIR(cmd), i;

	if (dir != _IOC_NONE && !size)
		size = 8;
	unsigned char buf[256] = { 0 };
	unsigned long arg;
	int fd, ret;

	fd = open("/dev/cpld", O_RDWR);
	if (fd < 0)
		return fail();
	if (dir == _IOC_NONE || (argc > 3 && argv[3][0] == '=')) {
		arg = argc > 3 ? strtoul(argv[3] + (argv[3][0] == '='), NULL, 0) : 0;
		dir = _IOC_NONE;
	} else {
		if (size > sizeof(buf))
			return 2;
		for (i = 0; i + 3 < (unsigned int)argc && i < size; i++)
			buf[i] = strtoul(argv[i + 3], NULL, 16);
		arg = (unsigned long)buf;
	}
	ret = ioctl(fd, cmd, arg);
	if (ret < 0)
		return fail();
	if (dir != _IOC_NONE) {
		for (i = 0; i < size; i++)
			printf("%s%02x", i ? " " : "", buf[i]);
		printf("\n");
	} else {
		printf("%d\n", ret);
	}
	return 0;
}

/* Two pages, the second unmapped: the record ends exactly at the hole. */
static int do_edge(char **argv)
{
	unsigned long cmd = strtoul(argv[2], NULL, 0);
	unsigned int size = _IOC_SIZE(cmd);
	long pg = sysconf(_SC_PAGESIZE);
	unsigned char *p;
	int fd = open("/dev/cpld", O_RDWR);

	if (fd < 0)
		return fail();
	p = edge_pages(pg);
	if (!p)
		return 1;
	/* operation 1 where the record has one: a valid request */
	if (size >= 4)
		p[pg - size] = 1;
	print_result(ioctl(fd, cmd, p + pg - size));
	printf(" ");
	if (size >= 4) {
		memmove(p + pg - size + 1, p + pg - size, size - 1);
		p[pg - size + 1] = 1;
	}
	print_result(ioctl(fd, cmd, p + pg - size + 1));
	printf("\n");
	return 0;
}

static int do_nocap(int argc, char **argv)
{
	unsigned long cmd = strtoul(argv[2], NULL, 0);
	unsigned long arg = argc > 3 ? strtoul(argv[3], NULL, 0) : 0;
	unsigned char buf[256] = { 0 };
	int fd = open_cpld_dropped();

	if (fd < 0)
		return fail();
	if (_IOC_DIR(cmd) != _IOC_NONE)
		arg = (unsigned long)buf;
	print_result(ioctl(fd, cmd, arg));
	printf("\n");
	return 0;
}

/*
 * race ROUNDS: the sub-interrupt mask (MB 0x94) changed from both sides at
 * once, the MSI handler on one CPU and the commands on the other.  Each
 * round starts with the mask holding the 28 bits that are not the EHSA
 * sources the handler masks; then at the same time
 *   - a child raises the MSI once with each of the EHSA sources 5, 6 and 7
 *     pending alone (the handler masks it), then keeps raising it with
 *     source 8 pending, and
 *   - this process clears the 28 bits, one card-interrupt enable each,
 *     then keeps issuing enables of no bit (a read-modify-write that
 *     changes nothing),
 * each side going on until the other has made its own changes.  Every bit
 * is set or cleared by one side only, once: at the end the mask must be
 * exactly the four EHSA sources, whatever the interleaving.  A lost change
 * stays visible, so the check does not depend on when it is made.
 * Prints "rounds R lost L" (L rounds whose mask was wrong) and the first
 * wrong mask.
 */
#define RACE_MB		"/sys/kernel/debug/simboard/devices/mb/"
#define RACE_EHSA	0x000001e0u	/* sources 5, 6, 7, 8 */
#define RACE_CARD_EN	0x00007AC8ul	/* card-interrupt enable: clears bits */
#define RACE_EHSA_CLR	0x00007ACBul
#define RACE_STATUS	0x80057AD8ul

struct race_sync {
	volatile int round, irq_set, cmd_set, irq_done;
};

static int race_reg_write(int fd, unsigned int off, unsigned int val)
{
	char b[64];
	int n = snprintf(b, sizeof(b), "0 0x%x 0x%x", off, val);

	return pwrite(fd, b, n, 0) == n ? 0 : -1;
}

static long race_reg_read(int fd, unsigned int off)
{
	char b[64];
	int n = snprintf(b, sizeof(b), "0 0x%x", off);

	if (pwrite(fd, b, n, 0) != n)
		return -1;
	n = pread(fd, b, sizeof(b) - 1, 0);
	if (n <= 0)
		return -1;
	b[n] = 0;
	return strtol(b, NULL, 0);
}

static void race_pin(int cpu)
{
	cpu_set_t set;

	CPU_ZERO(&set);
	CPU_SET(cpu, &set);
	sched_setaffinity(0, sizeof(set), &set);	/* one CPU: no matter */
}

/* The child: one MSI per source of its own, then source 8 until the end. */
static void race_irq_side(struct race_sync *rs, int rounds, int regs, int irq)
{
	static const int own[] = { 5, 6, 7 };
	int r, i;

	race_pin(1);
	for (r = 1; r <= rounds; r++) {
		while (rs->round != r)
			sched_yield();
		for (i = 0; i < 3; i++) {
			if (race_reg_write(regs, 0x84, ~(1u << own[i])) ||
			    pwrite(irq, "0", 1, 0) != 1)
				_exit(1);
		}
		__atomic_store_n(&rs->irq_set, r, __ATOMIC_SEQ_CST);
		if (race_reg_write(regs, 0x84, ~(1u << 8)))
			_exit(1);
		do {
			if (pwrite(irq, "0", 1, 0) != 1)
				_exit(1);
		} while (__atomic_load_n(&rs->cmd_set, __ATOMIC_SEQ_CST) != r);
		if (race_reg_write(regs, 0x84, 0xffffffff))
			_exit(1);
		__atomic_store_n(&rs->irq_done, r, __ATOMIC_SEQ_CST);
	}
	_exit(0);
}

static int do_race(char **argv)
{
	int rounds = atoi(argv[2]), lost = 0, dead = 0, r, b, status;
	int fd = open("/dev/cpld", O_RDWR);
	int regs = open(RACE_MB "regs", O_RDWR);
	int irq = open(RACE_MB "irq", O_WRONLY);
	unsigned char rec[8];
	struct race_sync *rs;
	long first = -1, m;
	pid_t pid;

	if (fd < 0 || regs < 0 || irq < 0)
		return fail();
	rs = mmap(NULL, sizeof(*rs), PROT_READ | PROT_WRITE,
		  MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	if (rs == MAP_FAILED)
		return fail();
	memset((void *)rs, 0, sizeof(*rs));
	pid = fork();
	if (pid < 0)
		return fail();
	if (!pid)
		race_irq_side(rs, rounds, regs, irq);
	race_pin(0);
	for (r = 1; r <= rounds; r++) {
		if (race_reg_write(regs, 0x84, 0xffffffff) ||
		    race_reg_write(regs, 0x94, ~RACE_EHSA))
			break;
		__atomic_store_n(&rs->round, r, __ATOMIC_SEQ_CST);
		for (b = 0; b < 32; b++)
			if (!(RACE_EHSA & (1u << b)))
				ioctl(fd, RACE_CARD_EN, 1ul << b);
		__atomic_store_n(&rs->cmd_set, r, __ATOMIC_SEQ_CST);
		while (__atomic_load_n(&rs->irq_set, __ATOMIC_SEQ_CST) != r &&
		       !dead)
			if (ioctl(fd, RACE_CARD_EN, 0ul) ||
			    waitpid(pid, &status, WNOHANG) == pid)
				dead = 1;
		while (__atomic_load_n(&rs->irq_done, __ATOMIC_SEQ_CST) != r &&
		       !dead)
			if (waitpid(pid, &status, WNOHANG) == pid)
				dead = 1;
			else
				sched_yield();
		if (dead)
			break;
		m = race_reg_read(regs, 0x94);
		if (m != RACE_EHSA) {
			if (first < 0)
				first = m;
			lost++;
		}
	}
	if (r <= rounds) {
		kill(pid, SIGKILL);
		waitpid(pid, &status, 0);
		printf("stopped in round %d\n", r);
		return 1;
	}
	waitpid(pid, &status, 0);
	if (!WIFEXITED(status) || WEXITSTATUS(status))
		return fail();
	race_reg_write(regs, 0x94, 0);
	/* every queued EHSA event reported and acknowledged */
	for (b = 0; b < 2048 && readable(fd) == 1; b++)
		if (ioctl(fd, RACE_STATUS, rec) || ioctl(fd, RACE_EHSA_CLR, 0))
			break;
	printf("rounds %d lost %d", rounds, lost);
	if (lost)
		printf(" first 0x%08lx", first);
	printf("\n");
	return 0;
}

int main(int argc, char **argv)
{
	if (argc < 3)
		return 2;
	if (!strcmp(argv[1], "poll"))
		return do_poll(argv[2]);
	if (!strcmp(argv[1], "ioctl"))
		return do_ioctl(argc, argv);
	if (!strcmp(argv[1], "edge"))
		return do_edge(argv);
	if (!strcmp(argv[1], "badptr"))
		return do_badptr(argv);
	if (!strcmp(argv[1], "nocap"))
		return do_nocap(argc, argv);
	if (!strcmp(argv[1], "mmap") && argc > 3)
		return do_mmap(argc, argv);
	if (!strcmp(argv[1], "mapw") && argc > 7)
		return do_mapstore(argv);
	if (!strcmp(argv[1], "vnode") && argc > 3)
		return do_vnode(argv);
	if (!strcmp(argv[1], "twice"))
		return do_twice(argv);
	if (!strcmp(argv[1], "race"))
		return do_race(argv);
	return 2;
}
