// SPDX-License-Identifier: GPL-2.0
/*
 * Route-processor framework, the exports of a supervisor board with a
 * peer (linked into those boards' modules only): the register accessors
 * under the names the modules written for these boards link against (the
 * line-card flash programmer among them), and whether this supervisor is
 * the active one.
 */
#include <linux/module.h>

#include "rp.h"

RP_EXPORT_ACCESSORS(varrow);
RP_EXPORT_ACCESSORS(kelvo);

/* 1 when this supervisor is the active one. */
int ami_active_sup(void)
{
	return rp_ami_active_sup();
}
EXPORT_SYMBOL(ami_active_sup);
