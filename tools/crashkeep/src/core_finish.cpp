// Phase 5 of the rewrite: end the gzip stream, release every mapping and
// snapshot, and give the core its final name -- only when it is complete,
// so that a core under its final name can always be trusted.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "debug_log.h"
#include "rewrite_state.h"
#include "safe_file.h"
#include "segment_files.h"

namespace crashkeep {

namespace {
// Numbered names tried when the final name is taken.
constexpr int kNameVariants = 100;
}  // namespace

bool finish_core(CoreRewrite& rw)
{
    PhaseTime t = phase_time();
    log_info("--- phase 5: ---  doing cleanup (%ld.%03ld)", t.sec, t.ms);

    bool written = !rw.fb->errored() && rw.fb->buf_offset() == 0;
    Status closed = rw.fb->filebuf_close_gz();
    written = written && closed.ok();
    rw.fb.reset();
    // A core the pipe cut short is zeros where its bytes never came: the
    // layout holds and what came is intact, but it is not the whole core.
    bool complete = written && !rw.cut;

    for (phdr_info& seg : rw.phdrs)
        segment_unmap(seg);
    rw.phdrs.clear();

    const std::string& progress = rw.names.progress_name;
    const std::string& final_name = rw.names.final_name;
    if (rw.cut) {
        log_error("core %s is cut: the pipe ended at offset 0x%llx (segment[%d]) -- 0x%llx of "
                  "0x%llx segment bytes came, the rest are zeros; leaving it under that name "
                  "instead of %s",
                  progress.c_str(), static_cast<unsigned long long>(rw.cut->offset),
                  rw.cut->segment, static_cast<unsigned long long>(rw.stats.pipe),
                  static_cast<unsigned long long>(rw.stats.pipe_asked), final_name.c_str());
    } else if (!complete) {
        log_error("core %s is incomplete -- leaving it under that name instead of %s",
                  progress.c_str(), final_name.c_str());
    } else {
        log_info("renaming %s => %s", progress.c_str(), final_name.c_str());
        // Never over another core: a name taken meanwhile gives the next
        // numbered one.
        // In the directory held since the names were made, whatever was
        // renamed on its path meanwhile.
        int dirfd = rw.core_dir.fd.get();
        std::string from = name_in_core_dir(progress);
        std::string target = final_name;
        Status renamed = rename_no_replace_at(dirfd, from.c_str(), dirfd,
                                              name_in_core_dir(target).c_str());
        for (int n = 1; !renamed && renamed.error() == EEXIST && n < kNameVariants; ++n) {
            target = numbered_name(final_name, n);
            renamed = rename_no_replace_at(dirfd, from.c_str(), dirfd,
                                           name_in_core_dir(target).c_str());
        }
        if (!renamed)
            log_error("Unable to rename core file from %s to %s (%s)", progress.c_str(),
                      final_name.c_str(), std::strerror(renamed.error()));
        else if (target != final_name)
            log_warning("%s exists -- the core is %s", final_name.c_str(), target.c_str());
    }

    (void)rw.pipe.close_raw_core_copy();
    t = phase_time();
    // An incomplete core is named as it stays, under its progress name.
    log_info("--- done crashkeep --- (%s)  (%ld.%03ld)",
             complete ? final_name.c_str() : progress.c_str(), t.sec, t.ms);
    return complete;
}

}  // namespace crashkeep
