#include "debug_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "safe_file.h"
#include "unique_fd.h"
#include "safe_text.h"

namespace crashkeep {

namespace {

constexpr const char kColourError[] = "\x1b[1;31;40m";
constexpr const char kColourWarning[] = "\x1b[38;5;136m";
constexpr const char kColourDebug[] = "\x1b[2;49;39m";
constexpr const char kColourReset[] = "\x1b[0m";

// Numbered names tried for a log whose name another run holds.
constexpr int kLogNames = 64;

// Longest level name compared by str_to_dbg_level.
constexpr std::size_t kLevelNameMax = 20;

struct LevelName {
    const char* upper;
    const char* lower;
};

constexpr LevelName kLevelNames[] = {
    {"OFF", "off"},   {"ERROR", "error"}, {"WARN", "warn"},
    {"INFO", "info"}, {"DEBUG", "debug"}, {"VERBOSE", "verbose"},
};

DebugLog* g_process_log = nullptr;

}  // namespace

const char* dbg_level_to_str(int level)
{
    if (level < DBG_OFF || level > DBG_VERBOSE)
        return "UNKNOWN";
    return kLevelNames[level].upper;
}

int str_to_dbg_level(const char* text)
{
    for (int level = DBG_OFF; level <= DBG_VERBOSE; ++level) {
        if (bounded_equals(text, kLevelNames[level].upper, kLevelNameMax) ||
            bounded_equals(text, kLevelNames[level].lower, kLevelNameMax))
            return level;
    }
    return DBG_DEBUG;
}

void DebugLog::StreamCloser::operator()(std::FILE* stream) const
{
    if (stream != stdin && stream != stderr)
        std::fclose(stream);
}

DebugLog::DebugLog(LogPaths paths) : paths_(std::move(paths)) {}

void DebugLog::dbg_log_open()
{
    // A failed assertion while making the directory comes back here.
    if (stream_ || opening_)
        return;
    opening_ = true;
    open_stream();
    opening_ = false;
}

void DebugLog::open_stream()
{
    std::string reason = open_at(paths_.log_file);
    if (reason.empty() || paths_.fallback_log_file.empty())
        return;
    // Anyone can plant entries below /tmp: what another user put at the
    // log's place must not silence the log (FATAL lines included). The log
    // opens in a place only root can write to, and says so; it is moved
    // beside the core like any other.
    if (!open_at(paths_.fallback_log_file).empty())
        return;
    std::fprintf(stream_.get(), "%s[WARNING]: %*cdebug log %s cannot be trusted (%s) -- logging to %s instead%s\n",
                 kColourWarning, indent_, ' ', paths_.log_file.c_str(), reason.c_str(),
                 opened_path_.c_str(), kColourReset);
    std::fflush(stream_.get());
}

// Opens the log at path; "" when it is open, else why it could not be.
std::string DebugLog::open_at(const std::string& path)
{
    PathParts parts = split_path(path);
    // The log directory may sit below a world-writable one such as /tmp:
    // use it only when nobody else can plant entries in it, never through a
    // symbolic link, and never follow or truncate what is found there. A
    // log that another collector running at the same time holds is left to
    // it: this run takes a numbered name.
    DirFailure failure;
    auto dir = open_trusted_dir(parts.dir, MissingDirs::create, &failure);
    if (!dir)
        return describe_dir_failure(failure);
    for (int n = 0; n < kLogNames; ++n) {
        std::string name = n == 0 ? parts.base : numbered_name(parts.base, n);
        auto file = recreate_private_file_at(dir.value().get(), name.c_str());
        if (!file && file.error() == EBUSY)
            continue;
        if (!file)
            return parts.dir + "/" + name + ": " + std::strerror(file.error());
        std::FILE* stream = ::fdopen(file.value().get(), "w+");
        if (stream == nullptr)
            return std::strerror(errno);
        file.value().release();
        stream_.reset(stream);
        dir_ = HeldDir{.fd = std::move(dir.value()), .path = parts.dir};
        name_ = name;
        opened_path_ = dir_.name_of(name);
        std::fprintf(stream, "Opening debug log at %s\n", opened_path_.c_str());
        std::fflush(stream);
        return "";
    }
    return "every name in " + parts.dir + " is in use";
}

bool DebugLog::fixed_name_holds_this_log() const
{
    struct stat mine {};
    struct stat named {};
    return stream_ && dir_.valid() && ::fstat(::fileno(stream_.get()), &mine) == 0 &&
           ::fstatat(dir_.fd.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

// Copies the log to name in dir on another file system and points the
// stream at the copy, then removes the old name. 0, or the errno of the step
// that failed (EBUSY: another run holds a log under the name); the log then
// stays where it was.
int DebugLog::move_by_copy(const HeldDir& dir, const std::string& name)
{
    std::FILE* stream = stream_.get();
    if (std::fflush(stream) != 0)
        return errno;
    int fd = ::fileno(stream);
    auto created = recreate_private_file_at(dir.fd.get(), name.c_str());
    if (!created)
        return created.error();
    int copy = created.value().get();

    char block[8192];
    int err = 0;
    for (off_t at = 0; err == 0;) {
        ssize_t n = ::pread(fd, block, sizeof block, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : 0;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(copy, block + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                err = w < 0 ? errno : EIO;
                break;
            }
            done += w;
        }
        at += n;
    }
    // The stream (and the crash handlers, which write through its
    // descriptor) go on at the end of the copy, which they now hold.
    struct stat old_log {};
    if (err == 0 && ::fstat(fd, &old_log) != 0)
        err = errno;
    if (err == 0 && ::dup3(copy, fd, O_CLOEXEC) < 0)
        err = errno;
    if (err != 0) {
        ::unlinkat(dir.fd.get(), name.c_str(), 0);
        return err;
    }
    created.value().reset();
    struct stat named {};
    if (::fstatat(dir_.fd.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == old_log.st_dev && named.st_ino == old_log.st_ino)
        ::unlinkat(dir_.fd.get(), name_.c_str(), 0);
    return 0;
}

// 0, or the errno of the move (EBUSY: another run holds a log there).
int DebugLog::move_to(const HeldDir& dir, const std::string& name)
{
    Status moved =
        rename_unless_held_at(dir_.fd.get(), name_.c_str(), dir.fd.get(), name.c_str());
    // The log's directory lies in /tmp, which is seldom the core
    // directory's file system: left there, it would be lost to the next run.
    int err = moved.ok() ? 0 : moved.error();
    if (err == EXDEV)
        err = move_by_copy(dir, name);
    if (err != 0)
        return err;
    UniqueFd held(::fcntl(dir.fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!held.valid())
        return errno;
    dir_ = HeldDir{.fd = std::move(held), .path = dir.path};
    name_ = name;
    opened_path_ = dir_.name_of(name);
    return 0;
}

void DebugLog::dbg_log_move(const char* new_name, int do_link)
{
    PathParts parts = split_path(new_name);
    DirFailure failure;
    auto dir = open_trusted_dir(parts.dir, MissingDirs::fail, &failure);
    if (!dir) {
        // No log is moved into a place that cannot be trusted.
        error("Could not rename debug file to %s (%s)", new_name,
              failure.code == ENOENT ? std::strerror(ENOENT)
                                     : describe_dir_failure(failure).c_str());
        link_to(new_name, do_link);
        return;
    }
    dbg_log_move_into(HeldDir{.fd = std::move(dir.value()), .path = parts.dir}, parts.base,
                      do_link);
}

void DebugLog::dbg_log_move_into(const HeldDir& dir, const std::string& name, int do_link)
{
    std::string target = name;
    // Move only the file this run writes: whatever else sits under its name
    // (when the log could not be opened) must not travel into the core
    // directory.
    if (!fixed_name_holds_this_log()) {
        error("Could not rename debug file to %s (%s)", dir.name_of(name).c_str(),
              "not this run's debug log");
    } else {
        int err = move_to(dir, target);
        for (int n = 1; err == EBUSY && n < kLogNames; ++n) {
            target = numbered_name(name, n);
            err = move_to(dir, target);
        }
        if (err != 0)
            error("Could not rename debug file to %s (%s)", dir.name_of(name).c_str(),
                  std::strerror(err));
        else if (target != name)
            warning("debug file %s belongs to another run -- this log is %s",
                    dir.name_of(name).c_str(), dir.name_of(target).c_str());
    }
    link_to(dir.name_of(target), do_link);
}

void DebugLog::link_to(const std::string& target, int do_link)
{
    if (!do_link)
        return;
    ::unlink(paths_.link.c_str());
    if (::symlink(target.c_str(), paths_.link.c_str()) != 0)
        warning("Could not create symlink %s (%s)", paths_.link.c_str(), std::strerror(errno));
}

void DebugLog::dbg_log_close()
{
    stream_.reset();
}

void DebugLog::dbg_log_flush()
{
    if (stream_)
        std::fflush(stream_.get());
}

void DebugLog::vgated(int level, const char* tag, const char* colour, bool indent,
                      bool always_flush, const char* fmt, va_list args)
{
    std::FILE* out = stream_.get();
    if (out == nullptr || level_ < level)
        return;
    if (colour != nullptr)
        std::fputs(colour, out);
    std::fputs(tag, out);
    if (indent)
        std::fprintf(out, "%*c", indent_, ' ');
    std::vfprintf(out, fmt, args);
    if (colour != nullptr)
        std::fputs(kColourReset, out);
    std::fputc('\n', out);
    if (always_flush || force_flush_)
        std::fflush(out);
}

void DebugLog::vlog(int level, const char* fmt, va_list args)
{
    switch (level) {
    case DBG_ERROR:
        vgated(DBG_ERROR, "[ERROR]: ", kColourError, false, true, fmt, args);
        break;
    case DBG_WARN:
        vgated(DBG_WARN, "[WARNING]: ", kColourWarning, true, false, fmt, args);
        break;
    case DBG_INFO:
        vgated(DBG_INFO, "[INFO]: ", nullptr, true, false, fmt, args);
        break;
    case DBG_DEBUG:
        vgated(DBG_DEBUG, "[DBG]: ", kColourDebug, true, false, fmt, args);
        break;
    case DBG_VERBOSE:
        vgated(DBG_VERBOSE, "[VERBOSE]: ", kColourDebug, true, false, fmt, args);
        break;
    default:
        break;
    }
}

#define CK_LOG_METHOD(name, level)                    \
    void DebugLog::name(const char* fmt, ...)         \
    {                                                 \
        va_list args;                                 \
        va_start(args, fmt);                          \
        vlog(level, fmt, args);                       \
        va_end(args);                                 \
    }

CK_LOG_METHOD(error, DBG_ERROR)
CK_LOG_METHOD(warning, DBG_WARN)
CK_LOG_METHOD(info, DBG_INFO)
CK_LOG_METHOD(debug, DBG_DEBUG)
CK_LOG_METHOD(verbose, DBG_VERBOSE)

#undef CK_LOG_METHOD

void DebugLog::fatal_line(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vfatal_line(fmt, args);
    va_end(args);
}

void DebugLog::vfatal_line(const char* fmt, va_list args)
{
    dbg_log_open();
    vgated(DBG_OFF, "[FATAL]: ", kColourError, false, true, fmt, args);
}

void DebugLog::vassert_line(const char* fmt, va_list args)
{
    dbg_log_open();
    vgated(DBG_OFF, "FAILED KPQ_ASSERT   ", kColourError, false, true, fmt, args);
}

void DebugLog::check_condition_line(const char* condition)
{
    std::FILE* out = stream_.get();
    if (out == nullptr || level_ < DBG_WARN)
        return;
    std::fprintf(out, "%s[WARNING]: %*cFAILED KPQ_CHECK   [%s]%s\n", kColourWarning, indent_,
                 ' ', condition, kColourReset);
    std::fflush(out);
}

void DebugLog::vcheck_message_line(const char* fmt, va_list args)
{
    vgated(DBG_OFF, "FAILED KPQ_CHECK   ", kColourWarning, false, true, fmt, args);
}

DebugLog* process_log()
{
    return g_process_log;
}

ProcessLogBinding::ProcessLogBinding(DebugLog& log) : previous_(g_process_log)
{
    g_process_log = &log;
}

ProcessLogBinding::~ProcessLogBinding()
{
    g_process_log = previous_;
}

#define CK_FORWARD_GATED(level)                   \
    do {                                          \
        if (g_process_log == nullptr)             \
            return;                               \
        va_list args;                             \
        va_start(args, fmt);                      \
        g_process_log->vlog(level, fmt, args);    \
        va_end(args);                             \
    } while (0)

void report_fatal(const char* fmt, ...)
{
    DebugLog* log = process_log();
    if (log == nullptr)
        return;
    va_list args;
    va_start(args, fmt);
    log->vfatal_line(fmt, args);
    va_end(args);
}

void report_assert(const char* fmt, ...)
{
    DebugLog* log = process_log();
    if (log == nullptr)
        return;
    va_list args;
    va_start(args, fmt);
    log->vassert_line(fmt, args);
    va_end(args);
}

void log_error(const char* fmt, ...)
{
    CK_FORWARD_GATED(DBG_ERROR);
}

void log_warning(const char* fmt, ...)
{
    CK_FORWARD_GATED(DBG_WARN);
}

void log_info(const char* fmt, ...)
{
    CK_FORWARD_GATED(DBG_INFO);
}

void log_debug(const char* fmt, ...)
{
    CK_FORWARD_GATED(DBG_DEBUG);
}

void log_verbose(const char* fmt, ...)
{
    CK_FORWARD_GATED(DBG_VERBOSE);
}

#undef CK_FORWARD_GATED

void log_fatal(const char* fmt, ...)
{
    if (g_process_log != nullptr) {
        va_list args;
        va_start(args, fmt);
        g_process_log->vfatal_line(fmt, args);
        va_end(args);
        g_process_log->dbg_log_close();
    }
    std::exit(1);
}

void kpq_assert_failed(const char* fmt, ...)
{
    if (g_process_log != nullptr) {
        va_list args;
        va_start(args, fmt);
        g_process_log->vassert_line(fmt, args);
        va_end(args);
        g_process_log->dbg_log_close();
    }
    std::exit(1);
}

void kpq_check_failed_condition(const char* condition)
{
    if (g_process_log != nullptr)
        g_process_log->check_condition_line(condition);
}

void kpq_check_failed(const char* fmt, ...)
{
    if (g_process_log == nullptr)
        return;
    va_list args;
    va_start(args, fmt);
    g_process_log->vcheck_message_line(fmt, args);
    va_end(args);
}

void dbg_log_open()
{
    if (g_process_log != nullptr)
        g_process_log->dbg_log_open();
}

void dbg_log_move(const char* new_name, int do_link)
{
    if (g_process_log != nullptr)
        g_process_log->dbg_log_move(new_name, do_link);
}

void dbg_log_move_into(const HeldDir& dir, const std::string& name, int do_link)
{
    if (g_process_log != nullptr)
        g_process_log->dbg_log_move_into(dir, name, do_link);
}

void dbg_log_close()
{
    if (g_process_log != nullptr)
        g_process_log->dbg_log_close();
}

void dbg_log_flush()
{
    if (g_process_log != nullptr)
        g_process_log->dbg_log_flush();
}

void set_dbg_level(int level)
{
    if (g_process_log != nullptr)
        g_process_log->set_dbg_level(level);
}

}  // namespace crashkeep
