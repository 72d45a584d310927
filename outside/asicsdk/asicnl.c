// SPDX-License-Identifier: GPL-2.0
/*
 * Stand-in for the user-space ASIC SDK's netlink side: the control
 * family's client, a listener of the packet-sampling family and the
 * host interfaces' time-stamping requests.  Plain netlink sockets.
 *
 *   asicnl [-u] FAMILY DEV OP [key=value...] [len=N]
 *       send control operation OP (table below) for device index DEV on
 *       the generic-netlink family FAMILY; fields not given are 0; len=N
 *       cuts the payload to N bytes.  -u drops CAP_NET_ADMIN first.
 *       Prints "reply=CMD value=B" for each reply and "ack=ERRNO".
 *   asicnl [-u] FAMILY DEV raw CMD HEX|-     any command, payload as hex
 *   asicnl FAMILY DEV string TEXT            command 1 with TEXT as attr 1
 *       (TEXT up to 65000 bytes; "TEXT" of the form *N: N bytes of 'x')
 *   asicnl [-u] listen FAMILY GROUP COUNT MS join GROUP (by name) of the
 *       sampling family, print up to COUNT samples arriving within MS ms
 *   asicnl groups FAMILY                     print the family's groups
 *   asicnl tsset IF FLAGS TX RX | tsget IF | tsinfo IF
 *       SIOCSHWTSTAMP, SIOCGHWTSTAMP, ethtool time-stamping information
 */
#include <errno.h>
#include <linux/capability.h>
#include <linux/ethtool.h>
#include <linux/genetlink.h>
#include <linux/net_tstamp.h>
#include <linux/netlink.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

enum { NUM, STR16, MAC, HEX };

struct field {
	const char *name;
	int off, width, kind;
};

/* The control operations and their packed payloads. */
static const struct op {
	const char *name;
	int cmd, len;
	struct field f[8];
} ops[] = {
	{ "add_netdev", 3, 31, { { "port", 0, 4, NUM }, { "name", 4, 16, STR16 },
		{ "mac", 20, 6, MAC }, { "vlan_mode", 26, 1, NUM }, { "nic", 27, 1, NUM },
		{ "vid", 28, 2, NUM }, { "class", 30, 1, NUM } } },
	{ "add_ingress", 4, 21, { { "port", 0, 4, NUM }, { "name", 4, 16, STR16 },
		{ "index", 20, 1, NUM } } },
	{ "remove_netdev", 5, 21, { { "name", 0, 16, STR16 }, { "port", 16, 4, NUM },
		{ "force", 20, 1, NUM } } },
	{ "set_trap_type", 6, 6, { { "source", 0, 1, NUM }, { "table", 1, 1, NUM },
		{ "trap", 2, 4, NUM } } },
	{ "remove_trap_type", 7, 1, { { "source", 0, 1, NUM } } },
	{ "set_trap", 8, 6, { { "code", 0, 1, NUM }, { "trap", 1, 4, NUM },
		{ "table", 5, 1, NUM } } },
	{ "remove_trap", 9, 2, { { "code", 0, 1, NUM }, { "table", 1, 1, NUM } } },
	{ "set_trap_action", 10, 10, { { "scope", 0, 1, NUM }, { "trap", 1, 4, NUM },
		{ "port", 5, 4, NUM }, { "action", 9, 1, NUM } } },
	{ "set_default_action", 11, 1, { { "action", 0, 1, NUM } } },
	{ "clear", 12, 0, { } },
	{ "create_sampling", 13, 83, { { "family", 0, 16, STR16 }, { "ngroups", 16, 1, NUM },
		{ "g0", 18, 16, STR16 }, { "g1", 34, 16, STR16 }, { "g2", 50, 16, STR16 },
		{ "g3", 66, 16, STR16 }, { "reserved", 82, 1, NUM } } },
	{ "set_sample_rate", 14, 5, { { "code", 0, 1, NUM }, { "rate", 1, 4, NUM } } },
	{ "change_vlan", 15, 7, { { "port", 0, 4, NUM }, { "vlan_mode", 4, 1, NUM },
		{ "vid", 5, 2, NUM } } },
	{ "use_slp_vlan", 16, 1, { { "flag", 0, 1, NUM } } },
	{ "module_status", 18, 0, { } },
};

