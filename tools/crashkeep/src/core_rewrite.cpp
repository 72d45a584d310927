#include "core_rewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "raw_core_gauge.h"
#include "rewrite_state.h"
#include "safe_file.h"
#include "start_time.h"

namespace crashkeep {

namespace {

constexpr std::size_t kAppDirCap = 1024;
constexpr std::size_t kDebugNameCap = 4096;

constexpr std::size_t kDrainBlock = 64 * 1024;
// Numbered names tried for a core whose name is taken.
constexpr int kNameVariants = 100;

// Writes the core as it came -- the bytes already read, then the rest of
// the pipe -- compressed under the name the rewritten core would have had,
// when it is a whole ELF core. One the pipe cut short, or bytes that are no
// ELF core, stay under the progress name, with an ERROR that says so.
// False (logged) when it was not kept under the final name.
bool keep_raw_core(CoreRewrite& rw)
{
    const std::string& progress = rw.names.progress_name;
    const std::string& final_name = rw.names.final_name;
    // The progress file claimed with the names is this run's own; without
    // one (every numbered name taken) a new file is tried.
    UniqueFd fd = std::move(rw.progress_file);
    std::string progress_base = name_in_core_dir(progress);
    if (!fd.valid()) {
        auto created = create_output_file_at(rw.core_dir.fd.get(), progress_base);
        if (!created) {
            log_error("Unable to open filename %s (%s)", progress.c_str(),
                      std::strerror(created.error()));
            return false;
        }
        fd = std::move(created.value());
    }
    auto gz = GzStream::attach(std::move(fd), "w");
    if (!gz) {
        log_error("Could not attach gzip stream to %s", progress.c_str());
        // It holds nothing: leave no empty progress file behind.
        ::unlinkat(rw.core_dir.fd.get(), progress_base.c_str(), 0);
        return false;
    }
    RawCoreGauge gauge;
    std::span<const std::byte> head = rw.pipe.captured();
    gauge.feed(head);
    bool whole = head.empty() || safe_gzwrite(gz.value().get(), head) == head.size();
    std::vector<std::byte> block(kDrainBlock);
    std::size_t got;
    while ((got = rw.pipe.read(block)) > 0) {
        gauge.feed(std::span(block).first(got));
        if (whole && safe_gzwrite(gz.value().get(), std::span(block).first(got)) != got) {
            log_error("could not write the raw core to %s (%s)", progress.c_str(),
                      gz_error_text(gz.value().get()));
            whole = false;
        }
    }
    Status closed = gz.value().close();
    RawCoreVerdict verdict = gauge.verdict();
    if (verdict.kind == RawCoreVerdict::Kind::cut) {
        log_error("core %s is cut: the pipe ended at offset 0x%llx -- 0x%llx of 0x%llx bytes "
                  "came; kept as it came, leaving it under that name instead of %s",
                  progress.c_str(), static_cast<unsigned long long>(verdict.received),
                  static_cast<unsigned long long>(verdict.received),
                  static_cast<unsigned long long>(verdict.expected), final_name.c_str());
        return false;
    }
    if (verdict.kind == RawCoreVerdict::Kind::not_a_core) {
        log_error("core %s is not an ELF core (0x%llx bytes came) -- kept as it came, leaving it "
                  "under that name instead of %s",
                  progress.c_str(), static_cast<unsigned long long>(verdict.received),
                  final_name.c_str());
        return false;
    }
    if (!whole || !closed) {
        log_error("core %s is incomplete -- leaving it under that name instead of %s",
                  progress.c_str(), final_name.c_str());
        return false;
    }
    log_error("core cannot be rewritten -- keeping it as it came, compressed, as %s",
              final_name.c_str());
    log_info("renaming %s => %s", progress.c_str(), final_name.c_str());
    // Never over another run's core of the same name.
    int dirfd = rw.core_dir.fd.get();
    if (Status renamed = rename_no_replace_at(dirfd, progress_base.c_str(), dirfd,
                                              name_in_core_dir(final_name).c_str());
        !renamed) {
        log_error("Unable to rename core file from %s to %s (%s)", progress.c_str(),
                  final_name.c_str(), std::strerror(renamed.error()));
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
    // The progress file claimed for the names holds nothing yet.
    if (rw.progress_file.valid())
        ::unlinkat(rw.core_dir.fd.get(), name_in_core_dir(rw.names.progress_name).c_str(), 0);
    dbg_log_close();
    std::exit(1);
}

void move_debug_log(const CoreRewrite& rw)
{
    std::string name;
    if (rw.opts.dbg_filename) {
        name = rw.opts.dbg_filename->substr(0, kDebugNameCap - 1);
        log_debug("Moving debug file to %s", name.c_str());
        dbg_log_move(name.c_str(), rw.opts.do_link);
        return;
    }
    if (bounded_asprintf(name, kDebugNameCap, "%s.coregen.dbg", rw.names.final_name.c_str()) < 0)
        return;
    log_debug("Moving debug file to %s", name.c_str());
    // Beside the core, in the directory held for it.
    dbg_log_move_into(rw.core_dir, name_in_core_dir(name), rw.opts.do_link);
}

// The directory of the core's names, opened without following a symbolic
// link and made where missing. One that cannot be used -- reached through a
// link, another user's, writable by others, or impossible to make -- is
// refused with the reason logged, and the core goes to the system's core
// directory instead or, when that cannot be used either, to the root-only
// place the debug log falls back to: the core is kept, never lost.
void open_core_dir(CoreRewrite& rw)
{
    std::string wanted = split_path(rw.names.final_name).dir;
    DirFailure failure;
    auto dir = open_trusted_dir(wanted, MissingDirs::create, &failure);
    if (dir) {
        rw.core_dir = HeldDir{.fd = std::move(dir.value()), .path = wanted};
        return;
    }
    log_error("core directory %s cannot be used (%s)", wanted.c_str(),
              describe_dir_failure(failure).c_str());
    for (const std::string& fallback :
         {rw.paths.system_core_dir, split_path(rw.paths.debug_log_fallback).dir}) {
        if (fallback == wanted)
            continue;
        auto other = open_trusted_dir(fallback, MissingDirs::create, &failure);
        if (!other) {
            log_error("core directory %s cannot be used either (%s)", fallback.c_str(),
                      describe_dir_failure(failure).c_str());
            continue;
        }
        rw.core_dir = HeldDir{.fd = std::move(other.value()), .path = fallback};
        rw.names = CoreNames{
            .final_name = rw.core_dir.name_of(name_in_core_dir(rw.names.final_name)),
            .progress_name = rw.core_dir.name_of(name_in_core_dir(rw.names.progress_name)),
        };
        log_warning("writing the core to %s instead (progress: %s)", rw.names.final_name.c_str(),
                    rw.names.progress_name.c_str());
        return;
    }
}

// Several collectors may get the same raw name (processes that crash at the
// same moment in different pid namespaces, a pattern without the pid). Each
// run takes the first numbered pair of names whose core does not exist and
// whose progress file it can create as a new file, so that no run writes
// into, or renames over, another run's core; its log and raw-core copy take
// their names from the same pair.
void claim_core_names(CoreRewrite& rw)
{
    int dirfd = rw.core_dir.fd.get();
    for (int n = 0; n < kNameVariants; ++n) {
        CoreNames names = numbered_core_names(rw.names, n);
        struct stat st {};
        if (::fstatat(dirfd, name_in_core_dir(names.final_name).c_str(), &st,
                      AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        auto file = create_exclusive_output_file_at(dirfd, name_in_core_dir(names.progress_name));
        if (!file && file.error() == EEXIST)
            continue;
        if (!file)
            return;  // phase 3 tries again and reports it
        if (n != 0)
            log_warning("core %s is taken -- writing %s (progress: %s)",
                        rw.names.final_name.c_str(), names.final_name.c_str(),
                        names.progress_name.c_str());
        rw.names = std::move(names);
        rw.progress_file = std::move(file.value());
        return;
    }
    log_error("every numbered name of core %s is taken", rw.names.final_name.c_str());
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

std::string name_in_core_dir(const std::string& name)
{
    return split_path(name).base;
}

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
    // A core directory that does not exist (yet) is created, as the
    // emergency road does: neither the core nor its log is lost to it.
    open_core_dir(rw);
    claim_core_names(rw);
    if (opts.dump_orig)
        (void)rw.pipe.open_raw_core_copy(rw.core_dir, rw.names.final_name);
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
    if (!finish_core(rw) && rw.cut)
        return kRewriteCut;
    return 0;
}

int do_crashkeep(const char* raw_core_filename, const char* pid_string, crashkeep_opts& opts,
                 const CollectorPaths& paths)
{
    return run_core_rewrite(stdin, raw_core_filename, pid_string, opts, paths,
                            tarnvol_snapshot_control());
}

}  // namespace crashkeep
