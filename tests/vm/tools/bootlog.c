// SPDX-License-Identifier: GPL-2.0
/*
 * bootlog: print every message still in the kernel's log buffer, from the
 * start of the boot, one per line, whatever "dmesg -c" cleared since (the
 * guest runner clears the log before each group; a group that checks what
 * the kernel said while booting reads it here).  Continuation lines of a
 * record are printed as they are.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(void)
{
	char rec[8192];
	int fd = open("/dev/kmsg", O_RDONLY | O_NONBLOCK);

	if (fd < 0) {
		perror("/dev/kmsg");
		return 1;
	}
	for (;;) {
		ssize_t n = read(fd, rec, sizeof(rec) - 1);
		char *text;

		if (n < 0 && errno == EPIPE)
			continue;	/* records overwritten while reading */
		if (n < 0 && errno == EAGAIN)
			break;
		if (n < 0) {
			perror("read /dev/kmsg");
			return 1;
		}
		rec[n] = 0;
		/* "prio,seq,time,flags;text\n[ KEY=value\n...]" */
		text = strchr(rec, ';');
		if (!text)
			continue;
		text++;
		for (char *p = text; *p; p++) {
			if (*p != '\n')
				continue;
			*p = 0;
			break;
		}
		/* Multi-line messages come escaped: \x0a stands for a newline. */
		for (char *p = text; (p = strstr(p, "\\x0a")); ) {
			*p = '\n';
			memmove(p + 1, p + 4, strlen(p + 4) + 1);
		}
		puts(text);
	}
	close(fd);
	return 0;
}
