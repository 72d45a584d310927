// SPDX-License-Identifier: GPL-2.0
/*
 * Loopback network benchmark, run in the guest by bench/net/guest.sh.  One
 * call measures one thing between two threads of this process, each pinned
 * to its own CPU (the client or sender on CPU 0, the server or receiver on
 * CPU 1; -s puts both on CPU 0):
 *
 *   netbench [-s] udp   WARM_MS RUN_MS   64-byte datagrams received a second
 *   netbench [-s] udprr WARM_MS RUN_MS   64-byte request/response pairs a second
 *   netbench [-s] tcp   WARM_MS RUN_MS   MB/s (10^6 bytes) of one TCP stream
 *   netbench [-s] crr   WARM_MS RUN_MS   TCP connect, accept, close a second
 *
 * The thread that counts (the receiver, or the client) reads the clock
 * itself: the first WARM_MS milliseconds are not counted, then it counts
 * whole operations for RUN_MS milliseconds of the guest's own clock and
 * prints "<figure>" alone on its line.  Any failure of a socket call is
 * fatal (exit status 1, the call named).
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#define DGRAM		64		/* UDP payload bytes */
#define CHUNK		65536		/* TCP stream write and read size */
#define UDP_RCVBUF	(16 << 20)	/* what a sender's time slice fills */

static char buf_tx[CHUNK], buf_rx[CHUNK];
static int cpu_client, cpu_server = 1;
static atomic_int stop;

static void die(const char *what)
{
	perror(what);
	exit(1);
}

static double now(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec + ts.tv_nsec / 1e9;
}

static void pin(int cpu)
{
	cpu_set_t set;

	CPU_ZERO(&set);
	CPU_SET(cpu, &set);
	if (sched_setaffinity(0, sizeof(set), &set))
		die("sched_setaffinity");
}

/*
 * The counting thread's clock: operations before the warm-up ends are not
 * counted; the window then runs for run seconds from the first operation
 * that ends after the warm-up.  The clock is read every `every` operations
 * only, so that reading it costs little against the operation itself.
 */
struct meter {
	double warm, run;	/* seconds */
	unsigned int every;
	double start, t0;
	uint64_t n, n0, calls;
	int counting;
	double rate;		/* result: units a second */
};

static void meter_begin(struct meter *m)
{
	m->start = now();
}

/* Adds units done; returns 1 once the window is over (rate is then set). */
static int meter_add(struct meter *m, uint64_t units)
{
	double t;

	m->n += units;
	if (++m->calls % m->every)
		return 0;
	t = now();
	if (!m->counting) {
		if (t - m->start >= m->warm) {
			m->counting = 1;
			m->t0 = t;
			m->n0 = m->n;
		}
		return 0;
	}
	if (t - m->t0 < m->run)
		return 0;
	m->rate = (m->n - m->n0) / (t - m->t0);
	return 1;
}

/* Starts the other end in its thread, then pins this one and starts m. */
static pthread_t start(void *(*other_end)(void *), int cpu, struct meter *m)
{
	pthread_t t;

	errno = pthread_create(&t, NULL, other_end, NULL);
	if (errno)
		die("pthread_create");
	pin(cpu);
	meter_begin(m);
	return t;
}

static struct sockaddr_in loopback(void)
{
	struct sockaddr_in a = { .sin_family = AF_INET };

	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	return a;
}

/* A socket bound to a free port of 127.0.0.1, its address in *a. */
static int bound(int type, struct sockaddr_in *a)
{
	socklen_t len = sizeof(*a);
	int fd = socket(AF_INET, type, 0);

	if (fd < 0)
		die("socket");
	*a = loopback();
	if (bind(fd, (struct sockaddr *)a, sizeof(*a)) ||
	    getsockname(fd, (struct sockaddr *)a, &len))
		die("bind");
	return fd;
}

static int listening(struct sockaddr_in *a, int backlog)
{
	int fd = bound(SOCK_STREAM, a);

	if (listen(fd, backlog))
		die("listen");
	return fd;
}

static int connected(int type, const struct sockaddr_in *a)
{
	int fd = socket(AF_INET, type, 0);

	if (fd < 0)
		die("socket");
	if (connect(fd, (const struct sockaddr *)a, sizeof(*a)))
		die("connect");
	return fd;
}

/* ---- 64-byte datagrams: the sender sends, the receiver counts ---- */

static int udp_rx, udp_tx;

static void *udp_sender(void *arg)
{
	(void)arg;
	pin(cpu_client);
	while (!atomic_load(&stop)) {
		/* A full receive queue drops; that is the receiver's limit. */
		if (send(udp_tx, buf_tx, DGRAM, 0) < 0 && errno != ENOBUFS &&
		    errno != ECONNREFUSED && errno != EAGAIN)
			die("send");
	}
	return NULL;
}

static void bench_udp(struct meter *m)
{
	int size = UDP_RCVBUF;
	struct sockaddr_in a;
	pthread_t t;

	udp_rx = bound(SOCK_DGRAM, &a);
	/*
	 * Room for all the sender sends while the receiver waits for the CPU:
	 * a datagram dropped at a full queue would cost without counting.
	 */
	if (setsockopt(udp_rx, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size)))
		die("SO_RCVBUFFORCE");
	udp_tx = connected(SOCK_DGRAM, &a);
	t = start(udp_sender, cpu_server, m);
	do {
		if (recv(udp_rx, buf_rx, sizeof(buf_rx), 0) != DGRAM)
			die("recv");
	} while (!meter_add(m, 1));
	atomic_store(&stop, 1);
	pthread_join(t, NULL);
}

