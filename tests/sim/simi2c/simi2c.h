/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The simulated I2C adapter (tests/sim/simi2c): chips are models attached
 * at an address (or a run of addresses); every message of a transfer is
 * handed to the model of the chip at its address.  Other test modules add
 * models with simi2c_model_register().
 */
#ifndef _SIMI2C_H
#define _SIMI2C_H

#include <linux/i2c.h>
#include <linux/list.h>
#include <linux/module.h>
#include <linux/seq_file.h>

/* Longest message a model sees: an SMBus block and its command and count. */
#define SIMI2C_MSG_MAX		(I2C_SMBUS_BLOCK_MAX + 3)

struct simi2c_chip;

/*
 * A chip model.  Every callback runs under the adapter's model lock, so a
 * model needs no lock of its own for state that only its callbacks touch;
 * none of them may sleep on anything that waits for an I2C transfer.
 */
struct simi2c_model {
	const char *name;
	const char *help;	/* one line: options and regs syntax */
	struct module *owner;
	/*
	 * Parse the options (key=value words after the address), allocate
	 * chip->priv and set chip->naddr when the chip takes more than one
	 * address.  Errors refuse the new chip.
	 */
	int (*create)(struct simi2c_chip *chip, char *opts);
	void (*destroy)(struct simi2c_chip *chip);
	/*
	 * One message: @off is the message's address minus the chip's
	 * first address; @first tells the first message of the transfer
	 * (a start condition, the others follow a repeated start).  A read
	 * fills msg->buf; with I2C_M_RECV_LEN it also sets msg->len.  A
	 * negative result ends the transfer with that error (a NAK is
	 * -ENXIO).
	 */
	int (*xfer)(struct simi2c_chip *chip, struct i2c_msg *msg,
		    unsigned int off, bool first);
	/* "regs" control file: a write of the words after the address ... */
	int (*regs_write)(struct simi2c_chip *chip, char *args);
	/* ... and a read, which shows what the last write selected. */
	void (*regs_show)(struct simi2c_chip *chip, struct seq_file *m);
	struct list_head node;
};

struct simi2c_chip {
	u16 addr;		/* first address */
	u16 naddr;		/* addresses taken (1 unless create says more) */
	const struct simi2c_model *model;
	void *priv;
	struct list_head node;
};

int simi2c_model_register(struct simi2c_model *model);
void simi2c_model_unregister(struct simi2c_model *model);

/* Helpers for the models' control words: "key=value" and numbers. */
char *simi2c_next_word(char **s);
int simi2c_parse_u32(const char *s, u32 *v);

#endif
