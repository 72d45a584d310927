// SPDX-License-Identifier: GPL-2.0
/*
 * Forwarding-ASIC DMA benchmark, run in the guest by bench/fwdnic/guest.sh.
 * One case moves the same frames (COUNT frames of LEN bytes) through a
 * fwdnic interface and through a veth pair, REPS times each, in turn
 * (fwdnic, veth, fwdnic, veth ...), so that each pair of runs sees the
 * same load; the ratio is taken pair by pair.  It prints the median of
 * each figure with its spread, and the median of the pairs' ratios.
 *
 *   fwdbench [-b] punt   LABEL IF MODEL CH LEN COUNT REPS VETH_TX VETH_RX
 *       the DMA engine model punts COUNT frames into channel CH of its
 *       device MODEL with one "burst" command (it waits for free
 *       descriptors, as an ASIC under flow control); timed until a packet
 *       socket on IF has them all
 *   fwdbench [-b] inject LABEL IF MODEL CH LEN COUNT REPS VETH_TX VETH_RX
 *       COUNT frames sent on IF through a packet socket; timed until the
 *       engine model has injected them all on channel CH
 *   the veth figure of either: COUNT frames sent on VETH_TX through a
 *       packet socket, timed until a packet socket on VETH_RX has them all
 *   -f, -v: the fwdnic runs only, or the veth runs only, and no figure
 *       (for a profile of the one side)
 *
 * With two CPUs or more, CPU 0 is the host's and CPU 1 the device's: the
 * sender and the receiving socket's reader run on CPU 0 for both
 * interfaces, the writer of the burst command (in whose context the
 * engine model punts) on CPU 1.  The veth pair then runs wholly on CPU 0,
 * and fwdnic's host side too, when its polling runs there (guest.sh).
 *
 * Figures in packets a second, or with -b in MB/s (10^6 frame bytes a
 * second): "median [min-max]"; the ratio is the fwdnic figure over the
 * veth one, followed by the spread of the pairs' ratios ((max - min) over
 * the median, in per cent) and what the pairs resolve: "above" (every
 * pair's ratio over 1), "below" (every one under 1) or "unresolved" (the
 * pairs' ratios lie on both sides of 1).  A measurement that does not finish within its time limit is
 * reported as such; the program fails only on bad arguments or set-up.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#define CTL		"/sys/kernel/debug/fwdnicmodel/ctl"
#define STATE		"/sys/kernel/debug/fwdnicmodel/state"
#define ETHERTYPE	0x88b5
#define MAX_LEN		10240
#define MAX_REPS	101
#define LIMIT_SEC	30.0	/* one measurement at most */
#define RCVBUF		(64 << 20)

static unsigned char frame[MAX_LEN];
static int host_cpu = -1, dev_cpu = -1;	/* pinned, when there are two CPUs */

static void pin(int cpu)
{
	cpu_set_t set;

	if (cpu < 0)
		return;
	CPU_ZERO(&set);
	CPU_SET(cpu, &set);
	sched_setaffinity(0, sizeof(set), &set);
}

static double now(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec + ts.tv_nsec / 1e9;
}

static void die(const char *what)
{
	perror(what);
	exit(1);
}

static int ifindex(const char *name)
{
	int i = if_nametoindex(name);

	if (!i) {
		fprintf(stderr, "fwdbench: no interface %s\n", name);
		exit(1);
	}
	return i;
}

/* Broadcast frame of our own ethertype, as the DMA tests build them. */
static void make_frame(int len)
{
	int i;

	memset(frame, 0xff, 6);
	memcpy(frame + 6, "\x02\x00\x00\x00\x00\x01", 6);
	frame[12] = ETHERTYPE >> 8;
	frame[13] = ETHERTYPE & 0xff;
	for (i = 14; i < len; i++)
		frame[i] = (unsigned char)(i * 13 + 7 + (i >> 8));
}

/* ---- receive: a packet socket counting our frames on one interface ---- */

struct rx {
	int fd;
	long want;
	long got;		/* received */
	long dropped;		/* reached the socket, no room in it */
	double deadline;
	double last;		/* time the last frame was counted */
};