/* ---- 64-byte request and response: the client counts ---- */

static int rr_srv, rr_cli;

static void *udprr_server(void *arg)
{
	struct sockaddr_in from;
	socklen_t len;
	ssize_t n;

	(void)arg;
	pin(cpu_server);
	for (;;) {
		len = sizeof(from);
		n = recvfrom(rr_srv, buf_rx, sizeof(buf_rx), 0, (struct sockaddr *)&from, &len);
		if (n <= 0)	/* shut down by the client: done */
			break;
		if (sendto(rr_srv, buf_rx, n, 0, (struct sockaddr *)&from, len) != n)
			die("sendto");
	}
	return NULL;
}

static void bench_udprr(struct meter *m)
{
	struct timeval limit = { .tv_sec = 5 };
	struct sockaddr_in a;
	pthread_t t;

	rr_srv = bound(SOCK_DGRAM, &a);
	rr_cli = connected(SOCK_DGRAM, &a);
	/* Nothing is lost on loopback; a lost answer must not hang the run. */
	if (setsockopt(rr_cli, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit)))
		die("SO_RCVTIMEO");
	t = start(udprr_server, cpu_client, m);
	do {
		if (send(rr_cli, buf_tx, DGRAM, 0) != DGRAM)
			die("send");
		if (recv(rr_cli, buf_rx, sizeof(buf_rx), 0) != DGRAM)
			die("recv of the response");
	} while (!meter_add(m, 1));
	shutdown(rr_srv, SHUT_RDWR);	/* wakes the server's recvfrom */
	pthread_join(t, NULL);
}

/* ---- one TCP stream: the sender writes until told, the receiver counts ---- */

static int tcp_snd, tcp_rcv;

static void *tcp_sender(void *arg)
{
	(void)arg;
	pin(cpu_client);
	while (!atomic_load(&stop))
		if (send(tcp_snd, buf_tx, CHUNK, MSG_NOSIGNAL) < 0)
			die("send");
	shutdown(tcp_snd, SHUT_WR);
	return NULL;
}

static void bench_tcp(struct meter *m)
{
	struct sockaddr_in a;
	pthread_t t;
	ssize_t n;
	int l;

	l = listening(&a, 1);
	tcp_snd = connected(SOCK_STREAM, &a);
	tcp_rcv = accept(l, NULL, NULL);
	if (tcp_rcv < 0)
		die("accept");
	close(l);
	t = start(tcp_sender, cpu_server, m);
	do {
		n = recv(tcp_rcv, buf_rx, CHUNK, 0);
		if (n <= 0)
			die("recv");
	} while (!meter_add(m, n));
	m->rate /= 1e6;
	atomic_store(&stop, 1);
	/* Drain until the sender's end of stream, so that it never blocks. */
	while ((n = recv(tcp_rcv, buf_rx, CHUNK, 0)) > 0)
		;
	if (n < 0)
		die("recv");
	pthread_join(t, NULL);
}

/*
 * ---- TCP connect, accept, close: the server closes what it accepts, the
 * client connects, sees the end of stream and closes; the client counts ----
 */

static int crr_listen;

static void *crr_server(void *arg)
{
	int fd;

	(void)arg;
	pin(cpu_server);
	/* accept fails once the client shut the listener down */
	while ((fd = accept(crr_listen, NULL, NULL)) >= 0)
		close(fd);
	return NULL;
}

static void bench_crr(struct meter *m)
{
	struct sockaddr_in a;
	pthread_t t;
	char c;
	int fd;

	crr_listen = listening(&a, 128);
	t = start(crr_server, cpu_client, m);
	do {
		fd = connected(SOCK_STREAM, &a);
		if (recv(fd, &c, 1, 0) != 0)
			die("recv of the end of stream");
		close(fd);
	} while (!meter_add(m, 1));
	shutdown(crr_listen, SHUT_RDWR);
	pthread_join(t, NULL);
}

static const struct {
	const char *name;
	void (*run)(struct meter *m);
	unsigned int every;	/* operations between clock reads */
} measures[] = {
	{ "udp", bench_udp, 16 },
	{ "udprr", bench_udprr, 4 },
	{ "tcp", bench_tcp, 1 },
	{ "crr", bench_crr, 1 },
};

static void usage(void)
{
	fprintf(stderr, "usage: netbench [-s] udp|udprr|tcp|crr WARM_MS RUN_MS\n");
	exit(2);
}

int main(int argc, char **argv)
{
	struct meter m = { 0 };
	unsigned int i;

	if (argc > 1 && !strcmp(argv[1], "-s")) {
		cpu_server = 0;
		argv++;
		argc--;
	}
	if (argc != 4)
		usage();
	m.warm = atoi(argv[2]) / 1e3;
	m.run = atoi(argv[3]) / 1e3;
	if (m.run <= 0)
		usage();
	memset(buf_tx, 'x', sizeof(buf_tx));
	for (i = 0; i < sizeof(measures) / sizeof(measures[0]); i++) {
		if (strcmp(argv[1], measures[i].name))
			continue;
		m.every = measures[i].every;
		measures[i].run(&m);
		printf("%.1f\n", m.rate);
		return 0;
	}
	usage();
	return 2;
}
