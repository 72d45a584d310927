/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Points where a test build of the driver (the simulated board's build)
 * stops a path or fails a step, so that a test can put a concurrent
 * operation exactly where it would meet that path.  Hardware builds
 * compile none of it: every call below is an empty inline there.
 */
#ifndef _FWDNIC_HOOKS_H
#define _FWDNIC_HOOKS_H

#include <linux/compiler.h>
#include <linux/types.h>

enum quessa_hook {
	/* a punted frame chosen for a host interface, not yet delivered */
	QUESSA_HOOK_RX_DELIVER,
	/* host-interface transmit: the interface array read, not yet indexed */
	QUESSA_HOOK_HOSTIF_NIC,
	/* a punt interface set up, not yet registered */
	QUESSA_HOOK_NIC_SETUP,
	/* a host interface being removed, about to be unregistered */
	QUESSA_HOOK_HOSTIF_UNREGISTER,
	/* quiesce: the device's last moment with bus mastering on */
	QUESSA_HOOK_MASTER_OFF,
	/* host-interface transmit: ring space seen, frame not yet handed over */
	QUESSA_HOOK_HOSTIF_TX,
	/* the sampling family marked as going, not yet unregistered */
	QUESSA_HOOK_SAMPLE_UNREGISTER,
	QUESSA_NUM_HOOKS
};

#ifdef FWDNIC_TEST_HOOKS
/*
 * Stop here while the point is armed, until the test releases it or, with
 * @watch, until *@watch no longer holds @seen.
 */
void quessa_hook(enum quessa_hook h, void *const *watch, const void *seen);
/* True while the test asks set-ups to fail, one set-up per call. */
bool quessa_hook_fail_setup(void);
/*
 * A reader's check that what it read from @p came from memory not yet
 * freed: *@freed holds the last such block freed.
 */
static inline bool quessa_hook_read_freed(void *const *freed, const void *p)
{
	return READ_ONCE(*freed) == p;
}
void quessa_hooks_init(void);
void quessa_hooks_exit(void);
#else
static inline void quessa_hook(enum quessa_hook h, void *const *watch,
			       const void *seen)
{
}

static inline bool quessa_hook_fail_setup(void)
{
	return false;
}

static inline bool quessa_hook_read_freed(void *const *freed, const void *p)
{
	return false;
}

static inline void quessa_hooks_init(void)
{
}

static inline void quessa_hooks_exit(void)
{
}
#endif

#endif /* _FWDNIC_HOOKS_H */
