// SPDX-License-Identifier: GPL-2.0
/*
 * gfuzz generic netlink: the families our modules register, found by the
 * controller's dump; messages to each with its commands and others,
 * attributes missing, repeated, oversized, truncated, of unknown types or
 * nested where none is expected, headers too short or too long; joins of
 * its multicast groups.
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <linux/genetlink.h>
#include <linux/netlink.h>

#include "gfuzz.h"

#define NL_BUF	65536

static int nl_socket(void)
{
	struct timeval tv = { 0, 200000 };
	int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_GENERIC);

	if (fd >= 0)
		setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
	return fd;
}

static int put_attr(char *buf, int off, int cap, int type, const void *data, int len)
{
	struct nlattr *a = (struct nlattr *)(buf + off);

	if (off + NLA_HDRLEN + NLA_ALIGN(len) > cap)
		return off;
	a->nla_type = type;
	a->nla_len = NLA_HDRLEN + len;
	memcpy(buf + off + NLA_HDRLEN, data, len);
	return off + NLA_HDRLEN + NLA_ALIGN(len);
}

/* One request to the controller; the replies are handed to fn. */
static int ctrl_request(int cmd, int flags, const char *name, int id,
			void (*fn)(struct nlattr *, int, void *), void *ctx)
{
	static char buf[NL_BUF];
	struct nlmsghdr *h = (struct nlmsghdr *)buf;
	struct genlmsghdr *g = NLMSG_DATA(h);
	int fd = nl_socket(), off, n, done = 0;

	if (fd < 0)
		return -1;
	memset(buf, 0, 64);
	h->nlmsg_type = GENL_ID_CTRL;
	h->nlmsg_flags = NLM_F_REQUEST | flags;
	g->cmd = cmd;
	g->version = 1;
	off = NLMSG_HDRLEN + GENL_HDRLEN;
	if (name)
		off = put_attr(buf, off, NL_BUF, CTRL_ATTR_FAMILY_NAME, name, strlen(name) + 1);
	if (id)
		off = put_attr(buf, off, NL_BUF, CTRL_ATTR_FAMILY_ID, &(uint16_t){ id }, 2);
	h->nlmsg_len = off;
	if (send(fd, buf, off, 0) < 0) {
		close(fd);
		return -1;
	}
	while (!done && (n = recv(fd, buf, NL_BUF, 0)) > 0) {
		for (h = (struct nlmsghdr *)buf; NLMSG_OK(h, (unsigned int)n); h = NLMSG_NEXT(h, n)) {
			if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
				done = 1;
				break;
			}
			fn((struct nlattr *)((char *)NLMSG_DATA(h) + GENL_HDRLEN),
			   h->nlmsg_len - NLMSG_HDRLEN - GENL_HDRLEN, ctx);
		}
		if (!(flags & NLM_F_DUMP))
			break;
	}
	close(fd);
	return 0;
}

#define for_each_attr(a, head, len) \
	for (a = head; (len) >= (int)NLA_HDRLEN && a->nla_len >= NLA_HDRLEN && \
	     a->nla_len <= (len); len -= NLA_ALIGN(a->nla_len), \
	     a = (struct nlattr *)((char *)a + NLA_ALIGN(a->nla_len)))

struct fam_list {
	char (*names)[NAME_LEN];
	int *ids;
	int n, max;
};

static void on_family(struct nlattr *head, int len, void *ctx)
{
	struct fam_list *l = ctx;
	struct nlattr *a;

	if (l->n >= l->max)
		return;
	l->ids[l->n] = 0;
	l->names[l->n][0] = 0;
	for_each_attr(a, head, len) {
		if ((a->nla_type & NLA_TYPE_MASK) == CTRL_ATTR_FAMILY_NAME)
			snprintf(l->names[l->n], NAME_LEN, "%s", (char *)a + NLA_HDRLEN);
		if ((a->nla_type & NLA_TYPE_MASK) == CTRL_ATTR_FAMILY_ID)
			l->ids[l->n] = *(uint16_t *)((char *)a + NLA_HDRLEN);
	}
	if (l->names[l->n][0])
		l->n++;
}

