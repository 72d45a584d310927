// Helpers of the reading and writing tests: a bound debug log, gzip
// decompression, streams holding given bytes, and runs in a child process.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "debug_log.h"
#include "test_support.h"

namespace crashkeep::testing {

// How often part occurs in text (overlapping occurrences counted).
inline int count_of(const std::string& text, const std::string& part)
{
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A debug log in a scratch directory, bound as the process log.
class BoundLog {
public:
    explicit BoundLog(int level = DBG_VERBOSE)
        : log_(LogPaths{.log_file = dir_ / "log/core_dbg.log",
                        .link = dir_ / "link",
                        .fallback_log_file = dir_ / "fallback/core_dbg.log"}),
          binding_(log_)
    {
        log_.dbg_log_open();
        log_.set_dbg_level(level);
    }
    std::string text() const
    {
        log_.dbg_log_flush();
        return read_file(log_.paths().log_file);
    }
    bool contains(const std::string& part) const
    {
        return text().find(part) != std::string::npos;
    }
    int count(const std::string& part) const { return count_of(text(), part); }
    DebugLog& log() { return log_; }

private:
    TempDir dir_;
    mutable DebugLog log_;
    ProcessLogBinding binding_;
};

// The whole content of a gzip file, or none when it is not a complete,
// valid gzip stream.
inline std::optional<std::string> gunzip_file(const std::string& path)
{
    gzFile gz = ::gzopen(path.c_str(), "rb");
    if (gz == nullptr)
        return std::nullopt;
    std::string out;
    char buf[65536];
    int n;
    while ((n = ::gzread(gz, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    int err = Z_OK;
    ::gzerror(gz, &err);
    bool ok = n == 0 && err == Z_OK;
    if (::gzclose_r(gz) != Z_OK)
        ok = false;
    return ok ? std::optional<std::string>(out) : std::nullopt;
}

// A read-only stream holding the given bytes (the stream owns a copy).
inline std::FILE* stream_of(const std::string& bytes)
{
    std::FILE* f = std::tmpfile();
    if (f == nullptr)
        std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        std::abort();
    std::rewind(f);
    return f;
}

// Bytes that do not compress, so that a small file-size limit is reached.
inline std::string incompressible(std::size_t size, unsigned seed = 1)
{
    std::mt19937 gen(seed);
    std::string s(size, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen());
    return s;
}

// A pattern that tells every position apart within a segment.
inline std::string pattern(std::size_t size, unsigned salt = 0)
{
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 7 + i / 251 + salt * 13) & 0xff);
    return s;
}

// Runs body in a forked child and returns its wait status. Used where the
// code under test ends the process, changes process-wide limits or signal
// dispositions, or must read a given standard input.
inline int run_in_child(const std::function<int()>& body)
{
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0)
        std::abort();
    if (pid == 0)
        std::_Exit(body());
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return status;
}

inline int exit_code(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// In a child: files may grow to at most limit bytes; a write past it fails
// with EFBIG instead of raising SIGXFSZ.
inline void limit_file_size(rlim_t limit)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit rl{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &rl);
}

}  // namespace crashkeep::testing
