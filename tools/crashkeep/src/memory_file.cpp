#include "memory_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace crashkeep {

namespace {

constexpr std::uint64_t kMaxSignedOffset =
    static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

}  // namespace

ssize_t read_process_memory(int mem_fd, std::span<std::byte> buffer, std::uint64_t vaddr)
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

bool is_kernel_area(const char* name)
{
    if (name == nullptr)
        return false;
    for (const char* area : {"[vvar]", "[vdso]", "[vsyscall]"}) {
        if (std::strcmp(name, area) == 0)
            return true;
    }
    return false;
}

}  // namespace crashkeep
