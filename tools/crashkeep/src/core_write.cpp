// Phase 3 of the rewrite: the new headers, the kept segments from the pipe
// (3.1) and from the process's memory or files (3.2); then the pipe is
// closed, which releases the dying process.
#include <elf.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>
#include <vector>

#include "command_line.h"
#include "debug_log.h"
#include "memory_file.h"
#include "output_file.h"
#include "process_identity.h"
#include "process_memory.h"
#include "rewrite_state.h"
#include "segment_files.h"
#include "start_time.h"

namespace crashkeep {

namespace {

constexpr std::size_t kSkipBlock = 4096;
constexpr std::size_t kDrainBlock = 1024 * 1024;
constexpr std::uint64_t kLargeGap = 4096;
constexpr std::uint64_t kLargePipeAlignment = 8192;
constexpr std::uint64_t kLargeMemoryAlignment = 4096;
constexpr unsigned kReleaseTestSleepSeconds = 20;

phdr_info& segment(CoreRewrite& rw, int index)
{
    return rw.phdrs[static_cast<std::size_t>(index)];
}

void check_offset(const CoreRewrite& rw)
{
    KPQ_ASSERT_MSG(rw.fb_offset == filebuf_get_offset(rw.fb.get()),
                   "filebuf offset mismatch: %zx/%zx", static_cast<std::size_t>(rw.fb_offset),
                   filebuf_get_offset(rw.fb.get()));
}

// Reads and drops bytes up to offset; false when the pipe ended first.
bool skip_pipe_to(CoreRewrite& rw, std::uint64_t offset)
{
    std::array<std::byte, kSkipBlock> scratch;
    while (rw.pipe._ftell() < offset) {
        std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(kSkipBlock, offset - rw.pipe._ftell()));
        if (rw.pipe._fread(scratch.data(), 1, piece) == 0)
            return false;
    }
    return true;
}

// Notes the first place where the pipe ended before the core did; the
// run then goes on with zeros and the core is reported cut at its end.
void note_cut(CoreRewrite& rw, int segment)
{
    if (rw.cut)
        return;
    rw.cut = PipeCut{.offset = rw.pipe._ftell(), .segment = segment};
    log_warning("the pipe ended at offset 0x%zx, at segment[%d] -- the rest of the core is "
                "written as zeros",
                static_cast<std::size_t>(rw.cut->offset), segment);
}

// Pads the new core with zeros up to the segment's offset.
void fill_to(CoreRewrite& rw, const phdr_info& seg, std::uint64_t warn_above, bool memory_phase)
{
    if (rw.fb_offset < seg.p_offset) {
        std::uint64_t fill = seg.p_offset - rw.fb_offset;
        if (memory_phase) {
            log_debug("segment[%d->%d](%s): adding 0x%zx bytes to align output segment[%d] "
                      "(filebuf[0x%zx->0x%zx])",
                      seg.index, seg.new_index, phdr_type_name(seg.p_type),
                      static_cast<std::size_t>(fill), seg.index,
                      static_cast<std::size_t>(rw.fb_offset),
                      static_cast<std::size_t>(seg.p_offset));
            KPQ_CHECK_MSG(fill <= warn_above,
                          "Unexpectidly large alignment required for seg[%d->%d]: 0x%zx",
                          seg.index, seg.new_index, static_cast<std::size_t>(fill));
        } else {
            log_debug("writing 0x%zx bytes to align output segment[%d] (filebuf[0x%zx->0x%zx])",
                      static_cast<std::size_t>(fill), seg.index,
                      static_cast<std::size_t>(rw.fb_offset),
                      static_cast<std::size_t>(seg.p_offset));
            KPQ_CHECK_MSG(fill < warn_above, "Warning -- large alignment");
        }
        rw.fb_offset += rw.fb->filebuf_fill(0, fill);
    }
    KPQ_ASSERT_MSG(rw.fb_offset == filebuf_get_offset(rw.fb.get()),
                   "filebuf offset mismatch: 0x%zx/0x%zx", static_cast<std::size_t>(rw.fb_offset),
                   filebuf_get_offset(rw.fb.get()));
    KPQ_ASSERT(rw.fb_offset == seg.p_offset);
}

void write_from_file_mapping(CoreRewrite& rw, phdr_info& seg)
{
    KPQ_ASSERT(seg.mmap_addr() != nullptr);
    std::size_t size = static_cast<std::size_t>(seg.p_memsz);
    rw.stats.mmap += size;
    // Always the protected direct write, never a copy into the buffer: the
    // file may have shrunk since it was mapped, and the pages past its new
    // end raise SIGBUS; they are written as zeros.
    (void)rw.fb->filebuf_flush();
    rw.fb_offset += rw.fb->filebuf_write_to_file(seg.mmap_addr(), 1, size);
}

void copy_from_pipe(CoreRewrite& rw, phdr_info& seg)
{
    log_info("segment[%d->%d](%s): copying 0x%zx bytes from pipe to filebuf[0x%zx]", seg.index,
             seg.new_index, phdr_type_name(seg.p_type), static_cast<std::size_t>(seg.p_filesz),
             filebuf_get_offset(rw.fb.get()));
    if (seg.p_type == PT_NOTE)
        KPQ_CHECK(seg.p_filesz > 0);
    else if (seg.p_type != PT_LOAD)
        KPQ_CHECK_MSG(false, "Unexpected segment type for phdr[%d]: %d:%s", seg.index,
                      static_cast<int>(seg.p_type), phdr_type_name(seg.p_type));
    std::size_t size = static_cast<std::size_t>(seg.p_filesz);
    std::uint64_t padded = rw.fb->pipe_padded();
    std::size_t copied = rw.fb->filebuf_copy_from_pipe(rw.pipe, size);
    KPQ_CHECK_MSG(copied == size, "did not read enough bytes (0x%zx/0x%zx)", copied, size);
    // Only what came counts; zeros in place of the rest mark the core cut.
    std::uint64_t zeros = rw.fb->pipe_padded() - padded;
    rw.stats.pipe_asked += size;
    rw.stats.pipe += copied > zeros ? copied - zeros : 0;
    if (zeros != 0)
        note_cut(rw, seg.index);
    rw.fb_offset += copied;
}

bool is_plain_memory(const char* name)
{
    return name == nullptr || std::strcmp(name, "[heap]") == 0 || std::strcmp(name, "[stack]") == 0;
}

void copy_from_memory(CoreRewrite& rw, phdr_info& seg, PagemapWindow& window)
{
    log_info("segment[%d->%d](%s): copying 0x%zx bytes from proc memory map[%p] to "
             "filebuf[0x%zx] (%s)",
             seg.index, seg.new_index, phdr_type_name(seg.p_type),
             static_cast<std::size_t>(seg.p_filesz), reinterpret_cast<void*>(seg.p_vaddr),
             filebuf_get_offset(rw.fb.get()), seg.filename != nullptr ? seg.filename : "no file");
    SparseSource sparse;
    if (rw.opts.sparse_read) {
        if (is_plain_memory(seg.filename)) {
            sparse.pagemap_fd = rw.pagemap_fd.get();
            log_debug("  \"%s\" is memory mapped -- mark for sparse read",
                      seg.filename != nullptr ? seg.filename : "NULL");
        } else if (!seg.file_path.empty() && file_is_tmpfs(seg.file_path.c_str())) {
            sparse.pagemap_fd = rw.pagemap_fd.get();
            sparse.residency_file = seg.file_path.c_str();
            sparse.residency_offset = seg.mmap_offset;
            log_debug("  \"%s\" is tmpfs -- potential for sparse read", seg.filename);
        }
    }
    sparse.kernel_area = is_kernel_area(seg.filename);
    if (sparse.pagemap_fd >= 0 && sparse.residency_file == nullptr)
        sparse.window = &window;
    std::size_t size = static_cast<std::size_t>(seg.p_filesz);
    std::size_t skipped = 0;
    std::size_t copied = copy_mem_sparse(rw.mem_fd.get(), sparse, seg.p_vaddr, size, &skipped,
                                         *rw.fb, rw.opts.sparse_read);
    KPQ_CHECK_MSG(copied == size, "did not read enough bytes (0x%zx/0x%zx)", copied, size);
    rw.stats.mmap += size;
    rw.stats.skipped += skipped;
    rw.fb_offset += copied;
}

bool copied_from_memory(const phdr_info& seg)
{
    return seg.action == SFAT_KEEP && seg.p_filesz > 0;
}

// Where one page map read for segment i may end: at the end of the last of
// the segments that follow it close enough to share a window
// (kPagemapChunkPages pages from its start), so that neighbouring small
// segments cost one read.
std::uint64_t read_ahead_end(const CoreRewrite& rw, std::size_t i)
{
    const phdr_info& first = rw.phdrs[i];
    long page = ::sysconf(_SC_PAGESIZE);
    std::uint64_t span = static_cast<std::uint64_t>(kPagemapChunkPages) *
                         static_cast<std::uint64_t>(page > 0 ? page : 4096);
    std::uint64_t end = first.p_vaddr + first.p_filesz;
    for (std::size_t j = i + 1; j < rw.phdrs.size(); ++j) {
        const phdr_info& next = rw.phdrs[j];
        if (!copied_from_memory(next))
            continue;
        if (next.p_vaddr < first.p_vaddr || next.p_vaddr + next.p_filesz - first.p_vaddr > span)
            break;
        end = next.p_vaddr + next.p_filesz;
    }
    return end;
}

}  // namespace

