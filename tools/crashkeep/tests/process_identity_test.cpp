#include "process_identity.h"

#include <signal.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "io_test_support.h"

namespace crashkeep {
namespace {

using testing::BoundLog;

// A child running /bin/sleep with the given argv[0], until it is killed.
class SleepingChild {
public:
    explicit SleepingChild(const char* argv0)
    {
        // The pipe closes when the exec succeeds (close-on-exec) and carries
        // a byte when it fails, so a failed exec is not waited for.
        int exec_done[2];
        if (::pipe2(exec_done, O_CLOEXEC) != 0)
            std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl("/bin/sleep", argv0, "120", static_cast<char*>(nullptr));
            char failed = 'x';
            (void)::write(exec_done[1], &failed, 1);
            std::_Exit(127);
        }
        ::close(exec_done[1]);
        char failed = 0;
        exec_ok_ = ::read(exec_done[0], &failed, 1) == 0;
        ::close(exec_done[0]);
        // The new program's command line appears a little after the old
        // image is gone: wait for it however long that takes (the test's
        // own time limit ends a hang).
        std::string expected = std::string(argv0) + '\0' + "120" + '\0';
        while (exec_ok_ && cmdline() != expected)
            ::sched_yield();
    }
    ~SleepingChild()
    {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }
    bool exec_ok() const { return exec_ok_; }
    std::string cmdline() const
    {
        return testing::read_file("/proc/" + std::to_string(pid_) + "/cmdline");
    }

private:
    pid_t pid_;
    bool exec_ok_ = false;
};

TEST(GetProcname, LastComponentOfTheFirstArgument)
{
    BoundLog log;
    SleepingChild child("/usr/bin/qvm_main");
    ASSERT_TRUE(child.exec_ok());
    EXPECT_EQ(get_procname(child.pid()), "qvm_main");
    EXPECT_TRUE(log.contains("[INFO]:    got procname from cmdline: qvm_main\n"));
}

TEST(GetProcname, EmptyFirstArgumentFallsBackToTheStatLine)
{
    BoundLog log;
    SleepingChild child("");
    ASSERT_TRUE(child.exec_ok());
    EXPECT_EQ(get_procname(child.pid()), "sleep");
    EXPECT_TRUE(log.contains("attempting to read from proc/" + std::to_string(child.pid()) +
                             "/stat"));
    EXPECT_TRUE(log.contains("[INFO]:    got procname from stat: sleep\n"));
}

TEST(GetProcname, FirstClosingBracketEndsTheStatName)
{
    BoundLog log;
    // A zombie has an empty command line; its stat line still names it.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_NAME, "a) b");
        std::_Exit(0);
    }
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);

    std::string name = get_procname(pid);
    ::waitpid(pid, nullptr, 0);

    EXPECT_EQ(name, "a");
    EXPECT_TRUE(log.contains("/cmdline is empty"));
}

TEST(GetProcname, GoneProcessGivesTheEmptyName)
{
    BoundLog log;
    pid_t pid = ::fork();
    if (pid == 0)
        std::_Exit(0);
    ::waitpid(pid, nullptr, 0);

    EXPECT_EQ(get_procname(pid), "");
    EXPECT_EQ(log.count("[ERROR]: "), 3) << log.text();
    EXPECT_TRUE(log.contains("Could not get procname for pid " + std::to_string(pid) +
                             " -- returning empty string"));
}

TEST(CheckIfProcessFreed, OwnProcessIsPresentAReapedChildIsGone)
{
    BoundLog log(DBG_DEBUG);
    EXPECT_EQ(check_if_process_freed(::getpid(), nullptr), 1);
    EXPECT_EQ(log.count("freed"), 0);
    EXPECT_EQ(check_if_process_freed(::getpid(), "tag"), 1);
    EXPECT_TRUE(log.contains("pid " + std::to_string(::getpid()) + " is not freed (tag)"));

    pid_t pid = ::fork();
    if (pid == 0)
        std::_Exit(0);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(check_if_process_freed(pid, "after pipe closed"), 0);
    EXPECT_TRUE(log.contains("pid " + std::to_string(pid) + " has been freed (after pipe closed)"));
}

TEST(PathBasename, TakesTheLastComponent)
{
    EXPECT_EQ(path_basename("/usr/bin/qvm_main"), "qvm_main");
    EXPECT_EQ(path_basename("qvm_main"), "qvm_main");
    EXPECT_EQ(path_basename("/usr/bin/"), "bin");
    EXPECT_EQ(path_basename("/"), "/");
    EXPECT_EQ(path_basename("//"), "/");
}

}  // namespace
}  // namespace crashkeep
