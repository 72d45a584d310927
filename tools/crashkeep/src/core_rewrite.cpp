#include "core_rewrite.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "command_line.h"
#include "debug_log.h"
#include "gz_stream.h"
#include "output_file.h"
#include "process_identity.h"
#include "rewrite_state.h"
#include "start_time.h"

namespace crashkeep {

namespace {

constexpr std::size_t kAppDirCap = 1024;
constexpr std::size_t kDebugNameCap = 4096;

constexpr std::size_t kDrainBlock = 64 * 1024;

// Writes the core as it came -- the bytes already read, then the rest of
// the pipe -- compressed under the name the rewritten core would have had.
// False (logged) when it could not be written whole; it then stays under
// the progress name.
bool keep_raw_core(CoreRewrite& rw)
{
    const std::string& progress = rw.names.progress_name;
    const std::string& final_name = rw.names.final_name;
    log_error("core cannot be rewritten -- keeping it as it came, compressed, as %s",
              final_name.c_str());
    auto fd = create_output_file(progress);
    if (!fd) {
        log_error("Unable to open filename %s (%s)", progress.c_str(), std::strerror(fd.error()));
        return false;
    }
    auto gz = GzStream::attach(std::move(fd.value()), "w");
    if (!gz) {
        log_error("Could not attach gzip stream to %s", progress.c_str());
        return false;
    }
    std::span<const std::byte> head = rw.pipe.captured();
    bool whole = head.empty() || safe_gzwrite(gz.value().get(), head) == head.size();
    std::vector<std::byte> block(kDrainBlock);
    std::size_t got;
    while ((got = rw.pipe.read(block)) > 0) {
        if (whole && safe_gzwrite(gz.value().get(), std::span(block).first(got)) != got) {
            log_error("could not write the raw core to %s (%s)", progress.c_str(),
                      gz_error_text(gz.value().get()));
            whole = false;
        }
    }
    Status closed = gz.value().close();
    if (!whole || !closed) {
        log_error("core %s is incomplete -- leaving it under that name instead of %s",
                  progress.c_str(), final_name.c_str());
        return false;
    }
    log_info("renaming %s => %s", progress.c_str(), final_name.c_str());
    if (std::rename(progress.c_str(), final_name.c_str()) != 0) {
        log_error("Unable to rename core file from %s to %s (%s)", progress.c_str(),
                  final_name.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// A header or map failure has been logged (FATAL or failed assertion): the
// core cannot be rewritten. It is kept as it came instead, which also takes
// the rest of the pipe into a raw-core copy; that copy is finished, since
// exit() runs no destructor that would end its gzip stream. Closing the
// pipe releases the dying process; the run ends with status 1.
[[noreturn]] void end_run_after_logged_failure(CoreRewrite& rw)
{
    (void)keep_raw_core(rw);
    if (rw.pipe.has_raw_core_copy())
        (void)rw.pipe.close_raw_core_copy();
    rw.pipe.close();
    dbg_log_close();
    std::exit(1);
}

void move_debug_log(const CoreRewrite& rw)
{
    std::string name;
    if (rw.opts.dbg_filename)
        name = rw.opts.dbg_filename->substr(0, kDebugNameCap - 1);
    else if (bounded_asprintf(name, kDebugNameCap, "%s.coregen.dbg",
                              rw.names.final_name.c_str()) < 0)
        return;
    log_debug("Moving debug file to %s", name.c_str());
    dbg_log_move(name.c_str(), rw.opts.do_link);
}

void read_headers(CoreRewrite& rw)
{
    PhaseTime t = phase_time();
    log_info("--- phase 1: ---   Read ehdr and phdrs to memory (%ld.%03ld)", t.sec, t.ms);
    // The headers read are kept until they are known to be sound: a core
    // refused here is kept as it came.
    rw.pipe.start_capture();
    auto headers = read_core_headers(rw.pipe);
    if (!headers)
        end_run_after_logged_failure(rw);
    rw.pipe.stop_capture();
    rw.headers = std::move(headers.value());
    auto ehdr = rw.headers.ehdr();
    log_debug("finished reading ehdr (%p) (%zu bytes) ([%02x %02x ...]:",
              static_cast<const void*>(ehdr.data()), ehdr.size(), static_cast<unsigned>(ehdr[0]),
              static_cast<unsigned>(ehdr[1]));
    print_ehdr(rw.headers);
}

}  // namespace

PhaseTime phase_time()
{
    std::int64_t ms = elapsed_ms();
    return PhaseTime{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000)};
}

int run_core_rewrite(std::FILE* core_pipe, const char* raw_core_filename, const char* pid_string,
                     crashkeep_opts& opts, const CollectorPaths& paths, SnapshotControl& snapshots)
{
    CoreRewrite rw(core_pipe, opts, paths, snapshots);

    if (opts.test & TEST_LOG_APP_CORE_PATH) {
        std::string dir;
        int rc = get_app_core_dir(pid_string != nullptr ? pid_string : "", dir, kAppDirCap, paths);
        log_info("ZELT corepath returned (%d): \"%s\"", rc, dir.c_str());
        if (opts.test & TEST_STOP_AFTER_APP_PATH) {
            log_info("  ... Exiting");
            return -1;
        }
    }

    rw.names = make_core_filenames(raw_core_filename, pid_string, paths);
    if (opts.dump_orig)
        (void)rw.pipe.open_raw_core_copy(rw.names.final_name);
    move_debug_log(rw);

    rw.pid = static_cast<pid_t>(std::strtol(pid_string, nullptr, 10));
    log_info("read proc/%ld/maps", static_cast<long>(rw.pid));
    auto maps = read_proc_maps(rw.pid);
    if (!maps)
        end_run_after_logged_failure(rw);
    rw.maps = std::move(maps.value());

    std::string procname = get_procname(rw.pid);
    rw.filter_set = &find_filter_set(opts.seg_filter_head, procname);
    log_info("Using core filter set with matching regex: \"%s\"",
             rw.filter_set->name ? rw.filter_set->name->c_str() : "(null)");

    read_headers(rw);
    classify_segments(rw);
    lay_out_segments(rw);

    write_core_headers(rw);
    copy_segments_from_pipe(rw);
    copy_segments_from_memory(rw);
    close_core_pipe(rw);
    write_delayed_segments(rw);
    finish_core(rw);
    return 0;
}

int do_crashkeep(const char* raw_core_filename, const char* pid_string, crashkeep_opts& opts,
                 const CollectorPaths& paths)
{
    return run_core_rewrite(stdin, raw_core_filename, pid_string, opts, paths,
                            tarnvol_snapshot_control());
}

}  // namespace crashkeep