void write_core_headers(CoreRewrite& rw)
{
    PhaseTime t = phase_time();
    log_info("--- phase 3: ---   Dumping undelayed info to filebuf  (%ld.%03ld)", t.sec, t.ms);
    rw.fb_offset = 0;
    log_debug("corefile_progress_name:%s (%p)", rw.names.progress_name.c_str(),
              static_cast<const void*>(rw.names.progress_name.c_str()));
    // The progress file was created when the names were claimed; without
    // it, creating it now reports why it cannot be.
    if (!rw.progress_file.valid()) {
        auto created =
            create_output_file_at(rw.core_dir.fd.get(), name_in_core_dir(rw.names.progress_name));
        if (created)
            rw.progress_file = std::move(created.value());
        else
            log_error("Unable to open filename %s (%s)", rw.names.progress_name.c_str(),
                      std::strerror(created.error()));
    }
    if (rw.progress_file.valid())
        rw.fb = FileBuf::filebuf_attach(std::move(rw.progress_file), rw.names.progress_name,
                                        rw.filter_set->filebuf_size);
    if (!rw.fb)
        log_fatal("KPQ_FATAL: could not generate filebuffer for %s", rw.names.progress_name.c_str());
    // Until the pipe is closed the core is spooled raw beside it: the dying
    // process waits for the reading of its memory, not for deflate.
    (void)rw.fb->defer_compression(rw.core_dir.fd.get(), rw.core_dir.path);

    log_info("writing ehdr to filebuf[%zu]", filebuf_get_offset(rw.fb.get()));
    auto ehdr = rw.headers.ehdr();
    rw.fb_offset += rw.fb->filebuf_write(ehdr.data(), 1, ehdr.size());

    log_info("writing phdrs to filebuf[%zu]", filebuf_get_offset(rw.fb.get()));
    int next = 0;
    for (const auto* list : {&rw.keep, &rw.delay}) {
        for (int index : *list) {
            phdr_info& seg = segment(rw, index);
            seg.new_index = next++;
            log_debug(list == &rw.keep ? "  writing phdr[%d->%d] to filebuf[%zu]"
                                       : "  writing delayed phdr[%d->%d] to filebuf[%zu]",
                      seg.index, seg.new_index, filebuf_get_offset(rw.fb.get()));
            auto entry = rw.headers.phdr_entry(index);
            rw.fb_offset += rw.fb->filebuf_write(entry.data(), 1, entry.size());
            check_offset(rw);
        }
    }
    KPQ_ASSERT(rw.fb_offset == filebuf_get_offset(rw.fb.get()));
}

