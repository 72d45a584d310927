// Phase 2 of the rewrite: for every incoming segment its file, its action
// and, for delayed and file segments, the collector's mapping of the file;
// then the layout of the new core.
#include <elf.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "debug_log.h"
#include "paths.h"
#include "process_identity.h"
#include "rewrite_state.h"
#include "segment_files.h"

namespace crashkeep {

namespace {

// The dying process's memory and page map, both or neither: without them
// every segment comes from the pipe.
void open_process_memory(CoreRewrite& rw)
{
    std::string mem = proc_path(proc_paths::kMemFormat, rw.pid);
    std::string pagemap = proc_path(proc_paths::kPagemapFormat, rw.pid);
    log_debug("opening %s memory map", mem.c_str());
    UniqueFd mem_fd(::open(mem.c_str(), O_RDONLY | O_CLOEXEC));
    if (!mem_fd.valid()) {
        log_error("could not open %s (%s): Force reads to be from pipe", mem.c_str(),
                  std::strerror(errno));
        return;
    }
    log_info("opened memory map: %s -> %d", mem.c_str(), mem_fd.get());
    UniqueFd pagemap_fd(::open(pagemap.c_str(), O_RDONLY | O_CLOEXEC));
    if (!pagemap_fd.valid()) {
        log_error("could not open %s (%s): Force reads to be from pipe", pagemap.c_str(),
                  std::strerror(errno));
        return;
    }
    log_info("opened pagemap: %s -> %d", pagemap.c_str(), pagemap_fd.get());
    rw.mem_fd = std::move(mem_fd);
    rw.pagemap_fd = std::move(pagemap_fd);
}

void describe_segment(CoreRewrite& rw, int i)
{
    phdr_info& seg = rw.phdrs[static_cast<std::size_t>(i)];
    ProgramHeader p = rw.headers.phdr(i);
    seg.index = i;
    seg.p_paddr = p.p_paddr;
    seg.p_vaddr = p.p_vaddr;
    seg.p_filesz = p.p_filesz;
    seg.p_memsz = p.p_memsz;
    seg.p_type = p.p_type;
    seg.p_align = p.p_align;
    seg.p_offset = p.p_offset;
    seg.orig_p_offset = p.p_offset;
    seg.orig_p_filesz = p.p_filesz;
    log_debug("phdr[%d]", i);

    const MapEntry* entry = rw.maps.find_map_entry(seg.p_vaddr);
    if (entry == nullptr)
        return;
    seg.filename = entry->name ? entry->name->c_str() : nullptr;
    if (seg.filename != nullptr && seg.filename[0] != '[') {
        // The name in the map may lead to another file by now (the file was
        // deleted or renamed, or the name lies in the process's own root):
        // the file is always reached through the mapping itself.
        seg.file_path = map_files_path(rw.pid, entry->start, entry->end);
        seg.mmap_offset = entry->offset + (seg.p_vaddr - entry->start);
        seg.is_rcow = file_is_rcow(seg.file_path.c_str());
    }
    log_debug("  mapped to file: \"%s\" %s%s", seg.filename != nullptr ? seg.filename : "NULL",
              seg.is_rcow ? "(rcow)" : "", entry->deleted ? " (deleted)" : "");
}

// Puts the segment in the keep list instead, after its mapping failed.
void keep_instead(CoreRewrite& rw, phdr_info& seg)
{
    seg.action = SFAT_KEEP;
    rw.keep.push_back(seg.index);
}

void dispatch_segment(CoreRewrite& rw, phdr_info& seg)
{
    switch (seg.action) {
    case SFAT_KEEP_FROM_FILE:
        seg.is_rcow = 0;
        if (seg.p_filesz != 0) {
            // The kernel wrote the segment's bytes: they are what the process
            // saw, where its file may hold something else.
            log_error("segment [%d] carries 0x%zx bytes in the core -- keeping them instead of "
                      "reading %s",
                      seg.index, static_cast<std::size_t>(seg.p_filesz),
                      seg.filename != nullptr ? seg.filename : "its file");
            seg.action = SFAT_KEEP;
        } else if (segment_map_file(seg) != 0) {
            log_error("could not open mmap file %s -- attempting to keep segment instead...",
                      seg.filename != nullptr ? seg.filename : "(null)");
            seg.action = SFAT_KEEP;
        }
        [[fallthrough]];
    case SFAT_KEEP:
    case SFAT_KEEP_FROM_PIPE:
        rw.keep.push_back(seg.index);
        log_debug("  KEEPING");
        return;
    case SFAT_DELETE:
        ++rw.delete_count;
        log_debug("  DELETING");
        return;
    case SFAT_DELAY_AND_READ_FROM_RCOW_SS:
        seg.is_rcow = 1;
        if (segment_map_rcow(seg, rw.snapshots) != 0) {
            keep_instead(rw, seg);
            log_error("could not get rcow snapshot -- attempting to keep segment instead...");
            return;
        }
        KPQ_ASSERT(seg.mmap_fd() >= 0);
        KPQ_ASSERT(seg.mmap_addr() != nullptr);
        rw.delay.push_back(seg.index);
        log_debug("  DELAYING");
        return;
    case SFAT_DELAY_AND_READ_FROM_FILE:
        seg.is_rcow = 0;
        if (segment_map_file(seg) != 0) {
            keep_instead(rw, seg);
            log_error("could not open mmap file %s -- attempting to keep segment instead...",
                      seg.filename != nullptr ? seg.filename : "(null)");
            return;
        }
        KPQ_ASSERT(seg.mmap_addr() != nullptr);
        rw.delay.push_back(seg.index);
        log_debug("  DELAYING");
        return;
    case SFAT_DELAY_AND_READ_LOCAL:
        seg.is_rcow = 0;
        rw.delay.push_back(seg.index);
        log_debug("  DELAYING");
        return;
    case SFAT_NONE:
        break;
    }
    log_fatal("Unhandled action %d", static_cast<int>(seg.action));
}

// Kernels align a core's segments to their page size, 64 KiB at most. A
// larger alignment comes from a damaged header: honoured, it would pad the
// new core with up to exabytes of zeros or wrap the layout around the top
// of the offset range, and the core would never be finished.
constexpr std::uint64_t kMaxSegmentAlign = 64 * 1024;

bool size_is_memsz(seg_filter_action_type action)
{
    return action == SFAT_KEEP_FROM_FILE || action == SFAT_DELAY_AND_READ_FROM_FILE ||
           action == SFAT_DELAY_AND_READ_FROM_RCOW_SS;
}

void lay_out(CoreRewrite& rw, phdr_info& seg, std::uint64_t& new_offset)
{
    log_debug("  processing phdr[%d] ( orig_offset: 0x%zx / filesz: (0x%zx/0x%zx) / memsz: 0x%zx "
              "/ align: 0x%zx / action: %s )",
              seg.index, static_cast<std::size_t>(seg.orig_p_offset),
              static_cast<std::size_t>(seg.p_filesz), static_cast<std::size_t>(seg.orig_p_filesz),
              static_cast<std::size_t>(seg.p_memsz), static_cast<std::size_t>(seg.p_align),
              action_to_str(seg.action));
    if (seg.p_align > kMaxSegmentAlign) {
        log_warning("  phdr[%d]: alignment 0x%zx is beyond any page size -- not aligning it",
                    seg.index, static_cast<std::size_t>(seg.p_align));
    } else if (seg.p_align != 0 && new_offset % seg.p_align != 0) {
        std::uint64_t pad = seg.p_align - new_offset % seg.p_align;
        log_debug("    adding 0x%zx bytes padding to align to 0x%zx: new_offset: 0x%zx -> 0x%zx",
                  static_cast<std::size_t>(pad), static_cast<std::size_t>(seg.p_align),
                  static_cast<std::size_t>(new_offset), static_cast<std::size_t>(new_offset + pad));
        new_offset += pad;
    }
    std::uint64_t size;
    if (size_is_memsz(seg.action)) {
        KPQ_ASSERT(seg.p_memsz > 0);
        KPQ_ASSERT(!seg.is_rcow || seg.mmap_fd() != -1);
        KPQ_ASSERT(seg.filename != nullptr);
        size = seg.p_memsz;
    } else {
        // A malformed header only costs its own segment's consistency.
        KPQ_CHECK(seg.p_type != PT_LOAD || seg.p_memsz >= seg.p_filesz);
        size = seg.p_filesz;
    }
    rw.headers.store_layout(seg.index, new_offset, size);
    seg.p_offset = new_offset;
    seg.new_filesz = size;
    new_offset += size;
    log_debug("    modified phdr[%d] (  new_offset: 0x%zx / filesz: 0x%zx / memsz: 0x%zx / align: "
              "0x%zx )",
              seg.index, static_cast<std::size_t>(seg.p_offset), static_cast<std::size_t>(size),
              static_cast<std::size_t>(seg.p_memsz), static_cast<std::size_t>(seg.p_align));
}

// The segments that must come from the pipe: up to the last one that is
// not a load, is kept from the pipe, or any when the process's memory
// cannot be read. They are read in the order of their bytes in the pipe,
// which is their table order in the kernel's cores; gcore writes the note
// after the loads. A segment without bytes in the pipe keeps its place
// behind the one before it.
void choose_pipe_order(CoreRewrite& rw)
{
    rw.last_pipe_index = -1;
    for (const phdr_info& seg : rw.phdrs) {
        if (seg.p_type != PT_LOAD || seg.action == SFAT_KEEP_FROM_PIPE || !rw.mem_fd.valid())
            rw.last_pipe_index = seg.index;
    }
    std::vector<std::pair<std::uint64_t, int>> order;
    std::uint64_t position = 0;
    for (int i = 0; i <= rw.last_pipe_index; ++i) {
        const phdr_info& seg = rw.phdrs[static_cast<std::size_t>(i)];
        if (seg.orig_p_filesz != 0)
            position = seg.orig_p_offset;
        order.emplace_back(position, i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    rw.pipe_order.clear();
    bool table_order = true;
    for (const auto& [at, index] : order) {
        table_order = table_order && index == static_cast<int>(rw.pipe_order.size());
        rw.pipe_order.push_back(index);
    }
    if (!table_order)
        log_info("Segment bytes come in another order than their headers: reading the pipe in "
                 "file order");
}

}  // namespace

void classify_segments(CoreRewrite& rw)
{
    PhaseTime t = phase_time();
    log_info("--- phase 2: ---   Processing phdrs (%d bit encoding) (%ld.%03ld)",
             rw.headers.is_64() ? 64 : 32, t.sec, t.ms);
    int count = rw.headers.phdrs_orig_count();
    rw.phdrs = std::vector<phdr_info>(static_cast<std::size_t>(count));
    open_process_memory(rw);

    for (int i = 0; i < count; ++i) {
        describe_segment(rw, i);
        print_phdr(rw.headers, i);
        phdr_info& seg = rw.phdrs[static_cast<std::size_t>(i)];
        seg.action = get_segment_action(*rw.filter_set, seg);
        if (seg.action == SFAT_NONE)
            seg.action = SFAT_KEEP;
        log_debug("  found action: %s", action_to_str(seg.action));
        dispatch_segment(rw, seg);
    }
    log_info("Segments: Keeping %zu, Delaying %zu, Deleting %d", rw.keep.size(), rw.delay.size(),
             rw.delete_count);
}

void lay_out_segments(CoreRewrite& rw)
{
    choose_pipe_order(rw);
    std::vector<bool> kept(rw.phdrs.size(), false);
    for (int index : rw.keep)
        kept[static_cast<std::size_t>(index)] = true;
    std::vector<int> written;
    for (int index : rw.pipe_order) {
        if (kept[static_cast<std::size_t>(index)])
            written.push_back(index);
    }
    for (int index : rw.keep) {
        if (index > rw.last_pipe_index)
            written.push_back(index);
    }

    std::size_t listed = rw.keep.size() + rw.delay.size();
    std::uint64_t new_offset = rw.headers.header_size() + rw.headers.e_phentsize() * listed;
    for (const auto* list : {&written, &rw.delay}) {
        log_debug("Looping through %s list:...", list == &written ? "keep" : "delay");
        for (int index : *list)
            lay_out(rw, rw.phdrs[static_cast<std::size_t>(index)], new_offset);
    }
    rw.headers.set_e_phnum(static_cast<std::uint16_t>(listed));
    rw.headers.set_new_core_tables();
}

}  // namespace crashkeep
