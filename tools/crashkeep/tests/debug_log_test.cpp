#include "debug_log.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>

#include "safe_file.h"
#include "test_support.h"

namespace crashkeep {
namespace {

using testing::kAmber;
using testing::kDim;
using testing::kRed;
using testing::kReset;
using testing::opening_line;
using testing::read_file;
using testing::TempDir;

// A log in a scratch directory, bound as the process log.
class ScratchLog {
public:
    ScratchLog()
        : path_(dir_ / "corelink/core_dbg.log"),
          log_(LogPaths{.log_file = path_, .link = dir_ / "kpq_dbg_link.log"}),
          binding_(log_)
    {
    }
    DebugLog& log() { return log_; }
    const std::string& path() const { return path_; }
    const TempDir& dir() const { return dir_; }
    std::string content()
    {
        log_.dbg_log_flush();
        return read_file(path_);
    }

private:
    TempDir dir_;
    std::string path_;
    DebugLog log_;
    ProcessLogBinding binding_;
};

struct NameCase {
    const char* text;
    int level;
};

class StrToDbgLevel : public ::testing::TestWithParam<NameCase> {};

TEST_P(StrToDbgLevel, AcceptsExactUpperOrLowerNamesElseDebug)
{
    EXPECT_EQ(str_to_dbg_level(GetParam().text), GetParam().level);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StrToDbgLevel,
    ::testing::Values(NameCase{"OFF", 0}, NameCase{"off", 0}, NameCase{"ERROR", 1},
                      NameCase{"error", 1}, NameCase{"WARN", 2}, NameCase{"warn", 2},
                      NameCase{"INFO", 3}, NameCase{"info", 3}, NameCase{"DEBUG", 4},
                      NameCase{"debug", 4}, NameCase{"VERBOSE", 5}, NameCase{"verbose", 5},
                      NameCase{"Debug", 4}, NameCase{"Off", 4}, NameCase{"WARNING", 4},
                      NameCase{"", 4}, NameCase{"off ", 4},
                      NameCase{"VERBOSEVERBOSEVERBOSEVERBOSE", 4}),
    testing::CaseIndexName());

TEST(DbgLevelToStr, NamesEveryLevelAndUnknownOutside)
{
    const char* expected[] = {"OFF", "ERROR", "WARN", "INFO", "DEBUG", "VERBOSE"};
    for (int level = 0; level <= 5; ++level)
        EXPECT_STREQ(dbg_level_to_str(level), expected[level]) << level;
    EXPECT_STREQ(dbg_level_to_str(6), "UNKNOWN");
    EXPECT_STREQ(dbg_level_to_str(-1), "UNKNOWN");
}

// One message form: how to emit it, from which level it is written, and the
// line it writes.
struct Form {
    const char* name;
    std::function<void()> emit;
    int threshold;
    std::string line;
};

const Form kForms[] = {
    {"Error", [] { log_error("x=%d", 1); }, 1,
     std::string(kRed) + "[ERROR]: x=1" + kReset + "\n"},
    {"Warning", [] { log_warning("x=%d", 2); }, 2,
     std::string(kAmber) + "[WARNING]:  x=2" + kReset + "\n"},
    {"Info", [] { log_info("x=%d", 3); }, 3, "[INFO]:  x=3\n"},
    {"Debug", [] { log_debug("x=%d", 4); }, 4,
     std::string(kDim) + "[DBG]:  x=4" + kReset + "\n"},
    {"Verbose", [] { log_verbose("x=%d", 5); }, 5,
     std::string(kDim) + "[VERBOSE]:  x=5" + kReset + "\n"},
    {"CheckCondition", [] { KPQ_CHECK(1 + 1 == 3); }, 2,
     std::string(kAmber) + "[WARNING]:  FAILED KPQ_CHECK   [1 + 1 == 3]" + kReset + "\n"},
    {"CheckMessage", [] { KPQ_CHECK_MSG(false, "could not unmap %s", "it"); }, 0,
     std::string(kAmber) + "FAILED KPQ_CHECK   could not unmap it" + kReset + "\n"},
};

class MessageGating : public ::testing::TestWithParam<std::tuple<Form, int>> {};

TEST_P(MessageGating, WritesTheFormsLineOnlyFromItsLevelUp)
{
    const auto& [form, level] = GetParam();
    ScratchLog scratch;
    scratch.log().dbg_log_open();
    scratch.log().set_dbg_level(level);

    form.emit();
    KPQ_CHECK(true);  // a passing check writes nothing

    std::string expected = opening_line(scratch.path());
    if (level >= form.threshold)
        expected += form.line;
    EXPECT_EQ(scratch.content(), expected);
}

INSTANTIATE_TEST_SUITE_P(FormsByLevel, MessageGating,
                         ::testing::Combine(::testing::ValuesIn(kForms), ::testing::Range(0, 6)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "AtLevel" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST(DebugLog, StartsAtInfo)
{
    ScratchLog scratch;
    scratch.log().dbg_log_open();
    log_debug("hidden");
    log_info("shown");
    EXPECT_EQ(scratch.content(), opening_line(scratch.path()) + "[INFO]:  shown\n");
}

TEST(DebugLog, MessagesWithoutAnOpenLogAreDropped)
{
    ScratchLog scratch;
    log_error("nowhere");
    KPQ_CHECK_MSG(false, "nowhere");
    EXPECT_FALSE(testing::exists(scratch.path()));
}

// Forms that end the run: written at every level, even before the log was
// opened, and followed by exit status 1.
struct EndingCase {
    const char* name;
    std::function<void()> fail;
    std::string line;
};

const EndingCase kEndingCases[] = {
    {"Fatal", [] { log_fatal("gone %s", "now"); },
     std::string(kRed) + "[FATAL]: gone now" + kReset + "\n"},
    {"AssertCondition", [] { KPQ_ASSERT(2 + 2 == 5); },
     std::string(kRed) + "FAILED KPQ_ASSERT   2 + 2 == 5" + kReset + "\n"},
    {"AssertMessage", [] { KPQ_ASSERT_MSG(false, "Could not allocate %s", "buffer"); },
     std::string(kRed) + "FAILED KPQ_ASSERT   Could not allocate buffer" + kReset + "\n"},
};

class EndingForms : public ::testing::TestWithParam<std::tuple<EndingCase, bool>> {};

TEST_P(EndingForms, WriteTheirLineAtLevelOffAndExitWithStatusOne)
{
    const auto& [form, open_first] = GetParam();
    ScratchLog scratch;
    scratch.log().set_dbg_level(DBG_OFF);
    if (open_first)
        scratch.log().dbg_log_open();

    EXPECT_EXIT(
        {
            log_error("an error line is not written at OFF");
            form.fail();
        },
        ::testing::ExitedWithCode(1), "");

    EXPECT_EQ(read_file(scratch.path()), opening_line(scratch.path()) + form.line);
}

INSTANTIATE_TEST_SUITE_P(Table, EndingForms,
                         ::testing::Combine(::testing::ValuesIn(kEndingCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "LogOpen" : "LogNotYetOpen");
                         });

TEST(DebugLogOpen, CreatesMissingDirectoriesWith0755AndAPrivateFile)
{
    TempDir dir;
    mode_t old_mask = ::umask(022);
    DebugLog log(LogPaths{.log_file = dir / "tmp/corelink/core_dbg.log", .link = dir / "l"});
    log.dbg_log_open();
    ::umask(old_mask);

    ASSERT_TRUE(log.is_open());
    struct stat st {};
    ASSERT_EQ(::stat((dir / "tmp/corelink").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((dir / "tmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((dir / "tmp/corelink/core_dbg.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(read_file(dir / "tmp/corelink/core_dbg.log"),
              opening_line(dir / "tmp/corelink/core_dbg.log"));
}

TEST(DebugLogOpen, EmptiesTheEarlierLogAndIsHarmlessWhenOpen)
{
    ScratchLog scratch;
    scratch.log().dbg_log_open();
    log_info("first run");
    scratch.log().dbg_log_close();

    DebugLog second(LogPaths{.log_file = scratch.path(), .link = ""});
    second.dbg_log_open();
    second.dbg_log_open();
    second.info("second run");
    second.dbg_log_close();

    EXPECT_EQ(read_file(scratch.path()), opening_line(scratch.path()) + "[INFO]:  second run\n");
}

TEST(DebugLogMove, RenamesTheFileAndKeepsWritingIntoIt)
{
    ScratchLog scratch;
    scratch.log().dbg_log_open();
    log_info("before");
    std::string moved = scratch.dir() / "core.coregen.dbg";
    dbg_log_move(moved.c_str(), 0);
    log_info("after");
    dbg_log_close();

    EXPECT_FALSE(testing::exists(scratch.path()));
    EXPECT_FALSE(testing::exists(scratch.dir() / "kpq_dbg_link.log"));
    EXPECT_EQ(read_file(moved),
              opening_line(scratch.path()) + "[INFO]:  before\n[INFO]:  after\n");
}

// The fixed name lies in /tmp, the core directory elsewhere: the log is
// copied across, the stream goes on in the copy, and nothing stays under the
// fixed name for the next run to empty.
TEST(DebugLogMove, AcrossFileSystemsCopiesAndKeepsWritingIntoTheCopy)
{
    ScratchLog scratch;
    char other[] = "/dev/shm/crashkeep-move-XXXXXX";
    struct stat here {};
    struct stat there {};
    if (::mkdtemp(other) == nullptr)
        GTEST_SKIP() << "no scratch directory on a second file system";
    std::string moved = std::string(other) + "/core.coregen.dbg";
    if (::stat(scratch.dir().path().c_str(), &here) != 0 || ::stat(other, &there) != 0 ||
        here.st_dev == there.st_dev) {
        ::rmdir(other);
        GTEST_SKIP() << other << " is on the scratch directory's file system";
    }
    scratch.log().dbg_log_open();
    log_info("before");
    dbg_log_move(moved.c_str(), 0);
    log_info("after");
    dbg_log_close();

    EXPECT_FALSE(testing::exists(scratch.path()));
    EXPECT_EQ(read_file(moved),
              opening_line(scratch.path()) + "[INFO]:  before\n[INFO]:  after\n");
    ::unlink(moved.c_str());
    ::rmdir(other);
}

TEST(DebugLogMove, WithLinkReplacesAnExistingLinkFile)
{
    ScratchLog scratch;
    std::string link = scratch.dir() / "kpq_dbg_link.log";
    testing::write_file(link, "stale");
    scratch.log().dbg_log_open();
    std::string moved = scratch.dir() / "newest.dbg";
    dbg_log_move(moved.c_str(), 1);

    char target[4096] = {};
    ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), moved);
}

TEST(DebugLogMove, FailedRenameIsLoggedAndLeavesTheLogInPlace)
{
    ScratchLog scratch;
    scratch.log().dbg_log_open();
    std::string moved = scratch.dir() / "missing/x.dbg";
    dbg_log_move(moved.c_str(), 0);

    EXPECT_EQ(scratch.content(), opening_line(scratch.path()) + kRed +
                                     "[ERROR]: Could not rename debug file to " + moved +
                                     " (No such file or directory)" + kReset + "\n");
}

struct ParentDirsCase {
    const char* name;
    const char* path;   // below the scratch directory
    int result;
    const char* made;   // directory expected afterwards, or null
};

class MakeParentDirs : public ::testing::TestWithParam<ParentDirsCase> {};

TEST_P(MakeParentDirs, CreatesTheDirectoryThatHoldsThePath)
{
    ScratchLog scratch;
    scratch.log().dbg_log_open();
    testing::write_file(scratch.dir() / "blocker", "file");
    const auto& c = GetParam();

    std::string path = scratch.dir() / c.path;
    EXPECT_EQ(make_parent_dirs(path.c_str()), c.result);
    if (c.made != nullptr) {
        struct stat st {};
        ASSERT_EQ(::stat((scratch.dir() / c.made).c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
    }
    bool logged = scratch.content().find("Could not generate path for " + path) !=
                  std::string::npos;
    EXPECT_EQ(logged, c.result == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MakeParentDirs,
    ::testing::Values(ParentDirsCase{"Existing", "file", 1, nullptr},
                      ParentDirsCase{"Nested", "a/b/c/file", 1, "a/b/c"},
                      ParentDirsCase{"FileInTheWay", "blocker/sub/file", 0, nullptr},
                      ParentDirsCase{"FileAsDirectory", "blocker/file", 0, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MakeParentDirs, PathWithoutSlashNeedsNothing)
{
    EXPECT_EQ(make_parent_dirs("plain_name"), 1);
}

}  // namespace
}  // namespace crashkeep
