// Cores laid out as the Linux kernel writes them into the core pipe: the
// ELF header, the program header table right behind it, the note segment's
// bytes right after the table, then the loads from the next page boundary
// on, one after the other in table order. Either class, either byte order;
// also laid out as other writers do (CoreLayout).
#pragma once

#include <elf.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "io_test_support.h"

namespace crashkeep::testing {

inline constexpr std::uint64_t kCorePage = 4096;

struct SegmentSpec {
    std::uint32_t type = PT_LOAD;
    std::uint64_t vaddr = 0;
    std::uint64_t filesz = 0;
    std::uint64_t memsz = 0;
    std::uint64_t align = kCorePage;
    std::uint32_t flags = PF_R;
};

// Where the bytes go: as the kernel writes them (above), or as other
// writers do.
enum class CoreLayout {
    kKernel,
    // gdb's gcore: the note's bytes after every load although its header
    // comes first, and a section header table at the end.
    kGcore,
    // The program header table some bytes behind the ELF header.
    kTableFurtherOn,
};

struct CoreSpec {
    bool is_64 = true;
    bool big_endian = false;
    std::vector<SegmentSpec> segments;
    CoreLayout layout = CoreLayout::kKernel;
    // EI_CLASS as written; -1: the class of is_64.
    int class_byte = -1;
};

inline constexpr std::uint64_t kTableGap = 0x100;
inline constexpr std::uint16_t kGcoreSections = 3;

struct SyntheticCore {
    std::string bytes;
    std::vector<std::uint64_t> offsets;  // p_offset of each segment
    std::size_t header_size = 0;
    std::size_t entry_size = 0;

    std::string segment_data(std::size_t i, std::uint64_t filesz) const
    {
        return bytes.substr(offsets[i], filesz);
    }
};

inline std::uint64_t round_up(std::uint64_t v, std::uint64_t to)
{
    return (v + to - 1) / to * to;
}

// Writes an integer of the given width in the core's byte order.
inline void put(std::string& out, std::size_t at, std::uint64_t value, std::size_t width,
                bool big_endian)
{
    for (std::size_t i = 0; i < width; ++i) {
        std::size_t shift = big_endian ? (width - 1 - i) * 8 : i * 8;
        out[at + i] = static_cast<char>((value >> shift) & 0xff);
    }
}

inline SyntheticCore make_core(const CoreSpec& spec)
{
    SyntheticCore core;
    bool w = spec.is_64;
    bool be = spec.big_endian;
    core.header_size = w ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
    core.entry_size = w ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr);
    std::size_t n = spec.segments.size();
    bool gcore = spec.layout == CoreLayout::kGcore;
    std::uint64_t phoff =
        core.header_size + (spec.layout == CoreLayout::kTableFurtherOn ? kTableGap : 0);

