#include "elf_headers.h"

#include <elf.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

#include "debug_log.h"
#include "safe_text.h"

namespace crashkeep {

namespace {

constexpr int kHostOrder = ELFDATA2LSB;

const char* order_name(int order)
{
    return order == ELFDATA2LSB ? "little" : "big";
}

bool debug_enabled()
{
    DebugLog* log = process_log();
    return log != nullptr && log->is_open() && log->dbg_level() >= DBG_DEBUG;
}

// Offsets of the fields in either class, from the system's ELF definitions.
struct EhdrLayout {
    std::size_t e_type, e_machine, e_version, e_entry, e_phoff, e_shoff, e_flags, e_ehsize,
        e_phentsize, e_phnum, e_shentsize, e_shnum, e_shstrndx;
    bool wide_addresses;  // e_entry, e_phoff, e_shoff are 64-bit
};

#define CK_EHDR_LAYOUT(T, wide)                                                               \
    EhdrLayout{offsetof(T, e_type),      offsetof(T, e_machine), offsetof(T, e_version),      \
               offsetof(T, e_entry),     offsetof(T, e_phoff),   offsetof(T, e_shoff),        \
               offsetof(T, e_flags),     offsetof(T, e_ehsize),  offsetof(T, e_phentsize),    \
               offsetof(T, e_phnum),     offsetof(T, e_shentsize), offsetof(T, e_shnum),      \
               offsetof(T, e_shstrndx),  wide}
constexpr EhdrLayout kEhdr64 = CK_EHDR_LAYOUT(Elf64_Ehdr, true);
constexpr EhdrLayout kEhdr32 = CK_EHDR_LAYOUT(Elf32_Ehdr, false);
#undef CK_EHDR_LAYOUT

struct PhdrLayout {
    std::size_t p_type, p_flags, p_offset, p_vaddr, p_paddr, p_filesz, p_memsz, p_align;
    bool wide;
};

#define CK_PHDR_LAYOUT(T, wide)                                                               \
    PhdrLayout{offsetof(T, p_type),  offsetof(T, p_flags),  offsetof(T, p_offset),            \
               offsetof(T, p_vaddr), offsetof(T, p_paddr),  offsetof(T, p_filesz),            \
               offsetof(T, p_memsz), offsetof(T, p_align),  wide}
constexpr PhdrLayout kPhdr64 = CK_PHDR_LAYOUT(Elf64_Phdr, true);
constexpr PhdrLayout kPhdr32 = CK_PHDR_LAYOUT(Elf32_Phdr, false);
#undef CK_PHDR_LAYOUT

const EhdrLayout& ehdr_layout(bool is_64)
{
    return is_64 ? kEhdr64 : kEhdr32;
}

const PhdrLayout& phdr_layout(bool is_64)
{
    return is_64 ? kPhdr64 : kPhdr32;
}

}  // namespace

int same_endian(int host_order, int core_order)
{
    return host_order == core_order ? 1 : 0;
}

template <typename T>
T CoreHeaders::load(std::span<const std::byte> from, std::size_t offset) const
{
    T raw{};
    std::memcpy(&raw, from.data() + offset, sizeof raw);
    return ctoh(raw);
}

template <typename T>
void CoreHeaders::store(std::span<std::byte> to, std::size_t offset, T value) const
{
    T raw = ctoh(value);
    std::memcpy(to.data() + offset, &raw, sizeof raw);
}

std::size_t CoreHeaders::entry_size() const
{
    return is_64_ ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr);
}

std::span<const std::byte> CoreHeaders::phdr_entry(int index) const
{
    return std::span<const std::byte>(phdrs_).subspan(static_cast<std::size_t>(index) *
                                                          entry_size(),
                                                      entry_size());
}

std::uint16_t CoreHeaders::e_phnum() const
{
    return load<std::uint16_t>(ehdr_, ehdr_layout(is_64_).e_phnum);
}

std::uint16_t CoreHeaders::e_phentsize() const
{
    return load<std::uint16_t>(ehdr_, ehdr_layout(is_64_).e_phentsize);
}

std::uint64_t CoreHeaders::e_phoff() const
{
    const EhdrLayout& l = ehdr_layout(is_64_);
    return l.wide_addresses ? load<std::uint64_t>(ehdr_, l.e_phoff)
                            : load<std::uint32_t>(ehdr_, l.e_phoff);
}

void CoreHeaders::set_e_phnum(std::uint16_t count)
{
    store<std::uint16_t>(ehdr_, ehdr_layout(is_64_).e_phnum, count);
}

