// State of one core rewrite, shared by its stages (in road order):
// core_rewrite.cpp (preparation, headers), segment_classify.cpp (actions and
// layout), core_write.cpp (headers, kept segments, closing the pipe),
// delayed_copy.cpp (delayed segments), core_finish.cpp (release, rename).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core_names.h"
#include "elf_headers.h"
#include "gz_filebuf.h"
#include "options.h"
#include "paths.h"
#include "pipe_reader.h"
#include "proc_maps.h"
#include "safe_file.h"
#include "seg_filter.h"
#include "segment_info.h"
#include "snapshot_control.h"
#include "unique_fd.h"

namespace crashkeep {

struct RewriteStats {
    std::uint64_t pipe = 0;     // segment bytes that came through the pipe
    std::uint64_t pipe_asked = 0;  // segment bytes asked of the pipe
    std::uint64_t mmap = 0;     // from the process's memory and from files
    std::uint64_t rcow = 0;     // from delayed mappings
    std::uint64_t skipped = 0;  // left out by sparse reading
};

// Where the pipe ended before the core did: the core is cut, and the
// segment bytes that never came are zeros in the new core.
struct PipeCut {
    std::uint64_t offset = 0;  // bytes read from the pipe when it ended
    int segment = -1;          // the segment being read, or next to be read
};

struct CoreRewrite {
    CoreRewrite(std::FILE* core_pipe, crashkeep_opts& options, const CollectorPaths& collector_paths,
                SnapshotControl& snapshot_control)
        : opts(options), paths(collector_paths), snapshots(snapshot_control), pipe(core_pipe)
    {
    }

    crashkeep_opts& opts;
    const CollectorPaths& paths;
    SnapshotControl& snapshots;
    PipeReader pipe;

    pid_t pid = 0;
    CoreNames names;
    // The directory both names lie in, held from when the names are made:
    // every file of the core is created, renamed and removed in it.
    HeldDir core_dir;
    // The progress file, created when the names were claimed, until phase 3.
    UniqueFd progress_file;
    ProcMaps maps;
    const seg_filter_set* filter_set = nullptr;
    CoreHeaders headers;

    std::vector<phdr_info> phdrs;
    std::vector<int> keep;   // indexes of kept segments, incoming order
    std::vector<int> delay;  // indexes of delayed segments, incoming order
    int delete_count = 0;
    UniqueFd mem_fd;
    UniqueFd pagemap_fd;

    std::unique_ptr<FileBuf> fb;
    std::uint64_t fb_offset = 0;  // bytes of the new core written, as counted here
    // The highest index whose segment must come from the pipe, -1 for none;
    // the segments up to it in the order their bytes come through the pipe.
    int last_pipe_index = -1;
    std::vector<int> pipe_order;
    RewriteStats stats;
    // Set once, where the pipe first ended early.
    std::optional<PipeCut> cut;
    std::int64_t pipe_closed_ms = 0;
};

// Phase 2: action, file and mapping of every segment, then the new layout:
// the kept segments' bytes in the order they are written (those from the
// pipe in pipe order, then those from memory and files), then the delayed
// ones.
void classify_segments(CoreRewrite& rw);
void lay_out_segments(CoreRewrite& rw);

// Phase 3: headers, then the kept segments (from the pipe, from memory and
// files), then the pipe is closed and the dying process released.
void write_core_headers(CoreRewrite& rw);
void copy_segments_from_pipe(CoreRewrite& rw);
void copy_segments_from_memory(CoreRewrite& rw);
void close_core_pipe(CoreRewrite& rw);

// Phase 4: the delayed segments.
void write_delayed_segments(CoreRewrite& rw);

// Phase 5: release everything; the core takes its final name only when
// complete. false when it is not (cut, or not all written): it keeps its
// progress name.
bool finish_core(CoreRewrite& rw);

// The whole rewrite of the core arriving on core_pipe. Returns 0 for a
// complete core, kRewriteCut when the core came cut short (kept under its
// progress name), -1 when the test mask stops it early.
inline constexpr int kRewriteCut = 1;
int run_core_rewrite(std::FILE* core_pipe, const char* raw_core_filename, const char* pid_string,
                     crashkeep_opts& opts, const CollectorPaths& paths, SnapshotControl& snapshots);

// The last component of a name of the core (its name in core_dir).
std::string name_in_core_dir(const std::string& name);

// "%ld.%03ld" of the time since start, for the phase lines.
struct PhaseTime {
    long sec;
    long ms;
};
PhaseTime phase_time();

}  // namespace crashkeep