int genl_families(char (*names)[NAME_LEN], int *ids, int max)
{
	struct fam_list l = { names, ids, 0, max };

	ctrl_request(CTRL_CMD_GETFAMILY, NLM_F_DUMP, NULL, 0, on_family, &l);
	return l.n;
}

/* ---- a family's commands, attributes and groups ---- */

struct family {
	char name[NAME_LEN];
	int id, maxattr, hdrsize, version;
	int ops[64], nops;
	int groups[8], ngroups;
	unsigned int hint;	/* a number in the family's name (device index) */
};

static void on_detail(struct nlattr *head, int len, void *ctx)
{
	struct family *f = ctx;
	struct nlattr *a, *o, *x;

	for_each_attr(a, head, len) {
		void *d = (char *)a + NLA_HDRLEN;
		int l2;

		switch (a->nla_type & NLA_TYPE_MASK) {
		case CTRL_ATTR_MAXATTR:
			f->maxattr = *(uint32_t *)d;
			break;
		case CTRL_ATTR_HDRSIZE:
			f->hdrsize = *(uint32_t *)d;
			break;
		case CTRL_ATTR_VERSION:
			f->version = *(uint32_t *)d;
			break;
		case CTRL_ATTR_OPS:
			l2 = a->nla_len - NLA_HDRLEN;
			for_each_attr(o, (struct nlattr *)d, l2) {
				int l3 = o->nla_len - NLA_HDRLEN;

				for_each_attr(x, (struct nlattr *)((char *)o + NLA_HDRLEN), l3)
					if ((x->nla_type & NLA_TYPE_MASK) == CTRL_ATTR_OP_ID &&
					    f->nops < 64)
						f->ops[f->nops++] = *(uint32_t *)((char *)x + NLA_HDRLEN);
			}
			break;
		case CTRL_ATTR_MCAST_GROUPS:
			l2 = a->nla_len - NLA_HDRLEN;
			for_each_attr(o, (struct nlattr *)d, l2) {
				int l3 = o->nla_len - NLA_HDRLEN;

				for_each_attr(x, (struct nlattr *)((char *)o + NLA_HDRLEN), l3)
					if ((x->nla_type & NLA_TYPE_MASK) == CTRL_ATTR_MCAST_GRP_ID &&
					    f->ngroups < 8)
						f->groups[f->ngroups++] = *(uint32_t *)((char *)x + NLA_HDRLEN);
			}
			break;
		}
	}
}

static __thread struct family fam;
__thread int genl_other_cmd = -1;

static struct family *family_of(struct iface *ifc)
{
	const char *name = ifc->name + strlen("genl:"), *d;

	if (!strcmp(fam.name, name))
		return &fam;
	memset(&fam, 0, sizeof(fam));
	snprintf(fam.name, sizeof(fam.name), "%s", name);
	fam.id = ifc->genl_id;
	ctrl_request(CTRL_CMD_GETFAMILY, 0, name, 0, on_detail, &fam);
	for (d = name; *d && (*d < '0' || *d > '9'); d++)
		;
	fam.hint = atoi(d);
	return &fam;
}

/* ---- messages ---- */

static int gen_attrs(char *buf, int off, int cap, struct family *f)
{
	int n = chance(10) ? 0 : 1 + rnd(5), i;
	static __thread int prev_type = 1;

	for (i = 0; i < n && off < cap - 64; i++) {
		static __thread unsigned char val[70000];
		int type, len;

		switch (rnd(10)) {
		case 0:
			type = prev_type;	/* repeated */
			break;
		case 1:
			type = chance(50) ? 0 : f->maxattr + 1 + rnd(3);
			break;
		case 2:
			type = rnd(65536);
			break;
		default:
			type = f->maxattr ? 1 + rnd(f->maxattr) : rnd(8);
		}
		if (chance(5))
			type |= NLA_F_NESTED;
		prev_type = type & NLA_TYPE_MASK;
		switch (rnd(8)) {
		case 0:
			len = 0;
			break;
		case 1:
			len = (int[]){ 1, 2, 4, 8 }[rnd(4)];
			break;
		case 2:
			len = chance(70) ? 200 + rnd(3000) : 60000;	/* oversized */
			break;
		default:
			len = rnd(100);
		}
		if (len > cap - off - 64)
			len = cap - off - 64;
		fill_buf(val, len);
		if (len >= 4 && chance(50)) {
			uint32_t v = chance(50) ? f->hint : (chance(50) ? rnd(8) : (uint32_t)pick_int());

			memcpy(val, &v, 4);
		}
		if (len && chance(15))
			val[len - 1] = 0;	/* a string */
		if ((type & NLA_F_NESTED) && len >= 8) {
			/* an attribute inside */
			struct nlattr *in = (struct nlattr *)val;

			in->nla_type = rnd(8);
			in->nla_len = NLA_HDRLEN + rnd(len - NLA_HDRLEN + 8);
		}
		off = put_attr(buf, off, cap, type, val, len);
		if (chance(4)) {
			/* nla_len past the message, or below the header */
			struct nlattr *a = (struct nlattr *)(buf + off - NLA_HDRLEN - NLA_ALIGN(len));

			a->nla_len = chance(50) ? a->nla_len + 4 + rnd(64) : rnd(NLA_HDRLEN);
		}
	}
	return off;
}

