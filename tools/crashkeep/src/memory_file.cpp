#include "memory_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "debug_log.h"

namespace crashkeep {

namespace {

constexpr std::uint64_t kUpperHalf = std::uint64_t{1} << 63;
constexpr std::uint64_t kMaxSignedOffset =
    static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

ssize_t read_at(int mem_fd, std::span<std::byte> buffer, std::uint64_t vaddr)
{
    if (vaddr <= kMaxSignedOffset - buffer.size())
        return ::pread(mem_fd, buffer.data(), buffer.size(), static_cast<off_t>(vaddr));
    // The position wraps to a negative off_t: lseek() returns it as such,
    // which is not an error, so success is told by the position itself.
    errno = 0;
    off_t at = ::lseek(mem_fd, static_cast<off_t>(vaddr), SEEK_SET);
    if (static_cast<std::uint64_t>(at) != vaddr) {
        if (errno == 0)
            errno = EINVAL;
        return -1;
    }
    return ::read(mem_fd, buffer.data(), buffer.size());
}

}  // namespace

bool is_gate_area(std::uint64_t vaddr)
{
    return vaddr >= kUpperHalf;
}

ssize_t read_process_memory(int mem_fd, std::span<std::byte> buffer, std::uint64_t vaddr)
{
    ssize_t n = read_at(mem_fd, buffer, vaddr);
    if (n >= 0 || !is_gate_area(vaddr) || (errno != EIO && errno != EFAULT))
        return n;
    log_debug("    gate area at %p has no readable page -- zeros, as in the kernel's dump",
              reinterpret_cast<void*>(vaddr));
    std::memset(buffer.data(), 0, buffer.size());
    return static_cast<ssize_t>(buffer.size());
}

}  // namespace crashkeep
