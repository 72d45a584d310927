// SPDX-License-Identifier: GPL-2.0
/*
 * Trap classification: a punted packet's trap source, trap code and
 * ingress port become an action through the trap-type table, three
 * code-to-trap-id tables, the global and per-host-interface actions and
 * the module-wide default.  Also the sample rate per code, and the tables
 * as read-only files on the PCI device.
 */
#include <linux/kernel.h>
#include <linux/pci.h>

#include "fwdnic_kn.h"

u32 default_action = QUESSA_ACT_SAI;

static const char *const action_names[] = {
	"not_set", "netdev", "sai", "sdk",
	"group1", "group2", "group3", "group4",
	"group1_sample1", "group2_sample1", "group3_sample1", "group4_sample1",
	"group1_sample2", "group2_sample2", "group3_sample2", "group4_sample2",
	"default",
};

const char *trap_action_to_str(u32 action)
{
	return action < ARRAY_SIZE(action_names) ? action_names[action] : "unknown";
}

const char *quessa_tables_get_action_str(u32 action)
{
	return trap_action_to_str(action);
}

const char *trap_type_to_str(u32 sel)
{
	static const char *const n[] = { "direct", "table1", "table2", "table3" };

	return n[min_t(u32, sel, 3)];
}

#define range_err(what, val, lim) \
	pr_err("%s:%d %s %d out of range (0-%d) \n", __func__, __LINE__, what, \
	       (int)(val), lim)

static struct quessa_tables *tbl(struct quessa_data *qd)
{
	return &qd->kn->t;
}

static void clear_all(struct quessa_tables *t)
{
	memset(t->types_valid, 0, sizeof(t->types_valid));
	memset(t->trap_valid, 0, sizeof(t->trap_valid));
	memset(t->srate_valid, 0, sizeof(t->srate_valid));
	t->types_count = 0;
	t->types_size = QUESSA_NUM_SOURCES;
	t->trap_count[0] = t->trap_count[1] = t->trap_count[2] = 0;
	t->trap_size[0] = t->trap_size[1] = t->trap_size[2] = QUESSA_NUM_CODES;
	t->srate_count = 0;
	t->srate_size = QUESSA_NUM_CODES;
}

int quessa_tables_set_trap_type(struct quessa_data *qd, u32 source, u32 sel,
				u32 trap_id)
{
	struct quessa_tables *t = tbl(qd);

	if (source >= QUESSA_NUM_SOURCES) {
		range_err("source", source, QUESSA_NUM_SOURCES);
		return -1;
	}
	if (trap_id > QUESSA_MAX_TRAP_ID) {
		range_err("trap_id", trap_id, QUESSA_NUM_TRAP_IDS);
		return -1;
	}
	WRITE_ONCE(t->types[source].source, source);
	WRITE_ONCE(t->types[source].sel, sel);
	WRITE_ONCE(t->types[source].trap_id, trap_id);
	smp_wmb();	/* fields before the valid flag */
	if (!t->types_valid[source]) {
		WRITE_ONCE(t->types_valid[source], 1);
		t->types_count++;
	}
	return 0;
}

int quessa_tables_remove_trap_type(struct quessa_data *qd, u32 source)
{
	struct quessa_tables *t = tbl(qd);

	if (source >= QUESSA_NUM_SOURCES) {
		range_err("source", source, QUESSA_NUM_SOURCES);
		return -1;
	}
	if (t->types_valid[source]) {
		WRITE_ONCE(t->types_valid[source], 0);
		t->types_count--;
	}
	return 0;
}

/* Tables 1 and 2 are themselves; any other selector is table 3. */
static int table_idx(u32 table)
{
	return table == 1 ? 0 : table == 2 ? 1 : 2;
}

int quessa_tables_set_trap(struct quessa_data *qd, u32 code, u32 trap_id,
			   u32 table)
{
	struct quessa_tables *t = tbl(qd);
	int i;

	if (trap_id > QUESSA_MAX_TRAP_ID) {
		range_err("trap_id", trap_id, QUESSA_NUM_TRAP_IDS);
		return -1;
	}
	if (table == 0) {
		pr_err("trap table - invalid table selected %d \n", table);
		return -1;
	}
	i = table_idx(table);
	if (code >= t->trap_size[i]) {
		pr_err("trap table index out of range %d \n", code);
		return -1;
	}
	WRITE_ONCE(t->trap[i][code].code, code);
	WRITE_ONCE(t->trap[i][code].trap_id, trap_id);
	smp_wmb();
	if (!t->trap_valid[i][code]) {
		WRITE_ONCE(t->trap_valid[i][code], 1);
		t->trap_count[i]++;
	}
	return 0;
}