void copy_segments_from_pipe(CoreRewrite& rw)
{
    PhaseTime t = phase_time();
    log_info(" -- phase 3.1 -- Copying segments from pipe to filebuf (%ld.%03ld)", t.sec, t.ms);
    log_debug("  last phdr idx to be read from pipe: %d", rw.last_pipe_index);
    if (rw.last_pipe_index > 0)
        log_warning("Reading %d elements off of pipe", rw.last_pipe_index);

    // In the order of the segments' bytes in the pipe (phase 2).
    for (int i : rw.pipe_order) {
        // A writer that has failed takes nothing more: the core is
        // incomplete, and the process is released the sooner.
        if (rw.fb->errored()) {
            log_debug("  the writer has failed -- reading no more segments from the pipe");
            break;
        }
        phdr_info& seg = segment(rw, i);
        t = phase_time();
        log_debug("Processing segment [%d]:  p_offset=0x%zx, orig_p_offset=0x%zx, fb_offset=0x%zx, "
                  "_ftell(pipe)=0x%zx, p_memsz=0x%zx (%ld.%03ld)",
                  i, static_cast<std::size_t>(seg.p_offset),
                  static_cast<std::size_t>(seg.orig_p_offset),
                  static_cast<std::size_t>(rw.fb_offset),
                  static_cast<std::size_t>(rw.pipe._ftell()),
                  static_cast<std::size_t>(seg.p_memsz), t.sec, t.ms);
        KPQ_ASSERT(filebuf_get_offset(rw.fb.get()) == rw.fb_offset);

        // Only a segment with bytes in the core has a place in the pipe.
        if (seg.orig_p_filesz > 0 && rw.pipe._ftell() < seg.orig_p_offset) {
            std::uint64_t gap = seg.orig_p_offset - rw.pipe._ftell();
            log_debug("    reading %zu bytes padding from pipe for segment[%d]: 0x%zx -> 0x%zx",
                      static_cast<std::size_t>(gap), i, static_cast<std::size_t>(rw.pipe._ftell()),
                      static_cast<std::size_t>(seg.orig_p_offset));
            if (gap > kLargeGap)
                log_warning("Reading REALLY big gap...  (%zu bytes)", static_cast<std::size_t>(gap));
            // A pipe that ends early leaves the rest of the kept segments
            // as zeros; the core keeps its layout.
            if (!skip_pipe_to(rw, seg.orig_p_offset)) {
                log_warning("pipe ended at 0x%zx before segment[%d] at 0x%zx",
                            static_cast<std::size_t>(rw.pipe._ftell()), i,
                            static_cast<std::size_t>(seg.orig_p_offset));
                note_cut(rw, i);
            }
        }

        bool from_pipe = (seg.action == SFAT_KEEP || seg.action == SFAT_KEEP_FROM_PIPE) &&
                         seg.p_filesz > 0;
        bool from_file = seg.action == SFAT_KEEP_FROM_FILE && seg.p_memsz > 0;
        if (!from_pipe && !from_file)
            continue;
        fill_to(rw, seg, kLargePipeAlignment, false);
        if (from_pipe) {
            copy_from_pipe(rw, seg);
            continue;
        }
        log_debug("  ignoring 0x%zx bytes from pipe", static_cast<std::size_t>(seg.p_filesz));
        // Only bytes the segment has in the pipe are read over.
        if (seg.p_filesz != 0 && !skip_pipe_to(rw, seg.orig_p_offset + seg.p_filesz)) {
            log_warning("Error when reading from stdin -- pipe truncated?");
            note_cut(rw, i);
        }
        KPQ_ASSERT(seg.filename != nullptr);
        KPQ_ASSERT(seg.p_filesz == 0 && seg.p_memsz > 0);
        log_info("segment[%d->%d](%s): 0x%zx bytes from file: \"%s\"[%zu] to filebuf[0x%zx]",
                 seg.index, seg.new_index, phdr_type_name(seg.p_type),
                 static_cast<std::size_t>(seg.p_memsz), seg.filename,
                 static_cast<std::size_t>(seg.mmap_offset), filebuf_get_offset(rw.fb.get()));
        write_from_file_mapping(rw, seg);
    }
}

