/* User-space view of the system page and the platform prctl options, as
 * the platform's processes see them; shared by the guest test groups. */
#ifndef TAVREL_SYSPAGE_H
#define TAVREL_SYSPAGE_H

#include <endian.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <linux/tavrel_prctl.h>

#define SP_MAGIC		0x14020820u
#define SP_NR_TASKS		300
#define SP_TZ_LEN		200

#define SP_OFF_MAGIC		0x000
#define SP_OFF_LOG_LEVEL	0x005
#define SP_OFF_CHASSIS_TYPE	0x006
#define SP_OFF_EXITING_BAYS	0x007
#define SP_OFF_UPTIME_MS	0x008
#define SP_OFF_CPU_KHZ		0x010
#define SP_OFF_NATIVE_ONE	0x014
#define SP_OFF_TASKS		0x018
#define SP_OFF_TZ		0xe28

#if defined(__x86_64__)
#define SP_UADDR		0x7fffffffd000ul
#else
#define SP_UADDR		0xffffc000ul
#endif
#define SP_UADDR_32_3GB		0xbfffe000ul

static inline const volatile uint8_t *sp_at(unsigned long off)
{
	return (const volatile uint8_t *)(SP_UADDR + off);
}

static inline uint32_t sp_magic(void)
{
	return *(const volatile uint32_t *)sp_at(SP_OFF_MAGIC);
}

static inline uint64_t sp_uptime_ms(void)
{
	return be64toh(*(const volatile uint64_t *)sp_at(SP_OFF_UPTIME_MS));
}

/* Word @w (0 pid, 1 user ms, 2 system ms) of task entry @i */
static inline uint32_t sp_task_word(int i, int w)
{
	return be32toh(*(const volatile uint32_t *)sp_at(SP_OFF_TASKS + 12 * i + 4 * w));
}

/* Is anything mapped at the system page's address? */
static inline int sp_mapped(unsigned long addr)
{
	char line[256], want[32];
	FILE *f = fopen("/proc/self/maps", "r");
	int found = 0;

	if (!f)
		return -1;
	snprintf(want, sizeof(want), "%lx-%lx ", addr, addr + 4096);
	while (fgets(line, sizeof(line), f))
		if (!strncmp(line, want, strlen(want)))
			found = 1;
	fclose(f);
	return found;
}

static inline long tprctl(int option, unsigned long arg2)
{
	return prctl(option, arg2, 0, 0, 0);
}

#endif
