/*
 * syspage: show the platform's system page as a process sees it.
 *   syspage            magic, uptime, CPU frequency, log level, chassis, bays, time zone
 *   syspage register   also take a CPU-time entry (prctl 17), burn some CPU and show it
 */
#include <endian.h>
#include <setjmp.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#define SYSPAGE_ADDR	0x7fffffffd000UL
#define PR_EXPORT_USTIME 17

struct task_entry { uint32_t pid, utime_ms, stime_ms; };

static sigjmp_buf fault_jmp;
static void on_fault(int sig) { (void)sig; siglongjmp(fault_jmp, 1); }

static uint64_t uptime(const unsigned char *p)
{
	uint64_t v;
	memcpy(&v, p + 0x8, 8);
	return be64toh(v);
}

int main(int argc, char **argv)
{
	const unsigned char *p = (const unsigned char *)SYSPAGE_ADDR;
	uint32_t magic, khz;
	uint64_t t0;

	signal(SIGSEGV, on_fault);
	if (sigsetjmp(fault_jmp, 1)) {
		printf("no system page mapped at %#lx\n", SYSPAGE_ADDR);
		return 1;
	}
	memcpy(&magic, p, 4);
	signal(SIGSEGV, SIG_DFL);
	memcpy(&khz, p + 0x10, 4);
	printf("system page at %#lx: magic %#x, cpu %u kHz\n", SYSPAGE_ADDR, magic, be32toh(khz));
	printf("log level %u, chassis type %u, exiting bays %u, time zone \"%.200s\"\n",
	       p[5], p[6], p[7], (const char *)p + 0xE28);
	t0 = uptime(p);
	sleep(1);
	printf("uptime %llu ms, one second later %llu ms\n",
	       (unsigned long long)t0, (unsigned long long)uptime(p));

	if (argc > 1 && !strcmp(argv[1], "register")) {
		long idx = prctl(PR_EXPORT_USTIME, 0, 0, 0, 0);
		struct task_entry e;
		struct timespec start, now;

		if (idx <= 0) {
			perror("prctl 17");
			return 1;
		}
		clock_gettime(CLOCK_MONOTONIC, &start);
		do {
			clock_gettime(CLOCK_MONOTONIC, &now);
		} while (now.tv_sec - start.tv_sec < 1);
		memcpy(&e, p + 0x18 + 12 * idx, sizeof(e));
		printf("CPU-time entry %ld: pid %u, user %u ms, system %u ms\n", idx,
		       be32toh(e.pid), be32toh(e.utime_ms), be32toh(e.stime_ms));
	}
	return 0;
}
