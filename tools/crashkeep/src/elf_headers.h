// The incoming core's ELF header and program header table: read from the
// pipe into memory, checked, and converted between the core's byte order
// and the host's. Cores of either class (32 or 64 bit) and either byte order
// are accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pipe_reader.h"
#include "result.h"

namespace crashkeep {

// Program headers beyond this count are refused.
inline constexpr int kMaxProgramHeaders = 100000;

// One program header, in host order and 64-bit width.
struct ProgramHeader {
    std::uint32_t p_type = 0;
    std::uint32_t p_flags = 0;
    std::uint64_t p_offset = 0;
    std::uint64_t p_vaddr = 0;
    std::uint64_t p_paddr = 0;
    std::uint64_t p_filesz = 0;
    std::uint64_t p_memsz = 0;
    std::uint64_t p_align = 0;
};

// 1 when the two byte orders (ELFDATA2LSB / ELFDATA2MSB) are the same.
int same_endian(int host_order, int core_order);

class CoreHeaders {
public:
    bool is_64() const { return is_64_; }
    bool same_endian() const { return same_endian_; }
    // 64 or 52.
    std::size_t header_size() const { return ehdr_.size(); }
    // 56 or 32.
    std::size_t entry_size() const;

    // The ELF header as received; its e_phnum is changed in place.
    std::span<const std::byte> ehdr() const { return ehdr_; }
    // One program header table entry as received (core order); its
    // p_offset and p_filesz are changed in place by store_layout().
    std::span<const std::byte> phdr_entry(int index) const;
    int phdrs_orig_count() const { return count_; }

    // Core order to host order (and back: the same operation).
    template <typename T>
    T ctoh(T value) const;

    std::uint16_t e_phnum() const;
    std::uint16_t e_phentsize() const;
    std::uint64_t e_phoff() const;
    void set_e_phnum(std::uint16_t count);
    // The header of the new core: its program header table right behind it
    // and no section header table (the new core carries none).
    void set_new_core_tables();

    ProgramHeader phdr(int index) const;
    // Stores a segment's new offset and file size into its entry, in the
    // core's byte order and the entry's width.
    void store_layout(int index, std::uint64_t new_offset, std::uint64_t new_filesz);

private:
    friend Result<CoreHeaders> read_core_headers(PipeReader& pipe);

    template <typename T>
    T load(std::span<const std::byte> from, std::size_t offset) const;
    template <typename T>
    void store(std::span<std::byte> to, std::size_t offset, T value) const;

    std::vector<std::byte> ehdr_;
    std::vector<std::byte> phdrs_;
    int count_ = 0;
    bool is_64_ = true;
    bool same_endian_ = true;
};

// Program header tables that start further than this behind the ELF header
// are refused: the bytes before them are held in memory.
inline constexpr std::uint64_t kMaxTableGap = 1024 * 1024;

// Reads the ELF header and the program header table from the pipe. Cores of
// the kernel and of gdb's gcore are read alike: any class byte but 1 is a
// 64-bit header, the magic is not required, a table further on (e_phoff) is
// reached by reading over the bytes before it, and segments may lie in
// another order than their headers (gcore writes the note after the loads;
// the rewrite reads the pipe in file order). Refused is only what the
// rewrite cannot read from a pipe that never goes back: a byte order other
// than 1 or 2, an entry size other than the class's, 100000 headers or
// more, a table more than kMaxTableGap behind the header, a core that ends
// inside its headers, and segment bytes that wrap around, lie inside the
// headers or overlap each other. Every refusal is logged as a FATAL line or
// a failed assertion, naming what is wrong.
Result<CoreHeaders> read_core_headers(PipeReader& pipe);

// "PT_NULL" ... "PT_TLS" for 0 to 7, "UNKNOWN" otherwise.
const char* phdr_type_name(std::uint32_t type);

// DEBUG-level dumps.
void print_ehdr(const CoreHeaders& headers);
void print_phdr(const CoreHeaders& headers, int index);
void hexdump(std::span<const std::byte> data);

template <typename T>
T CoreHeaders::ctoh(T value) const
{
    static_assert(sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
    if (same_endian_)
        return value;
    if constexpr (sizeof(T) == 2)
        return static_cast<T>(__builtin_bswap16(static_cast<std::uint16_t>(value)));
    else if constexpr (sizeof(T) == 4)
        return static_cast<T>(__builtin_bswap32(static_cast<std::uint32_t>(value)));
    else
        return static_cast<T>(__builtin_bswap64(static_cast<std::uint64_t>(value)));
}

}  // namespace crashkeep
