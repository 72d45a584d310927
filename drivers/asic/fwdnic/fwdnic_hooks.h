/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Points where a test build of the driver (the simulated board's build)
 * stops a path or fails a step, so that a test can put a concurrent
 * operation exactly where it would meet that path.  Hardware builds
 * compile none of it: every call below is an empty inline there.
 */
#ifndef _FWDNIC_HOOKS_H
#define _FWDNIC_HOOKS_H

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

static inline void quessa_hooks_init(void)
{
}

static inline void quessa_hooks_exit(void)
{
}
#endif

#endif /* _FWDNIC_HOOKS_H */