static void die(const char *what)
{
	fprintf(stderr, "asicnl: %s: %s\n", what, strerror(errno));
	exit(1);
}

static void usage(void)
{
	fprintf(stderr, "asicnl: bad arguments (see the source's header)\n");
	exit(2);
}

static int hexval(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

static int unhex(const char *s, unsigned char *out, int max)
{
	int n = 0;

	if (!strcmp(s, "-"))
		return 0;
	if (strlen(s) % 2)
		usage();
	for (; *s && n < max; s += 2, n++) {
		int a = hexval(s[0]), b = hexval(s[1]);

		if (a < 0 || b < 0)
			usage();
		out[n] = a << 4 | b;
	}
	return n;
}

static void drop_net_admin(void)
{
	struct __user_cap_header_struct h = { _LINUX_CAPABILITY_VERSION_3, 0 };
	struct __user_cap_data_struct d[2];

	if (syscall(SYS_capget, &h, d))
		die("capget");
	d[CAP_NET_ADMIN / 32].effective &= ~(1u << (CAP_NET_ADMIN % 32));
	d[CAP_NET_ADMIN / 32].permitted &= ~(1u << (CAP_NET_ADMIN % 32));
	d[CAP_NET_ADMIN / 32].inheritable &= ~(1u << (CAP_NET_ADMIN % 32));
	if (syscall(SYS_capset, &h, d))
		die("capset");
}

/* ---- generic netlink ---- */

static int nl_open(void)
{
	struct sockaddr_nl sa = { .nl_family = AF_NETLINK };
	int s = socket(AF_NETLINK, SOCK_RAW, NETLINK_GENERIC);

	if (s < 0)
		die("socket");
	if (bind(s, (struct sockaddr *)&sa, sizeof(sa)))
		die("bind");
	return s;
}

static void put_attr(char *buf, int *len, int type, const void *data, int dlen)
{
	struct nlattr *a = (struct nlattr *)(buf + *len);

	a->nla_type = type;
	a->nla_len = NLA_HDRLEN + dlen;
	memcpy(buf + *len + NLA_HDRLEN, data, dlen);
	memset(buf + *len + NLA_HDRLEN + dlen, 0, NLA_ALIGN(dlen) - dlen);
	*len += NLA_ALIGN(a->nla_len);
}

/* the longest attributes a message carries: a long string and its header */
#define ATTRS_MAX 66000

static void nl_send(int s, int type, int cmd, int flags, char *attrs, int alen)
{
	static char buf[NLMSG_HDRLEN + GENL_HDRLEN + ATTRS_MAX];
	struct nlmsghdr *n = (struct nlmsghdr *)buf;
	struct genlmsghdr *g = NLMSG_DATA(n);

	memset(buf, 0, NLMSG_HDRLEN + GENL_HDRLEN);
	n->nlmsg_type = type;
	n->nlmsg_flags = NLM_F_REQUEST | flags;
	n->nlmsg_seq = 1;
	g->cmd = cmd;
	g->version = 1;
	memcpy(buf + NLMSG_HDRLEN + GENL_HDRLEN, attrs, alen);
	n->nlmsg_len = NLMSG_HDRLEN + GENL_HDRLEN + alen;
	if (send(s, buf, n->nlmsg_len, 0) < 0)
		die("send");
}

struct family {
	int id;
	char groups[8][GENL_NAMSIZ];
	int group_ids[8];
	int ngroups;
};

static void parse_groups(struct nlattr *nest, struct family *f)
{
	struct nlattr *g = (struct nlattr *)((char *)nest + NLA_HDRLEN);
	int rem = nest->nla_len - NLA_HDRLEN;

	while (rem >= NLA_HDRLEN && g->nla_len <= rem && f->ngroups < 8) {
		struct nlattr *a = (struct nlattr *)((char *)g + NLA_HDRLEN);
		int r = g->nla_len - NLA_HDRLEN;

		while (r >= NLA_HDRLEN && a->nla_len <= r && a->nla_len >= NLA_HDRLEN) {
			if (a->nla_type == CTRL_ATTR_MCAST_GRP_NAME)
				snprintf(f->groups[f->ngroups], GENL_NAMSIZ, "%s",
					 (char *)a + NLA_HDRLEN);
			else if (a->nla_type == CTRL_ATTR_MCAST_GRP_ID)
				memcpy(&f->group_ids[f->ngroups], (char *)a + NLA_HDRLEN, 4);
			r -= NLA_ALIGN(a->nla_len);
			a = (struct nlattr *)((char *)a + NLA_ALIGN(a->nla_len));
		}
		f->ngroups++;
		rem -= NLA_ALIGN(g->nla_len);
		g = (struct nlattr *)((char *)g + NLA_ALIGN(g->nla_len));
	}
}

/* Resolve a family by name; -1 when it does not exist. */
static int resolve(int s, const char *name, struct family *f)
{
	char attrs[64], buf[8192];
	int alen = 0, len;
	struct nlmsghdr *n;

	memset(f, 0, sizeof(*f));
	put_attr(attrs, &alen, CTRL_ATTR_FAMILY_NAME, name, strlen(name) + 1);
	nl_send(s, GENL_ID_CTRL, CTRL_CMD_GETFAMILY, 0, attrs, alen);
	len = recv(s, buf, sizeof(buf), 0);
	if (len < 0)
		die("recv");
	n = (struct nlmsghdr *)buf;
	if (n->nlmsg_type == NLMSG_ERROR)
		return -1;
	{
		struct nlattr *a = (struct nlattr *)((char *)NLMSG_DATA(n) + GENL_HDRLEN);
		int rem = n->nlmsg_len - NLMSG_HDRLEN - GENL_HDRLEN;

		while (rem >= NLA_HDRLEN && a->nla_len <= rem && a->nla_len >= NLA_HDRLEN) {
			if (a->nla_type == CTRL_ATTR_FAMILY_ID)
				f->id = *(uint16_t *)((char *)a + NLA_HDRLEN);
			else if (a->nla_type == CTRL_ATTR_MCAST_GROUPS)
				parse_groups(a, f);
			rem -= NLA_ALIGN(a->nla_len);
			a = (struct nlattr *)((char *)a + NLA_ALIGN(a->nla_len));
		}
	}
	return 0;
}

static int put_field(unsigned char *p, const struct field *f, const char *v)
{
	unsigned long long x;
	int i;

	switch (f->kind) {
	case STR16:
		memset(p + f->off, 0, 16);
		memcpy(p + f->off, v, strlen(v) > 16 ? 16 : strlen(v));
		return 0;
	case MAC:
		for (i = 0; i < 6; i++) {
			unsigned int b;

			if (sscanf(v + 3 * i, "%2x", &b) != 1)
				return -1;
			p[f->off + i] = b;
		}
		return 0;
	}
	x = strtoull(v, NULL, 0);
	for (i = 0; i < f->width; i++)
		p[f->off + i] = x >> (8 * i);
	return 0;
}

/* Print the replies, then the acknowledgement; exit status 0. */
static int control(int s, int fam, int cmd, int dev, const unsigned char *payload,
		   int plen, const char *text)
{
	static char attrs[ATTRS_MAX], many[65001];
	char buf[8192];
	uint16_t d = dev;
	int alen = 0, cnt;
	struct pollfd pfd = { .fd = s, .events = POLLIN };

	if (text && text[0] == '*') {
		cnt = atoi(text + 1);
		if (cnt < 0 || cnt >= (int)sizeof(many))
			usage();
		memset(many, 'x', cnt);
		many[cnt] = 0;
		text = many;
	}
	if (text && strlen(text) >= sizeof(many))
		usage();
	if (text)
		put_attr(attrs, &alen, 1, text, strlen(text) + 1);
	else
		put_attr(attrs, &alen, 1, &d, 2);
	if (payload)
		put_attr(attrs, &alen, 2, payload, plen);
	nl_send(s, fam, cmd, NLM_F_ACK, attrs, alen);
	for (;;) {
		struct nlmsghdr *n;
		int len;

		if (poll(&pfd, 1, 3000) <= 0) {
			printf("timeout\n");
			return 1;
		}
		len = recv(s, buf, sizeof(buf), 0);
		if (len < 0)
			die("recv");
		for (n = (struct nlmsghdr *)buf; NLMSG_OK(n, len); n = NLMSG_NEXT(n, len)) {
			if (n->nlmsg_type == NLMSG_ERROR) {
				struct nlmsgerr *e = NLMSG_DATA(n);

				printf("ack=%d\n", e->error);
				return 0;
			}
			/* a reply comes on the family of the device addressed */
			if (n->nlmsg_type >= GENL_MIN_ID) {
				struct genlmsghdr *g = NLMSG_DATA(n);
				struct nlattr *a = (struct nlattr *)((char *)g + GENL_HDRLEN);

				printf("reply=%d seq=%u flags=%u version=%d", g->cmd,
				       n->nlmsg_seq, n->nlmsg_flags, g->version);
				if (n->nlmsg_len >= NLMSG_HDRLEN + GENL_HDRLEN + NLA_HDRLEN)
					printf(" attr=%d len=%d value=%d", a->nla_type,
					       a->nla_len - NLA_HDRLEN,
					       ((unsigned char *)a)[NLA_HDRLEN]);
				printf("\n");
			}
		}
	}
}

static void listen_samples(const char *name, const char *group, int count, int ms)
{
	int s = nl_open(), i, gid = -1, got = 0;
	struct family f;
	char buf[70000];
	struct pollfd pfd = { .fd = s, .events = POLLIN };

	if (resolve(s, name, &f)) {
		printf("no family\n");
		exit(1);
	}
	for (i = 0; i < f.ngroups; i++)
		if (!strcmp(f.groups[i], group))
			gid = f.group_ids[i];
	if (gid < 0) {
		printf("no group\n");
		exit(1);
	}
	if (setsockopt(s, SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &gid, sizeof(gid))) {
		printf("join errno=%d\n", errno);
		exit(1);
	}
	printf("joined\n");
	fflush(stdout);
	while (got < count && poll(&pfd, 1, ms) > 0) {
		int len = recv(s, buf, sizeof(buf), 0);
		struct nlmsghdr *n = (struct nlmsghdr *)buf;

		if (len < 0)
			die("recv");
		for (; NLMSG_OK(n, len); n = NLMSG_NEXT(n, len)) {
			struct genlmsghdr *g = NLMSG_DATA(n);
			struct nlattr *a = (struct nlattr *)((char *)g + GENL_HDRLEN);
			int rem = n->nlmsg_len - NLMSG_HDRLEN - GENL_HDRLEN;

			if (n->nlmsg_type != f.id)
				continue;
			printf("sample seq=%u flags=%u cmd=%d version=%d order=", n->nlmsg_seq,
			       n->nlmsg_flags, g->cmd, g->version);
			for (struct nlattr *b = a; rem >= NLA_HDRLEN && b->nla_len <= rem;) {
				printf("%d", b->nla_type);
				rem -= NLA_ALIGN(b->nla_len);
				b = (struct nlattr *)((char *)b + NLA_ALIGN(b->nla_len));
				if (rem >= NLA_HDRLEN)
					printf(",");
			}
			rem = n->nlmsg_len - NLMSG_HDRLEN - GENL_HDRLEN;
			while (rem >= NLA_HDRLEN && a->nla_len <= rem && a->nla_len >= NLA_HDRLEN) {
				unsigned char *v = (unsigned char *)a + NLA_HDRLEN;
				int dl = a->nla_len - NLA_HDRLEN, k;
				static const char *const names[] = { "iif", "oif", "size", "group",
					"gseq", "rate", "data" };

				if (a->nla_type == 6) {
					printf(" data=");
					for (k = 0; k < dl; k++)
						printf("%02x", v[k]);
					printf(" datalen=%d", dl);
				} else if (a->nla_type < 6) {
					printf(" %s=%u", names[a->nla_type],
					       dl == 2 ? *(uint16_t *)v : *(uint32_t *)v);
				}
				rem -= NLA_ALIGN(a->nla_len);
				a = (struct nlattr *)((char *)a + NLA_ALIGN(a->nla_len));
			}
			printf("\n");
			fflush(stdout);
			got++;
		}
	}
	printf("received=%d\n", got);
}

/* ---- time stamping ---- */

static int ifreq_ioctl(const char *ifname, unsigned long req, void *data)
{
	struct ifreq ifr;
	int s = socket(AF_INET, SOCK_DGRAM, 0);
	int ret;

	if (s < 0)
		die("socket");
	memset(&ifr, 0, sizeof(ifr));
	snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "%s", ifname);
	ifr.ifr_data = data;
	ret = ioctl(s, req, &ifr);
	close(s);
	return ret ? -errno : 0;
}

