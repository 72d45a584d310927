// Reading a segment again from the dying process's memory file, leaving out
// the pages that the process never had in memory (written as zeros, so the
// core keeps its layout and compresses well).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "gz_filebuf.h"

namespace crashkeep {

class PagemapWindow;

// Where to learn which pages to leave out. Without a page map every page is
// read.
struct SparseSource {
    int pagemap_fd = -1;                 // "/proc/<pid>/pagemap", or -1
    const char* residency_file = nullptr;  // tmpfs file behind the segment, or null
    std::uint64_t residency_offset = 0;  // file offset of the segment's first page
    // The kernel's own area (is_kernel_area): pages that cannot be read are
    // zeros in the kernel's dump as well, and no error.
    bool kernel_area = false;
    // Reads the page map (pagemap_fd's) for several segments at once, or
    // null: a read per chunk of the segment.
    PagemapWindow* window = nullptr;
};

// The page map and the residency are read a chunk of this many pages at a
// time, so that the memory a copy holds does not grow with the segment: a
// 64 GiB mapping has 16 Mi pages (128 MiB of page map entries).
inline constexpr std::size_t kPagemapChunkPages = 4096;
// Largest read from the process memory file: a run of present pages.
inline constexpr std::size_t kMemReadMax = 256 * 1024;

// What one copy held at most at a time, for the caller's figures (and the
// tests that show the bound).
struct CopyFootprint {
    std::size_t pagemap_entries = 0;  // largest page map chunk held
    std::size_t residency_pages = 0;  // largest residency chunk held
    std::size_t read_bytes = 0;       // largest read from the memory file
};

// Copies length bytes at vaddr of the process memory file mem_fd into fb.
// Pages that cannot be read are written as zeros. The bytes left out are
// stored in *skipped when given. A failed residency query sets sparse_read
// to 0 for the rest of the run. Returns length, or 0 when fb has failed or
// length is 0. Holds at most kPagemapChunkPages page map entries and
// residency bytes and kMemReadMax bytes of memory at a time.
std::size_t copy_mem_sparse(int mem_fd, const SparseSource& sparse, std::uint64_t vaddr,
                            std::size_t length, std::size_t* skipped, FileBuf& fb,
                            int& sparse_read, CopyFootprint* footprint = nullptr);

// The page map of the dying process read a window at a time: one read
// serves the segments that lie close together (a process with thousands of
// small mappings has them a few pages apart), never more than
// kPagemapChunkPages entries held.
class PagemapWindow {
public:
    explicit PagemapWindow(int pagemap_fd) : fd_(pagemap_fd) {}

    // How far a read may go past what is asked: up to end (the end of the
    // last of the next segments to be read), never past
    // kPagemapChunkPages entries. 0: not at all.
    void read_ahead_to(std::uint64_t end) { read_ahead_end_ = end; }
    // count entries from vaddr on (vaddr page-aligned), from the window
    // when it holds them, else from a new read; fewer when the file ended
    // early, none (logged) when none could be read.
    std::optional<std::vector<std::uint64_t>> entries(std::uint64_t vaddr, std::size_t count);

    // Reads of the page map file so far.
    std::size_t reads() const { return reads_; }

private:
    int fd_;
    std::uint64_t read_ahead_end_ = 0;
    std::uint64_t start_ = 0;  // address of the window's first entry
    std::vector<std::uint64_t> held_;
    std::size_t reads_ = 0;
};

// count page map entries from vaddr on; fewer when the file ended early,
// none (logged) when none could be read.
std::optional<std::vector<std::uint64_t>> read_pagemap(int pagemap_fd, std::uint64_t vaddr,
                                                       std::size_t count);

// 1 when the entry's present or swapped bit is set, else 0; the frame
// number is not consulted (hidden from readers without CAP_SYS_ADMIN).
int pagemap_present(std::uint64_t entry);

}  // namespace crashkeep
