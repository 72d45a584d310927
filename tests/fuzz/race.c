// SPDX-License-Identifier: GPL-2.0
/*
 * gfuzz life-cycle races: threads keep calling into every interface of
 * the profile (holding descriptors and mappings) while the main thread
 * takes the hardware or the driver away (the profile's remove actions:
 * unbind, remove of the simulated device, rmmod, quiesce) and brings it
 * back.  Before each removal the main thread maps every device node
 * itself and touches the pages; a node that is gone afterwards must have
 * taken its pages out of those mappings, or user space keeps a window on
 * memory that is no longer the device's.
 */
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gfuzz.h"

#define THREADS		4

struct racer {
	pthread_t t;
	int idx;
	struct ifset *set;
	struct devstate **st;
	uint64_t seed;
};

static volatile int racing;
/* a removal waits for the users of a device to let go (as the I2C and SPI
 * cores do for their character devices): the racers close everything */
static volatile int draining;
extern __thread int cur_iface;
extern uint64_t run_seed;

static void one_call(struct ifset *set, struct devstate **st, int i)
{
	struct iface *ifc = &set->v[i];

	cur_iface = i;
	if (ifc->kind == IF_DEV && !st[i])
		st[i] = dev_state(ifc);
	iface_call(ifc, st[i]);
}

static void *racer_main(void *arg)
{
	struct racer *r = arg;
	int i;

	rnd_seed(r->seed);
	my_slot = 1 + r->idx;
	while (racing) {
		if (draining) {
			for (i = 0; i < r->set->n; i++)
				if (r->st[i])
					dev_close_all(r->st[i]);
			while (draining && racing)
				usleep(10000);
			continue;
		}
		one_call(r->set, r->st, rnd(r->set->n));
	}
	for (i = 0; i < r->set->n; i++)
		if (r->st[i])
			dev_close_all(r->st[i]);
	return NULL;
}

/*
 * Run a remove or restore action of the profile.  When it has not ended
 * after a while, the users let go (draining, and the caller's own
 * descriptors and mappings closed through mine); a removal that still
 * does not end is a hang the supervisor reports.  Returns 1 when the
 * users had to let go.
 */
static int run_action(const char *verb, const char *name, struct ifset *set,
		      struct devstate **mine)
{
	double start = now();
	int status, drained = 0, k;
	pid_t pid;

	call_begin("%s %s", verb, name);
	pid = fork();
	if (pid == 0) {
		int fd = open("/dev/null", O_WRONLY);

		dup2(fd, 1);
		dup2(fd, 2);
		execl("/bin/sh", "sh", "/tests/fuzz/profile.sh", getenv("GFUZZ_PROFILE"), verb,
		      name, (char *)NULL);
		_exit(127);
	}
	while (pid > 0 && waitpid(pid, &status, WNOHANG) == 0) {
		if (!drained && now() - start > 10) {
			drained = 1;
			draining = 1;
			for (k = 0; k < set->n; k++)
				if (mine[k])
					dev_close_all(mine[k]);
		}
		usleep(20000);
	}
	draining = 0;
	call_end(pid < 0 ? -1 : 0);
	return drained;
}

int race_run(struct ifset *set, const char *actions, double seconds)
{
	struct racer r[THREADS];
	char names[32][64];
	struct devstate **mine;
	double end = now() + seconds;
	int nact = 0, i, cycle = 0;
	char *list = strdup(actions), *tok, *save;

	for (tok = strtok_r(list, " ,", &save); tok && nact < 32; tok = strtok_r(NULL, " ,", &save))
		snprintf(names[nact++], sizeof(names[0]), "%s", tok);
	free(list);
	if (!set->n)
		return 0;
	mine = calloc(set->n, sizeof(*mine));
	racing = 1;
	for (i = 0; i < THREADS; i++) {
		r[i] = (struct racer){ .idx = i, .set = set,
				       .st = calloc(set->n, sizeof(*r[i].st)),
				       .seed = hash_str(run_seed + i, "race") };
		pthread_create(&r[i].t, NULL, racer_main, &r[i]);
	}
	while (now() < end && nact) {
		const char *a = names[rnd(nact)];
		int gone[MAX_IFACES] = { }, k, drained;
		struct stat sb;

		usleep(200000 + rnd(1200000));
		/* mappings of our own, touched */
		for (k = 0; k < set->n && now() < end; k++) {
			if (set->v[k].kind != IF_DEV)
				continue;
			if (!mine[k])
				mine[k] = dev_state(&set->v[k]);
			cur_iface = k;
			for (i = 0; i < 4; i++)
				dev_call(&set->v[k], mine[k]);
			dev_touch_maps(mine[k]);
		}
		drained = run_action("remove", a, set, mine);
		for (k = 0; k < set->n; k++)
			/* character devices only: a file, or a block device's page
			 * cache, outlives its name by design */
			gone[k] = set->v[k].kind == IF_DEV && S_ISCHR(set->v[k].mode) &&
				  stat(set->v[k].name, &sb);
		for (k = 0; k < set->n && !drained; k++) {
			char why[128];

			if (!gone[k] || !mine[k])
				continue;
			snprintf(why, sizeof(why), "stale:%s", a);
			if (skipped(set->v[k].name, why))
				continue;
			snprintf(why, sizeof(why), "remove %s", a);
			if (dev_stale_maps(mine[k], why))
				oracle_finding("%s is gone after \"remove %s\", but a mapping of it still reaches its pages",
					       set->v[k].name, a);
		}
		usleep(rnd(500000));
		for (k = 0; k < set->n; k++)
			if (mine[k])
				dev_close_all(mine[k]);
		run_action("restore", a, set, mine);
		cycle++;
	}
	racing = 0;
	for (i = 0; i < THREADS; i++) {
		pthread_join(r[i].t, NULL);
		free(r[i].st);
	}
	say("# fuzz: races: %d remove/restore cycles", cycle);
	return cycle;
}
