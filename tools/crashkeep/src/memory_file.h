// Reads of the dying process's memory file ("/proc/<pid>/mem") at a virtual
// address, its upper half included.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace crashkeep {

// True for an address in the upper half of the address space. No user
// mapping lies there; the only area of a process's map that does is the
// x86-64 gate area, the legacy vsyscall page at 0xffffffffff600000.
bool is_gate_area(std::uint64_t vaddr);

// Reads up to buffer.size() bytes at vaddr; returns the bytes read, 0 at an
// end, or -1 with errno set. An address above the largest signed file offset
// is refused by pread() (EINVAL); the memory file takes such positions
// unsigned, so it is reached with lseek() and read() there.
//
// The gate area is dumped by the kernel whatever its protection, and as
// zeros when it has no readable page (vsyscall=xonly, the default): where
// it cannot be read here either, the buffer is filled with zeros and the
// read counts as whole, so that it costs no error in every core's log.
ssize_t read_process_memory(int mem_fd, std::span<std::byte> buffer, std::uint64_t vaddr);

}  // namespace crashkeep
