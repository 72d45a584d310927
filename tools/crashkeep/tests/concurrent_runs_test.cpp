// Collectors that run at the same time, one per crashing process, share the
// start-up log's name and may share core names: no run empties, replaces or
// writes into a file that another run holds.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "debug_log.h"
#include "output_file.h"
#include "safe_file.h"
#include "test_support.h"

namespace crashkeep {
namespace {

using testing::read_file;
using testing::TempDir;

// Another run's hold on a file: its own open file description, locked.
class OtherRun {
public:
    explicit OtherRun(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY))
    {
        EXPECT_TRUE(fd_.valid()) << path;
        EXPECT_EQ(::flock(fd_.get(), LOCK_EX | LOCK_NB), 0);
    }
    void end() { fd_.reset(); }

private:
    UniqueFd fd_;
};

struct NumberedCase {
    const char* path;
    int n;
    const char* expected;
};

const NumberedCase kNumberedCases[] = {
    {"/c/rp0_x_20231114-221320-UTC.core.gz", 1, "/c/rp0_x_20231114-221320-UTC.1.core.gz"},
    {"/c/rp0_x_1700000000.gz.TEMP_IN_PROGRESS", 2, "/c/rp0_x_1700000000.2.gz.TEMP_IN_PROGRESS"},
    {"/c/x.core.orig.gz", 1, "/c/x.1.core.orig.gz"},
    {"/c/x.core.gz.coregen.dbg", 3, "/c/x.core.gz.3.coregen.dbg"},
    {"/tmp/corelink/core_dbg.log", 1, "/tmp/corelink/core_dbg.1.log"},
    {"core_dbg.log", 4, "core_dbg.4.log"},
    {"/c/plain", 1, "/c/plain.1"},
    {"/c.log/x", 1, "/c.log/x.1"},
    {"/c/.log", 1, "/c/.log.1"},
};

class NumberedName : public ::testing::TestWithParam<NumberedCase> {};

TEST_P(NumberedName, InsertsTheNumberBeforeTheType)
{
    EXPECT_EQ(numbered_name(GetParam().path, GetParam().n), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, NumberedName, ::testing::ValuesIn(kNumberedCases),
                         testing::CaseIndexName());

TEST(HeldFile, IsNeverEmptiedWhileAnotherRunHoldsItAndTakenOverAfterwards)
{
    TempDir dir;
    testing::write_file(dir / "log", "another run's lines\n");
    OtherRun other(dir / "log");
    UniqueFd d(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));

    auto busy = recreate_private_file_at(d.get(), "log");
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(busy.error(), EBUSY);
    EXPECT_EQ(read_file(dir / "log"), "another run's lines\n");

    other.end();
    auto taken = recreate_private_file_at(d.get(), "log");
    ASSERT_TRUE(taken.ok());
    EXPECT_EQ(read_file(dir / "log"), "");
    // Now this run holds it.
    UniqueFd again(::open((dir / "log").c_str(), O_RDONLY));
    EXPECT_NE(::flock(again.get(), LOCK_EX | LOCK_NB), 0);
}

TEST(HeldFile, NewOutputFileTakesTheNextFreeNumberedName)
{
    TempDir dir;
    testing::write_file(dir / "x.core.orig.gz", "first");
    testing::write_file(dir / "x.1.core.orig.gz", "second");

    auto created = create_new_output_file(dir / "x.core.orig.gz");
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(created.value().path, dir / "x.2.core.orig.gz");
    EXPECT_EQ(read_file(dir / "x.core.orig.gz"), "first");
    EXPECT_EQ(read_file(dir / "x.1.core.orig.gz"), "second");
    EXPECT_EQ(::flock(created.value().fd.get(), LOCK_EX | LOCK_NB), 0) << "held by its creator";
}

TEST(HeldFile, RenameReplacesOnlyAFileNoRunHolds)
{
    TempDir dir;
    testing::write_file(dir / "mine", "mine");
    testing::write_file(dir / "target", "another run's log");
    OtherRun other(dir / "target");

    Status busy = rename_unless_held((dir / "mine").c_str(), (dir / "target").c_str());
    EXPECT_EQ(busy.error(), EBUSY);
    EXPECT_EQ(read_file(dir / "target"), "another run's log");

    other.end();
    EXPECT_TRUE(rename_unless_held((dir / "mine").c_str(), (dir / "target").c_str()).ok());
    EXPECT_EQ(read_file(dir / "target"), "mine");
    EXPECT_FALSE(testing::exists(dir / "mine"));

    testing::write_file(dir / "again", "again");
    Status exists = rename_no_replace((dir / "again").c_str(), (dir / "target").c_str());
    EXPECT_EQ(exists.error(), EEXIST);
    EXPECT_EQ(read_file(dir / "target"), "mine");
}

// Two runs at once: the second opens its log under a numbered name beside
// the first one's, and their moves to one name keep both logs.
TEST(ConcurrentLogs, TwoRunsKeepTwoWholeLogs)
{
    TempDir root;
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
    LogPaths paths{.log_file = root / "corelink/core_dbg.log", .link = root / "link"};
    DebugLog a(paths);
    DebugLog b(paths);
    a.dbg_log_open();
    a.info("run a");
    b.dbg_log_open();
    b.info("run b");
    EXPECT_EQ(a.opened_path(), root / "corelink/core_dbg.log");
    EXPECT_EQ(b.opened_path(), root / "corelink/core_dbg.1.log");

    testing::make_dirs(root / "core");
    a.dbg_log_move((root / "core/x.core.gz.coregen.dbg").c_str(), 0);
    b.dbg_log_move((root / "core/x.core.gz.coregen.dbg").c_str(), 0);
    a.info("a goes on");
    b.info("b goes on");
    a.dbg_log_close();
    b.dbg_log_close();

    std::string log_a = read_file(root / "core/x.core.gz.coregen.dbg");
    std::string log_b = read_file(root / "core/x.core.gz.1.coregen.dbg");
    EXPECT_EQ(log_a, testing::opening_line(root / "corelink/core_dbg.log") +
                         "[INFO]:  run a\n[INFO]:  a goes on\n");
    EXPECT_NE(log_b.find("[INFO]:  run b\n"), std::string::npos) << log_b;
    EXPECT_NE(log_b.find("belongs to another run -- this log is " +
                         root / "core/x.core.gz.1.coregen.dbg"),
              std::string::npos)
        << log_b;
    EXPECT_NE(log_b.find("[INFO]:  b goes on\n"), std::string::npos);
    EXPECT_FALSE(testing::exists(root / "corelink/core_dbg.log"));
    EXPECT_FALSE(testing::exists(root / "corelink/core_dbg.1.log"));
}

// A log that an ended run left under the start-up name is emptied and
// reused, as every run's log used to be.
TEST(ConcurrentLogs, LogOfAnEndedRunIsReused)
{
    TempDir root;
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
    LogPaths paths{.log_file = root / "corelink/core_dbg.log", .link = root / "link"};
    {
        DebugLog ended(paths);
        ended.dbg_log_open();
        ended.info("earlier run");
    }
    DebugLog log(paths);
    log.dbg_log_open();
    log.info("this run");
    log.dbg_log_close();
    EXPECT_EQ(log.opened_path(), paths.log_file);
    EXPECT_EQ(read_file(paths.log_file),
              testing::opening_line(paths.log_file) + "[INFO]:  this run\n");
}

}  // namespace
}  // namespace crashkeep
