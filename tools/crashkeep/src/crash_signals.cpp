#include "crash_signals.h"

#include <execinfo.h>
#include <setjmp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "debug_log.h"
#include "gz_stream.h"

namespace crashkeep {

namespace {

constexpr int kMaxFrames = 100;
constexpr int kMaxSignalEntries = 3;

struct HandledSignal {
    int number;
    const char* name;
};

// The order in which the handlers are installed.
constexpr std::array<HandledSignal, 5> kHandledSignals{{
    {SIGINT, "SIGINT"},
    {SIGBUS, "SIGBUS"},
    {SIGSEGV, "SIGSEGV"},
    {SIGILL, "SIGILL"},
    {SIGABRT, "SIGABRT"},
}};

// State shared between the handlers and the code they interrupt. The code
// sets it only outside the handlers; signal fences keep the compiler from
// moving those stores across the protected write or the probe.
struct ProtectedWrite {
    const std::byte* start = nullptr;
    std::size_t length = 0;
    std::uintptr_t zero_start = 0;  // zero pages put in by the handler
    std::size_t zero_length = 0;
};

struct SignalState {
    std::array<struct sigaction, kHandledSignals.size()> saved{};
    struct sigaction saved_alarm {};
    bool installed = false;
    unsigned watchdog_seconds = kCrashWatchdogSeconds;
    std::size_t page_size = 4096;
    volatile sig_atomic_t entries = 0;
    volatile sig_atomic_t probing = 0;
    sigjmp_buf probe_jump;
    ProtectedWrite protection;
};

SignalState g_state;

const char* signal_name(int sig)
{
    for (const auto& s : kHandledSignals) {
        if (s.number == sig)
            return s.name;
    }
    return sig == SIGALRM ? "SIGALRM" : "UNKNOWN";
}

// One log line built on the stack and written with write(2): usable inside
// a signal handler, unlike the log's stdio stream.
class SignalSafeLine {
public:
    SignalSafeLine& text(const char* s)
    {
        while (*s != '\0' && used_ < buf_.size())
            buf_[used_++] = *s++;
        return *this;
    }
    SignalSafeLine& dec(long value)
    {
        char digits[24];
        int n = 0;
        unsigned long magnitude =
            value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
        do {
            digits[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0)
            digits[n++] = '-';
        while (n > 0 && used_ < buf_.size())
            buf_[used_++] = digits[--n];
        return *this;
    }
    SignalSafeLine& hex(std::uintptr_t value)
    {
        text("0x");
        char digits[2 * sizeof value];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value & 0xf];
            value >>= 4;
        } while (value != 0);
        while (n > 0 && used_ < buf_.size())
            buf_[used_++] = digits[--n];
        return *this;
    }
    SignalSafeLine& ptr(const void* p) { return hex(reinterpret_cast<std::uintptr_t>(p)); }