void copy_segments_from_memory(CoreRewrite& rw)
{
    PhaseTime t = phase_time();
    log_info(" -- phase 3.2 -- Copying from mmapped data / files to filebuf (%ld.%03ld)", t.sec,
             t.ms);
    PagemapWindow window(rw.pagemap_fd.get());
    for (std::size_t i = static_cast<std::size_t>(rw.last_pipe_index + 1); i < rw.phdrs.size();
         ++i) {
        if (rw.fb->errored()) {
            log_debug("  the writer has failed -- reading no more segments from memory");
            break;
        }
        phdr_info& seg = rw.phdrs[i];
        t = phase_time();
        log_debug("[%ld.%03ld] processing segment[%d->%d]: %s", t.sec, t.ms, seg.index,
                  seg.new_index, action_to_str(seg.action));
        KPQ_ASSERT(seg.p_type == PT_LOAD);
        KPQ_ASSERT(seg.action != SFAT_KEEP_FROM_PIPE);

        bool from_memory = copied_from_memory(seg);
        bool from_file = seg.action == SFAT_KEEP_FROM_FILE && seg.p_memsz > 0;
        if (!from_memory && !from_file)
            continue;
        fill_to(rw, seg, kLargeMemoryAlignment, true);
        if (from_memory) {
            window.read_ahead_to(read_ahead_end(rw, i));
            copy_from_memory(rw, seg, window);
            check_offset(rw);
            continue;
        }
        KPQ_ASSERT(seg.p_filesz == 0 && seg.p_memsz > 0);
        KPQ_ASSERT(seg.filename != nullptr);
        log_info("segment[%d->%d](%s): copying 0x%zx bytes from file to memory map: \"%s\"[%zu] "
                 "to filebuf[0x%zx] (%s)",
                 seg.index, seg.new_index, phdr_type_name(seg.p_type),
                 static_cast<std::size_t>(seg.p_memsz), seg.filename,
                 static_cast<std::size_t>(seg.mmap_offset), filebuf_get_offset(rw.fb.get()),
                 seg.filename);
        write_from_file_mapping(rw, seg);
        check_offset(rw);
    }
}