    std::uint64_t cursor = phoff + core.entry_size * n;
    bool first_load = true;
    core.offsets.assign(n, 0);
    // gcore: the notes go last.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < n; ++i) {
            const SegmentSpec& s = spec.segments[i];
            if (gcore && (s.type == PT_LOAD) != (pass == 0))
                continue;
            if (!gcore && pass == 1)
                continue;
            if (s.type == PT_LOAD && first_load) {
                cursor = round_up(cursor, kCorePage);
                first_load = false;
            }
            core.offsets[i] = cursor;
            cursor += s.filesz;
        }
    }
    std::uint64_t shoff = cursor;
    std::size_t shentsize = w ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr);
    if (gcore)
        cursor += kGcoreSections * shentsize;
    std::string& b = core.bytes;
    b.assign(cursor, '\0');

    std::memcpy(b.data(), ELFMAG, SELFMAG);
    b[EI_CLASS] = static_cast<char>(spec.class_byte >= 0 ? spec.class_byte
                                    : w                  ? ELFCLASS64
                                                         : ELFCLASS32);
    b[EI_DATA] = static_cast<char>(be ? ELFDATA2MSB : ELFDATA2LSB);
    b[EI_VERSION] = EV_CURRENT;
    std::size_t a = w ? 8 : 4;  // address width
    auto ehdr = [&](std::size_t off64, std::size_t off32, std::uint64_t v, std::size_t width) {
        put(b, w ? off64 : off32, v, width, be);
    };
    ehdr(offsetof(Elf64_Ehdr, e_type), offsetof(Elf32_Ehdr, e_type), ET_CORE, 2);
    ehdr(offsetof(Elf64_Ehdr, e_machine), offsetof(Elf32_Ehdr, e_machine),
         w ? (be ? EM_PPC64 : EM_X86_64) : (be ? EM_PPC : EM_386), 2);
    ehdr(offsetof(Elf64_Ehdr, e_version), offsetof(Elf32_Ehdr, e_version), EV_CURRENT, 4);
    ehdr(offsetof(Elf64_Ehdr, e_phoff), offsetof(Elf32_Ehdr, e_phoff), phoff, a);
    if (gcore) {
        ehdr(offsetof(Elf64_Ehdr, e_shoff), offsetof(Elf32_Ehdr, e_shoff), shoff, a);
        ehdr(offsetof(Elf64_Ehdr, e_shentsize), offsetof(Elf32_Ehdr, e_shentsize), shentsize, 2);
        ehdr(offsetof(Elf64_Ehdr, e_shnum), offsetof(Elf32_Ehdr, e_shnum), kGcoreSections, 2);
        ehdr(offsetof(Elf64_Ehdr, e_shstrndx), offsetof(Elf32_Ehdr, e_shstrndx),
             kGcoreSections - 1, 2);
        b.replace(shoff, kGcoreSections * shentsize, pattern(kGcoreSections * shentsize, 99));
    }
    if (spec.layout == CoreLayout::kTableFurtherOn)
        b.replace(core.header_size, kTableGap, pattern(kTableGap, 98));
    ehdr(offsetof(Elf64_Ehdr, e_ehsize), offsetof(Elf32_Ehdr, e_ehsize), core.header_size, 2);
    ehdr(offsetof(Elf64_Ehdr, e_phentsize), offsetof(Elf32_Ehdr, e_phentsize), core.entry_size,
         2);
    ehdr(offsetof(Elf64_Ehdr, e_phnum), offsetof(Elf32_Ehdr, e_phnum), n, 2);

    for (std::size_t i = 0; i < n; ++i) {
        const SegmentSpec& s = spec.segments[i];
        std::size_t base = phoff + i * core.entry_size;
        auto phdr = [&](std::size_t off64, std::size_t off32, std::uint64_t v, std::size_t width) {
            put(b, base + (w ? off64 : off32), v, width, be);
        };
        phdr(offsetof(Elf64_Phdr, p_type), offsetof(Elf32_Phdr, p_type), s.type, 4);
        phdr(offsetof(Elf64_Phdr, p_flags), offsetof(Elf32_Phdr, p_flags), s.flags, 4);
        phdr(offsetof(Elf64_Phdr, p_offset), offsetof(Elf32_Phdr, p_offset), core.offsets[i], a);
        phdr(offsetof(Elf64_Phdr, p_vaddr), offsetof(Elf32_Phdr, p_vaddr), s.vaddr, a);
        phdr(offsetof(Elf64_Phdr, p_filesz), offsetof(Elf32_Phdr, p_filesz), s.filesz, a);
        phdr(offsetof(Elf64_Phdr, p_memsz), offsetof(Elf32_Phdr, p_memsz), s.memsz, a);
        phdr(offsetof(Elf64_Phdr, p_align), offsetof(Elf32_Phdr, p_align), s.align, a);
        std::string data = pattern(s.filesz, static_cast<unsigned>(i + 1));
        b.replace(core.offsets[i], data.size(), data);
    }
    return core;
}

// A small process: a note, two data pages, a load the kernel did not dump
// (file size 0) and a stack page.
inline CoreSpec typical_core(bool is_64, bool big_endian)
{
    std::uint64_t base = is_64 ? 0x7f0000000000ULL : 0x08000000ULL;
    return CoreSpec{
        .is_64 = is_64,
        .big_endian = big_endian,
        .segments = {{.type = PT_NOTE, .filesz = 0x2a4, .align = 1},
                     {.vaddr = base, .filesz = 2 * kCorePage, .memsz = 2 * kCorePage},
                     {.vaddr = base + 0x10000, .filesz = 0, .memsz = 4 * kCorePage,
                      .flags = PF_R | PF_X},
                     {.vaddr = base + 0x40000, .filesz = kCorePage, .memsz = kCorePage,
                      .flags = PF_R | PF_W}},
    };
}

// Re-lays a core written by another tool (host order, 64 bit) the way the
// kernel writes it into the pipe: segment bytes in table order right behind
// the headers, loads from the next page on, no section headers.
inline std::string relay_as_kernel(const std::string& elf)
{
    Elf64_Ehdr eh;
    std::memcpy(&eh, elf.data(), sizeof eh);
    std::vector<Elf64_Phdr> ph(eh.e_phnum);
    std::memcpy(ph.data(), elf.data() + eh.e_phoff, ph.size() * sizeof(Elf64_Phdr));

    std::uint64_t cursor = sizeof eh + ph.size() * sizeof(Elf64_Phdr);
    bool first_load = true;
    std::vector<std::uint64_t> from(ph.size());
    for (auto& p : ph) {
        from[&p - ph.data()] = p.p_offset;
        if (p.p_type == PT_LOAD && first_load) {
            cursor = round_up(cursor, kCorePage);
            first_load = false;
        }
        p.p_offset = cursor;
        cursor += p.p_filesz;
    }
    std::string out(cursor, '\0');
    eh.e_phoff = sizeof eh;
    eh.e_shoff = 0;
    eh.e_shnum = 0;
    eh.e_shentsize = 0;
    eh.e_shstrndx = 0;
    std::memcpy(out.data(), &eh, sizeof eh);
    std::memcpy(out.data() + sizeof eh, ph.data(), ph.size() * sizeof(Elf64_Phdr));
    for (std::size_t i = 0; i < ph.size(); ++i)
        out.replace(ph[i].p_offset, ph[i].p_filesz, elf, from[i], ph[i].p_filesz);
    return out;
}

}  // namespace crashkeep::testing
