// SPDX-License-Identifier: GPL-2.0
/*
 * ledblink: the LED core's blink request (led_blink_set) for tests.  The
 * platform kernel carries no LED triggers, through which user space would
 * normally ask an LED to blink; this helper makes the same call.
 *
 * debugfs ledblink/blink:
 *   write "CLIENT LED ON OFF": the LED named LED (a child of the I2C device
 *         CLIENT, e.g. "5-0040 status:red") blinks with ON/OFF ms
 *   read  "ON OFF" of the last request as the LED core left them (a driver
 *         may choose the delays when both are 0)
 */
#include <linux/debugfs.h>
#include <linux/device.h>
#include <linux/i2c.h>
#include <linux/leds.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/slab.h>
#include <linux/string.h>

static struct dentry *ledblink_dir;
/* guards the last request's delays */
static DEFINE_MUTEX(ledblink_lock);
static unsigned long ledblink_on, ledblink_off;

/* an LED class device of that name */
static int ledblink_match(struct device *dev, void *name)
{
	return dev->class && !strcmp(dev->class->name, "leds") &&
	       !strcmp(dev_name(dev), name);
}

static ssize_t ledblink_write(struct file *file, const char __user *ubuf,
			      size_t count, loff_t *ppos)
{
	char client[32], led[64], *cmd;
	unsigned long on, off;
	struct device *parent, *dev;
	int ret;

	if (!count || count > 128)
		return -EINVAL;
	cmd = memdup_user_nul(ubuf, count);
	if (IS_ERR(cmd))
		return PTR_ERR(cmd);
	ret = sscanf(cmd, "%31s %63s %lu %lu", client, led, &on, &off);
	kfree(cmd);
	if (ret != 4)
		return -EINVAL;

	parent = bus_find_device_by_name(&i2c_bus_type, NULL, client);
	if (!parent)
		return -ENODEV;
	dev = device_find_child(parent, led, ledblink_match);
	put_device(parent);
	if (!dev)
		return -ENOENT;
	/* the LED class keeps the led_classdev as its device's data */
	led_blink_set(dev_get_drvdata(dev), &on, &off);
	put_device(dev);

	mutex_lock(&ledblink_lock);
	ledblink_on = on;
	ledblink_off = off;
	mutex_unlock(&ledblink_lock);
	return count;
}

static ssize_t ledblink_read(struct file *file, char __user *ubuf,
			     size_t count, loff_t *ppos)
{
	char buf[48];
	int len;

	mutex_lock(&ledblink_lock);
	len = scnprintf(buf, sizeof(buf), "%lu %lu\n", ledblink_on, ledblink_off);
	mutex_unlock(&ledblink_lock);
	return simple_read_from_buffer(ubuf, count, ppos, buf, len);
}

static const struct file_operations ledblink_fops = {
	.owner = THIS_MODULE,
	.read = ledblink_read,
	.write = ledblink_write,
};

static int __init ledblink_init(void)
{
	ledblink_dir = debugfs_create_dir("ledblink", NULL);
	debugfs_create_file("blink", 0600, ledblink_dir, NULL, &ledblink_fops);
	return 0;
}

static void __exit ledblink_exit(void)
{
	debugfs_remove_recursive(ledblink_dir);
}

module_init(ledblink_init);
module_exit(ledblink_exit);
MODULE_DESCRIPTION("LED blink requests for tests");
MODULE_LICENSE("GPL");