void close_core_pipe(CoreRewrite& rw)
{
    log_debug("Closing pipe");
    bool copying = rw.pipe.has_raw_core_copy();
    if (copying || (rw.opts.test & TEST_READ_WHOLE_PIPE)) {
        std::int64_t start = elapsed_ms();
        std::vector<std::byte> block(kDrainBlock);
        while (rw.pipe._fread(block.data(), 1, block.size()) > 0) {
        }
        std::int64_t took = elapsed_ms() - start;
        if (copying)
            log_info("Reading rest of pipe to dump to orig corefile (%ld.%ld)",
                     static_cast<long>(took / 1000), static_cast<long>(took % 1000));
        else
            log_warning("TEST (0x2): Explicitly reading everything from pipe -- time:(%ld.%03ld)",
                        static_cast<long>(took / 1000), static_cast<long>(took % 1000));
    }
    rw.mem_fd.reset();
    rw.pagemap_fd.reset();
    rw.pipe.close();

    if ((rw.opts.test & TEST_CHECK_PROCESS_GONE) &&
        check_if_process_freed(rw.pid, "after pipe closed")) {
        ::sleep(1);
        if (check_if_process_freed(rw.pid, "after pipe closed(2)"))
            log_error("proc/%d/pid still active!", static_cast<int>(rw.pid));
    }
    rw.pipe_closed_ms = elapsed_ms();
    PhaseTime t = phase_time();
    log_info("Pipe closed.  Dying process now free to die (TOD: %ld.%03ld)", t.sec, t.ms);

    if (rw.opts.test & TEST_SLEEP_AFTER_RELEASE) {
        log_warning("TEST (0x1): Running pipe delay test: sleeping for 20 seconds after closing "
                    "pipe");
        (void)check_if_process_freed(rw.pid, "test KPQ_TEST__CHECK_IF_PROCESS_FREED 1");
        ::sleep(kReleaseTestSleepSeconds);
        (void)check_if_process_freed(rw.pid, "test KPQ_TEST__CHECK_IF_PROCESS_FREED 3");
    }
    if (rw.opts.test & TEST_RAISE_SEGV) {
        log_warning("about to raise sigsegv:");
        std::raise(SIGSEGV);
        log_warning("finished signal handler .. should not get here:");
    }
}

}  // namespace crashkeep
