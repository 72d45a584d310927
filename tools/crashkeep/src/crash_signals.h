// Crash safety of the collector: handlers for the signals that would take
// it down, writes of mapped file data that survive the file shrinking under
// them, and a probe for readable memory.
//
// The collector must never stall the dying process that waits on the core
// pipe. The handlers therefore do only async-signal-safe work (log lines are
// formatted on the stack and written straight to the log's descriptor), and
// every entry arms a watchdog: a handler that has not returned after the
// watchdog period closes the pipe and ends the collector with status 1.
#pragma once

#include <signal.h>
#include <zlib.h>

#include <cstddef>
#include <functional>
#include <span>

namespace crashkeep {

// Time a crash handler may take before the watchdog ends the collector.
inline constexpr unsigned kCrashWatchdogSeconds = 10;

// Installs the crash handlers for the rest of the run (SIGINT, SIGBUS,
// SIGSEGV, SIGILL, SIGABRT) and the watchdog's SIGALRM handler. A second
// call changes nothing.
void install_signal_handlers();

// Installs the handlers for the lifetime of the object and puts the earlier
// actions back afterwards. When the handlers are already installed for the
// run, only the watchdog period changes for the object's lifetime.
class CrashSignalHandlers {
public:
    explicit CrashSignalHandlers(unsigned watchdog_seconds = kCrashWatchdogSeconds);
    CrashSignalHandlers(const CrashSignalHandlers&) = delete;
    CrashSignalHandlers& operator=(const CrashSignalHandlers&) = delete;
    ~CrashSignalHandlers();

private:
    bool installed_here_;
    unsigned previous_watchdog_seconds_;
};

void crash_signal_handler(int sig, siginfo_t* info, void* context);

// gzwrite of mapped file data. Pages of data that raise SIGBUS while they
// are read (the file was shortened) are replaced by zero pages, so the write
// completes with the file's bytes up to the vanished page and zeros after
// it. Returns what safe_gzwrite returns. Needs the crash handlers installed.
std::size_t _gzwrite_sig_protected(gzFile gz, std::span<const std::byte> data);
// The same for any writer of the core (its gzip encoder, or the spool that
// holds it until the dying process is released): returns what write
// returns.
using ProtectedWriter = std::function<std::size_t(std::span<const std::byte>)>;
std::size_t _gzwrite_sig_protected(const ProtectedWriter& write, std::span<const std::byte> data);

// 1 when one byte at address can be read, 0 when reading it raises SIGBUS or
// SIGSEGV. Needs the crash handlers installed.
int probe_readable(const void* address);

}  // namespace crashkeep
