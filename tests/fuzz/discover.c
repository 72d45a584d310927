// SPDX-License-Identifier: GPL-2.0
/*
 * gfuzz discovery: a snapshot of what the kernel exposes (device nodes,
 * sysfs, debugfs and /proc files, generic netlink families, network
 * devices), taken before and after a profile loads our modules; what is
 * new and ours becomes an interface.  Ours: a node that appeared; a
 * sysfs file that our sources name or that sits in a device bound to one
 * of our drivers, or a parameter of one of our modules; a debugfs folder
 * of ours (never a fixture's); a /proc file our sources name.  The deny
 * list keeps out what would end the run or is the kernel's own; the skip
 * list keeps out calls that reproduce findings handed over to others.
 */
#include <dirent.h>
#include <errno.h>
#include <fnmatch.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "gfuzz.h"

int glob_match(const char *pat, const char *s)
{
	return !fnmatch(pat, s, 0);
}

/* ---- deny and skip lists: "GLOB [WHAT]  # why" per line ---- */

struct rule {
	char pat[NAME_LEN];
	char what[128];
	char tag[32];
};

static struct rule *deny_rules, *skip_rules;
static int ndeny, nskip;

static int load_rules(const char *path, struct rule **out, const char *allow)
{
	char line[1024];
	int n = 0, cap = 0;
	FILE *f;

	if (!path || !(f = fopen(path, "r")))
		return 0;
	while (fgets(line, sizeof(line), f)) {
		char *hash = strchr(line, '#'), pat[NAME_LEN], what[128] = "*", tag[32] = "";
		int k;

		if (hash)
			*hash = 0;
		k = sscanf(line, "%255s %127s %31s", pat, what, tag);
		if (k < 1)
			continue;
		/* "tag=NAME": lifted when the profile allows NAME */
		if (!strncmp(what, "tag=", 4)) {
			snprintf(tag, sizeof(tag), "%s", what + 4);
			strcpy(what, "*");
		} else if (!strncmp(tag, "tag=", 4)) {
			memmove(tag, tag + 4, strlen(tag + 4) + 1);
		} else {
			tag[0] = 0;
		}
		if (tag[0] && allow && strstr(allow, tag))
			continue;
		if (n == cap) {
			cap = cap ? cap * 2 : 64;
			*out = realloc(*out, cap * sizeof(**out));
		}
		snprintf((*out)[n].pat, NAME_LEN, "%s", pat);
		snprintf((*out)[n].what, sizeof((*out)[n].what), "%s", what);
		snprintf((*out)[n].tag, sizeof((*out)[n].tag), "%s", tag);
		n++;
	}
	fclose(f);
	return n;
}

void lists_load(const char *deny, const char *skip, const char *allow)
{
	ndeny = load_rules(deny, &deny_rules, allow);
	nskip = load_rules(skip, &skip_rules, NULL);
}

static int rules_match(const struct rule *r, int n, const char *path, const char *op)
{
	int i;

	for (i = 0; i < n; i++)
		if (glob_match(r[i].pat, path) && glob_match(r[i].what, op))
			return 1;
	return 0;
}

int denied(const char *path, const char *op)
{
	return rules_match(deny_rules, ndeny, path, op);
}

int skipped(const char *iface, const char *op)
{
	return rules_match(skip_rules, nskip, iface, op);
}

/* ---- names from the tree ---- */

static int in_table(const char *const *t, const char *s)
{
	for (; *t; t++)
		if (!strcmp(*t, s))
			return 1;
	return 0;
}

int our_module(const char *name)
{
	return in_table(modules_table, name);
}

int name_is_ours(const char *base)
{
	const char *const *t;

	for (t = names_table; *t; t++)
		if (strchr(*t, '*') ? glob_match(*t, base) : !strcmp(*t, base))
			return 1;
	return 0;
}

/* ---- the snapshot ---- */

static void walk(FILE *out, const char *dir, int depth, int files_only_regular)
{
	struct dirent *e;
	DIR *d;

	if (depth < 0 || !(d = opendir(dir)))
		return;
	while ((e = readdir(d))) {
		char p[PATH_MAX];
		struct stat st;

		if (e->d_name[0] == '.')
			continue;
		snprintf(p, sizeof(p), "%s/%s", dir, e->d_name);
		if (lstat(p, &st))
			continue;
		if (S_ISDIR(st.st_mode)) {
			/* /proc: only what is not a process */
			if (!strcmp(dir, "/proc") && e->d_name[0] >= '0' && e->d_name[0] <= '9' &&
			    strcmp(e->d_name, "irq"))
				continue;
			if (!strcmp(dir, "/proc") && (!strcmp(e->d_name, "self") ||
						      !strcmp(e->d_name, "thread-self")))
				continue;
			walk(out, p, depth - 1, files_only_regular);
		} else if (S_ISREG(st.st_mode)) {
			fprintf(out, "file\t%s\t%o\n", p, st.st_mode & 07777);
		} else if ((S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) && !files_only_regular) {
			fprintf(out, "node\t%s\t%c%u:%u\n", p, S_ISCHR(st.st_mode) ? 'c' : 'b',
				major(st.st_rdev), minor(st.st_rdev));
		}
	}
	closedir(d);
}

