#include "crash_signals.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include "gz_filebuf.h"
#include "io_test_support.h"

namespace crashkeep {
namespace {

using testing::BoundLog;
using testing::TempDir;

const std::size_t kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

// A file of the given pages, mapped privately and read-only as the rewrite
// maps segment files.
class MappedFile {
public:
    MappedFile(const std::string& path, std::size_t pages, std::size_t mapped_pages)
        : path_(path), length_(mapped_pages * kPage)
    {
        testing::write_file(path, testing::pattern(pages * kPage, 5));
        UniqueFd fd(::open(path.c_str(), O_RDONLY));
        addr_ = ::mmap(nullptr, length_, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    }
    ~MappedFile()
    {
        if (addr_ != MAP_FAILED)
            ::munmap(addr_, length_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool ok() const { return addr_ != MAP_FAILED; }
    const std::byte* data() const { return static_cast<const std::byte*>(addr_); }
    std::span<const std::byte> bytes() const { return {data(), length_}; }
    void shrink_to(std::size_t pages) { ASSERT_EQ(::truncate(path_.c_str(), pages * kPage), 0); }

private:
    std::string path_;
    std::size_t length_;
    void* addr_;
};

TEST(ProtectedWrite, FileShrunkUnderTheWriterGivesZerosForTheVanishedPages)
{
    BoundLog log;
    TempDir dir;
    CrashSignalHandlers handlers;
    MappedFile file(dir / "segment", 3, 3);
    ASSERT_TRUE(file.ok());
    std::string first_page = testing::pattern(3 * kPage, 5).substr(0, kPage);
    file.shrink_to(1);

    auto fb = FileBuf::filebuf_create(dir / "core.gz", 0);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(fb->filebuf_write_to_file(file.data(), 1, 3 * kPage), 3 * kPage);
    // The run goes on: the zero pages stay readable, the next write works.
    EXPECT_EQ(fb->filebuf_write_to_file(file.data(), 1, 3 * kPage), 3 * kPage);
    EXPECT_EQ(fb->offset(), 6 * kPage);
    ASSERT_TRUE(fb->filebuf_close_gz().ok());

    std::string one = first_page + std::string(2 * kPage, '\0');
    EXPECT_EQ(testing::gunzip_file(dir / "core.gz"), std::optional<std::string>(one + one));
    // How many faults the vanished pages take depends on the order in which
    // the C library's copy touches them; what is handled does not: every
    // page from the first vanished one to the end of the write, once.
    char range[64];
    std::snprintf(range, sizeof range, "%p->%p", static_cast<const void*>(file.data() + kPage),
                  static_cast<const void*>(file.data() + 3 * kPage));
    EXPECT_EQ(log.count(std::string("[WARNING]:  _gzwrite_sig_protected -- handled sigbus: ") +
                        range + " mapped to /dev/zero" + testing::kReset + "\n"),
              1)
        << log.text();
    EXPECT_EQ(log.count("handled sigbus"), 1);
    EXPECT_GE(log.count("[WARNING]:  Allocating zero memory: "), 1);
    EXPECT_FALSE(log.contains("Caught Signal"));
}

TEST(ProtectedWrite, FaultOutsideTheWriteIsACrash)
{
    BoundLog log(DBG_INFO);
    TempDir dir;
    int status = testing::run_in_child([&] {
        CrashSignalHandlers handlers;
        MappedFile file(dir / "segment", 2, 2);
        file.shrink_to(1);
        // Not through a protected write: the collector's own fault.
        return static_cast<int>(std::to_integer<int>(*static_cast<const volatile std::byte*>(
            file.data() + kPage)));
    });

    EXPECT_EQ(testing::exit_code(status), 1);
    EXPECT_EQ(log.count("Caught Signal 7/7 (SIGBUS)"), 4) << log.text();
    EXPECT_EQ(log.count("[INFO]:  Got backtrace of size "), 4);
    EXPECT_TRUE(log.contains("Caught in recursive signal handler -- exiting"));
}

TEST(ProbeReadable, TellsReadableFromFaultingPagesWithoutLogging)
{
    BoundLog log;
    TempDir dir;
    CrashSignalHandlers handlers;
    MappedFile file(dir / "segment", 1, 2);  // second page lies past the end of the file
    ASSERT_TRUE(file.ok());
    void* none = ::mmap(nullptr, kPage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(none, MAP_FAILED);

    EXPECT_EQ(probe_readable(file.data()), 1);
    EXPECT_EQ(probe_readable(file.data() + kPage), 0);
    EXPECT_EQ(probe_readable(none), 0);
    EXPECT_EQ(probe_readable(file.data() + 10), 1);  // and the state is clean again
    ::munmap(none, kPage);

    EXPECT_FALSE(log.contains("Caught Signal"));
    EXPECT_FALSE(log.contains("[ERROR]"));
}

struct SigintCase {
    int deliveries;
    int exit_code;
};

class RepeatedSigint : public ::testing::TestWithParam<SigintCase> {};

TEST_P(RepeatedSigint, TheFourthEntryEndsTheCollector)
{
    BoundLog log(DBG_INFO);
    int status = testing::run_in_child([&] {
        CrashSignalHandlers handlers;
        for (int i = 0; i < GetParam().deliveries; ++i)
            ::raise(SIGINT);
        return 0;
    });

    EXPECT_EQ(testing::exit_code(status), GetParam().exit_code);
    EXPECT_EQ(log.count("[ERROR]: Caught Signal 2/2 (SIGINT)"), GetParam().deliveries);
}

INSTANTIATE_TEST_SUITE_P(Table, RepeatedSigint,
                         ::testing::Values(SigintCase{3, 0}, SigintCase{4, 1}),
                         testing::CaseIndexName());

TEST(CrashHandler, FaultInTheCollectorEndsItWithStatus1AfterFourEntries)
{
    BoundLog log(DBG_INFO);
    int status = testing::run_in_child([] {
        install_signal_handlers();
        volatile int* nowhere = nullptr;
        return *nowhere;
    });

    EXPECT_EQ(testing::exit_code(status), 1);
    EXPECT_EQ(log.count("Caught Signal 11/11 (SIGSEGV) (0x0)"), 4) << log.text();
    EXPECT_TRUE(log.contains("[INFO]:  registered signal handler for 11 (SIGSEGV)"));
}

TEST(CrashHandler, RaisedSignalIsLoggedOnceAndTheRunContinues)
{
    BoundLog log(DBG_INFO);
    int status = testing::run_in_child([] {
        CrashSignalHandlers handlers;
        ::raise(SIGSEGV);
        return 7;
    });

    EXPECT_EQ(testing::exit_code(status), 7);
    EXPECT_EQ(log.count("Caught Signal 11/11 (SIGSEGV)"), 1);
    EXPECT_FALSE(log.contains("crash handler did not finish"));
}

TEST(CrashHandler, SavedHandlerIsCalledWithTheSignal)
{
    BoundLog log(DBG_INFO);
    int status = testing::run_in_child([] {
        static volatile sig_atomic_t seen = 0;
        std::signal(SIGABRT, [](int sig) { seen = sig; });
        CrashSignalHandlers handlers;
        ::raise(SIGABRT);
        return seen == SIGABRT ? 0 : 1;
    });

    EXPECT_EQ(testing::exit_code(status), 0);
    EXPECT_TRUE(log.contains("Calling original signal hander (sa_handler)"));
}

TEST(CrashHandler, WatchdogClosesThePipeAndEndsAHandlerThatHangs)
{
    BoundLog log(DBG_INFO);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    int status = testing::run_in_child([&] {
        ::dup2(pipe_fds[0], STDIN_FILENO);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        // A handler that never returns, as one waiting on a lock would.
        std::signal(SIGSEGV, [](int) {
            for (;;)
                ::pause();
        });
        CrashSignalHandlers handlers(1);
        ::raise(SIGSEGV);
        return 0;
    });
    ::close(pipe_fds[0]);

    EXPECT_EQ(testing::exit_code(status), 1);
    EXPECT_TRUE(log.contains("[ERROR]: crash handler did not finish within 1 s -- closing the "
                             "core pipe and exiting"))
        << log.text();
    ::close(pipe_fds[1]);
}

TEST(CrashHandler, HandlersAreRestoredAfterwards)
{
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGSEGV, nullptr, &before), 0);
    {
        CrashSignalHandlers handlers;
        struct sigaction during {};
        ASSERT_EQ(::sigaction(SIGSEGV, nullptr, &during), 0);
        EXPECT_EQ(during.sa_sigaction, &crash_signal_handler);
    }
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGSEGV, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace crashkeep