    void write_to(int fd) const
    {
        std::size_t done = 0;
        while (done < used_) {
            ssize_t n = ::write(fd, buf_.data() + done, used_ - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            done += static_cast<std::size_t>(n);
        }
    }

private:
    std::array<char, 512> buf_{};
    std::size_t used_ = 0;
};

// Line prefixes of the debug log (see debug_log.cpp), for the forms the
// handlers write.
struct SafeForm {
    int level;
    const char* head;
    const char* tail;
};
constexpr SafeForm kSafeError{DBG_ERROR, "\x1b[1;31;40m[ERROR]: ", "\x1b[0m\n"};
constexpr SafeForm kSafeWarning{DBG_WARN, "\x1b[38;5;136m[WARNING]:  ", "\x1b[0m\n"};
constexpr SafeForm kSafeInfo{DBG_INFO, "[INFO]:  ", "\n"};

// Descriptor of the log when a line of the given level is to be written,
// else -1.
int log_fd_for(int level)
{
    DebugLog* log = process_log();
    if (log == nullptr || log->dbg_level() < level)
        return -1;
    return log->log_fd();
}

template <typename Fill>
void safe_log(const SafeForm& form, Fill&& fill)
{
    int fd = log_fd_for(form.level);
    if (fd < 0)
        return;
    SignalSafeLine line;
    line.text(form.head);
    fill(line);
    line.text(form.tail);
    line.write_to(fd);
}

void watchdog_handler(int /*sig*/)
{
    safe_log(kSafeError, [](SignalSafeLine& l) {
        l.text("crash handler did not finish within ")
            .dec(static_cast<long>(g_state.watchdog_seconds))
            .text(" s -- closing the core pipe and exiting");
    });
    ::close(STDIN_FILENO);
    ::_exit(1);
}

bool in_protected_range(const void* address)
{
    const ProtectedWrite& p = g_state.protection;
    auto a = reinterpret_cast<std::uintptr_t>(address);
    auto start = reinterpret_cast<std::uintptr_t>(p.start);
    return p.start != nullptr && a >= start && a - start < p.length;
}

// Replaces the pages from the faulting one to the end of the protected
// range by zero pages. The new mapping takes the old one's place in a single
// step (MAP_FIXED), so nothing else can land in the range meanwhile.
bool replace_with_zero_pages(const void* fault)
{
    ProtectedWrite& p = g_state.protection;
    std::uintptr_t page = g_state.page_size;
    std::uintptr_t start = reinterpret_cast<std::uintptr_t>(fault) & ~(page - 1);
    std::uintptr_t end = reinterpret_cast<std::uintptr_t>(p.start) + p.length;
    std::size_t length = (end - start + page - 1) & ~(page - 1);

    safe_log(kSafeWarning, [&](SignalSafeLine& l) {
        l.text("Allocating zero memory: ").hex(start).text(" (").dec(static_cast<long>(length))
            .text(" bytes)");
    });
    void* got = ::mmap(reinterpret_cast<void*>(start), length, PROT_READ,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (got != reinterpret_cast<void*>(start)) {
        int err = errno;
        safe_log(kSafeError, [&](SignalSafeLine& l) {
            l.text("Could not mmap to /dev/zero (").ptr(got).text("/").hex(start).text("->")
                .hex(start + length).text(") (errno ").dec(err).text(")");
        });
        return false;
    }
    if (p.zero_length == 0 || start < p.zero_start)
        p.zero_start = start;
    p.zero_length = start + length - p.zero_start;
    return true;
}

void log_backtrace()
{
    void* frames[kMaxFrames];
    int n = ::backtrace(frames, kMaxFrames);
    safe_log(kSafeInfo, [&](SignalSafeLine& l) { l.text("Got backtrace of size ").dec(n); });
    int fd = log_fd_for(DBG_INFO);
    if (fd < 0)
        return;
    for (int i = 0; i < n; ++i) {
        SignalSafeLine head;
        head.text(kSafeInfo.head).text("  ").dec(i).text(": ");
        head.write_to(fd);
        // Writes the frame's symbol text and a newline without allocating.
        ::backtrace_symbols_fd(&frames[i], 1, fd);
    }
}

int slot_of(int sig)
{
    for (std::size_t i = 0; i < kHandledSignals.size(); ++i) {
        if (kHandledSignals[i].number == sig)
            return static_cast<int>(i);
    }
    return -1;
}

void call_original_handler(int sig, siginfo_t* info, void* context)
{
    int slot = slot_of(sig);
    if (slot < 0 || !g_state.installed) {
        safe_log(kSafeInfo, [&](SignalSafeLine& l) {
            l.text("Calling original signal hander (raise) (").dec(g_state.entries).text(")");
        });
        ::raise(sig);
        return;
    }
    const struct sigaction& saved = g_state.saved[static_cast<std::size_t>(slot)];
    if ((saved.sa_flags & SA_SIGINFO) != 0 && saved.sa_sigaction != nullptr) {
        safe_log(kSafeInfo,
                 [](SignalSafeLine& l) { l.text("Calling original signal hander (sa_sigaction)"); });
        saved.sa_sigaction(sig, info, context);
    } else if ((saved.sa_flags & SA_SIGINFO) == 0 && saved.sa_handler != SIG_DFL &&
               saved.sa_handler != SIG_IGN) {
        safe_log(kSafeInfo,
                 [](SignalSafeLine& l) { l.text("Calling original signal hander (sa_handler)"); });
        saved.sa_handler(sig);
    }
}

Status install(unsigned watchdog_seconds)
{
    if (g_state.installed)
        return Error{EALREADY};
    g_state.watchdog_seconds = watchdog_seconds;
    long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0)
        g_state.page_size = static_cast<std::size_t>(page);
    g_state.entries = 0;
    // The first backtrace() loads the unwinder, which is not safe inside a
    // handler; take one now.
    void* warm[1];
    (void)::backtrace(warm, 1);

    struct sigaction alarm_action {};
    alarm_action.sa_handler = watchdog_handler;
    ::sigemptyset(&alarm_action.sa_mask);
    if (::sigaction(SIGALRM, &alarm_action, &g_state.saved_alarm) != 0)
        log_error("could not register signal handler for %d (%s)", SIGALRM, "SIGALRM");

    for (std::size_t i = 0; i < kHandledSignals.size(); ++i) {
        const HandledSignal& s = kHandledSignals[i];
        struct sigaction action {};
        action.sa_sigaction = crash_signal_handler;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        ::sigemptyset(&action.sa_mask);
        if (::sigaction(s.number, &action, &g_state.saved[i]) == 0) {
            log_info("registered signal handler for %d (%s)", s.number, s.name);
        } else {
            log_error("could not register signal handler for %d (%s)", s.number, s.name);
            // Without our handler in place there is nothing to hand on to.
            g_state.saved[i] = {};
            g_state.saved[i].sa_handler = SIG_DFL;
        }
    }
    g_state.installed = true;
    return {};
}

void restore()
{
    ::alarm(0);
    for (std::size_t i = 0; i < kHandledSignals.size(); ++i)
        ::sigaction(kHandledSignals[i].number, &g_state.saved[i], nullptr);
    ::sigaction(SIGALRM, &g_state.saved_alarm, nullptr);
    g_state.installed = false;
}

}  // namespace

void install_signal_handlers()
{
    (void)install(kCrashWatchdogSeconds);
}

CrashSignalHandlers::CrashSignalHandlers(unsigned watchdog_seconds)
    : installed_here_(install(watchdog_seconds).ok()),
      previous_watchdog_seconds_(g_state.watchdog_seconds)
{
    // Already installed for the run: only the watchdog period is ours.
    g_state.watchdog_seconds = watchdog_seconds;
}

CrashSignalHandlers::~CrashSignalHandlers()
{
    if (installed_here_)
        restore();
    else
        g_state.watchdog_seconds = previous_watchdog_seconds_;
}

void crash_signal_handler(int sig, siginfo_t* info, void* context)
{
    int saved_errno = errno;
    void* fault = info != nullptr ? info->si_addr : nullptr;

    if ((sig == SIGBUS || sig == SIGSEGV) && g_state.probing)
        ::siglongjmp(g_state.probe_jump, 1);
    if (sig == SIGBUS && in_protected_range(fault) && replace_with_zero_pages(fault)) {
        errno = saved_errno;
        return;  // the interrupted read resumes on the zero pages
    }

    ::alarm(g_state.watchdog_seconds);
    int entry = g_state.entries;
    safe_log(kSafeError, [&](SignalSafeLine& l) {
        l.text("Caught Signal ").dec(sig).text("/").dec(info != nullptr ? info->si_signo : 0)
            .text(" (").text(signal_name(sig)).text(") (").ptr(fault).text(") (").dec(entry)
            .text(")");
    });
    g_state.entries = entry + 1;
    log_backtrace();
    safe_log(kSafeInfo, [](SignalSafeLine& l) { l.text("Calling original signal hander"); });
    if (g_state.entries > kMaxSignalEntries) {
        safe_log(kSafeError,
                 [](SignalSafeLine& l) { l.text("Caught in recursive signal handler -- exiting"); });
        ::_exit(1);
    }
    call_original_handler(sig, info, context);
    ::alarm(0);
    errno = saved_errno;
}

namespace {

// Runs write over data with the SIGBUS protection armed for data's range.
template <typename Write>
std::size_t protected_write(std::span<const std::byte> data, Write write)
{
    ProtectedWrite& p = g_state.protection;
    p = ProtectedWrite{.start = data.data(), .length = data.size()};
    std::atomic_signal_fence(std::memory_order_seq_cst);

    std::size_t written = write(data);

    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (p.zero_length != 0) {
        // The zero pages stay: they fill the caller's mapping, which the
        // caller unmaps whole. A hole left here could be taken by another
        // mapping that the caller's unmap would then destroy.
        log_warning("_gzwrite_sig_protected -- handled sigbus: %p->%p mapped to /dev/zero",
                    reinterpret_cast<void*>(p.zero_start),
                    reinterpret_cast<void*>(p.zero_start + p.zero_length));
    }
    p = ProtectedWrite{};
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return written;
}

}  // namespace

std::size_t _gzwrite_sig_protected(gzFile gz, std::span<const std::byte> data)
{
    return protected_write(data, [gz](std::span<const std::byte> d) { return safe_gzwrite(gz, d); });
}

std::size_t _gzwrite_sig_protected(const ProtectedWriter& write, std::span<const std::byte> data)
{
    return protected_write(data, write);
}

int probe_readable(const void* address)
{
    if (sigsetjmp(g_state.probe_jump, 1) != 0) {
        g_state.probing = 0;
        return 0;
    }
    g_state.probing = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    (void)*static_cast<const volatile char*>(address);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_state.probing = 0;
    return 1;
}

}  // namespace crashkeep
