// SPDX-License-Identifier: GPL-2.0
/*
 * User-level interrupt files: /proc/irq/<line>/irq and the shared-instance
 * files, on the MSI line of the ulldsrc stand-in (a simulated-board
 * function), fired through the board.
 */
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include "kselftest_harness.h"
#include "uirq.h"

/* Leave the open with the line enabled and no interrupt held back. */
static void settle(int fd)
{
	int i;

	for (i = 0; i < 5 && readable(fd, 0); i++)
		wait_read(fd);
}

static int zeros(const char *b, int n)
{
	int z = 0;

	while (n--)
		z += !*b++;
	return z;
}

/* The epilogue's calls from pollers, from "irq N poll M". */
static int epilogue_polls(char *text)
{
	int irq, poll;

	if (get(SRC "epilogue", text, 64) || sscanf(text, "irq %d poll %d", &irq, &poll) != 2)
		return -1;
	return poll;
}

static volatile pid_t reader_tid;

static void *blocking_read(void *arg)
{
	reader_tid = gettid();
	return (void *)(long)wait_read(*(int *)arg);
}

/* Wait (bounded) until the reader thread sleeps in its read. */
static int reader_sleeps(void)
{
	char p[64], st[256], *s;
	int i;

	for (i = 0; i < 5000; i++) {
		snprintf(p, sizeof(p), "/proc/self/task/%d/stat", reader_tid);
		if (reader_tid && !get(p, st, sizeof(st)) && (s = strrchr(st, ')')) && s[2] == 'S')
			return 1;
		usleep(1000);
	}
	return 0;
}

TEST(plain_open_attaches_one_handler)
{
	char p[96];
	int fd, wfd;

	ASSERT_GT(line(), 0);
	ASSERT_EQ(0, put(SRC "claim", "1"));
	EXPECT_EQ(-EBUSY, open_irq("irq", O_RDWR)) TH_LOG("a line with a driver's handler");
	wfd = open_irq("irq", O_WRONLY);
	EXPECT_GE(wfd, 0) TH_LOG("a signalling open attaches nothing");
	if (wfd >= 0) {
		EXPECT_EQ(-EBADF, xioctl(wfd, ULLD_SET_BUFSIZE, 64));
		EXPECT_EQ(-EBADF, xioctl(wfd, ULLD_DISABLE, 0));
		close(wfd);
	}
	ASSERT_EQ(0, put(SRC "claim", "0"));

	fd = open_irq("irq", O_RDWR);
	ASSERT_GE(fd, 0);
	EXPECT_EQ(-EBUSY, open_irq("irq", O_RDONLY)) TH_LOG("the plain handler is exclusive");
	EXPECT_EQ(-EBUSY, put(SRC "claim", "1"));
	/* the handler carries the opener's command name */
	irq_path(p, sizeof(p), "uirq");
	EXPECT_EQ(0, access(p, F_OK)) TH_LOG("%s", p);
	close(fd);
	EXPECT_EQ(0, put(SRC "claim", "1")) TH_LOG("the line is free again after release");
	EXPECT_EQ(0, put(SRC "claim", "0"));
}

TEST(wait_read_masks_until_next_read)
{
	pthread_t t;
	void *r;
	long before;
	int fd, nb;

	fd = open_irq("irq", O_RDWR);
	ASSERT_GE(fd, 0);
	nb = open_irq("irq", O_RDWR | O_NONBLOCK);
	EXPECT_EQ(-EBUSY, nb);
	ASSERT_EQ(0, fcntl(fd, F_SETFL, O_NONBLOCK));
	EXPECT_EQ(-EAGAIN, wait_read(fd)) TH_LOG("idle line, non-blocking");
	EXPECT_FALSE(readable(fd, 0));
	ASSERT_EQ(0, fcntl(fd, F_SETFL, 0));

	ASSERT_EQ(0, pthread_create(&t, NULL, blocking_read, &fd));
	ASSERT_TRUE(reader_sleeps()) TH_LOG("the wait read on an idle line blocks");
	ASSERT_EQ(0, fire());
	ASSERT_EQ(0, pthread_join(t, &r));
	EXPECT_EQ(0, (long)r) TH_LOG("the blocked wait read returns after the interrupt");
	EXPECT_TRUE(readable(fd, 0)) TH_LOG("the open holds the line disabled");

	/* disabled: a second interrupt does not reach the handler */
	before = taken();
	ASSERT_EQ(0, fire());
	EXPECT_EQ(before, taken());
	EXPECT_TRUE(readable(fd, 0));

	/* the next wait read gives the line back at once; the held interrupt follows */
	EXPECT_EQ(0, wait_read(fd));
	EXPECT_TRUE(readable(fd, 5000)) TH_LOG("the held interrupt arrives once enabled");
	EXPECT_EQ(before + 1, taken());
	EXPECT_EQ(0, wait_read(fd));
	EXPECT_FALSE(readable(fd, 0));
	close(fd);
}