static int rx_open(const char *ifname)
{
	struct sockaddr_ll sll = {
		.sll_family = AF_PACKET,
		.sll_protocol = htons(ETHERTYPE),
		.sll_ifindex = ifindex(ifname),
	};
	int s = socket(AF_PACKET, SOCK_RAW, htons(ETHERTYPE)), sz = RCVBUF;

	if (s < 0)
		die("socket");
	if (setsockopt(s, SOL_SOCKET, SO_RCVBUFFORCE, &sz, sizeof(sz)))
		setsockopt(s, SOL_SOCKET, SO_RCVBUF, &sz, sizeof(sz));
	if (bind(s, (struct sockaddr *)&sll, sizeof(sll)))
		die("bind");
	return s;
}

static long rx_drops(int s)
{
	struct tpacket_stats st;
	socklen_t l = sizeof(st);

	if (getsockopt(s, SOL_PACKET, PACKET_STATISTICS, &st, &l))
		return 0;
	return st.tp_drops;
}

static void *rx_thread(void *arg)
{
	struct rx *r = arg;
	struct pollfd p = { .fd = r->fd, .events = POLLIN };
	static __thread char buf[64];

	pin(host_cpu);
	while (r->got + r->dropped < r->want && now() < r->deadline) {
		if (poll(&p, 1, 50) <= 0) {
			/* quiet: frames the socket had no room for count too */
			r->dropped += rx_drops(r->fd);
			continue;
		}
		while (r->got + r->dropped < r->want &&
		       recv(r->fd, buf, sizeof(buf), MSG_DONTWAIT | MSG_TRUNC) > 0) {
			r->got++;
			r->last = now();
		}
	}
	r->dropped += rx_drops(r->fd);
	return NULL;
}

/* ---- send: COUNT frames through a packet socket ---- */

static int tx_open(const char *ifname)
{
	/* protocol 0: the socket sends only, it sees no frames */
	struct sockaddr_ll sll = {
		.sll_family = AF_PACKET,
		.sll_ifindex = ifindex(ifname),
	};
	int s = socket(AF_PACKET, SOCK_RAW, 0);

	if (s < 0)
		die("socket");
	if (bind(s, (struct sockaddr *)&sll, sizeof(sll)))
		die("bind");
	return s;
}

/* Returns the frames sent; a full queue is waited out, not counted. */
static long tx_frames(int s, int len, long count, double deadline)
{
	long i = 0;

	while (i < count) {
		if (send(s, frame, len, 0) == len) {
			i++;
			continue;
		}
		if ((errno != ENOBUFS && errno != EAGAIN && errno != EINTR) ||
		    now() > deadline) {
			perror("fwdbench: send");
			break;
		}
		usleep(50);
	}
	return i;
}

/* ---- the measurements: seconds, or a negative number on failure ---- */

static const char *note;	/* why the last measurement failed */
static char note_buf[160];

/* Frames sent on @txif (or punted by @punt_cmd) until @rxif has them all. */
static double timed_rx(const char *rxif, const char *txif, const char *punt_cmd,
		       int len, long count)
{
	struct rx r = { .want = count, .last = 0 };
	pthread_t t;
	double t0;
	int tx = -1, ctl = -1;

	r.fd = rx_open(rxif);
	if (txif)
		tx = tx_open(txif);
	else if ((ctl = open(CTL, O_WRONLY)) < 0)
		die(CTL);
	t0 = now();
	r.deadline = t0 + LIMIT_SEC;
	if (pthread_create(&t, NULL, rx_thread, &r))
		die("pthread_create");
	if (txif) {
		tx_frames(tx, len, count, r.deadline);
	} else {
		/* the engine punts in this context: the device's CPU */
		pin(dev_cpu);
		if (write(ctl, punt_cmd, strlen(punt_cmd)) != (ssize_t)strlen(punt_cmd)) {
			snprintf(note_buf, sizeof(note_buf), "punt burst: %s",
				 strerror(errno));
			note = note_buf;
		}
		pin(host_cpu);
	}
	pthread_join(t, NULL);
	close(r.fd);
	if (tx >= 0)
		close(tx);
	if (ctl >= 0)
		close(ctl);
	if (r.dropped) {
		snprintf(note_buf, sizeof(note_buf),
			 "%ld frames dropped at the receiving socket", r.dropped);
		note = note_buf;
	}
	if (r.got + r.dropped < count) {
		snprintf(note_buf, sizeof(note_buf), "%ld of %ld frames arrived in %.0f s",
			 r.got + r.dropped, count, LIMIT_SEC);
		note = note_buf;
		return -1;
	}
	return r.last > t0 ? r.last - t0 : -1;
}

