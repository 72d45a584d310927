// SPDX-License-Identifier: GPL-2.0
/*
 * coreinfo: look into an uncompressed ELF core file (32- or 64-bit,
 * little-endian).
 *
 *   coreinfo CORE               a short summary: header, segments, signal
 *   coreinfo CORE CHECK...      says what is wrong and exits 1 when a check fails
 *
 * The layout is always checked: an ELF core header with the program header
 * table right behind it, every segment's bytes inside the file, aligned and
 * overlapping no other segment, and a note segment whose notes parse and
 * hold the process status.  Checks (numbers in C syntax):
 *   class=32|64          ELF class
 *   sig=N  pid=N         signal and pid of the process status note
 *   word=ADDR:VAL        the 8 bytes at virtual address ADDR hold VAL
 *   fill=ADDR:LEN:VAL    every 8-byte word of [ADDR, ADDR + LEN) holds VAL
 *   bytes=ADDR:HEX       the bytes at ADDR are HEX (two digits a byte)
 *   whole=ADDR           the segment holding ADDR carries all of its bytes
 *   nobytes=ADDR         a segment holds ADDR, but the core has no bytes for it
 *   absent=ADDR          no load segment holds ADDR
 */
#include <elf.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct seg {
	uint32_t type;
	uint64_t offset, vaddr, filesz, memsz, align;
};

struct core {
	const unsigned char *data;
	size_t size;
	int is64;
	unsigned int machine;
	struct seg *segs;
	unsigned int nsegs;
	unsigned int nloads, nnotes;
	int have_status;
	int sig;
	int pid;
};

static int failed;

static void fail(const char *fmt, ...)
{
	va_list ap;

	va_start(ap, fmt);
	fputs("coreinfo: ", stderr);
	vfprintf(stderr, fmt, ap);
	fputc('\n', stderr);
	va_end(ap);
	failed = 1;
}

static uint64_t get(const unsigned char *p, int bytes)
{
	uint64_t v = 0;

	while (bytes--)
		v = v << 8 | p[bytes];
	return v;
}

static int read_file(const char *path, struct core *c)
{
	FILE *f = fopen(path, "rb");
	unsigned char *buf = NULL;
	size_t n, cap = 0, len = 0;

	if (!f) {
		perror(path);
		return -1;
	}
	do {
		if (len == cap) {
			cap = cap ? cap * 2 : 1 << 20;
			buf = realloc(buf, cap);
			if (!buf) {
				fclose(f);
				fprintf(stderr, "coreinfo: out of memory\n");
				return -1;
			}
		}
		n = fread(buf + len, 1, cap - len, f);
		len += n;
	} while (n);
	fclose(f);
	c->data = buf;
	c->size = len;
	return 0;
}

/* The process status note: its signal and pid */
static void read_status(struct core *c, const unsigned char *desc, uint32_t descsz)
{
	size_t pid_at = c->is64 ? 32 : 24;

	if (descsz < pid_at + 4) {
		fail("process status note of %u bytes is too short", descsz);
		return;
	}
	c->have_status = 1;
	c->sig = (int)get(desc + 12, 2);
	c->pid = (int)get(desc + pid_at, 4);
}

static void read_notes(struct core *c, const struct seg *s)
{
	const unsigned char *p = c->data + s->offset, *end = p + s->filesz;

	while (end - p >= 12) {
		uint32_t namesz = get(p, 4), descsz = get(p + 4, 4), type = get(p + 8, 4);
		uint64_t name_len = (namesz + 3ULL) & ~3ULL, desc_len = (descsz + 3ULL) & ~3ULL;
		const unsigned char *name = p + 12, *desc = name + name_len;

		if (name_len > (uint64_t)(end - name) || desc_len > (uint64_t)(end - desc)) {
			fail("note at 0x%lx runs past its segment",
			     (unsigned long)(p - c->data));
			return;
		}
		if (type == NT_PRSTATUS && namesz == 5 && !memcmp(name, "CORE", 5) &&
		    !c->have_status)
			read_status(c, desc, descsz);
		p = desc + desc_len;
	}
}