TEST(disable_ioctl_is_given_back_by_one_read)
{
	long before;
	int fd = open_irq("irq", O_RDWR | O_NONBLOCK);

	ASSERT_GE(fd, 0);
	EXPECT_EQ(0, xioctl(fd, ULLD_DISABLE, 0));
	EXPECT_EQ(0, xioctl(fd, ULLD_DISABLE, 0));
	EXPECT_TRUE(readable(fd, 0));
	EXPECT_EQ(0, wait_read(fd)) TH_LOG("re-enables twice");
	EXPECT_FALSE(readable(fd, 0));
	before = taken();
	ASSERT_EQ(0, fire());
	EXPECT_EQ(before + 1, taken()) TH_LOG("the line is enabled again");
	EXPECT_TRUE(readable(fd, 0));
	settle(fd);
	close(fd);
}

TEST(data_buffer)
{
	void *hole = mmap(NULL, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	char buf[128];
	int fd = open_irq("irq", O_RDWR);

	ASSERT_GE(fd, 0);
	EXPECT_EQ(0, read(fd, buf, 100)) TH_LOG("no buffer yet");
	EXPECT_EQ(0, xioctl(fd, ULLD_SET_BUFSIZE, 64));
	memset(buf, 0x5a, sizeof(buf));
	EXPECT_EQ(64, read(fd, buf, 100));
	EXPECT_EQ(0, buf[0]);
	EXPECT_EQ(0, buf[63]);
	EXPECT_EQ(0x5a, buf[64]);
	EXPECT_EQ(16, read(fd, buf, 16)) TH_LOG("every data read starts at the beginning");
	EXPECT_EQ(0, xioctl(fd, ULLD_SET_BUFSIZE, 0x10020)) TH_LOG("low 16 bits count");
	EXPECT_EQ(32, read(fd, buf, 100));
	EXPECT_EQ(-EFAULT, read(fd, hole, 16) < 0 ? -errno : 0);
	EXPECT_EQ(0, xioctl(fd, 0x2904, 0)) TH_LOG("an unknown command, native");
	close(fd);
}

/* The handler's name must be a usable procfs name whatever the task's name. */
TEST(handler_name_from_command_name)
{
	static const struct {
		const char *comm, *dir;
	} cases[] = {
		{ "a/b", "a_b" }, { ".", "ulld" }, { "..", "ulld" }, { "", "ulld" },
		{ "drv-7", "drv-7" },
	};
	char p[96], old[16];
	unsigned int i;
	int fd;

	prctl(PR_GET_NAME, old);
	for (i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		prctl(PR_SET_NAME, cases[i].comm);
		fd = open_irq("irq", O_RDWR);
		prctl(PR_SET_NAME, old);
		ASSERT_GE(fd, 0) TH_LOG("comm '%s'", cases[i].comm);
		irq_path(p, sizeof(p), cases[i].dir);
		EXPECT_EQ(0, access(p, F_OK)) TH_LOG("comm '%s': %s", cases[i].comm, p);
		close(fd);
	}
}

TEST(instance_files)
{
	char name[64], p[96];
	int cfd, a, b, z;

	cfd = open_irq("irq", O_WRONLY);
	ASSERT_GE(cfd, 0);
	EXPECT_EQ(0, xioctl(cfd, ULLD_NEW_INSTANCE, 5));
	EXPECT_EQ(0, xioctl(cfd, ULLD_NEW_INSTANCE, 5)) TH_LOG("existing file");
	EXPECT_EQ(0, xioctl(cfd, ULLD_NEW_INSTANCE, 0));
	EXPECT_EQ(-EINVAL, xioctl(cfd, ULLD_NEW_INSTANCE, -3));
	instance_name(name, sizeof(name), 5);
	irq_path(p, sizeof(p), name);
	EXPECT_EQ(0, access(p, F_OK)) TH_LOG("%s", p);

	a = open_irq(name, O_RDWR);
	ASSERT_GE(a, 0);
	EXPECT_EQ(-EBUSY, open_irq(name, O_RDWR)) TH_LOG("instance 5 is open");
	b = open_irq(name, O_WRONLY);
	EXPECT_GE(b, 0) TH_LOG("signalling open of an open instance");
	close(b);
	EXPECT_EQ(-EBUSY, open_irq("irq", O_RDWR)) TH_LOG("the line is shared now");
	close(a);

	instance_name(name, sizeof(name), 0);
	z = open_irq(name, O_RDWR);
	ASSERT_GE(z, 0) TH_LOG("instance 0 opens like the plain file");
	EXPECT_EQ(-EBUSY, open_irq("irq", O_RDWR));
	close(z);
	close(cfd);
}

TEST(prologue_delivers_to_one_instance)
{
	static const char data[] = "00112233445566778899aabbccddeeff"
				   "0123456789abcdef0123456789abcdef";
	char n5[64], n6[64], buf[128], klog[256];
	int cfd, i5, i6;

	cfd = open_irq("irq", O_WRONLY);
	ASSERT_GE(cfd, 0);
	ASSERT_EQ(0, xioctl(cfd, ULLD_NEW_INSTANCE, 5));
	ASSERT_EQ(0, xioctl(cfd, ULLD_NEW_INSTANCE, 6));
	close(cfd);
	instance_name(n5, sizeof(n5), 5);
	instance_name(n6, sizeof(n6), 6);

	ASSERT_EQ(0, put(SRC "prologue", "1"));
	EXPECT_EQ(-EBUSY, put(SRC "prologue", "1")) TH_LOG("one prologue per line");
	ASSERT_EQ(0, put(SRC "epilogue", "1"));
	i5 = open_irq(n5, O_RDWR | O_NONBLOCK);
	i6 = open_irq(n6, O_RDWR | O_NONBLOCK);
	ASSERT_GE(i5, 0);
	ASSERT_GE(i6, 0);
	ASSERT_EQ(0, xioctl(i5, ULLD_SET_BUFSIZE, 64));
	ASSERT_EQ(0, xioctl(i6, ULLD_SET_BUFSIZE, 64));

	/* to instance 6 with a 32-byte block */
	snprintf(buf, sizeof(buf), "6 %s", data);
	ASSERT_EQ(0, put(SRC "route", buf));
	ASSERT_EQ(0, fire());
	EXPECT_EQ(0, get(SRC "route", klog, sizeof(klog)) ?: atoi(klog));
	EXPECT_TRUE(readable(i6, 0));
	memset(buf, 0x5a, sizeof(buf));
	EXPECT_EQ(64, read(i6, buf, 100));
	EXPECT_EQ(0, memcmp(buf, "\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff"
			    "\x01\x23\x45\x67\x89\xab\xcd\xef\x01\x23\x45\x67\x89\xab\xcd\xef", 32));
	EXPECT_EQ(32, zeros(buf + 32, 32)) TH_LOG("the buffer beyond the delivered block");
	EXPECT_EQ(0, read(i5, buf, 100) == 64 ? buf[0] : -1) TH_LOG("instance 5 got no data");

	/* the epilogue runs from the poll that finds no instance holding the line */
	EXPECT_EQ(0, epilogue_polls(klog)) TH_LOG("%s", klog);
	EXPECT_EQ(0, wait_read(i6));
	EXPECT_FALSE(readable(i6, 0));
	EXPECT_EQ(1, epilogue_polls(klog)) TH_LOG("%s", klog);
	EXPECT_FALSE(readable(i6, 0));
	EXPECT_EQ(1, epilogue_polls(klog)) TH_LOG("once per delivery: %s", klog);
	EXPECT_FALSE(readable(i5, 0)) TH_LOG("only the chosen instance was woken");

	/* instance 0: the most recently attached one */
	ASSERT_EQ(0, put(SRC "route", "0 aa"));
	ASSERT_EQ(0, fire());
	EXPECT_TRUE(readable(i6, 0));
	EXPECT_FALSE(readable(i5, 0));
	EXPECT_EQ(0, wait_read(i6));
	EXPECT_FALSE(readable(i6, 0));

	/* an instance that is not open */
	ASSERT_EQ(0, put(SRC "route", "9 aa"));
	ASSERT_EQ(0, fire());
	EXPECT_EQ(0, get(SRC "route", klog, sizeof(klog)));
	EXPECT_STREQ("-1\n", klog);
	EXPECT_TRUE(readable(i5, 0)) TH_LOG("not delivered: every instance sees it");
	EXPECT_TRUE(readable(i6, 0));
	EXPECT_EQ(0, wait_read(i5));
	EXPECT_EQ(0, wait_read(i6));

	/* not delivered: every instance sees it and re-enables once */
	ASSERT_EQ(0, put(SRC "route", "none"));
	ASSERT_EQ(0, fire());
	EXPECT_TRUE(readable(i5, 0));
	EXPECT_TRUE(readable(i6, 0));
	EXPECT_EQ(0, wait_read(i5));
	EXPECT_EQ(0, wait_read(i6));
	EXPECT_FALSE(readable(i5, 0));
	EXPECT_FALSE(readable(i6, 0));

	/* a release that leaves others gives back its disable */
	ASSERT_EQ(0, put(SRC "route", "5 01"));
	ASSERT_EQ(0, fire());
	EXPECT_TRUE(readable(i5, 0));
	close(i5);
	EXPECT_FALSE(readable(i6, 0));
	ASSERT_EQ(0, put(SRC "route", "6 02"));
	ASSERT_EQ(0, fire());
	EXPECT_TRUE(readable(i6, 0)) TH_LOG("the line was enabled again");
	EXPECT_EQ(1, read(i6, buf, 1));
	EXPECT_EQ(2, buf[0]);
	close(i6);

	EXPECT_EQ(0, put(SRC "epilogue", "0"));
	EXPECT_EQ(0, put(SRC "prologue", "0"));
	EXPECT_EQ(0, put(SRC "claim", "1")) TH_LOG("nothing left on the line");
	EXPECT_EQ(0, put(SRC "claim", "0"));
}

TEST_HARNESS_MAIN