void genl_call(struct iface *ifc)
{
	static __thread char buf[NL_BUF + 1024];
	struct family *f = family_of(ifc);
	struct nlmsghdr *h = (struct nlmsghdr *)buf;
	struct genlmsghdr *g = NLMSG_DATA(h);
	int fd, off, cmd, n, replies = 0, errs = 0;
	char op[32];

	fd = nl_socket();
	if (fd < 0)
		return;
	if (f->ngroups && chance(10)) {
		int grp = f->groups[rnd(f->ngroups)];

		call_begin("setsockopt(genl %s, NETLINK_ADD_MEMBERSHIP, %d)", f->name, grp);
		call_end(setsockopt(fd, SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &grp, sizeof(grp)));
	}
	memset(buf, 0, NLMSG_HDRLEN + GENL_HDRLEN + 64);
	cmd = f->nops && chance(85) ? f->ops[rnd(f->nops)] : rnd(256);
	/* a sequence's other command with the same message (seq.c) */
	if (genl_other_cmd >= 0 && f->nops)
		cmd = f->ops[genl_other_cmd % f->nops];
	h->nlmsg_type = chance(97) ? f->id : rnd(65536);
	h->nlmsg_flags = NLM_F_REQUEST | (chance(80) ? NLM_F_ACK : 0) | (chance(8) ? NLM_F_DUMP : 0);
	h->nlmsg_seq = rnd(1000);
	g->cmd = cmd;
	g->version = chance(80) ? f->version : rnd(256);
	off = NLMSG_HDRLEN + GENL_HDRLEN;
	if (f->hdrsize || chance(5)) {
		int hl = f->hdrsize && chance(80) ? f->hdrsize : rnd(16);

		fill_buf(buf + off, hl);
		off += NLA_ALIGN(hl);
	}
	off = gen_attrs(buf, off, NL_BUF, f);
	h->nlmsg_len = off;
	if (chance(5))	/* the header's length wrong */
		h->nlmsg_len = chance(50) ? off + 4 + rnd(64) : NLMSG_HDRLEN + rnd(GENL_HDRLEN + 4);
	snprintf(op, sizeof(op), "cmd:%d", cmd);
	if (skipped(ifc->name, op)) {
		close(fd);
		return;
	}
	call_begin("send(genl %s id %d, cmd %d, version %d, flags %#x, %d bytes, nlmsg_len %u)",
		   f->name, h->nlmsg_type, cmd, g->version, h->nlmsg_flags, off, h->nlmsg_len);
	if (call_end(send(fd, buf, off, 0)) >= 0) {
		/* the answers, until a short silence */
		while (replies < 64 && (n = recv(fd, buf, NL_BUF, 0)) > 0) {
			replies++;
			if (h->nlmsg_type == NLMSG_ERROR && ((struct nlmsgerr *)NLMSG_DATA(h))->error)
				errs++;
			else
				learn(buf, n);
			if (h->nlmsg_type == NLMSG_ERROR || h->nlmsg_type == NLMSG_DONE)
				break;
		}
	}
	(void)errs;
	close(fd);
}
