// The collector's debug log: one file per run, levelled and coloured lines,
// and the two assertion forms KPQ_ASSERT (fatal) and KPQ_CHECK (logged).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>

#include "safe_file.h"

#define CK_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))

namespace crashkeep {

enum DbgLevel : int {
    DBG_OFF = 0,
    DBG_ERROR = 1,
    DBG_WARN = 2,
    DBG_INFO = 3,
    DBG_DEBUG = 4,
    DBG_VERBOSE = 5,
};

// Upper-case name of a level, "UNKNOWN" outside 0..5.
const char* dbg_level_to_str(int level);

// Level whose upper- or lower-case name equals text (over at most 20
// characters); any other text gives DBG_DEBUG.
int str_to_dbg_level(const char* text);

struct LogPaths {
    std::string log_file;  // where every run opens its log
    std::string link;      // link to the moved log (with do_link)
    // Where the log opens when log_file's place cannot be trusted or used
    // (none: the run then has no log); the log says why.
    std::string fallback_log_file{};
};

class DebugLog {
public:
    explicit DebugLog(LogPaths paths);
    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;

    // Opens the log unless it is open, creating its directory. Opening can
    // fail; every message is then skipped.
    void dbg_log_open();
    // Renames the log file to new_name (or, when another run holds a log
    // under that name, to a numbered name beside it); with do_link also
    // points the link at it. The open stream keeps writing into the same
    // file. On another file system the log is copied there and the stream
    // goes on in the copy.
    void dbg_log_move(const char* new_name, int do_link);
    // The same into name in a held directory (the core's).
    void dbg_log_move_into(const HeldDir& dir, const std::string& name, int do_link);
    void dbg_log_close();
    void dbg_log_flush();

    void set_dbg_level(int level) { level_ = level; }
    int dbg_level() const { return level_; }
    void set_force_flush(bool on) { force_flush_ = on; }
    bool force_flush() const { return force_flush_; }
    bool is_open() const { return stream_ != nullptr; }
    // Descriptor of the open log, -1 when closed. The crash handlers write
    // through it, since stdio may not be used inside a signal handler.
    int log_fd() const { return stream_ ? ::fileno(stream_.get()) : -1; }
    const LogPaths& paths() const { return paths_; }
    // Where the log is now ("" when it is not open).
    const std::string& opened_path() const { return opened_path_; }

    // A gated message of the given level (DBG_ERROR to DBG_VERBOSE).
    void vlog(int level, const char* fmt, va_list args);
    void error(const char* fmt, ...) CK_PRINTF(2, 3);
    void warning(const char* fmt, ...) CK_PRINTF(2, 3);
    void info(const char* fmt, ...) CK_PRINTF(2, 3);
    void debug(const char* fmt, ...) CK_PRINTF(2, 3);
    void verbose(const char* fmt, ...) CK_PRINTF(2, 3);

    // The FATAL line, written at every level after trying to open the log.
    // Ending the run is left to the caller (see log_fatal).
    void fatal_line(const char* fmt, ...) CK_PRINTF(2, 3);
    void vfatal_line(const char* fmt, va_list args);
    // The failed KPQ_ASSERT line, written at every level after trying to
    // open the log.
    void vassert_line(const char* fmt, va_list args);
    // Failed KPQ_CHECK: condition form (from WARN up), message form (always).
    void check_condition_line(const char* condition);
    void vcheck_message_line(const char* fmt, va_list args);

private:
    struct StreamCloser {
        void operator()(std::FILE* stream) const;
    };

    void open_stream();
    std::string open_at(const std::string& path);
    bool fixed_name_holds_this_log() const;
    int move_to(const HeldDir& dir, const std::string& name);
    int move_by_copy(const HeldDir& dir, const std::string& name);
    void link_to(const std::string& target, int do_link);
    void vgated(int level, const char* tag, const char* colour, bool indent, bool always_flush,
                const char* fmt, va_list args);

    LogPaths paths_;
    // Where the open log is: the log file's name or, when another run holds
    // that, a numbered name beside it; after a move, the new name.
    std::string opened_path_;
    // The open log's directory, held, and its name there.
    HeldDir dir_;
    std::string name_;
    std::unique_ptr<std::FILE, StreamCloser> stream_;
    int level_ = DBG_INFO;
    bool force_flush_ = true;
    int indent_ = 0;
    bool opening_ = false;
};

// The log that the free functions below write to: the one bound for the
// current run, or none (messages are then dropped).
DebugLog* process_log();

// Binds a log as the process log for the lifetime of this object.
class ProcessLogBinding {
public:
    explicit ProcessLogBinding(DebugLog& log);
    ProcessLogBinding(const ProcessLogBinding&) = delete;
    ProcessLogBinding& operator=(const ProcessLogBinding&) = delete;
    ~ProcessLogBinding();

private:
    DebugLog* previous_;
};

void log_error(const char* fmt, ...) CK_PRINTF(1, 2);
void log_warning(const char* fmt, ...) CK_PRINTF(1, 2);
void log_info(const char* fmt, ...) CK_PRINTF(1, 2);
void log_debug(const char* fmt, ...) CK_PRINTF(1, 2);
void log_verbose(const char* fmt, ...) CK_PRINTF(1, 2);

// Writes a FATAL line, closes the log and ends the run with status 1.
[[noreturn]] void log_fatal(const char* fmt, ...) CK_PRINTF(1, 2);
// The FATAL and failed-assertion lines of a refusal whose caller ends the
// run (layers below the rewrite return errors instead of exiting).
void report_fatal(const char* fmt, ...) CK_PRINTF(1, 2);
void report_assert(const char* fmt, ...) CK_PRINTF(1, 2);
// A failed KPQ_ASSERT: writes its line, closes the log, exits with status 1.
[[noreturn]] void kpq_assert_failed(const char* fmt, ...) CK_PRINTF(1, 2);
// A failed KPQ_CHECK; the run goes on.
void kpq_check_failed_condition(const char* condition);
void kpq_check_failed(const char* fmt, ...) CK_PRINTF(1, 2);

// Operations on the process log; harmless when none is bound.
void dbg_log_open();
void dbg_log_move(const char* new_name, int do_link);
void dbg_log_move_into(const HeldDir& dir, const std::string& name, int do_link);
void dbg_log_close();
void dbg_log_flush();
void set_dbg_level(int level);

}  // namespace crashkeep

#define KPQ_ASSERT(cond)                                         \
    do {                                                         \
        if (!(cond))                                             \
            ::crashkeep::kpq_assert_failed("%s", #cond);         \
    } while (0)

#define KPQ_ASSERT_MSG(cond, ...)                                \
    do {                                                         \
        if (!(cond))                                             \
            ::crashkeep::kpq_assert_failed(__VA_ARGS__);         \
    } while (0)

#define KPQ_CHECK(cond)                                          \
    do {                                                         \
        if (!(cond))                                             \
            ::crashkeep::kpq_check_failed_condition(#cond);      \
    } while (0)

#define KPQ_CHECK_MSG(cond, ...)                                 \
    do {                                                         \
        if (!(cond))                                             \
            ::crashkeep::kpq_check_failed(__VA_ARGS__);          \
    } while (0)