/* The engine model's inject count of channel @ch of device @model. */
static long injected(const char *model, int ch)
{
	char name[64];
	long p, d, inj, res = 0;
	FILE *f = fopen(STATE, "r");
	int c;

	if (!f)
		die(STATE);
	for (;;) {
		int n = fscanf(f, "%63s %d punted %ld dropped %ld injected %ld",
			       name, &c, &p, &d, &inj);

		if (n == EOF)
			break;
		if (n == 5 && !strcmp(name, model) && c == ch)
			res = inj;
		/* the rest of the line (device lines do not match) */
		while ((n = fgetc(f)) != EOF && n != '\n')
			;
	}
	fclose(f);
	return res;
}

/* Frames sent on @ifname until the engine model has injected them all. */
static double timed_inject(const char *ifname, const char *model, int ch, int len,
			   long count)
{
	long base = injected(model, ch), sent, got;
	int tx = tx_open(ifname), ctl = open(CTL, O_WRONLY), n;
	double t0 = now(), deadline = t0 + LIMIT_SEC, t;
	char cmd[128];

	if (ctl < 0)
		die(CTL);
	sent = tx_frames(tx, len, count, deadline);
	close(tx);
	/* the model returns when the count is reached, or fails when it stalls */
	n = snprintf(cmd, sizeof(cmd), "wait %s %d %ld", model, ch, base + sent);
	if (write(ctl, cmd, n) != n) {
		/* an old model without "wait": read its count until it is there */
		while ((got = injected(model, ch) - base) < sent && now() < deadline)
			usleep(200);
	}
	t = now();
	close(ctl);
	got = injected(model, ch) - base;
	if (sent < count || got < count) {
		snprintf(note_buf, sizeof(note_buf), "%ld sent, %ld of %ld injected",
			 sent, got, count);
		note = note_buf;
		return -1;
	}
	return t - t0;
}

static int cmp_double(const void *a, const void *b)
{
	double x = *(const double *)a, y = *(const double *)b;

	return x < y ? -1 : x > y;
}

/* Median, smallest and largest of the figures above 0; median 0 for none. */
struct spread {
	double med, min, max;
	int n;
};

static struct spread spread(const double *v, int n)
{
	double ok[MAX_REPS];
	struct spread s = { 0 };
	int i;

	for (i = 0; i < n; i++)
		if (v[i] > 0)
			ok[s.n++] = v[i];
	if (!s.n)
		return s;
	qsort(ok, s.n, sizeof(*ok), cmp_double);
	s.med = s.n % 2 ? ok[s.n / 2] : (ok[s.n / 2 - 1] + ok[s.n / 2]) / 2;
	s.min = ok[0];
	s.max = ok[s.n - 1];
	return s;
}

static void print_spread(struct spread s, int decimals, const char *unit)
{
	if (!s.n) {
		printf(" %10s %s", "-", unit);
		return;
	}
	printf(" %10.*f %s [%.*f-%.*f]", decimals, s.med, unit, decimals, s.min,
	       decimals, s.max);
}

static void usage(void)
{
	fprintf(stderr, "usage: fwdbench [-b] [-f|-v] punt|inject LABEL IF MODEL CH LEN COUNT REPS VETH_TX VETH_RX\n");
	exit(2);
}

