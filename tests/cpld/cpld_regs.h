/* Register files of the CPLD platform device, read from the tests. */
#ifndef CPLD_REGS_H
#define CPLD_REGS_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define SYSDIR		"/sys/devices/platform/cpld/"

/* The value of register file reg_NAME ("name: value" or a bare value). */
static inline uint32_t reg_get(const char *name)
{
	char path[128], buf[128], *colon;
	FILE *f;

	snprintf(path, sizeof(path), SYSDIR "reg_%s", name);
	f = fopen(path, "r");
	if (!f || !fgets(buf, sizeof(buf), f)) {
		fprintf(stderr, "cannot read %s\n", path);
		exit(1);
	}
	fclose(f);
	colon = strchr(buf, ':');
	return strtoul(colon ? colon + 1 : buf, NULL, 16);
}

#endif
