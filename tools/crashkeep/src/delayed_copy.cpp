// Phase 4 of the rewrite: the delayed segments, written after the pipe was
// closed from the collector's file mappings, snapshots and own areas.
#include <unistd.h>

#include <algorithm>

#include "crash_signals.h"
#include "debug_log.h"
#include "rewrite_state.h"
#include "segment_files.h"
#include "start_time.h"

namespace crashkeep {

namespace {

std::size_t page_size()
{
    long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

// The kernel's own areas (such as "[vvar]") hold the same data in every
// process: the collector's copy stands in for the dead process's. Exactly
// the laid-out size is written, so that the following segments stay at
// their offsets: what the collector's area lacks is written as zeros.
void write_local_segment(CoreRewrite& rw, phdr_info& seg)
{
    log_info("  writing delayed local segement [%d]", seg.index);
    KPQ_ASSERT(!seg.is_rcow && seg.mmap_fd() == -1);
    std::size_t size = static_cast<std::size_t>(seg.new_filesz);
    MapEntry local;
    std::size_t copied = 0;
    if (seg.filename == nullptr || find_local_segment(seg.filename, local) != 0) {
        log_error("  Could not find local copy of segment %s -- assuming all 0's",
                  seg.filename != nullptr ? seg.filename : "NULL");
    } else {
        std::size_t page = page_size();
        std::size_t local_size = static_cast<std::size_t>(local.end - local.start);
        log_debug("    ... copying from local %p", reinterpret_cast<void*>(local.start));
        KPQ_CHECK_MSG(local_size == seg.p_memsz,
                      "[vvar] segment size mismatch between coredumper and dumpee (0x%zx/0x%zx)",
                      local_size, static_cast<std::size_t>(seg.p_memsz));
        KPQ_ASSERT_MSG(local.start % page == 0, "Attempting to dump non-aligned page %p",
                       reinterpret_cast<void*>(local.start));
        std::size_t limit = std::min(local_size, size);
        while (copied < limit) {
            auto* at = reinterpret_cast<const std::byte*>(local.start + copied);
            std::size_t n = std::min(page, limit - copied);
            std::size_t written;
            if (probe_readable(at)) {
                log_debug("       ... copying %zu bytes from local mapping %p", n,
                          static_cast<const void*>(at));
                written = rw.fb->filebuf_write_to_file(at, 1, n);
            } else {
                log_debug("       ... address %p is not mapped - filling with 0's",
                          static_cast<const void*>(at));
                written = rw.fb->filebuf_fill_to_file(0, n);
            }
            KPQ_ASSERT_MSG(written == n, "Error writing [vvar] to filebuf");
            copied += n;
            rw.fb_offset += n;
        }
    }
    if (copied < size) {
        std::size_t zeros = rw.fb->filebuf_fill_to_file(0, size - copied);
        KPQ_CHECK_MSG(zeros == size - copied, "bytes_written > 0");
        rw.fb_offset += zeros;
    }
}

void write_mapped_segment(CoreRewrite& rw, phdr_info& seg)
{
    log_debug("  writing delayed segement [%d]", seg.index);
    KPQ_ASSERT(!seg.is_rcow || seg.mmap_fd() != -1);
    if (seg.mmap_addr() == nullptr)
        log_fatal("No mapping for phdr_info[%d]", seg.index);
    log_info("segment[%d->%d](%s): copying 0x%zx bytes from rcow memory map[%p] to filebuf[0x%zx] "
             "(%s)",
             seg.index, seg.new_index, phdr_type_name(seg.p_type),
             static_cast<std::size_t>(seg.p_memsz), reinterpret_cast<void*>(seg.p_vaddr),
             filebuf_get_offset(rw.fb.get()), seg.filename != nullptr ? seg.filename : "no file");
    // A direct write, protected against the file shrinking meanwhile: the
    // pages that vanished are written as zeros.
    std::size_t size = static_cast<std::size_t>(seg.p_memsz);
    std::size_t written = rw.fb->filebuf_write_to_file(seg.mmap_addr(), 1, size);
    rw.fb_offset += written;
    rw.stats.rcow += size;
    KPQ_ASSERT_MSG(rw.fb_offset == filebuf_get_offset(rw.fb.get()),
                   "filebuf offset mismatch: %zx/%zx", static_cast<std::size_t>(rw.fb_offset),
                   filebuf_get_offset(rw.fb.get()));
    segment_unmap(seg);
}

}  // namespace

void write_delayed_segments(CoreRewrite& rw)
{
    PhaseTime t = phase_time();
    log_info("--- phase 4: ---  Dump delayed segments to file  (%ld.%03ld)", t.sec, t.ms);
    (void)rw.fb->filebuf_flush();
    // What was spooled while the process was held is compressed now.
    (void)rw.fb->compress_deferred();

    for (int index : rw.delay) {
        if (rw.fb->errored()) {
            log_debug("  the writer has failed -- writing no more delayed segments");
            break;
        }
        phdr_info& seg = rw.phdrs[static_cast<std::size_t>(index)];
        log_info("  processing delayed segment [%d]->[%d] at vaddr:%p (%s)", seg.index,
                 seg.new_index, reinterpret_cast<void*>(seg.p_vaddr),
                 seg.filename != nullptr ? seg.filename : "NULL");
        if (rw.fb_offset < seg.p_offset)
            rw.fb_offset += rw.fb->filebuf_fill_to_file(0, seg.p_offset - rw.fb_offset);
        if (seg.action == SFAT_DELAY_AND_READ_LOCAL)
            write_local_segment(rw, seg);
        else
            write_mapped_segment(rw, seg);
    }

    std::int64_t after = elapsed_ms() - rw.pipe_closed_ms;
    log_info("STATS: copied pipe:0x%zx mmap:0x%zx rcow:0x%zx, skipped:0x%zx, times: "
             "pipe_closed:(%ld.%03ld), after:(%ld.%03ld)",
             static_cast<std::size_t>(rw.stats.pipe), static_cast<std::size_t>(rw.stats.mmap),
             static_cast<std::size_t>(rw.stats.rcow), static_cast<std::size_t>(rw.stats.skipped),
             static_cast<long>(rw.pipe_closed_ms / 1000),
             static_cast<long>(rw.pipe_closed_ms % 1000), static_cast<long>(after / 1000),
             static_cast<long>(after % 1000));
}

}  // namespace crashkeep
