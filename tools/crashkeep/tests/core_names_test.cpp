#include "core_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include <gtest/gtest.h>

#include "io_test_support.h"

namespace crashkeep {
namespace {

using testing::BoundLog;
using testing::TempDir;

// Local time is UTC while an object lives.
class UtcZone {
public:
    UtcZone()
    {
        const char* tz = std::getenv("TZ");
        if (tz != nullptr)
            saved_ = tz;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    ~UtcZone()
    {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> saved_;
};

struct SanitizeCase {
    std::string raw;
    std::string cleaned;
};

class SanitizeCoreName : public ::testing::TestWithParam<SanitizeCase> {};

TEST_P(SanitizeCoreName, KeepsTheProgramNameInsideTheCoreDirectory)
{
    BoundLog log(DBG_INFO);
    std::string out;
    EXPECT_EQ(sanitize_core_name(GetParam().raw.c_str(), out, kCoreNameCap),
              static_cast<int>(GetParam().cleaned.size()));
    EXPECT_EQ(out, GetParam().cleaned);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SanitizeCoreName,
    ::testing::Values(
        SanitizeCase{"/sysvol/core/rp0_!usr!bin!sessmgr_1234_11_1700000000",
                     "/sysvol/core/rp0_sessmgr_1234_11_1700000000"},
        SanitizeCase{"/c/rp0_!x_1", "/c/rp0_x_1"},
        SanitizeCase{"/c/my prog_1", "/c/my_prog_1"},
        SanitizeCase{"/c/a\tb\x01\x80_1", "/c/a_b___1"},
        // Characters a name must not hold keep the core under a safe name.
        SanitizeCase{"/c/rp0_!usr!bin!g++_5_1", "/c/rp0_g___5_1"},
        SanitizeCase{"/c/a:b_1", "/c/a_b_1"},
        SanitizeCase{"/c/$(reboot)_1", "/c/__reboot__1"},
        // The program's name never becomes a path component of its own.
        SanitizeCase{"/c/!..!..!..!etc!cron.d!x_1", "/c/x_1"},
        SanitizeCase{"/c/../x_1", "/c/__/x_1"},
        SanitizeCase{"/c/./.._1", "/c/_/.._1"}),
    testing::CaseIndexName());

TEST(SanitizeCoreName, ReadsAtMostCapacityLessOneCharacters)
{
    BoundLog log(DBG_INFO);
    std::string out;
    EXPECT_EQ(sanitize_core_name("abcdef", out, 4), 3);
    EXPECT_EQ(out, "abc");
}

TEST(EpochToStr, FormatsLocalTime)
{
    BoundLog log(DBG_INFO);
    UtcZone utc;
    EXPECT_EQ(epoch_to_str(1700000000), "20231114-221320-UTC");
}

TEST(CoreFilenames, PlainProcessKeepsItsCoreBesideTheRawName)
{
    BoundLog log(DBG_INFO);
    UtcZone utc;
    std::string pid = std::to_string(::getpid());
    CoreNames names = make_core_filenames(
        ("/sysvol/core/rp0_!usr!bin!sessmgr_" + pid + "_11_1700000000").c_str(), pid.c_str(),
        testing::paths_under("/nonexistent"));
    EXPECT_EQ(names.progress_name,
              "/sysvol/core/rp0_sessmgr_" + pid + "_11_1700000000.gz.TEMP_IN_PROGRESS");
    EXPECT_EQ(names.final_name,
              "/sysvol/core/rp0_sessmgr_" + pid + "_11_20231114-221320-UTC.core.gz");
}

struct EndCase {
    const char* raw;
    const char* pid;  // "self": the test's own
    int status;
    const char* logged;
};

class CoreFilenamesRefused : public ::testing::TestWithParam<EndCase> {};

TEST_P(CoreFilenamesRefused, EndsTheRunWithAMessage)
{
    TempDir dir;
    const EndCase& c = GetParam();
    std::string pid = std::strcmp(c.pid, "self") == 0 ? std::to_string(::getpid()) : c.pid;
    int status = testing::run_in_child([&] {
        DebugLog log(LogPaths{.log_file = dir / "log", .link = dir / "link"});
        ProcessLogBinding binding(log);
        log.dbg_log_open();
        (void)make_core_filenames(c.raw, pid.c_str(), testing::paths_under(dir.path()));
        return 0;
    });
    EXPECT_EQ(testing::exit_code(status), c.status);
    std::string text = testing::read_file(dir / "log");
    EXPECT_NE(text.find(std::string("[FATAL]: ") + c.logged), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Table, CoreFilenamesRefused,
                         ::testing::Values(EndCase{nullptr, "self", 1, "Invalid core filename"},
                                           EndCase{"/c/x_1", "", 1, "Invalid pid"},
                                           EndCase{"/c/x_1", "../1", 1, "Invalid pid"},
                                           EndCase{"!!", "self", 2, "core name \"!!\" is empty once cleaned"}),
                         testing::CaseIndexName());

// Where the cores of processes in containers go.
class ContainerPlacement : public ::testing::Test {
protected:
    ContainerPlacement() : paths_(testing::paths_under(root_.path()))
    {
        testing::make_dirs(container_root());
        testing::make_dirs(root_ / "sysvol");
        placement_ = ProcessPlacement{.root = container_root(),
                                      .name = "appd",
                                      .in_container = true,
                                      .proc_root = container_root()};
    }

    std::string container_root() const { return root_ / "var/lib/lxc/app1/rootfs"; }
    std::string link() const { return container_root() + "/corelink"; }

    CoreNames place()
    {
        return place_core_names(root_ / "sysvol/core/rp0_appd_9_11_1700000000",
                                root_ / "sysvol/core/rp0_appd_9_11_STAMP.core.gz", placement_,
                                "1", paths_);
    }

    BoundLog log_{DBG_DEBUG};
    TempDir root_;
    CollectorPaths paths_;
    ProcessPlacement placement_;
};

TEST_F(ContainerPlacement, NotInAContainerOrNamedQvxKeepsThePlainNames)
{
    placement_.in_container = false;
    CoreNames plain = place();
    EXPECT_EQ(plain.final_name, root_ / "sysvol/core/rp0_appd_9_11_STAMP.core.gz");
    EXPECT_EQ(plain.progress_name,
              root_ / "sysvol/core/rp0_appd_9_11_1700000000.gz.TEMP_IN_PROGRESS");
    placement_.in_container = true;
    placement_.name = "qvx";
    EXPECT_EQ(place().final_name, plain.final_name);
    EXPECT_FALSE(testing::exists(link()));
}

TEST_F(ContainerPlacement, MissingCorelinkIsMadeAndTheCoreGoesToTheSystemCoreDir)
{
    CoreNames names = place();
    char target[256] = {};
    ASSERT_GT(::readlink(link().c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), paths_.system_core_dir);
    struct stat st {};
    ASSERT_EQ(::stat(paths_.system_core_dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(names.final_name, paths_.system_core_dir + "/rp0_appd_9_11_STAMP.core.gz");
    EXPECT_EQ(names.progress_name,
              paths_.system_core_dir + "/rp0_appd_9_11_1700000000.gz.TEMP_IN_PROGRESS");
    // Seen through the link, the core lies in the container's corelink.
    EXPECT_TRUE(log_.contains("symlinking " + link() + " -> " + paths_.system_core_dir));
}

TEST_F(ContainerPlacement, PlantedCorelinkIsNeverFollowed)
{
    testing::make_dirs(root_ / "etc/cron.d");
    ASSERT_EQ(::symlink((root_ / "etc/cron.d").c_str(), link().c_str()), 0);
    CoreNames names = place();
    EXPECT_EQ(names.final_name, paths_.system_core_dir + "/rp0_appd_9_11_STAMP.core.gz");
    char target[256] = {};
    ASSERT_GT(::readlink(link().c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), root_ / "etc/cron.d") << "left alone";
    EXPECT_TRUE(log_.contains(link() + " is not a link to " + paths_.system_core_dir));
}

TEST_F(ContainerPlacement, ExistingCorelinkToTheCoreDirIsUsedQuietly)
{
    testing::make_dirs(paths_.system_core_dir);
    ASSERT_EQ(::symlink(paths_.system_core_dir.c_str(), link().c_str()), 0);
    EXPECT_EQ(place().final_name, paths_.system_core_dir + "/rp0_appd_9_11_STAMP.core.gz");
    EXPECT_FALSE(log_.contains("is not a link"));
    EXPECT_FALSE(log_.contains("symlinking"));
}

TEST_F(ContainerPlacement, RootOfSlashGivesSlashCorelink)
{
    placement_.root = "/";
    placement_.proc_root = "/nonexistent-root";  // cannot be opened: nothing is made
    EXPECT_EQ(place().final_name, paths_.system_core_dir + "/rp0_appd_9_11_STAMP.core.gz");
    EXPECT_TRUE(log_.contains("Could not open the root of the process"));
}

struct AppDirCase {
    std::string config;  // "DIR" stands for the scratch directory
    const char* app_id;
    std::string expected;  // relative to the scratch directory; "" for -1
};

class AppCoreDir : public ::testing::TestWithParam<AppDirCase> {};

TEST_P(AppCoreDir, ComesFromTheFrameworksSetting)
{
    BoundLog log(DBG_DEBUG);
    TempDir dir;
    testing::make_dirs(dir / "data/apps/cores/app1");
    testing::make_dirs(dir / "plain/app1");
    std::string config = GetParam().config;
    for (auto at = config.find("DIR"); at != std::string::npos; at = config.find("DIR"))
        config.replace(at, 3, dir.path());
    testing::write_file(dir / "system-config.ini", config);
    std::string out;
    int rc = app_core_dir_for(GetParam().app_id, dir / "system-config.ini", out, kCoreNameCap);
    if (GetParam().expected.empty()) {
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(out, "");
    } else {
        EXPECT_EQ(rc, 0) << log.text();
        EXPECT_EQ(out, dir / GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AppCoreDir,
    ::testing::Values(
        AppDirCase{"src_core_dir: DIR/plain\n", "app1", "plain/app1"},
        AppDirCase{"[paths]\ncores_base: DIR/data/apps\nsrc_core_dir: %(cores_base)s/cores\n",
                   "app1", "data/apps/cores/app1"},
        AppDirCase{"#src_core_dir: DIR/plain\n", "app1", ""},
        AppDirCase{"src_core_dir: %(missing)s/cores\n", "app1", ""},
        AppDirCase{"src_core_dir: DIR/plain\n", "app2", ""},  // no such directory
        AppDirCase{"other: 1\n", "app1", ""}),
    testing::CaseIndexName());

TEST(RegexCapture, GivesTheFirstGroupCutToTheCapacity)
{
    BoundLog log(DBG_INFO);
    std::string out;
    EXPECT_EQ(regex_capture("^.*-\\(\\S*\\)\\..*$", "/machine/libvirt-lxc-app7.scope", &out, 64), 0);
    EXPECT_EQ(out, "app7");
    EXPECT_EQ(regex_capture("^a\\(b*\\)", "abbbb", &out, 3), 0);
    EXPECT_EQ(out, "bb");
    EXPECT_EQ(regex_capture("^z\\(.*\\)", "abc", &out, 8), -1);
    EXPECT_EQ(regex_capture("\\(", "abc", nullptr, 8), -1);
    EXPECT_TRUE(log.contains("Could not compile regex /\\(/"));
}

TEST(ProcFacts, NameAndCgroupOfTheTestProcess)
{
    BoundLog log(DBG_INFO);
    std::string pid = std::to_string(::getpid());
    std::string first;
    ASSERT_EQ(read_first_line("/proc/self/status", first, 256), 0);
    EXPECT_EQ(first.back(), '\n');
    EXPECT_NE(first.find(get_status_name(pid.c_str())), std::string::npos);
    EXPECT_EQ(cgroup_contains(pid.c_str(), ":"), 1);
    EXPECT_EQ(cgroup_contains(pid.c_str(), "no such cgroup text"), 0);
}

// A kernel without control groups has no cgroup file: the process is taken
// as outside any container instead of ending the run (and losing the core).
TEST(ProcFacts, NoCgroupFileMeansNoContainer)
{
    BoundLog log(DBG_INFO);
    EXPECT_EQ(cgroup_contains("999999999", "machine"), 0);
    EXPECT_TRUE(log.contains("Could not open /proc/999999999/cgroup")) << log.text();
}

}  // namespace
}  // namespace crashkeep