int quessa_tables_remove_trap(struct quessa_data *qd, u32 code, u32 table)
{
	struct quessa_tables *t = tbl(qd);
	int i;

	if (table < 1 || table > 3)
		return 0;
	i = table - 1;
	if (code < t->trap_size[i] && t->trap_valid[i][code]) {
		WRITE_ONCE(t->trap_valid[i][code], 0);
		t->trap_count[i]--;
	}
	return 0;
}

int quessa_tables_set_trap_action(struct quessa_data *qd, u32 trap_id, u32 action)
{
	if (trap_id > QUESSA_MAX_TRAP_ID) {
		range_err("trap_id", trap_id, QUESSA_NUM_TRAP_IDS);
		return -1;
	}
	if (action <= QUESSA_ACT_DEFAULT)
		WRITE_ONCE(tbl(qd)->global[trap_id], action);
	return 0;
}

int quessa_set_default_action(struct quessa_data *qd, u32 action)
{
	if (action <= QUESSA_ACT_DEFAULT)
		WRITE_ONCE(default_action, action);
	return 0;
}

int quessa_tables_set_sample_rate(struct quessa_data *qd, u32 code, u32 rate)
{
	struct quessa_tables *t = tbl(qd);

	if (code >= QUESSA_NUM_CODES)
		return 0;
	WRITE_ONCE(t->srate[code].code, code);
	WRITE_ONCE(t->srate[code].rate, rate);
	smp_wmb();
	if (!t->srate_valid[code]) {
		WRITE_ONCE(t->srate_valid[code], 1);
		t->srate_count++;
	}
	return 0;
}

u32 quessa_get_sample_rate(struct quessa_data *qd, u32 code)
{
	struct quessa_tables *t = tbl(qd);

	if (code >= QUESSA_NUM_CODES || !READ_ONCE(t->srate_valid[code]))
		return 1;
	smp_rmb();
	return READ_ONCE(t->srate[code].rate);
}

int quessa_tables_clear_all(struct quessa_data *qd)
{
	clear_all(tbl(qd));
	return 0;
}

int quessa_tables_are_empty(struct quessa_data *qd)
{
	struct quessa_tables *t = tbl(qd);
	int i;

	for (i = 0; i < QUESSA_NUM_TRAP_IDS; i++)
		if (t->global[i])
			return 0;
	return !t->types_count && !t->trap_count[0] && !t->trap_count[1] &&
	       !t->trap_count[2] && !t->srate_count;
}

u32 quessa_get_action(struct quessa_data *qd, u32 source, u32 code, u32 port)
{
	struct quessa_tables *t = tbl(qd);
	u32 sel, trap_id, action;

	if (source >= QUESSA_NUM_SOURCES || code >= QUESSA_NUM_CODES)
		return 0;
	if (!READ_ONCE(t->types_valid[source]))
		return 0;
	smp_rmb();
	sel = READ_ONCE(t->types[source].sel);
	if (sel == 0) {
		trap_id = READ_ONCE(t->types[source].trap_id);
	} else {
		int i = table_idx(sel);

		if (!READ_ONCE(t->trap_valid[i][code]))
			return 0;
		smp_rmb();
		trap_id = READ_ONCE(t->trap[i][code].trap_id);
		if (quessa_dbg(0))
			pr_info("trap_type=%s trap_id=%d\n", trap_type_to_str(sel), trap_id);
	}
	if (trap_id > QUESSA_MAX_TRAP_ID)
		return 0;
	action = quessa_hostif_get_trap_action(qd, port, trap_id);
	if (!action) {
		action = READ_ONCE(t->global[trap_id]);
		if (quessa_dbg(0))
			pr_info("trap_id=%d global action=%s\n", trap_id,
				trap_action_to_str(action));
	}
	if (action == QUESSA_ACT_NOT_SET || action == QUESSA_ACT_DEFAULT)
		return READ_ONCE(default_action);
	return action;
}

/* ---- files on the PCI device ---- */

static struct quessa_tables *dev_tbl(struct device *dev)
{
	struct quessa_data *qd = dev_get_drvdata(dev);

	return qd && qd->kn ? &qd->kn->t : NULL;
}

static const char dashes[] = "----------------------------";

static ssize_t quessa_traps_type_table_show(struct device *dev,
					    struct device_attribute *attr, char *buf)
{
	struct quessa_tables *t = dev_tbl(dev);
	int i, n;

