#include "segment_mapping.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace crashkeep {

namespace {

std::uint64_t page_size()
{
    long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::uint64_t>(page) : 4096;
}

std::uint64_t round_up(std::uint64_t value, std::uint64_t to)
{
    return (value + to - 1) / to * to;
}

}  // namespace

SegmentMapping::SegmentMapping(SegmentMapping&& other) noexcept
    : addr_(std::exchange(other.addr_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      fd_(std::move(other.fd_)),
      snapshot_(std::exchange(other.snapshot_, nullptr))
{
}

SegmentMapping& SegmentMapping::operator=(SegmentMapping&& other) noexcept
{
    if (this != &other) {
        reset();
        addr_ = std::exchange(other.addr_, nullptr);
        length_ = std::exchange(other.length_, 0);
        fd_ = std::move(other.fd_);
        snapshot_ = std::exchange(other.snapshot_, nullptr);
    }
    return *this;
}

Result<SegmentMapping> SegmentMapping::map(UniqueFd fd, off_t offset, std::size_t length,
                                           int prot, bool keep_fd)
{
    std::uint64_t page = page_size();
    if (length == 0 || offset < 0 || static_cast<std::uint64_t>(offset) % page != 0)
        return Error{EINVAL};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return Error{errno};

    // Zero pages first, then the file over as much of them as it covers:
    // the part of the segment beyond the end of the file reads as zeros
    // instead of raising SIGBUS.
    std::uint64_t span = round_up(length, page);
    void* area = ::mmap(nullptr, span, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return Error{errno};
    SegmentMapping m;
    m.addr_ = area;
    m.length_ = span;

    std::uint64_t size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    std::uint64_t in_file = size > static_cast<std::uint64_t>(offset)
                                ? round_up(size - static_cast<std::uint64_t>(offset), page)
                                : 0;
    std::uint64_t file_span = std::min(span, in_file);
    if (file_span > 0 &&
        ::mmap(area, file_span, prot, MAP_PRIVATE | MAP_FIXED, fd.get(), offset) == MAP_FAILED)
        return Error{errno};  // m unmaps the zero pages
    if (keep_fd)
        m.fd_ = std::move(fd);
    return m;
}

int SegmentMapping::enable_snapshot(SnapshotControl& control)
{
    if (!fd_.valid()) {
        errno = EBADF;
        return -1;
    }
    int rc = control.enable_snapshot(fd_.get());
    if (rc == 0)
        snapshot_ = &control;
    return rc;
}

int SegmentMapping::release_snapshot()
{
    SnapshotControl* control = std::exchange(snapshot_, nullptr);
    if (control == nullptr)
        return 0;
    return control->release_snapshot(fd_.get());
}

void SegmentMapping::reset()
{
    (void)release_snapshot();
    if (addr_ != nullptr)
        ::munmap(addr_, length_);
    addr_ = nullptr;
    length_ = 0;
    fd_.reset();
}

}  // namespace crashkeep
