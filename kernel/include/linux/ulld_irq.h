/* SPDX-License-Identifier: GPL-2.0 */
/*
 * User-level interrupt files (/proc/irq/<n>/irq and the shared-instance
 * files beside it) and the calls for the module that owns a shared line.
 */
#ifndef _LINUX_ULLD_IRQ_H
#define _LINUX_ULLD_IRQ_H

#include <linux/interrupt.h>
#include <linux/types.h>

/* Device cookies of a shared line's first and last handler. */
#define SHR_IRQ_PROLOGUE_ID	((void *)0xabe48844UL)
#define SHR_IRQ_EPILOGUE_ID	((void *)0xabe48888UL)

/* Ioctls on the interrupt files: type 0x29, no direction or size bits. */
#define ULLD_IRQ_IOC_NEW_INSTANCE	0x2901	/* int: create irq_sharedInter_<line>_<n> */
#define ULLD_IRQ_IOC_SET_BUFSIZE	0x2902	/* low 16 bits: data buffer size */
#define ULLD_IRQ_IOC_DISABLE		0x2903	/* hold the line disabled once more */

/*
 * The owner of a shared line installs a prologue (first on the line: it
 * decides which instance an interrupt belongs to) and an epilogue (last);
 * it removes them with free_irq() and the cookies above.
 */
int shr_irq_prologue(unsigned int irq, irq_handler_t handler);
int shr_irq_epilogue(unsigned int irq, irq_handler_t handler);
/*
 * Deliver the interrupt being handled to one instance (0: the most recently
 * attached one) with @len bytes of @data for its readers.  0, or -1 when no
 * such instance is open.
 */
int shr_irq_signal_interrupt(int irq, unsigned long instance,
			     const void *data, size_t len);

struct irq_desc;
struct file;
/* Called by the /proc/irq code when a line's directory comes and goes. */
void ulld_irq_register_proc(unsigned int irq, struct irq_desc *desc);
void ulld_irq_unregister_proc(unsigned int irq, struct irq_desc *desc);
/* Diagnosis: log a line's handler chain. */
void dump_handlers(unsigned int irq);
bool is_signalling_procfile(struct file *file);

#endif /* _LINUX_ULLD_IRQ_H */