int main(int argc, char **argv)
{
	const char *mode, *label, *ifname, *model, *vtx, *vrx, *unit = "pkts/s";
	double fwd[MAX_REPS], veth[MAX_REPS], ratio[MAX_REPS], scale;
	struct spread sf, sv, sr;
	char cmd[2 * MAX_LEN + 128], *h;
	int bytes = 0, ch, len, reps, i, only = 0;
	const char *fwd_note = NULL, *veth_note = NULL;
	static char fwd_note_buf[160], veth_note_buf[160];
	long count;

	for (; argc > 1 && argv[1][0] == '-' && argv[1][1] && !argv[1][2]; argv++, argc--) {
		if (argv[1][1] == 'b') {
			bytes = 1;
			unit = "MB/s";
		} else if (argv[1][1] == 'f' || argv[1][1] == 'v') {
			only = argv[1][1];
		} else {
			usage();
		}
	}
	if (argc != 11)
		usage();
	mode = argv[1];
	label = argv[2];
	ifname = argv[3];
	model = argv[4];
	ch = atoi(argv[5]);
	len = atoi(argv[6]);
	count = atol(argv[7]);
	reps = atoi(argv[8]);
	vtx = argv[9];
	vrx = argv[10];
	if ((strcmp(mode, "punt") && strcmp(mode, "inject")) || len < 60 ||
	    len > MAX_LEN || count < 1 || reps < 1 || reps > MAX_REPS || ch < 0)
		usage();
	make_frame(len);
	if (sysconf(_SC_NPROCESSORS_ONLN) >= 2) {
		host_cpu = 0;
		dev_cpu = 1;
	}
	pin(host_cpu);
	h = cmd + sprintf(cmd, "burst %s %d %ld ", model, ch, count);
	for (i = 0; i < len; i++)
		h += sprintf(h, "%02x", frame[i]);

	for (i = 0; i < reps; i++) {
		note = NULL;
		fwd[i] = veth[i] = 0;
		if (only != 'v')
			fwd[i] = !strcmp(mode, "punt") ?
				 timed_rx(ifname, NULL, cmd, len, count) :
				 timed_inject(ifname, model, ch, len, count);
		if (note) {
			snprintf(fwd_note_buf, sizeof(fwd_note_buf), "%s", note);
			fwd_note = fwd_note_buf;
		}
		note = NULL;
		if (only != 'f')
			veth[i] = timed_rx(vrx, vtx, NULL, len, count);
		if (note) {
			snprintf(veth_note_buf, sizeof(veth_note_buf), "%s", note);
			veth_note = veth_note_buf;
		}
	}
	if (only)
		return 0;
	/* rates, and the ratio of each pair of runs */
	scale = bytes ? (double)count * len / 1e6 : (double)count;
	for (i = 0; i < reps; i++) {
		ratio[i] = fwd[i] > 0 && veth[i] > 0 ? veth[i] / fwd[i] : 0;
		fwd[i] = fwd[i] > 0 ? scale / fwd[i] : 0;
		veth[i] = veth[i] > 0 ? scale / veth[i] : 0;
	}
	sf = spread(fwd, reps);
	sv = spread(veth, reps);
	sr = spread(ratio, reps);
	printf("fwdnic %-24s", label);
	print_spread(sf, bytes ? 1 : 0, unit);
	printf("  ratio-to-veth");
	if (sr.n)
		printf(" %.3f [%.3f-%.3f] spread %.0f%% %s", sr.med, sr.min, sr.max,
		       sr.med > 0 ? 100 * (sr.max - sr.min) / sr.med : 0,
		       sr.min > 1 ? "above" : sr.max < 1 ? "below" : "unresolved");
	else
		printf(" -");
	printf("  (veth");
	print_spread(sv, bytes ? 1 : 0, unit);
	printf(")  [%d pairs of %ld frames of %d bytes; median [min-max]]\n", reps,
	       count, len);
	if (fwd_note)
		printf("#   %s: %s\n", label, fwd_note);
	if (veth_note)
		printf("#   %s veth: %s\n", label, veth_note);
	return 0;
}
