// The collector runs as root and opens its debug log below /tmp. Nothing that
// another user plants there may make it write through a link or empty a file
// that is not its own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "debug_log.h"
#include "safe_file.h"
#include "test_support.h"

namespace crashkeep {
namespace {

using testing::read_file;
using testing::TempDir;

constexpr uid_t kOtherUid = 65534;
constexpr const char kPrecious[] = "precious content\n";

struct PlantCase {
    const char* name;
    bool needs_root;                 // changes ownership to another user
    std::function<void(const std::string& root)> plant;  // builds root/corelink
    bool log_opens;
};

void make_dir(const std::string& path, mode_t mode, uid_t owner = ::geteuid())
{
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    if (owner != ::geteuid()) {
        ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
    }
}

void plant_symlink(const std::string& root, mode_t dir_mode)
{
    make_dir(root + "/corelink", dir_mode);
    ASSERT_EQ(::symlink((root + "/victim").c_str(), (root + "/corelink/core_dbg.log").c_str()), 0);
}

const PlantCase kPlantCases[] = {
    {"SymlinkInWorldWritableDir", false,
     [](const std::string& root) { plant_symlink(root, 0777); }, false},
    {"SymlinkInStickyWorldWritableDir", false,
     [](const std::string& root) { plant_symlink(root, 01777); }, false},
    {"SymlinkInGroupWritableDir", false,
     [](const std::string& root) { plant_symlink(root, 0775); }, false},
    {"SymlinkInPrivateDir", false, [](const std::string& root) { plant_symlink(root, 0755); },
     true},
    {"HardLinkToVictim", false,
     [](const std::string& root) {
         make_dir(root + "/corelink", 0755);
         ASSERT_EQ(::link((root + "/victim").c_str(), (root + "/corelink/core_dbg.log").c_str()),
                   0);
     },
     true},
    {"Fifo", false,
     [](const std::string& root) {
         make_dir(root + "/corelink", 0755);
         ASSERT_EQ(::mkfifo((root + "/corelink/core_dbg.log").c_str(), 0666), 0);
     },
     true},
    {"LogDirIsSymlink", false,
     [](const std::string& root) {
         make_dir(root + "/elsewhere", 0755);
         ASSERT_EQ(::symlink((root + "/elsewhere").c_str(), (root + "/corelink").c_str()), 0);
     },
     false},
    {"LogDirOwnedBySomeoneElse", true,
     [](const std::string& root) { make_dir(root + "/corelink", 0755, kOtherUid); }, false},
};

class PlantedLogEntry : public ::testing::TestWithParam<PlantCase> {};

TEST_P(PlantedLogEntry, NeverWritesThroughItAndOpensOnlyAPrivateFile)
{
    const PlantCase& c = GetParam();
    if (c.needs_root && ::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand files to another user";

    TempDir root;
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
    std::string victim = root / "victim";
    testing::write_file(victim, kPrecious);
    ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
    c.plant(root.path());

    std::string log_path = root / "corelink/core_dbg.log";
    DebugLog log(LogPaths{.log_file = log_path, .link = root / "link"});
    log.dbg_log_open();
    bool opened = log.is_open();
    log.info("written by the collector");
    log.dbg_log_close();

    EXPECT_EQ(opened, c.log_opens);
    EXPECT_EQ(read_file(victim), kPrecious);
    struct stat st {};
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_FALSE(testing::exists(root / "elsewhere/core_dbg.log"));

    if (c.log_opens) {
        ASSERT_EQ(::lstat(log_path.c_str(), &st), 0);
        ASSERT_TRUE(S_ISREG(st.st_mode));  // before reading: a FIFO would block
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(read_file(log_path),
                  testing::opening_line(log_path) + "[INFO]:  written by the collector\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PlantedLogEntry, ::testing::ValuesIn(kPlantCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct UntrustedCase {
    const char* name;
    bool needs_root;
    std::function<void(const std::string& root)> plant;  // builds root/<log_dir>
    const char* reason;
    const char* log_dir = "corelink";
};

const UntrustedCase kUntrustedCases[] = {
    {"DirOwnedBySomeoneElse", true,
     [](const std::string& root) { make_dir(root + "/corelink", 0777, kOtherUid); },
     "/corelink belongs to another user or others can write to it"},
    {"StickyWorldWritableDir", false,
     [](const std::string& root) { make_dir(root + "/corelink", 01777); },
     "/corelink belongs to another user or others can write to it"},
    {"DirIsSymlink", false,
     [](const std::string& root) {
         make_dir(root + "/elsewhere", 0755);
         ASSERT_EQ(::symlink((root + "/elsewhere").c_str(), (root + "/corelink").c_str()), 0);
     },
     "/corelink is a symbolic link"},
    {"DirIsAFile", false,
     [](const std::string& root) { testing::write_file(root + "/corelink", kPrecious); },
     "/corelink cannot be created"},
    {"DirectoryAtTheLogsName", false,
     [](const std::string& root) {
         make_dir(root + "/corelink", 0755);
         make_dir(root + "/corelink/core_dbg.log", 0755);
     },
     "/corelink/core_dbg.log: Is a directory"},
    {"SymlinkOnTheWay", false,
     [](const std::string& root) {
         make_dir(root + "/elsewhere", 0755);
         make_dir(root + "/elsewhere/corelink", 0755);
         ASSERT_EQ(::symlink((root + "/elsewhere").c_str(), (root + "/link").c_str()), 0);
     },
     "/link is a symbolic link", "link/corelink"},
};

class UntrustedLogPlace : public ::testing::TestWithParam<UntrustedCase> {};

// Whatever another user plants at the log's place, the log is written (to a
// place only root can write to), says why, and travels beside the core.
TEST_P(UntrustedLogPlace, LogOpensInTheRootOnlyPlaceAndSaysWhy)
{
    const UntrustedCase& c = GetParam();
    if (c.needs_root && ::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand files to another user";
    TempDir root;
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
    c.plant(root.path());
    std::string log_path = root / (std::string(c.log_dir) + "/core_dbg.log");
    std::string fallback = root / "run/crashkeep/core_dbg.log";

    DebugLog log(LogPaths{.log_file = log_path, .link = root / "link",
                          .fallback_log_file = fallback});
    log.dbg_log_open();
    ASSERT_TRUE(log.is_open());
    EXPECT_EQ(log.opened_path(), fallback);
    log.info("written by the collector");
    std::string moved = root / "x.core.gz.coregen.dbg";
    log.dbg_log_move(moved.c_str(), 0);
    log.dbg_log_close();

    EXPECT_EQ(read_file(moved), testing::opening_line(fallback) + testing::kAmber +
                                    "[WARNING]:  debug log " + log_path + " cannot be trusted (" +
                                    root.path() + c.reason + ") -- logging to " + fallback +
                                    " instead" + testing::kReset +
                                    "\n[INFO]:  written by the collector\n");
    EXPECT_FALSE(testing::exists(fallback));
    EXPECT_FALSE(testing::exists(root / "elsewhere/core_dbg.log"));
    EXPECT_FALSE(testing::exists(root / "elsewhere/corelink/core_dbg.log"));
    struct stat st {};
    EXPECT_TRUE(::lstat(log_path.c_str(), &st) != 0 || S_ISDIR(st.st_mode));
}

INSTANTIATE_TEST_SUITE_P(Table, UntrustedLogPlace, ::testing::ValuesIn(kUntrustedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LogFileSafety, MoveLeavesAPlantedEntryWhereItIs)
{
    TempDir root;
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
    testing::write_file(root / "victim", kPrecious);
    plant_symlink(root.path(), 0777);
    std::string log_path = root / "corelink/core_dbg.log";
    DebugLog log(LogPaths{.log_file = log_path, .link = root / "link"});
    log.dbg_log_open();
    ASSERT_FALSE(log.is_open());

    std::string moved = root / "core.coregen.dbg";
    log.dbg_log_move(moved.c_str(), 0);

    EXPECT_FALSE(testing::exists(moved));
    struct stat st {};
    ASSERT_EQ(::lstat(log_path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(LogFileSafety, AnotherUsersFileIsReplacedNotEmptied)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand files to another user";
    TempDir root;
    std::string dir = root / "corelink";
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    std::string log_path = dir + "/core_dbg.log";
    testing::write_file(log_path, kPrecious);
    ASSERT_EQ(::chown(log_path.c_str(), kOtherUid, kOtherUid), 0);
    UniqueFd theirs(::open(log_path.c_str(), O_RDONLY));
    ASSERT_TRUE(theirs.valid());

    DebugLog log(LogPaths{.log_file = log_path, .link = root / "link"});
    log.dbg_log_open();
    ASSERT_TRUE(log.is_open());
    log.dbg_log_close();

    char buf[64] = {};
    ASSERT_GT(::pread(theirs.get(), buf, sizeof buf - 1, 0), 0);
    EXPECT_STREQ(buf, kPrecious);
    struct stat st {};
    ASSERT_EQ(::stat(log_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(read_file(log_path), testing::opening_line(log_path));
}

// The walk that opens the directories of the log and of the cores: every
// component relative to the one before it, never through a link, missing
// ones made on the way (relative to the one before as well).
struct WalkCase {
    const char* name;
    const char* dir;      // below the root
    int code;             // 0, or the errno the walk fails with
    const char* failed;   // where it failed, below the root
    std::vector<std::string> made;  // directories that exist afterwards
};

const WalkCase kWalkCases[] = {
    {"AllMissing", "a/b/c", 0, "", {"a", "a/b", "a/b/c"}},
    {"DotsAndDoubleSlashes", "a/./b//c/", 0, "", {"a/b/c"}},
    {"LinkOnTheWay", "link/c", ELOOP, "link", {}},
    {"LinkAtTheEnd", "real/link", ELOOP, "real/link", {"real"}},
    {"FileOnTheWay", "file/c/d", ENOTDIR, "file/c", {}},
};

class DirectoryWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(DirectoryWalk, OpensWhatItCheckedAndNeverFollowsALink)
{
    const WalkCase& c = GetParam();
    TempDir root;
    make_dir(root / "elsewhere", 0755);
    make_dir(root / "real", 0755);
    ASSERT_EQ(::symlink((root / "elsewhere").c_str(), (root / "link").c_str()), 0);
    ASSERT_EQ(::symlink((root / "elsewhere").c_str(), (root / "real/link").c_str()), 0);
    testing::write_file(root / "file", kPrecious);

    DirFailure failure;
    auto dir = open_dir_nofollow(root / c.dir, MissingDirs::create, &failure);

    EXPECT_EQ(dir.error(), c.code);
    if (c.code != 0) {
        EXPECT_EQ(failure.at, root / c.failed);
    }
    for (const std::string& made : c.made) {
        struct stat st {};
        ASSERT_EQ(::lstat((root / made).c_str(), &st), 0) << made;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << made;
    }
    EXPECT_TRUE(::rmdir((root / "elsewhere").c_str()) == 0) << "made through a link";
    EXPECT_EQ(read_file(root / "file"), kPrecious);
}

INSTANTIATE_TEST_SUITE_P(Table, DirectoryWalk, ::testing::ValuesIn(kWalkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A held directory stays the one that was checked: renamed away with a link
// planted under its name, files are still made in it.
TEST(HeldDirectory, FilesGoIntoTheCheckedDirectoryAfterItIsReplaced)
{
    TempDir root;
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
    make_dir(root / "elsewhere", 0777);
    auto dir = open_trusted_dir(root / "cores", MissingDirs::create);
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(::rename((root / "cores").c_str(), (root / "held").c_str()), 0);
    ASSERT_EQ(::symlink((root / "elsewhere").c_str(), (root / "cores").c_str()), 0);

    ASSERT_TRUE(create_private_file_at(dir.value().get(), "x.core.gz").ok());
    EXPECT_TRUE(rename_no_replace_at(dir.value().get(), "x.core.gz", dir.value().get(),
                                     "y.core.gz")
                    .ok());

    EXPECT_TRUE(testing::exists(root / "held/y.core.gz"));
    EXPECT_FALSE(testing::exists(root / "elsewhere/x.core.gz"));
    EXPECT_FALSE(testing::exists(root / "elsewhere/y.core.gz"));
}

TEST(CreatePrivateFile, NeverOpensWhatIsAlreadyThere)
{
    TempDir root;
    std::string victim = root / "victim";
    testing::write_file(victim, kPrecious);
    std::string link = root / "planted";
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);

    auto through_link = create_private_file(link);
    EXPECT_FALSE(through_link.ok());
    EXPECT_EQ(through_link.error(), EEXIST);
    auto existing = create_private_file(victim);
    EXPECT_EQ(existing.error(), EEXIST);
    EXPECT_EQ(read_file(victim), kPrecious);

    auto fresh = create_private_file(root / "fresh");
    ASSERT_TRUE(fresh.ok());
    struct stat st {};
    ASSERT_EQ(::fstat(fresh.value().get(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace crashkeep
