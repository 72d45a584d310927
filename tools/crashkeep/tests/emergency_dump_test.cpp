#include "emergency_dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "collector.h"
#include "safe_file.h"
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

// The copy is a core like any other: a directory on its way that another
// user could plant (a link, a directory others can write to) is refused,
// and the copy is kept in the fallback instead.
TEST_F(EmergencyDump, DirectoryThatCannotBeTrustedFallsBack)
{
    ASSERT_EQ(::mkdir((root_ / "victim").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((root_ / "victim").c_str(), (root_ / "link").c_str()), 0);
    ASSERT_EQ(::mkdir((root_ / "open").c_str(), 0700), 0);
    ASSERT_EQ(::chmod((root_ / "open").c_str(), 0777), 0);

    for (const char* name : {"link/x.core.gz", "link/sub/x.core.gz", "open/x.core.gz"}) {
        SCOPED_TRACE(name);
        std::string input = testing::pattern(3000, 5);
        EXPECT_EQ(dump(input, root_ / name), 0);
        EXPECT_TRUE(log_.contains("Unable to open filename " + root_ / name + ", trying " +
                                  paths_.emergency_fallback));
        EXPECT_EQ(testing::gunzip_file(paths_.emergency_fallback),
                  std::optional<std::string>(input));
        EXPECT_FALSE(testing::exists(root_ / "victim/x.core.gz"));
        EXPECT_FALSE(testing::exists(root_ / "victim/sub"));
        EXPECT_FALSE(testing::exists(root_ / "open/x.core.gz"));
    }
}

TEST_F(EmergencyDump, NoOutputAtAllGives255AtTheExit)
{
    testing::write_file(root_ / "file", "");
    paths_.emergency_fallback = root_ / "file/fallback.gz";
    EXPECT_EQ(dump("abc", root_ / "file/x.core.gz") & 0xff, 255);
    EXPECT_EQ(log_.count(std::string(testing::kRed) +
                         "[ERROR]: Unable to open output file for coredump" + testing::kReset +
                         "\n"),
              1)
        << log_.text();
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

// The whole program with the marker, its core fed through a pipe by a
// writer process, and an output that cannot grow past 64 KiB: every chunk
// that cannot be compressed is logged, the pipe is still read to its end
// (the writer never sees it closed early), and the run ends with status 0.
TEST(EmergencyRoad, CompressionErrorsAreLoggedPerChunkAndTheCopyGoesOn)
{
    TempDir root;
    CollectorPaths paths = testing::paths_under(root.path());
    testing::make_dirs(root / "sysvol");
    testing::write_file(paths.emergency_marker, "");
    // 256 whole chunks and a last one of 0x64 bytes, which tells the end.
    std::string input = testing::incompressible((1 << 20) + 0x64);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        ::close(fds[0]);
        std::size_t done = 0;
        while (done < input.size()) {
            ssize_t n = ::write(fds[1], input.data() + done, input.size() - done);
            if (n <= 0)
                std::_Exit(1);
            done += static_cast<std::size_t>(n);
        }
        std::_Exit(0);
    }
    ::close(fds[1]);  // the writer's end is the only one left: its end is the pipe's
    int status = testing::run_in_child([&] {
        if (::dup2(fds[0], STDIN_FILENO) < 0 || ::chdir(root.path().c_str()) != 0)
            return 100;
        testing::limit_file_size(64 * 1024);
        Collector collector(paths);
        testing::Argv argv({"crashkeep", "core_1700000000", "4242"});
        return collector.run(argv.argc(), argv.argv());
    });
    ::close(fds[0]);
    int writer_status = 0;
    ASSERT_EQ(::waitpid(writer, &writer_status, 0), writer);

    std::string log = testing::read_file(paths.debug_log);
    EXPECT_EQ(testing::exit_code(status), 0) << log;
    EXPECT_EQ(testing::exit_code(writer_status), 0) << "the pipe was closed before its end";
    const std::string line = std::string(testing::kRed) +
                             "[ERROR]:   [filebuf] - Could not write to file_buf (bytes_written:";
    EXPECT_EQ(testing::count_of(log, line + "0/size:64)" + testing::kReset + "\n"), 1) << log;
    EXPECT_GE(testing::count_of(log, line + "0/size:1000)" + testing::kReset + "\n"), 1);
    EXPECT_EQ(testing::count_of(log, "[ERROR]:   [filebuf]"),
              testing::count_of(log, line + "0/size:"));
}

struct DirsCase {
    const char* name;
    std::vector<std::string> existing;  // directories made before the call
    std::string path;
    std::vector<std::string> created;   // directories the call logs as created
};

const DirsCase kDirsCases[] = {
    {"NothingMissing", {"a", "a/b"}, "a/b/c.gz", {}},
    {"EveryParent", {}, "a/b/c.gz", {"a", "a/b"}},
    {"OnlyTheLast", {"a"}, "a/b/c.gz", {"a/b"}},
    {"DoubleSlash", {}, "a//b/c.gz", {"a", "a//b"}},
};

class MakeDirsFor : public ::testing::TestWithParam<DirsCase> {};

TEST_P(MakeDirsFor, CreatesTheMissingDirectoriesAndNeverTheFile)
{
    const DirsCase& c = GetParam();
    BoundLog log(DBG_DEBUG);
    TempDir root;
    for (const std::string& d : c.existing)
        ASSERT_EQ(::mkdir((root / d).c_str(), 0700), 0);

    EXPECT_EQ(make_dirs_for(root / c.path), 0);

    std::string expected = std::string(testing::kDim) + "[DBG]:  Creating directory for " +
                           root / c.path + testing::kReset + "\n";
    for (const std::string& d : c.created) {
        expected += std::string(testing::kDim) + "[DBG]:  Creating directory " + root / d +
                    testing::kReset + "\n";
        struct stat st {};
        ASSERT_EQ(::stat((root / d).c_str(), &st), 0) << d;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
    }
    EXPECT_EQ(log.text(), testing::opening_line(log.log().paths().log_file) + expected);
    EXPECT_FALSE(testing::exists(root / c.path));
}

INSTANTIATE_TEST_SUITE_P(Table, MakeDirsFor, ::testing::ValuesIn(kDirsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MakeDirsForFailure, AFileInTheWayIsReportedWithTheMkdirResult)
{
    BoundLog log(DBG_DEBUG);
    TempDir root;
    testing::write_file(root / "file", "");

    EXPECT_EQ(make_dirs_for(root / "file/sub/x.gz"), -1);
    EXPECT_TRUE(log.contains("[ERROR]: Could not create directory \"" + root / "file/sub" + "\""))
        << log.text();
    EXPECT_FALSE(testing::exists(root / "file/sub"));
}

}  // namespace
}  // namespace crashkeep