static int timestamping(int argc, char **argv)
{
	struct hwtstamp_config c = { 0 };
	int ret;

	if (!strcmp(argv[1], "tsinfo")) {
		struct ethtool_ts_info ti = { .cmd = ETHTOOL_GET_TS_INFO };

		ret = ifreq_ioctl(argv[2], SIOCETHTOOL, &ti);
		printf("ret=%d so_timestamping=0x%x phc_index=%d tx_types=0x%x rx_filters=0x%x\n",
		       ret, ti.so_timestamping, ti.phc_index, ti.tx_types, ti.rx_filters);
		return 0;
	}
	if (!strcmp(argv[1], "tsset")) {
		if (argc < 6)
			usage();
		c.flags = strtol(argv[3], NULL, 0);
		c.tx_type = strtol(argv[4], NULL, 0);
		c.rx_filter = strtol(argv[5], NULL, 0);
		ret = ifreq_ioctl(argv[2], SIOCSHWTSTAMP, &c);
	} else {
		c.flags = c.tx_type = c.rx_filter = 0x5a5a;
		ret = ifreq_ioctl(argv[2], SIOCGHWTSTAMP, &c);
	}
	printf("ret=%d flags=%d tx_type=%d rx_filter=%d\n", ret, c.flags, c.tx_type,
	       c.rx_filter);
	return 0;
}

