#include "collector.h"

#include <sys/stat.h>
#include <unistd.h>

#include <span>

#include "core_rewrite.h"
#include "crash_signals.h"
#include "emergency_dump.h"
#include "safe_text.h"
#include "start_time.h"
#include "version.h"

namespace crashkeep {

namespace {

constexpr std::size_t kFilenameCap = 4096;
constexpr int kExitFailure = 1;

const char* text_or_null(const std::optional<std::string>& text)
{
    return text ? text->c_str() : nullptr;
}

// printf would print "(null)" for an absent text; say so explicitly.
const char* printable(const std::optional<std::string>& text)
{
    return text ? text->c_str() : "(null)";
}

}  // namespace

Roads Roads::standard()
{
    return Roads{
        .install_crash_handlers = install_signal_handlers,
        .emergency_dump = emergency_coredump,
        .read_options = read_options_file,
        .rewrite = do_crashkeep,
    };
}

Collector::Collector(CollectorPaths paths, Roads roads, std::FILE* out)
    : paths_(std::move(paths)),
      roads_(std::move(roads)),
      out_(out),
      log_(LogPaths{.log_file = paths_.debug_log,
                    .link = paths_.debug_log_link,
                    .fallback_log_file = paths_.debug_log_fallback})
{
}

int Collector::run(int argc, char* argv[])
{
    ProcessLogBinding binding(log_);
    opts_ = crashkeep_opts{};

    log_.dbg_log_open();

    CommandLine cl = parse_command_line(argc, argv);
    log_.set_force_flush(cl.force_flush);
    if (cl.has_dbg_level_override())
        log_.set_dbg_level(cl.dbg_level_override);

    log_start(argc, argv);
    log_.debug("coredumper pid: %d", static_cast<int>(::getpid()));
    log_.debug("installing signal handler");
    if (cl.test != 0)
        log_.warning("Running test 0x%x", cl.test);
    roads_.install_crash_handlers();

    if (cl.test == TEST_LIST_ARGUMENTS)
        return list_arguments(cl);
    if (cl.version)
        return print_version();
    if (emergency_marker_exists())
        return take_emergency_road(cl);
    return take_rewrite_road(cl);
}

void Collector::log_start(int argc, char* argv[])
{
    auto arg = [&](int i, const char* absent) { return i < argc ? argv[i] : absent; };
    log_.info("docoredumper %s %s %s %s %s\n", arg(1, "(null)"), arg(2, "(null)"), arg(3, ""),
              arg(4, ""), argc > 5 ? "..." : "");
}

int Collector::list_arguments(const CommandLine& cl)
{
    log_.info("raw_core_filename=%s", printable(cl.raw_core_filename));
    log_.info("pid_string=%s", printable(cl.pid_string));
    log_.info("opts_filename_override=%s", printable(cl.opts_filename));
    log_.info("do_link=%d", cl.do_link);
    log_.info("test_num=0x%x", cl.test);
    log_.info("dbg_level_override=%d", cl.dbg_level_override);
    log_.dbg_log_close();
    return kExitFailure;
}

int Collector::print_version()
{
    std::fprintf(out_, "version %d.%d.%d\n", kVersionMajor, kVersionMinor, kVersionPatch);
    std::fflush(out_);
    log_.dbg_log_close();
    return 0;
}

bool Collector::emergency_marker_exists() const
{
    struct stat st {};
    return ::stat(paths_.emergency_marker.c_str(), &st) == 0;
}

int Collector::take_emergency_road(const CommandLine& cl)
{
    std::string name;
    if (bounded_asprintf(name, kFilenameCap, "%s.core.gz", printable(cl.raw_core_filename)) < 0)
        log_fatal("could not allocate buffer for emergency core filename \"%s\"",
                  printable(cl.raw_core_filename));
    replace_char(std::span<char>(name.data(), name.size() + 1), '!', '_');

    log_.warning("Detected %s -- piping everything directly to %s",
                 paths_.emergency_marker.c_str(), name.c_str());
    int rc = roads_.emergency_dump(name, paths_);
    log_.dbg_log_close();
    return rc & 0xff;
}

int Collector::take_rewrite_road(const CommandLine& cl)
{
    const char* options_file =
        cl.opts_filename ? cl.opts_filename->c_str() : paths_.default_options_file.c_str();

    std::int64_t before = elapsed_ms();
    // A file that cannot be read is logged; the rewrite then keeps every
    // segment rather than losing the core.
    (void)roads_.read_options(options_file, opts_);
    if (cl.has_dbg_level_override())
        opts_.debug_level = cl.dbg_level_override;
    std::int64_t after = elapsed_ms();
    log_.set_dbg_level(opts_.debug_level);
    log_.info("Reading in options from json file \"%s\"... (%ld ms)", options_file,
              static_cast<long>(after - before));
    log_.info("crashkeep version %d.%d.%d", kVersionMajor, kVersionMinor, kVersionPatch);

    opts_.dump_orig = cl.dump_orig;
    opts_.test = cl.test;
    opts_.do_link = cl.do_link;
    if (cl.dbg_filename)
        opts_.dbg_filename = cl.dbg_filename;
    opts_.sparse_read = 1;

    dump_options(opts_);
    log_.info("about to run do_crashkeep");
    int rc = roads_.rewrite(text_or_null(cl.raw_core_filename), text_or_null(cl.pid_string), opts_,
                            paths_);
    log_.dbg_log_close();
    // A core that came cut short ends the run with a failure status; a
    // run the test mask stopped early (-1) does not.
    return rc > 0 ? kExitFailure : 0;
}

}  // namespace crashkeep