	if (!t)
		return -ENODEV;
	n = sysfs_emit(buf, "| source | trap | type \n%s\n", dashes);
	for (i = 0; i < QUESSA_NUM_SOURCES; i++)
		if (t->types_valid[i])
			n += sysfs_emit_at(buf, n, "|   %02d   | %04d | %s\n", i,
					   t->types[i].trap_id,
					   trap_type_to_str(t->types[i].sel));
	n += sysfs_emit_at(buf, n, "total entries: %d \n", t->types_count);
	return n;
}

static ssize_t show_trap_table(struct device *dev, char *buf, int ti)
{
	struct quessa_tables *t = dev_tbl(dev);
	int i, n;

	if (!t)
		return -ENODEV;
	n = sysfs_emit(buf, "| code | trap \n%s\n", dashes);
	for (i = 0; i < QUESSA_NUM_CODES; i++)
		if (t->trap_valid[ti][i])
			n += sysfs_emit_at(buf, n, "|  %02d  | %04d \n", i,
					   t->trap[ti][i].trap_id);
	n += sysfs_emit_at(buf, n, "total entries: %d \n", t->trap_count[ti]);
	return n;
}

static ssize_t quessa_traps_table1_show(struct device *dev,
					struct device_attribute *attr, char *buf)
{
	return show_trap_table(dev, buf, 0);
}

static ssize_t quessa_traps_table2_show(struct device *dev,
					struct device_attribute *attr, char *buf)
{
	return show_trap_table(dev, buf, 1);
}

static ssize_t quessa_traps_table3_show(struct device *dev,
					struct device_attribute *attr, char *buf)
{
	return show_trap_table(dev, buf, 2);
}

static ssize_t quessa_global_actions_table_show(struct device *dev,
						struct device_attribute *attr,
						char *buf)
{
	struct quessa_tables *t = dev_tbl(dev);
	int i, n;

	if (!t)
		return -ENODEV;
	n = sysfs_emit(buf, "| trap | action \n%s\n", dashes);
	for (i = 0; i < QUESSA_NUM_TRAP_IDS; i++)
		if (t->global[i])
			n += sysfs_emit_at(buf, n, "|  %02d  |  %s  \n", i,
					   trap_action_to_str(t->global[i]));
	return n;
}

static ssize_t quessa_sample_rate_table_show(struct device *dev,
					     struct device_attribute *attr,
					     char *buf)
{
	struct quessa_tables *t = dev_tbl(dev);
	int i, n;

	if (!t)
		return -ENODEV;
	n = sysfs_emit(buf, "| code | srate \n%s\n", dashes);
	for (i = 0; i < QUESSA_NUM_CODES; i++)
		if (t->srate_valid[i])
			n += sysfs_emit_at(buf, n, "|  %02d  | %04d \n", i,
					   t->srate[i].rate);
	n += sysfs_emit_at(buf, n, "total entries: %d \n", t->srate_count);
	return n;
}

static DEVICE_ATTR_RO(quessa_traps_type_table);
static DEVICE_ATTR_RO(quessa_traps_table1);
static DEVICE_ATTR_RO(quessa_traps_table2);
static DEVICE_ATTR_RO(quessa_traps_table3);
static DEVICE_ATTR_RO(quessa_global_actions_table);
static DEVICE_ATTR_RO(quessa_sample_rate_table);

static struct device_attribute *const table_attrs[] = {
	&dev_attr_quessa_traps_type_table,
	&dev_attr_quessa_traps_table1,
	&dev_attr_quessa_traps_table2,
	&dev_attr_quessa_traps_table3,
	&dev_attr_quessa_global_actions_table,
	&dev_attr_quessa_sample_rate_table,
};

int quessa_tables_init(struct quessa_data *qd)
{
	struct quessa_kn *kn = qd->kn;
	int i, ret = 0;

	clear_all(&kn->t);
	memset(kn->t.global, 0, sizeof(kn->t.global));
	WRITE_ONCE(default_action, QUESSA_ACT_SAI);
	for (i = 0; i < ARRAY_SIZE(table_attrs); i++) {
		ret = device_create_file(&qd->pdev->dev, table_attrs[i]);
		if (ret) {
			dev_err(&qd->pdev->dev, "%s: trap table files not made (%d)\n",
				qd->name, ret);
			while (i--)
				device_remove_file(&qd->pdev->dev, table_attrs[i]);
			return ret;
		}
	}
	kn->tables_files = true;
	return 0;
}

void quessa_tables_destroy(struct quessa_data *qd)
{
	int i;

	if (!qd->kn || !qd->kn->tables_files)
		return;
	for (i = 0; i < ARRAY_SIZE(table_attrs); i++)
		device_remove_file(&qd->pdev->dev, table_attrs[i]);
	qd->kn->tables_files = false;
}
