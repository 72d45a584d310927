/*
 * minictl's "cpld" device: every 'z' command is checked like on every
 * CPLD module and then refused; poll reports nothing.  Prints TAP.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

static int n, failed;

static void result(int ok, const char *what, int got)
{
	printf("%sok %d - %s%s%s\n", ok ? "" : "not ", ++n, what,
	       ok ? "" : ": got ", ok ? "" : strerror(got));
	failed |= !ok;
}

/* The error number that ioctl(cmd, arg) fails with, or 0. */
static int ioctl_errno(int fd, unsigned long cmd, void *arg)
{
	return ioctl(fd, cmd, arg) < 0 ? errno : 0;
}

int main(void)
{
	static const struct {
		const char *what;
		unsigned long cmd;
		int bad_pointer;
		int err;
	} cases[] = {
		{ "plain command 0x6b is not implemented", _IO('z', 0x6b), 0, ENOTTY },
		{ "read command with a good buffer is not implemented", _IOR('z', 0x81, uint32_t), 0, ENOTTY },
		{ "write command 0xff is not implemented", _IOW('z', 0xff, uint64_t), 0, ENOTTY },
		{ "number 0x6a is refused", _IO('z', 0x6a), 0, ENOTTY },
		{ "type 'y' is refused", _IO('y', 0x81), 0, ENOTTY },
		{ "read command into a kernel address faults", _IOR('z', 0x81, uint32_t), 1, EFAULT },
		{ "write command from a kernel address faults", _IOW('z', 0x81, uint32_t), 1, EFAULT },
	};
	void *kaddr = (void *)0xffff800000000000UL;
	struct pollfd pfd;
	uint64_t buf = 0;
	unsigned int i;
	int fd, err;

	fd = open("/dev/cpld", O_RDWR);
	if (fd < 0) {
		printf("not ok 1 - open /dev/cpld: %s\n", strerror(errno));
		return 1;
	}
	for (i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		err = ioctl_errno(fd, cases[i].cmd, cases[i].bad_pointer ? kaddr : &buf);
		result(err == cases[i].err, cases[i].what, err);
	}
	pfd.fd = fd;
	pfd.events = POLLIN;
	result(poll(&pfd, 1, 0) == 0, "poll reports no event", errno);

	/* Unprivileged: refused before the address is looked at. */
	if (setuid(65534) < 0)
		return 1;
	err = ioctl_errno(fd, _IOR('z', 0x81, uint32_t), kaddr);
	result(err == EPERM, "unprivileged caller gets EPERM before the address check", err);
	err = ioctl_errno(fd, _IO('y', 0x81), NULL);
	result(err == ENOTTY, "unprivileged caller with type 'y' gets ENOTTY", err);
	close(fd);
	return failed;
}