static int parse(struct core *c)
{
	const unsigned char *d = c->data;
	uint64_t phoff, ehsize, phentsize, phnum, table_end;
	unsigned int i, j;

	if (c->size < EI_NIDENT || memcmp(d, ELFMAG, SELFMAG)) {
		fail("no ELF magic");
		return -1;
	}
	if (d[EI_DATA] != ELFDATA2LSB) {
		fail("not little-endian (EI_DATA %u)", d[EI_DATA]);
		return -1;
	}
	c->is64 = d[EI_CLASS] == ELFCLASS64;
	if (!c->is64 && d[EI_CLASS] != ELFCLASS32) {
		fail("unknown ELF class %u", d[EI_CLASS]);
		return -1;
	}
	ehsize = c->is64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
	if (c->size < ehsize) {
		fail("file of %zu bytes has no whole ELF header", c->size);
		return -1;
	}
	if (get(d + 16, 2) != ET_CORE)
		fail("e_type %lu is not ET_CORE", (unsigned long)get(d + 16, 2));
	c->machine = get(d + 18, 2);
	if (c->is64) {
		phoff = get(d + 32, 8);
		phentsize = get(d + 54, 2);
		phnum = get(d + 56, 2);
		if (get(d + 52, 2) != ehsize)
			fail("e_ehsize %lu", (unsigned long)get(d + 52, 2));
	} else {
		phoff = get(d + 28, 4);
		phentsize = get(d + 42, 2);
		phnum = get(d + 44, 2);
		if (get(d + 40, 2) != ehsize)
			fail("e_ehsize %lu", (unsigned long)get(d + 40, 2));
	}
	if (phoff != ehsize)
		fail("program headers at 0x%lx, not right behind the header", (unsigned long)phoff);
	if (phentsize != (c->is64 ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr))) {
		fail("e_phentsize %lu", (unsigned long)phentsize);
		return -1;
	}
	table_end = phoff + phnum * phentsize;
	if (phnum == 0 || table_end > c->size) {
		fail("%lu program headers do not fit the file", (unsigned long)phnum);
		return -1;
	}

	c->segs = calloc(phnum, sizeof(*c->segs));
	if (!c->segs) {
		fail("out of memory");
		return -1;
	}
	c->nsegs = phnum;
	for (i = 0; i < phnum; i++) {
		const unsigned char *p = d + phoff + i * phentsize;
		struct seg *s = &c->segs[i];

		s->type = get(p, 4);
		if (c->is64) {
			s->offset = get(p + 8, 8);
			s->vaddr = get(p + 16, 8);
			s->filesz = get(p + 32, 8);
			s->memsz = get(p + 40, 8);
			s->align = get(p + 48, 8);
		} else {
			s->offset = get(p + 4, 4);
			s->vaddr = get(p + 8, 4);
			s->filesz = get(p + 16, 4);
			s->memsz = get(p + 20, 4);
			s->align = get(p + 28, 4);
		}
		if (s->type == PT_LOAD)
			c->nloads++;
		else if (s->type == PT_NOTE)
			c->nnotes++;
		if (!s->filesz)
			continue;
		if (s->offset < table_end || s->offset > c->size || s->filesz > c->size - s->offset) {
			fail("segment %u: bytes [0x%lx, +0x%lx) outside the file's 0x%zx", i,
			     (unsigned long)s->offset, (unsigned long)s->filesz, c->size);
			continue;
		}
		if (s->align > 1 && s->offset % s->align)
			fail("segment %u at 0x%lx is not aligned to 0x%lx", i,
			     (unsigned long)s->offset, (unsigned long)s->align);
		if (s->type == PT_LOAD && s->filesz > s->memsz)
			fail("segment %u: file size 0x%lx above memory size 0x%lx", i,
			     (unsigned long)s->filesz, (unsigned long)s->memsz);
		for (j = 0; j < i; j++) {
			const struct seg *o = &c->segs[j];

			if (o->filesz && s->offset < o->offset + o->filesz &&
			    o->offset < s->offset + s->filesz)
				fail("segments %u and %u overlap in the file", j, i);
		}
		if (s->type == PT_NOTE)
			read_notes(c, s);
	}
	if (!c->nnotes)
		fail("no note segment");
	else if (!c->have_status)
		fail("no process status note");
	return 0;
}

/* The load segment holding @addr, or NULL */
static const struct seg *seg_at(const struct core *c, uint64_t addr)
{
	unsigned int i;

	for (i = 0; i < c->nsegs; i++) {
		const struct seg *s = &c->segs[i];

		if (s->type == PT_LOAD && addr >= s->vaddr && addr - s->vaddr < s->memsz)
			return s;
	}
	return NULL;
}

/* The core's bytes for [addr, addr + len), or NULL (and why) */
static const unsigned char *bytes_at(const struct core *c, uint64_t addr, uint64_t len)
{
	const struct seg *s = seg_at(c, addr);

	if (!s) {
		fail("no segment holds 0x%lx", (unsigned long)addr);
		return NULL;
	}
	if (addr - s->vaddr > s->filesz || len > s->filesz - (addr - s->vaddr)) {
		fail("the core has no bytes for [0x%lx, +0x%lx) (segment 0x%lx holds 0x%lx of 0x%lx)",
		     (unsigned long)addr, (unsigned long)len, (unsigned long)s->vaddr,
		     (unsigned long)s->filesz, (unsigned long)s->memsz);
		return NULL;
	}
	return c->data + s->offset + (addr - s->vaddr);
}

