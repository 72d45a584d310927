// Helpers of the libFuzzer targets: a debug log at VERBOSE for each input,
// so that every line the code under test writes is formatted, and the input
// as a stream or a file.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "debug_log.h"

namespace crashkeep::fuzzing {

// A private directory for the process's scratch files, made once and
// removed with them when the process exits.
inline const std::string& scratch_dir()
{
    static const std::string dir = [] {
        std::string pattern = "/tmp/crashkeep-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        return pattern;
    }();
    static const bool removed_at_exit = [] {
        return std::atexit([] {
                   for (const char* name : {"log", "link", "options.json", "maps"})
                       ::unlink((dir + "/" + name).c_str());
                   ::rmdir(dir.c_str());
               }) == 0;
    }();
    (void)removed_at_exit;
    return dir;
}

// The process log, at VERBOSE, opened once and emptied after each input so
// that it never grows over a long run.
class InputLog {
public:
    InputLog()
    {
        static DebugLog log(LogPaths{.log_file = scratch_dir() + "/log",
                                     .link = scratch_dir() + "/link"});
        static ProcessLogBinding binding(log);
        log_ = &log;
        log_->set_force_flush(false);
        log_->dbg_log_open();
        log_->set_dbg_level(DBG_VERBOSE);
    }
    ~InputLog()
    {
        log_->dbg_log_flush();
        int fd = log_->log_fd();
        if (fd >= 0 && (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0))
            std::abort();
    }
    InputLog(const InputLog&) = delete;
    InputLog& operator=(const InputLog&) = delete;

private:
    DebugLog* log_;
};

// A read-only stream of the input's bytes (the caller closes it).
inline std::FILE* stream_of(const std::uint8_t* data, std::size_t size)
{
    std::FILE* f = size == 0 ? std::fopen("/dev/null", "rb")
                             : ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (f == nullptr)
        std::abort();
    return f;
}

// The input written to a scratch file; its path.
inline std::string file_of(const std::uint8_t* data, std::size_t size, const char* name)
{
    std::string path = scratch_dir() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || (size != 0 && std::fwrite(data, 1, size, f) != size) ||
        std::fclose(f) != 0)
        std::abort();
    return path;
}

}  // namespace crashkeep::fuzzing
