// Reads of the dying process's memory file ("/proc/<pid>/mem") at a virtual
// address, its upper half included.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace crashkeep {

// Reads up to buffer.size() bytes at vaddr; returns the bytes read, 0 at an
// end, or -1 with errno set. An address above the largest signed file offset
// -- the x86-64 gate area, the legacy vsyscall page at 0xffffffffff600000,
// lies there -- is refused by pread() (EINVAL); the memory file takes such
// positions unsigned, so it is reached with lseek() and read() there.
ssize_t read_process_memory(int mem_fd, std::span<std::byte> buffer, std::uint64_t vaddr);

// True for the kernel's own areas of a process's map ("[vvar]", "[vdso]",
// "[vsyscall]"). The kernel dumps them always; pages of them it cannot get
// (the vvar pages are no memory of the process, the gate area has no
// readable page with vsyscall=xonly, the default) are zeros in its dump.
bool is_kernel_area(const char* name);

}  // namespace crashkeep