void CoreHeaders::set_new_core_tables()
{
    const EhdrLayout& l = ehdr_layout(is_64_);
    if (l.wide_addresses) {
        store<std::uint64_t>(ehdr_, l.e_phoff, ehdr_.size());
        store<std::uint64_t>(ehdr_, l.e_shoff, 0);
    } else {
        store<std::uint32_t>(ehdr_, l.e_phoff, static_cast<std::uint32_t>(ehdr_.size()));
        store<std::uint32_t>(ehdr_, l.e_shoff, 0);
    }
    store<std::uint16_t>(ehdr_, l.e_shnum, 0);
    store<std::uint16_t>(ehdr_, l.e_shstrndx, 0);
}

ProgramHeader CoreHeaders::phdr(int index) const
{
    std::span<const std::byte> e = phdr_entry(index);
    const PhdrLayout& l = phdr_layout(is_64_);
    auto word = [&](std::size_t off) -> std::uint64_t {
        return l.wide ? load<std::uint64_t>(e, off) : load<std::uint32_t>(e, off);
    };
    return ProgramHeader{
        .p_type = load<std::uint32_t>(e, l.p_type),
        .p_flags = load<std::uint32_t>(e, l.p_flags),
        .p_offset = word(l.p_offset),
        .p_vaddr = word(l.p_vaddr),
        .p_paddr = word(l.p_paddr),
        .p_filesz = word(l.p_filesz),
        .p_memsz = word(l.p_memsz),
        .p_align = word(l.p_align),
    };
}

void CoreHeaders::store_layout(int index, std::uint64_t new_offset, std::uint64_t new_filesz)
{
    std::span<std::byte> e =
        std::span<std::byte>(phdrs_).subspan(static_cast<std::size_t>(index) * entry_size(),
                                             entry_size());
    const PhdrLayout& l = phdr_layout(is_64_);
    if (l.wide) {
        store<std::uint64_t>(e, l.p_offset, new_offset);
        store<std::uint64_t>(e, l.p_filesz, new_filesz);
    } else {
        store<std::uint32_t>(e, l.p_offset, static_cast<std::uint32_t>(new_offset));
        store<std::uint32_t>(e, l.p_filesz, static_cast<std::uint32_t>(new_filesz));
    }
}

namespace {

// Reads and drops bytes up to the pipe offset; false when the pipe ended.
bool skip_to(PipeReader& pipe, std::uint64_t offset)
{
    std::byte scratch[4096];
    while (pipe._ftell() < offset) {
        std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof scratch, offset - pipe._ftell()));
        if (pipe.read(std::span(scratch).first(piece)) == 0)
            return false;
    }
    return true;
}

struct SegmentBytes {
    std::uint64_t offset;
    std::uint64_t end;
    int index;
};

// The rewrite reads the segments' bytes in file order from a pipe that
// cannot go back: none may lie in the headers already read, none may
// overlap another.
bool segments_readable_in_file_order(const CoreHeaders& h, std::uint64_t headers_end)
{
    std::vector<SegmentBytes> spans;
    for (int i = 0; i < h.phdrs_orig_count(); ++i) {
        ProgramHeader p = h.phdr(i);
        if (p.p_filesz > std::numeric_limits<std::uint64_t>::max() - p.p_offset) {
            report_fatal("Segment %d: offset 0x%lx + size 0x%lx lies past the end of any core", i,
                         static_cast<unsigned long>(p.p_offset),
                         static_cast<unsigned long>(p.p_filesz));
            return false;
        }
        if (p.p_filesz != 0)
            spans.push_back(SegmentBytes{p.p_offset, p.p_offset + p.p_filesz, i});
    }
    std::stable_sort(spans.begin(), spans.end(),
                     [](const SegmentBytes& a, const SegmentBytes& b) { return a.offset < b.offset; });
    const SegmentBytes* before = nullptr;
    for (const SegmentBytes& s : spans) {
        if (before == nullptr && s.offset < headers_end) {
            report_fatal("Segment %d at offset 0x%lx overlaps the headers ending at 0x%lx", s.index,
                         static_cast<unsigned long>(s.offset),
                         static_cast<unsigned long>(headers_end));
            return false;
        }
        if (before != nullptr && s.offset < before->end) {
            report_fatal("Segment %d at offset 0x%lx overlaps segment %d ending at 0x%lx", s.index,
                         static_cast<unsigned long>(s.offset), before->index,
                         static_cast<unsigned long>(before->end));
            return false;
        }
        before = &s;
    }
    return true;
}

}  // namespace

