// The rewrite's record of one incoming segment (program header).
#pragma once

#include <cstdint>
#include <string>

#include "seg_filter_types.h"
#include "segment_mapping.h"

namespace crashkeep {

struct phdr_info {
    int index = 0;       // position in the incoming table
    int new_index = -1;  // position in the new table, once written
    int is_rcow = 0;     // the segment's file lives on the snapshot filesystem
    seg_filter_action_type action = SFAT_NONE;

    std::uint64_t p_filesz = 0;  // incoming file size
    std::uint64_t p_memsz = 0;
    std::uint64_t p_paddr = 0;
    std::uint64_t p_vaddr = 0;
    std::uint32_t p_type = 0;
    std::uint64_t p_align = 0;
    std::uint64_t p_offset = 0;  // incoming offset; the new offset after layout
    std::uint64_t orig_p_offset = 0;
    std::uint64_t orig_p_filesz = 0;
    std::uint64_t new_filesz = 0;  // size laid out in the new core

    // Name of the memory area holding p_vaddr in the process map (a path or
    // a pseudo-name such as "[heap]"), or null; borrowed from the map.
    const char* filename = nullptr;
    // A path that opens exactly the file the process had mapped there,
    // whatever has happened to its name since; empty when the area maps no
    // file.
    std::string file_path;
    // File offset that p_vaddr maps.
    std::uint64_t mmap_offset = 0;

    // The collector's own mapping of the segment's file, if any.
    SegmentMapping mapping;

    void* mmap_addr() const { return mapping.addr(); }
    int mmap_fd() const { return mapping.fd(); }
};

}  // namespace crashkeep