static int number(const char **text, uint64_t *value)
{
	char *end;

	if (!**text)
		return -1;
	*value = strtoull(*text, &end, 0);
	if (end == *text || (*end && *end != ':'))
		return -1;
	*text = *end ? end + 1 : end;
	return 0;
}

static int hexbyte(const char *p)
{
	unsigned int v;

	return sscanf(p, "%2x", &v) == 1 ? (int)v : -1;
}

static void run_check(const struct core *c, const char *arg)
{
	const char *eq = strchr(arg, '='), *rest;
	uint64_t a = 0, b = 0, v = 0;
	const unsigned char *p;
	const struct seg *s;
	size_t klen, i;

	if (!eq) {
		fail("bad check \"%s\"", arg);
		return;
	}
	klen = eq - arg;
	rest = eq + 1;
#define IS(key) (klen == strlen(key) && !strncmp(arg, key, klen))
	if (IS("class")) {
		if (atoi(rest) != (c->is64 ? 64 : 32))
			fail("class is %d bits, not %s", c->is64 ? 64 : 32, rest);
	} else if (IS("sig") || IS("pid")) {
		int want = atoi(rest), have = IS("sig") ? c->sig : c->pid;

		if (c->have_status && want != have)
			fail("%.*s is %d, not %d", (int)klen, arg, have, want);
	} else if (IS("word")) {
		if (number(&rest, &a) || number(&rest, &v))
			goto bad;
		p = bytes_at(c, a, 8);
		if (p && get(p, 8) != v)
			fail("word at 0x%lx is 0x%lx, not 0x%lx", (unsigned long)a,
			     (unsigned long)get(p, 8), (unsigned long)v);
	} else if (IS("fill")) {
		if (number(&rest, &a) || number(&rest, &b) || number(&rest, &v))
			goto bad;
		p = bytes_at(c, a, b);
		for (i = 0; p && i + 8 <= b; i += 8) {
			if (get(p + i, 8) != v) {
				fail("word at 0x%lx is 0x%lx, not 0x%lx", (unsigned long)(a + i),
				     (unsigned long)get(p + i, 8), (unsigned long)v);
				break;
			}
		}
	} else if (IS("bytes")) {
		const char *colon = strchr(rest, ':');
		size_t n;

		if (number(&rest, &a) || !colon || !colon[1] || strlen(colon + 1) % 2)
			goto bad;
		n = strlen(colon + 1) / 2;
		p = bytes_at(c, a, n);
		for (i = 0; p && i < n; i++) {
			if (hexbyte(colon + 1 + 2 * i) != p[i]) {
				fail("byte at 0x%lx is %02x, not %.2s", (unsigned long)(a + i), p[i],
				     colon + 1 + 2 * i);
				break;
			}
		}
	} else if (IS("whole") || IS("nobytes") || IS("absent")) {
		if (number(&rest, &a))
			goto bad;
		s = seg_at(c, a);
		if (IS("absent")) {
			if (s)
				fail("segment 0x%lx holds 0x%lx", (unsigned long)s->vaddr,
				     (unsigned long)a);
		} else if (!s) {
			fail("no segment holds 0x%lx", (unsigned long)a);
		} else if (IS("whole") && s->filesz != s->memsz) {
			fail("segment 0x%lx carries 0x%lx of 0x%lx bytes", (unsigned long)s->vaddr,
			     (unsigned long)s->filesz, (unsigned long)s->memsz);
		} else if (IS("nobytes") && a - s->vaddr < s->filesz) {
			fail("segment 0x%lx has bytes for 0x%lx", (unsigned long)s->vaddr,
			     (unsigned long)a);
		}
	} else {
		goto bad;
	}
#undef IS
	return;
bad:
	fail("bad check \"%s\"", arg);
}

static const char *machine_name(unsigned int m)
{
	switch (m) {
	case EM_X86_64:	return "x86-64";
	case EM_386:	return "i386";
	default:	return "other machine";
	}
}

int main(int argc, char **argv)
{
	struct core c = { 0 };
	int i;

	if (argc < 2) {
		fprintf(stderr, "usage: coreinfo CORE [CHECK...]\n");
		return 2;
	}
	if (read_file(argv[1], &c))
		return 2;
	if (parse(&c))
		return 1;
	if (argc == 2) {
		printf("ELF%d core, %s: %u program headers (%u note, %u load), %zu bytes\n",
		       c.is64 ? 64 : 32, machine_name(c.machine), c.nsegs, c.nnotes, c.nloads,
		       c.size);
		if (c.have_status)
			printf("process %d, killed by signal %d (%s)\n", c.pid, c.sig,
			       strsignal(c.sig));
	}
	for (i = 2; i < argc; i++)
		run_check(&c, argv[i]);
	return failed;
}
