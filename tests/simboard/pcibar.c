/*
 * pcibar DEVDIR BAR OFF [VALUE]: check that a BAR's address agrees between
 * the raw configuration space and the kernel's resource, then read (after
 * writing VALUE, if given) the 32-bit register at OFF through a user
 * mapping of resource<BAR>.  Prints "addr=... size=... val=...".
 */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

static int fail(const char *what)
{
	fprintf(stderr, "pcibar: %s: %s\n", what, strerror(errno));
	return 1;
}

int main(int argc, char **argv)
{
	unsigned long long start, end, flags, cfgaddr;
	int bar, fd, i;
	uint32_t lo, hi = 0;
	unsigned long off;
	char path[512], line[256];
	volatile uint32_t *map;
	FILE *f;

	if (argc < 4)
		return 2;
	bar = atoi(argv[2]);
	off = strtoul(argv[3], NULL, 0);

	snprintf(path, sizeof(path), "%s/config", argv[1]);
	fd = open(path, O_RDONLY);
	if (fd < 0 || pread(fd, &lo, 4, 0x10 + 4 * bar) != 4)
		return fail(path);
	if ((lo & 0x6) == 0x4 && pread(fd, &hi, 4, 0x14 + 4 * bar) != 4)
		return fail(path);
	close(fd);
	cfgaddr = ((unsigned long long)hi << 32) | (lo & ~0xfU);

	snprintf(path, sizeof(path), "%s/resource", argv[1]);
	f = fopen(path, "r");
	if (!f)
		return fail(path);
	for (i = 0; i <= bar; i++)
		if (!fgets(line, sizeof(line), f))
			return fail(path);
	fclose(f);
	if (sscanf(line, "%llx %llx %llx", &start, &end, &flags) != 3)
		return 2;
	if (start != cfgaddr) {
		fprintf(stderr, "pcibar: config says %#llx, resource %#llx\n",
			cfgaddr, start);
		return 1;
	}

	snprintf(path, sizeof(path), "%s/resource%d", argv[1], bar);
	fd = open(path, O_RDWR | O_SYNC);
	if (fd < 0)
		return fail(path);
	map = mmap(NULL, end - start + 1, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	if (map == MAP_FAILED)
		return fail("mmap");
	if (argc > 4)
		map[off / 4] = strtoul(argv[4], NULL, 0);
	printf("addr=%#llx size=%#llx val=%#010x\n", start, end - start + 1,
	       map[off / 4]);
	return 0;
}
