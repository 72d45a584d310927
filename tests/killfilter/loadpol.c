// SPDX-License-Identifier: GPL-2.0
/*
 * loadpol FILE: load a binary SELinux policy (selinuxfs "load" takes it in
 * one write).  Loading it again flushes the access vector cache, which in
 * permissive mode has granted each access after its first denial.
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char **argv)
{
	struct stat st;
	char *buf;
	int in, out;

	if (argc != 2 || (in = open(argv[1], O_RDONLY)) < 0 || fstat(in, &st)) {
		perror("loadpol");
		return 2;
	}
	buf = malloc(st.st_size);
	if (!buf || read(in, buf, st.st_size) != st.st_size) {
		perror("loadpol: read");
		return 2;
	}
	out = open("/sys/fs/selinux/load", O_WRONLY);
	if (out < 0 || write(out, buf, st.st_size) != st.st_size) {
		perror("loadpol: load");
		return 1;
	}
	return 0;
}