int main(int argc, char **argv)
{
	unsigned char payload[256] = { 0 };
	struct family f;
	int s, dev, plen = -1, cut = -1, i;
	const struct op *op = NULL;

	if (argc >= 2 && !strcmp(argv[1], "-u")) {
		drop_net_admin();
		argv++;
		argc--;
	}
	if (argc >= 3 && (!strcmp(argv[1], "tsset") || !strcmp(argv[1], "tsget") ||
			  !strcmp(argv[1], "tsinfo")))
		return timestamping(argc, argv);
	if (argc >= 6 && !strcmp(argv[1], "listen")) {
		listen_samples(argv[2], argv[3], atoi(argv[4]), atoi(argv[5]));
		return 0;
	}
	if (argc >= 3 && !strcmp(argv[1], "groups")) {
		s = nl_open();
		if (resolve(s, argv[2], &f)) {
			printf("no family\n");
			return 1;
		}
		for (i = 0; i < f.ngroups; i++)
			printf("group %d %s\n", i, f.groups[i]);
		return 0;
	}
	if (argc < 4)
		usage();
	s = nl_open();
	if (resolve(s, argv[1], &f)) {
		printf("no family\n");
		return 1;
	}
	dev = atoi(argv[2]);
	if (!strcmp(argv[3], "string"))
		return control(s, f.id, 1, dev, NULL, 0, argc > 4 ? argv[4] : "");
	if (!strcmp(argv[3], "raw")) {
		if (argc < 6)
			usage();
		plen = unhex(argv[5], payload, sizeof(payload));
		return control(s, f.id, atoi(argv[4]), dev,
			       strcmp(argv[5], "-") ? payload : NULL, plen, NULL);
	}
	for (i = 0; i < (int)(sizeof(ops) / sizeof(ops[0])); i++)
		if (!strcmp(ops[i].name, argv[3]))
			op = &ops[i];
	if (!op)
		usage();
	for (i = 4; i < argc; i++) {
		char *eq = strchr(argv[i], '=');
		const struct field *fl;

		if (!eq)
			usage();
		*eq = 0;
		if (!strcmp(argv[i], "len")) {
			cut = atoi(eq + 1);
			continue;
		}
		for (fl = op->f; fl->name; fl++)
			if (!strcmp(fl->name, argv[i]))
				break;
		if (!fl->name || put_field(payload, fl, eq + 1))
			usage();
	}
	plen = cut >= 0 ? cut : op->len;
	return control(s, f.id, op->cmd, dev, op->len || cut >= 0 ? payload : NULL,
		       plen, NULL);
}
