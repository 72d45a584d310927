// SPDX-License-Identifier: GPL-2.0
/* The SDK stand-in, built into the guest. */
#include "../../outside/asicsdk/asicsdk.c"