Result<CoreHeaders> read_core_headers(PipeReader& pipe)
{
    CoreHeaders h;
    unsigned char ident[EI_NIDENT] = {};

    std::size_t got = pipe._fread(ident, 1, EI_NIDENT);
    log_debug("read %zu bytes from pipe", got);
    if (got < EI_NIDENT) {
        report_fatal("Failed to read Elf MAGIC and info (EI_NIDENT)");
        return Error{ENODATA};
    }
    if (std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        log_warning("ELF magic is %02x %02x %02x %02x -- reading the core all the same",
                    ident[EI_MAG0], ident[EI_MAG1], ident[EI_MAG2], ident[EI_MAG3]);
    int order = ident[EI_DATA];
    if (order != ELFDATA2LSB && order != ELFDATA2MSB) {
        report_assert("ident[EI_DATA] == 1 || ident[EI_DATA] == 2");
        return Error{EINVAL};
    }
    log_debug("host endian is %s, core endian is %s", order_name(kHostOrder), order_name(order));
    h.same_endian_ = same_endian(kHostOrder, order) == 1;
    if (!h.same_endian_)
        log_info("Core endianess differs from host endianess (%s/%s)", order_name(kHostOrder),
                 order_name(order));

    // Only class 1 is a 32-bit header; every other class byte reads as 64.
    int elf_class = ident[EI_CLASS];
    h.is_64_ = elf_class != ELFCLASS32;
    if (elf_class != ELFCLASS32 && elf_class != ELFCLASS64)
        log_info("ELF class %d read as 64 bit", elf_class);
    std::size_t size = h.is_64_ ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
    h.ehdr_.resize(size);
    if (h.is_64_)
        log_debug("ehdr64=%p", static_cast<void*>(h.ehdr_.data()));
    KPQ_CHECK_MSG(bounded_copy(h.ehdr_, std::as_bytes(std::span(ident))), "err == EOK");
    got = EI_NIDENT + pipe._fread(h.ehdr_.data() + EI_NIDENT, 1, size - EI_NIDENT);
    if (got < size) {
        report_fatal("Failed to read the ELF header (%zu of %zu bytes)", got, size);
        return Error{ENODATA};
    }

    if (h.e_phentsize() != h.entry_size()) {
        if (h.is_64_)
            report_assert("ctoh(ehdr64->e_phentsize) == sizeof(Elf64_Phdr)");
        else
            report_assert("ctoh(ehdr32->e_phentsize) == sizeof(Elf32_Phdr)");
        return Error{EINVAL};
    }
    int count = h.e_phnum();
    if (count >= kMaxProgramHeaders) {
        report_assert("phdrs_orig_count < 100000");
        return Error{EINVAL};
    }

    // The kernel and gdb put the table right behind the header. A table
    // further on is reached by reading over what lies before it; one that
    // claims to start inside the header is read right behind it.
    std::uint64_t phoff = h.e_phoff();
    if (count > 0 && phoff > size) {
        if (phoff - size > kMaxTableGap) {
            report_fatal("Program headers at offset 0x%lx lie more than 0x%lx bytes behind the "
                         "ELF header",
                         static_cast<unsigned long>(phoff), static_cast<unsigned long>(kMaxTableGap));
            return Error{EINVAL};
        }
        log_info("Program headers at offset 0x%lx: reading over 0x%lx bytes after the ELF header",
                 static_cast<unsigned long>(phoff), static_cast<unsigned long>(phoff - size));
        if (!skip_to(pipe, phoff)) {
            report_fatal("Core ends at 0x%lx before its program headers at 0x%lx",
                         static_cast<unsigned long>(pipe._ftell()), static_cast<unsigned long>(phoff));
            return Error{ENODATA};
        }
    } else if (count > 0 && phoff < size) {
        log_warning("Program headers at offset 0x%lx lie inside the ELF header -- reading them "
                    "right behind it (0x%zx)",
                    static_cast<unsigned long>(phoff), size);
    }

    std::size_t entry = h.entry_size();
    try {
        h.phdrs_.resize(entry * static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        report_fatal("Could not allocate phdrs (%zu x %d)", entry, count);
        return Error{ENOMEM};
    }
    h.count_ = count;
    log_debug("reading in %d phdrs (%zu)", count, entry * static_cast<std::size_t>(count));
    std::size_t entries = count == 0 ? 0 : pipe._fread(h.phdrs_.data(), entry, count);
    if (entries < static_cast<std::size_t>(count)) {
        report_fatal("Could not read phdrs (%zu/%d)", entries, count);
        return Error{ENODATA};
    }

    if (!segments_readable_in_file_order(h, pipe._ftell()))
        return Error{EINVAL};
    return h;
}

const char* phdr_type_name(std::uint32_t type)
{
    static constexpr const char* kNames[] = {"PT_NULL", "PT_LOAD",  "PT_DYNAMIC", "PT_INTERP",
                                             "PT_NOTE", "PT_SHLIB", "PT_PHDR",    "PT_TLS"};
    return type < std::size(kNames) ? kNames[type] : "UNKNOWN";
}

void hexdump(std::span<const std::byte> data)
{
    if (!debug_enabled())
        return;
    log_debug("(%p [%zx]):", static_cast<const void*>(data.data()), data.size());
    for (std::size_t line = 0; line < data.size(); line += 16) {
        char text[16 * 3 + 1] = {};
        std::size_t used = 0;
        for (std::size_t i = line; i < data.size() && i < line + 16; ++i)
            used += static_cast<std::size_t>(std::snprintf(
                text + used, sizeof text - used, "%02x ", static_cast<unsigned>(data[i])));
        log_debug("%s", text);
    }
}

void print_ehdr(const CoreHeaders& h)
{
    if (!debug_enabled())
        return;
    std::span<const std::byte> e = h.ehdr();
    log_debug("EHDR: %s", h.is_64() ? "64 bit" : "32 bit");
    hexdump(e);
    char ident[EI_NIDENT * 2 + 1] = {};
    for (int i = 0; i < EI_NIDENT; ++i)
        std::snprintf(ident + 2 * i, 3, "%02x", static_cast<unsigned>(e[i]));
    log_debug("   %-19s: %s", "e_ident[EI_NIDENT]", ident);

    const EhdrLayout& l = ehdr_layout(h.is_64());
    auto u16 = [&](std::size_t off) {
        std::uint16_t v;
        std::memcpy(&v, e.data() + off, sizeof v);
        return static_cast<unsigned long>(h.ctoh(v));
    };
    auto u32 = [&](std::size_t off) {
        std::uint32_t v;
        std::memcpy(&v, e.data() + off, sizeof v);
        return static_cast<unsigned long>(h.ctoh(v));
    };
    auto addr = [&](std::size_t off) {
        if (!l.wide_addresses)
            return u32(off);
        std::uint64_t v;
        std::memcpy(&v, e.data() + off, sizeof v);
        return static_cast<unsigned long>(h.ctoh(v));
    };
    struct Field {
        const char* name;
        unsigned long value;
        bool decimal;
    };
    const Field fields[] = {
        {"e_type", u16(l.e_type), false},         {"e_machine", u16(l.e_machine), false},
        {"e_version", u32(l.e_version), false},   {"e_entry", addr(l.e_entry), false},
        {"e_phoff", addr(l.e_phoff), false},      {"e_shoff", addr(l.e_shoff), false},
        {"e_flags", u32(l.e_flags), false},       {"e_ehsize", u16(l.e_ehsize), false},
        {"e_phentsize", u16(l.e_phentsize), false}, {"e_phnum", u16(l.e_phnum), true},
        {"e_shentsize", u16(l.e_shentsize), false}, {"e_shnum", u16(l.e_shnum), true},
        {"e_shstrndx", u16(l.e_shstrndx), false},
    };
    for (const Field& f : fields) {
        if (f.decimal)
            log_debug("   %-19s: %ld", f.name, static_cast<long>(f.value));
        else
            log_debug("   %-19s: 0x%lx", f.name, f.value);
    }
}

void print_phdr(const CoreHeaders& h, int index)
{
    if (!debug_enabled())
        return;
    log_debug("%s", h.is_64() ? "  PHDR: 64 bit" : "PHDR: 32 bit");
    hexdump(h.phdr_entry(index));
    ProgramHeader p = h.phdr(index);
    log_debug("   %-20s: %lx (%s)", "p_type", static_cast<unsigned long>(p.p_type),
              phdr_type_name(p.p_type));
    const std::pair<const char*, std::uint64_t> fields[] = {
        {"p_flags", p.p_flags},   {"p_offset", p.p_offset}, {"p_vaddr", p.p_vaddr},
        {"p_paddr", p.p_paddr},   {"p_filesz", p.p_filesz}, {"p_memsz", p.p_memsz},
        {"p_align", p.p_align},
    };
    for (const auto& [name, value] : fields)
        log_debug("   %-20s: %lx", name, static_cast<unsigned long>(value));
}

}  // namespace crashkeep
