#include "process_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "debug_log.h"
#include "memory_file.h"
#include "unique_fd.h"

namespace crashkeep {

namespace {

// Page map entry bits that say the page has a copy: in memory, or swapped
// out. The frame number (bits 0 to 54) is no witness: the kernel hides it
// (reads as 0) from a reader without CAP_SYS_ADMIN, present pages included.
constexpr std::uint64_t kPagemapPresent = 1ULL << 63;
constexpr std::uint64_t kPagemapSwapped = 1ULL << 62;
constexpr int kMaxEmptyReads = 10;
constexpr useconds_t kEmptyReadPauseUs = 500;

std::size_t page_size()
{
    long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

class Mapping {
public:
    Mapping(void* addr, std::size_t length) : addr_(addr), length_(length) {}
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping()
    {
        if (addr_ != MAP_FAILED)
            ::munmap(addr_, length_);
    }
    void* get() const { return addr_; }
    bool ok() const { return addr_ != MAP_FAILED; }

private:
    void* addr_;
    std::size_t length_;
};

// The page-cache residency of the file behind a tmpfs segment, queried a
// chunk at a time: one byte per page, not zero when the page is in memory.
class Residency {
public:
    Residency(const SparseSource& sparse, int& sparse_read)
        : file_(sparse.residency_file), offset_(sparse.residency_offset), sparse_read_(sparse_read)
    {
        log_debug("  .. doing mincore");
        fd_.reset(::open(file_, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!fd_.valid())
            log_error("Could not open %s -- not doing sparse read for %s", file_, file_);
    }

    bool usable() const { return fd_.valid(); }

    // Residency of count pages from page first of the segment on; none
    // (logged) on failure, and a failed mapping or query also ends sparse
    // reading for the run.
    std::optional<std::vector<unsigned char>> query(std::size_t first, std::size_t count)
    {
        std::size_t page = page_size();
        std::vector<unsigned char> vec;
        try {
            vec.resize(count);
        } catch (const std::bad_alloc&) {
            log_error("Could not allocate %zu pages for %s -- not doing sparse read", count, file_);
            return std::nullopt;
        }
        std::size_t size = count * page;
        std::uint64_t at = offset_ + first * page;
        Mapping map(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd_.get(), static_cast<off_t>(at)),
                    size);
        log_debug("mincore mmap: %p = mmap(NULL,size:0x%zx,prot:0x%x,0x%x,fd:%d,0x%zx)", map.get(),
                  size, PROT_READ, MAP_PRIVATE, fd_.get(), static_cast<std::size_t>(at));
        if (!map.ok()) {
            log_error("mmap to %s failed", file_);
            log_error("mincore error -- disabling sparse reading for rest of coredump");
            sparse_read_ = 0;
            return std::nullopt;
        }
        if (::mincore(map.get(), size, vec.data()) != 0) {
            log_error("mincore(%p,0x%zx,%p) failed for file %s (%s) -- not doing sparse read",
                      map.get(), size, static_cast<void*>(vec.data()), file_, std::strerror(errno));
            log_error("mincore error -- disabling sparse reading for rest of coredump");
            sparse_read_ = 0;
            return std::nullopt;
        }
        log_debug("  created mincore_vec[%zu] for %s", count, file_);
        return vec;
    }

private:
    const char* file_;
    std::uint64_t offset_;
    int& sparse_read_;
    UniqueFd fd_;
};

// Which pages of one chunk of the segment to copy: from its page map and,
// for tmpfs segments, its residency. Without either every page is copied.
struct ChunkPresence {
    std::optional<std::vector<std::uint64_t>> entries;
    std::optional<std::vector<unsigned char>> resident;

    // Whether page i of the chunk is to be read.
    bool copy(std::size_t i) const
    {
        if (!entries || i >= entries->size() || pagemap_present((*entries)[i]))
            return true;
        return resident && i < resident->size() && (*resident)[i] != 0;
    }
    // Read only because it is in the page cache: its copy is another
    // process's, not this one's.
    bool resident_elsewhere(std::size_t i) const
    {
        return entries && i < entries->size() && !pagemap_present((*entries)[i]) && resident &&
               i < resident->size() && (*resident)[i] != 0;
    }
};

void note_max(std::size_t& field, std::size_t value)
{
    field = std::max(field, value);
}

}  // namespace

int pagemap_present(std::uint64_t entry)
{
    return (entry & (kPagemapPresent | kPagemapSwapped)) != 0 ? 1 : 0;
}

std::optional<std::vector<std::uint64_t>> read_pagemap(int pagemap_fd, std::uint64_t vaddr,
                                                       std::size_t count)
{
    KPQ_ASSERT_MSG(pagemap_fd >= 0, "pagemap_fd >= 0");
    std::vector<std::uint64_t> entries;
    try {
        entries.resize(count);
    } catch (const std::bad_alloc&) {
        log_error("could not allocate space for page table entries (%zu)", count);
        return std::nullopt;
    }
    std::uint64_t offset = vaddr / page_size() * sizeof(std::uint64_t);
    std::size_t want = count * sizeof(std::uint64_t);
    std::size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(entries.data());
    while (got < want) {
        ssize_t n = ::pread(pagemap_fd, bytes + got, want - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got < sizeof(std::uint64_t)) {
        log_error("Could not read pagemaps file (fd:%d offset:%zu + %zu) (%s)", pagemap_fd,
                  static_cast<std::size_t>(offset), count, got == 0 ? "end of file" : "short");
        return std::nullopt;
    }
    // Entries the file did not give count as present (see copy_mem_sparse).
    entries.resize(got / sizeof(std::uint64_t));
    for (std::size_t i = 0; i < entries.size(); ++i)
        log_verbose("read page maps %zu : (%lx)", i, static_cast<unsigned long>(entries[i]));
    return entries;
}

std::optional<std::vector<std::uint64_t>> PagemapWindow::entries(std::uint64_t vaddr,
                                                                 std::size_t count)
{
    std::uint64_t page = page_size();
    std::uint64_t first = vaddr / page;
    std::uint64_t held_first = start_ / page;
    if (first >= held_first && first + count <= held_first + held_.size()) {
        auto from = held_.begin() + static_cast<std::ptrdiff_t>(first - held_first);
        return std::vector<std::uint64_t>(from, from + static_cast<std::ptrdiff_t>(count));
    }
    std::size_t want = count;
    if (read_ahead_end_ > vaddr) {
        std::uint64_t ahead = (read_ahead_end_ - vaddr + page - 1) / page;
        want = static_cast<std::size_t>(
            std::max<std::uint64_t>(count, std::min<std::uint64_t>(ahead, kPagemapChunkPages)));
    }
    held_.clear();
    ++reads_;
    auto read = read_pagemap(fd_, vaddr, want);
    if (!read)
        return std::nullopt;
    held_ = std::move(*read);
    start_ = first * page;
    std::size_t n = std::min(count, held_.size());
    return std::vector<std::uint64_t>(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n));
}

std::size_t copy_mem_sparse(int mem_fd, const SparseSource& sparse, std::uint64_t vaddr,
                            std::size_t length, std::size_t* skipped, FileBuf& fb,
                            int& sparse_read, CopyFootprint* footprint)
{
    KPQ_ASSERT_MSG(mem_fd >= 0, "mem_fd >= 0");
    if (fb.errored() || length == 0)
        return 0;
    CopyFootprint held;
    std::size_t page = page_size();
    std::size_t pages = (length + page - 1) / page;

    // The page map is used while it can be read; a residency file that
    // cannot be used ends sparse reading for this segment.
    bool use_pagemap = sparse.pagemap_fd >= 0;
    std::optional<Residency> residency;
    if (use_pagemap && sparse.residency_file != nullptr) {
        residency.emplace(sparse, sparse_read);
        use_pagemap = residency->usable();
    }

    log_debug("  copying 0x%zx bytes from fd %d[0x%lx] to filebuf[0x%zx]", length, mem_fd,
              static_cast<unsigned long>(vaddr), filebuf_get_offset(&fb));
    std::vector<std::byte> block(std::min(kMemReadMax, (length + page - 1) / page * page));
    std::size_t pos = 0;
    std::size_t written = 0;
    std::size_t left_out = 0;
    int empty_reads = 0;
    bool failed = false;
    for (std::size_t first = 0; first < pages && !failed && !fb.errored();
         first += kPagemapChunkPages) {
        std::size_t count = std::min(kPagemapChunkPages, pages - first);
        ChunkPresence chunk;
        if (use_pagemap && residency) {
            chunk.resident = residency->query(first, count);
            if (chunk.resident)
                note_max(held.residency_pages, chunk.resident->size());
            else
                use_pagemap = false;
        }
        if (use_pagemap) {
            chunk.entries = sparse.window != nullptr
                                ? sparse.window->entries(vaddr + first * page, count)
                                : read_pagemap(sparse.pagemap_fd, vaddr + first * page, count);
            if (chunk.entries) {
                note_max(held.pagemap_entries, chunk.entries->size());
            } else {
                log_error("Error reading pagemaps");
                use_pagemap = false;
            }
        }

        std::size_t chunk_end = std::min(length, (first + count) * page);
        while (pos < chunk_end && !failed && !fb.errored()) {
            std::size_t index = pos / page;
            std::size_t i = index - first;
            log_verbose("left:%zu", length - pos);
            if (!chunk.copy(i)) {
                // A run of pages the process never had: zeros, without a read.
                std::size_t run_end = index + 1;
                while (run_end < first + count && !chunk.copy(run_end - first))
                    ++run_end;
                std::size_t n = std::min(run_end * page, length) - pos;
                if (run_end - index == 1)
                    log_debug("    unmapped page %zu", index);
                else
                    log_debug("    unmapped pages %zu to %zu", index, run_end - 1);
                log_verbose("not copying umapped page at %p (left:%zu) (pagemap:%lx)",
                            reinterpret_cast<void*>(vaddr + pos), length - pos,
                            static_cast<unsigned long>((*chunk.entries)[i]));
                written += fb.filebuf_fill(0, n);
                pos += n;
                left_out += n;
                continue;
            }
            if (chunk.resident_elsewhere(i))
                log_debug("    including unmapped page %zu as it is mapped by another process",
                          index);

            // A run of pages to copy, read at once up to the block's size.
            std::size_t run_end = index + 1;
            while (run_end < first + count && chunk.copy(run_end - first) &&
                   !chunk.resident_elsewhere(run_end - first) &&
                   (run_end - index + 1) * page <= block.size())
                ++run_end;
            std::size_t want = std::min(run_end * page, length) - pos;
            ssize_t n = read_process_memory(mem_fd, std::span(block).first(want), vaddr + pos);
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0 && ++empty_reads <= kMaxEmptyReads) {
                log_warning("Did not read any bytes from proc/pid/mem -- retrying");
                ::usleep(kEmptyReadPauseUs);
                continue;
            }
            if (n <= 0) {
                // The rest of the segment cannot be had: zeros keep the layout.
                if (n < 0 && sparse.kernel_area && (errno == EIO || errno == EFAULT))
                    log_debug("    kernel's area at %p cannot be read -- zeros, as in the "
                              "kernel's dump",
                              reinterpret_cast<void*>(vaddr + pos));
                else if (n < 0)
                    log_error("Error reading from mem_fd %d at %p (errno:%d %s)", mem_fd,
                              reinterpret_cast<void*>(vaddr + pos), errno, std::strerror(errno));
                else
                    log_error("Read 0 bytes from proc/pid/mem %d times at %p -- writing zeros",
                              empty_reads, reinterpret_cast<void*>(vaddr + pos));
                std::size_t left = length - pos;
                std::size_t filled = fb.filebuf_fill(0, left);
                KPQ_CHECK_MSG(filled == left, "Attempted to write %zu bytes -- wrote %zu", left,
                              filled);
                written += filled;
                failed = true;
                break;
            }
            std::size_t got = static_cast<std::size_t>(n);
            note_max(held.read_bytes, got);
            std::size_t put = fb.filebuf_write(block.data(), 1, got);
            KPQ_CHECK_MSG(put == got, "bytes_written: 0x%zx, bytes_read: 0x%zx", put, got);
            written += put;
            pos += got;
            empty_reads = 0;
        }
    }
    KPQ_CHECK_MSG(written == length, "total_bytes_written: 0x%zx, size: 0x%zx, filled: 0x%zx",
                  written, length, left_out);
    if (skipped != nullptr)
        *skipped = left_out;
    if (footprint != nullptr)
        *footprint = held;
    log_debug("[filebuf] copied %zx, filled %zx", written, left_out);
    return fb.errored() ? 0 : length;
}

}  // namespace crashkeep
