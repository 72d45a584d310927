/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The programs that crash for the collector's tests (crasher and
 * crasher.32 are this program as a 64- and a 32-bit process; snapper uses
 * its crash).
 *
 * crasher segv|abrt: puts marker words on its heap and stack, whose values
 * depend on the pid (so no copy of them exists in the program file), prints
 * where they are as shell assignments and dies of SIGSEGV (a real fault)
 * or SIGABRT, so that the kernel pipes its core into the collector:
 *   pid heap heapmark stack stackmark   the markers
 *   gpid                                the pid in the initial pid namespace
 *   main code                           address and first 16 bytes of code
 *   vvar                                start of "[vvar]", 0 when none
 */
#ifndef CRASHER_H
#define CRASHER_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define MARK_WORDS	8

static inline uint64_t heap_mark(void)
{
	return 0x4845415000000000ULL | (uint64_t)getpid() << 8 | 0x5a;
}

static inline uint64_t stack_mark(void)
{
	return 0x535441434b000000ULL | (uint64_t)getpid() << 4 | 0x5;
}

/* Start of the named area in /proc/self/maps ("[vvar]"), 0 when none */
static inline unsigned long area_start(const char *name)
{
	FILE *f = fopen("/proc/self/maps", "r");
	char line[512];
	unsigned long start = 0, s;

	while (f && fgets(line, sizeof(line), f)) {
		line[strcspn(line, "\n")] = '\0';
		if (strstr(line, name) && sscanf(line, "%lx-", &s) == 1) {
			start = s;
			break;
		}
	}
	if (f)
		fclose(f);
	return start;
}

/*
 * The pid in the initial pid namespace: the first "NSpid:" field of
 * /proc/self/status, since the guest's /proc belongs to that namespace
 * (it differs from getpid() under "unshare -p -f")
 */
static inline long global_pid(void)
{
	FILE *f = fopen("/proc/self/status", "r");
	char line[256];
	long pid = -1;

	while (f && fgets(line, sizeof(line), f)) {
		if (sscanf(line, "NSpid: %ld", &pid) == 1)
			break;
	}
	if (f)
		fclose(f);
	return pid;
}

/* Dies of @how: "segv" (a write through a null pointer) or "abrt" */
static inline void __attribute__((noreturn)) crash(const char *how)
{
	volatile int *volatile nowhere = NULL;

	fflush(NULL);
	if (!strcmp(how, "abrt"))
		abort();
	*nowhere = 1;
	abort();
}

static inline int crasher_main(int argc, char **argv)
{
	volatile uint64_t stack_words[MARK_WORDS];
	volatile uint64_t *heap_words = malloc(sizeof(uint64_t) * MARK_WORDS);
	const unsigned char *code = (const unsigned char *)crasher_main;
	int i;

	if (argc != 2 || !heap_words) {
		fprintf(stderr, "usage: crasher segv|abrt\n");
		return 2;
	}
	for (i = 0; i < MARK_WORDS; i++) {
		heap_words[i] = heap_mark();
		stack_words[i] = stack_mark();
	}
	printf("pid=%d heap=%#lx heapmark=%#llx stack=%#lx stackmark=%#llx main=%#lx code=",
	       getpid(), (unsigned long)heap_words, (unsigned long long)heap_mark(),
	       (unsigned long)stack_words, (unsigned long long)stack_mark(),
	       (unsigned long)code);
	for (i = 0; i < 16; i++)
		printf("%02x", code[i]);
	printf(" vvar=%#lx gpid=%ld\n", area_start("[vvar]"), global_pid());
	crash(argv[1]);
}

#endif
