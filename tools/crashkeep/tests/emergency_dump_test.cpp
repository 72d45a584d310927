#include "emergency_dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "collector.h"
#include "io_test_support.h"
#include "synthetic_core.h"

namespace crashkeep {
namespace {

using testing::BoundLog;
using testing::TempDir;

std::uint32_t file_mode(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xffffffffu;
}

// The whole program's emergency road: marker present, the core on standard
// input, the output in the working directory.
TEST(EmergencyRoad, WithTheMarkerTheRawCoreIsCopiedWholeIntoOneGzipFile)
{
    TempDir root;
    CollectorPaths paths = testing::paths_under(root.path());
    testing::make_dirs(root / "sysvol");
    testing::write_file(paths.emergency_marker, "");
    testing::SyntheticCore core = testing::make_core(testing::typical_core(true, false));
    testing::write_file(root / "core.in", core.bytes);
    TempDir cwd;

    int status = testing::run_in_child([&] {
        int in = ::open((root / "core.in").c_str(), O_RDONLY);
        if (in < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::chdir(cwd.path().c_str()) != 0)
            return 100;
        ::close(in);
        Collector collector(paths);
        testing::Argv argv({"crashkeep", "core!x_1700000000", "4242"});
        return collector.run(argv.argc(), argv.argv());
    });

    EXPECT_EQ(testing::exit_code(status), 0) << testing::read_file(paths.debug_log);
    EXPECT_EQ(testing::gunzip_file(cwd / "core_x_1700000000.core.gz"),
              std::optional<std::string>(core.bytes));
    EXPECT_EQ(file_mode(cwd / "core_x_1700000000.core.gz"), 0600u);
    EXPECT_FALSE(testing::exists(paths.emergency_fallback));
}

class EmergencyDump : public ::testing::Test {
protected:
    int dump(const std::string& input, const std::string& name)
    {
        return emergency_coredump_from(testing::stream_of(input), name, paths_);
    }

    BoundLog log_{DBG_INFO};
    TempDir root_;
    CollectorPaths paths_ = testing::paths_under(root_.path());
};

TEST_F(EmergencyDump, EmptyPipeGivesAValidEmptyGzipFile)
{
    EXPECT_EQ(dump("", root_ / "empty.core.gz"), 0);
    EXPECT_EQ(testing::gunzip_file(root_ / "empty.core.gz"), std::optional<std::string>(""));
}

TEST_F(EmergencyDump, MissingDirectoriesAreCreatedButNeverTheFileItself)
{
    std::string input = testing::pattern(10000);
    EXPECT_EQ(dump(input, root_ / "a/b/c.gz"), 0);

    struct stat st {};
    ASSERT_EQ(::stat((root_ / "a/b").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(testing::gunzip_file(root_ / "a/b/c.gz"), std::optional<std::string>(input));
}

TEST_F(EmergencyDump, UncreatableNameFallsBackCreatingItsDirectory)
{
    testing::write_file(root_ / "file", "");  // a file where a directory would go
    std::string input = testing::pattern(5000);

    EXPECT_EQ(dump(input, root_ / "file/x.core.gz"), 0);

    EXPECT_TRUE(log_.contains("Unable to open filename " + root_ / "file/x.core.gz" + ", trying " +
                              paths_.emergency_fallback));
    EXPECT_EQ(testing::gunzip_file(paths_.emergency_fallback), std::optional<std::string>(input));
}

TEST_F(EmergencyDump, NoOutputAtAllGives255AtTheExit)
{
    testing::write_file(root_ / "file", "");
    paths_.emergency_fallback = root_ / "file/fallback.gz";
    EXPECT_EQ(dump("abc", root_ / "file/x.core.gz") & 0xff, 255);
    EXPECT_TRUE(log_.contains("Unable to open output file for coredump"));
}

TEST_F(EmergencyDump, EarlierFileIsReplacedWholeAndALinkIsNotFollowed)
{
    std::string name = root_ / "x.core.gz";
    testing::write_file(name, std::string(50000, 'o'));  // longer than the new copy
    testing::write_file(root_ / "victim", "precious");
    ASSERT_EQ(::symlink((root_ / "victim").c_str(), (root_ / "y.core.gz").c_str()), 0);

    EXPECT_EQ(dump("first", name), 0);
    EXPECT_EQ(dump("second", root_ / "y.core.gz"), 0);

    EXPECT_EQ(testing::gunzip_file(name), std::optional<std::string>("first"));
    EXPECT_EQ(file_mode(name), 0600u);
    EXPECT_EQ(testing::read_file(root_ / "victim"), "precious");
    EXPECT_EQ(testing::gunzip_file(root_ / "y.core.gz"), std::optional<std::string>("second"));
}

TEST_F(EmergencyDump, WriteErrorIsReportedNotTakenForSuccess)
{
    std::string input = testing::incompressible(1 << 20);
    int status = testing::run_in_child([&] {
        std::FILE* in = testing::stream_of(input);
        testing::limit_file_size(64 * 1024);
        return emergency_coredump_from(in, root_ / "x.core.gz", paths_) == -1 ? 0 : 1;
    });

    EXPECT_EQ(testing::exit_code(status), 0);
    EXPECT_TRUE(log_.contains("  [filebuf] - Could not write to file_buf"));
}

}  // namespace
}  // namespace crashkeep