int snap_main(int argc, char **argv)
{
	char names[256][NAME_LEN];
	int ids[256], n, i;
	struct dirent *e;
	DIR *d;

	(void)argc;
	(void)argv;
	walk(stdout, "/dev", 4, 0);
	walk(stdout, "/sys/devices", 14, 1);
	walk(stdout, "/sys/module", 3, 1);
	walk(stdout, "/sys/bus", 4, 1);
	walk(stdout, "/sys/kernel/debug", 7, 1);
	walk(stdout, "/proc", 6, 1);
	walk(stdout, "/proc/self/net", 2, 1);
	n = genl_families(names, ids, 256);
	for (i = 0; i < n; i++)
		printf("genl\t%s\t%d\n", names[i], ids[i]);
	if ((d = opendir("/sys/class/net"))) {
		while ((e = readdir(d)))
			if (e->d_name[0] != '.')
				printf("net\t%s\t-\n", e->d_name);
		closedir(d);
	}
	return 0;
}

/* ---- what is new and ours ---- */

struct entry {
	char kind[8];
	char path[NAME_LEN];
	char extra[32];
};

static struct entry *read_snap(const char *path, int *n)
{
	struct entry *v = NULL;
	char line[1024];
	int cap = 0;
	FILE *f = fopen(path, "r");

	*n = 0;
	if (!f) {
		fprintf(stderr, "gfuzz: %s: %s\n", path, strerror(errno));
		return NULL;
	}
	while (fgets(line, sizeof(line), f)) {
		char *k = strtok(line, "\t\n"), *p = strtok(NULL, "\t\n"), *x = strtok(NULL, "\t\n");

		if (!k || !p)
			continue;
		if (*n == cap) {
			cap = cap ? cap * 2 : 4096;
			v = realloc(v, cap * sizeof(*v));
		}
		snprintf(v[*n].kind, sizeof(v[*n].kind), "%s", k);
		snprintf(v[*n].path, sizeof(v[*n].path), "%s", p);
		snprintf(v[*n].extra, sizeof(v[*n].extra), "%s", x ? x : "");
		(*n)++;
	}
	fclose(f);
	return v;
}

static int cmp_entry(const void *a, const void *b)
{
	const struct entry *x = a, *y = b;
	int c = strcmp(x->kind, y->kind);

	return c ? c : strcmp(x->path, y->path);
}

/* basenames of the kernel's files before our modules came (sorted) */
static char (*seen_names)[64];
static int nseen;

static int cmp_name(const void *a, const void *b)
{
	return strcmp(a, b);
}

static int seen_before(const char *base)
{
	char key[64];

	snprintf(key, sizeof(key), "%s", base);
	return nseen && bsearch(key, seen_names, nseen, sizeof(*seen_names), cmp_name);
}

/* A folder of another device (it has its own uevent) between the file and dir */
static int in_child_device(const char *path, const char *dir)
{
	char d[PATH_MAX], u[PATH_MAX + 8];
	char *slash;

	snprintf(d, sizeof(d), "%s", path);
	while ((slash = strrchr(d, '/')) && strlen(d) > strlen(dir)) {
		*slash = 0;
		if (strlen(d) <= strlen(dir))
			break;
		snprintf(u, sizeof(u), "%s/uevent", d);
		if (!access(u, F_OK))
			return 1;
	}
	return 0;
}

/*
 * The folder of the nearest device above path that is bound to a driver,
 * and that driver's module ("" for a built-in one); 0 when there is none.
 */
static int bound_module(const char *path, char *dir, size_t dlen, char *mod, size_t len)
{
	char link[PATH_MAX + 16], target[PATH_MAX];
	char *slash;
	ssize_t k;

	*mod = 0;
	snprintf(dir, dlen, "%s", path);
	while ((slash = strrchr(dir, '/')) && slash > dir + strlen("/sys/devices")) {
		*slash = 0;
		snprintf(link, sizeof(link), "%s/driver/module", dir);
		k = readlink(link, target, sizeof(target) - 1);
		if (k > 0) {
			target[k] = 0;
			snprintf(mod, len, "%s", strrchr(target, '/') + 1);
			return 1;
		}
		snprintf(link, sizeof(link), "%s/driver", dir);
		if (!access(link, F_OK))
			return 1;	/* bound to a built-in driver */
	}
	return 0;
}

/*
 * Ours: a parameter of one of our modules; a file of a driver of ours; in
 * debugfs, anything below a folder of ours; a sysfs or /proc file whose
 * name our sources give (and the kernel's files before did not have), or
 * that belongs to a device bound to one of our drivers itself (not to a
 * device below it) and has no name the kernel's files had.
 */
static int file_is_ours(const char *p)
{
	const char *base = strrchr(p, '/') + 1;
	char mod[NAME_LEN], top[NAME_LEN], dir[PATH_MAX];

	if (!strncmp(p, "/sys/module/", 12)) {
		const char *m = p + 12, *s = strchr(m, '/');

		if (!s || strncmp(s, "/parameters/", 12))
			return 0;
		snprintf(mod, sizeof(mod), "%.*s", (int)(s - m), m);
		return our_module(mod);
	}
	if (!strncmp(p, "/sys/bus/", 9)) {
		/* a driver's own files: /sys/bus/B/drivers/D/F */
		char link[PATH_MAX], target[PATH_MAX];
		ssize_t k;

		if (!strstr(p, "/drivers/") || seen_before(base))
			return 0;
		snprintf(link, sizeof(link), "%.*s/module", (int)(base - p - 1), p);
		k = readlink(link, target, sizeof(target) - 1);
		if (k <= 0)
			return 0;
		target[k] = 0;
		return our_module(strrchr(target, '/') + 1);
	}
	if (!strncmp(p, "/sys/kernel/debug/", 18)) {
		const char *t = p + 18, *s = strchr(t, '/');

		snprintf(top, sizeof(top), "%.*s", s ? (int)(s - t) : (int)strlen(t), t);
		if (in_table(fixtures_table, top))
			return 0;
		return name_is_ours(top) || our_module(top);
	}
	if (!strncmp(p, "/sys/", 5)) {
		if (seen_before(base))
			return 0;
		if (name_is_ours(base))
			return 1;
		if (!bound_module(p, dir, sizeof(dir), mod, sizeof(mod)) || !*mod || !our_module(mod))
			return 0;
		return !in_child_device(p, dir);
	}
	if (!strncmp(p, "/proc/", 6))
		return name_is_ours(base) && !seen_before(base);
	return 0;
}

static void add(struct ifset *set, enum iface_kind kind, const char *name, unsigned int mode)
{
	struct iface *i;

	if (set->n >= MAX_IFACES)
		return;
	i = &set->v[set->n++];
	memset(i, 0, sizeof(*i));
	snprintf(i->name, sizeof(i->name), "%s", name);
	i->kind = kind;
	i->mode = mode;
}

int discover(const char *before, const char *after, struct ifset *set)
{
	struct entry *b, *a;
	int nb, na, i;

	b = read_snap(before, &nb);
	a = read_snap(after, &na);
	if (!a)
		return -1;
	qsort(b, nb, sizeof(*b), cmp_entry);
	seen_names = calloc(nb + 1, sizeof(*seen_names));
	for (i = 0; i < nb; i++)
		if (!strcmp(b[i].kind, "file") && strncmp(b[i].path, "/sys/module/", 12) &&
		    strncmp(b[i].path, "/sys/kernel/debug/", 18))
			snprintf(seen_names[nseen++], sizeof(*seen_names), "%s", strrchr(b[i].path, '/') + 1);
	qsort(seen_names, nseen, sizeof(*seen_names), cmp_name);
	for (i = 0; i < na; i++) {
		struct entry *e = &a[i];
		char name[NAME_LEN + 8];

		if (b && bsearch(e, b, nb, sizeof(*b), cmp_entry))
			continue;
		if (!strcmp(e->kind, "node")) {
			if (!denied(e->path, "*"))
				add(set, IF_DEV, e->path, e->extra[0] == 'b' ? S_IFBLK : S_IFCHR);
		} else if (!strcmp(e->kind, "file") && glob_match("/proc/irq/*/irq*", e->path)) {
			/* user-level interrupt files: read, poll and ioctls */
			if (!denied(e->path, "*"))
				add(set, IF_DEV, e->path, S_IFREG);
		} else if (!strcmp(e->kind, "file")) {
			if (!denied(e->path, "*") && file_is_ours(e->path))
				add(set, IF_FILE, e->path, strtoul(e->extra, NULL, 8));
		} else if (!strcmp(e->kind, "genl")) {
			snprintf(name, sizeof(name), "genl:%s", e->path);
			if (!denied(name, "*")) {
				add(set, IF_GENL, name, 0);
				set->v[set->n - 1].genl_id = atoi(e->extra);
			}
		} else if (!strcmp(e->kind, "net")) {
			snprintf(name, sizeof(name), "net:%s", e->path);
			if (!denied(name, "*"))
				add(set, IF_NETDEV, name, 0);
		}
	}
	free(a);
	free(b);
	free(seen_names);
	nseen = 0;
	return set->n;
}
