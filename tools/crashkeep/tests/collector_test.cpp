#include "collector.h"

#include <gtest/gtest.h>

#include <memory>

#include "test_support.h"

namespace crashkeep {
namespace {

using testing::Argv;
using testing::kAmber;
using testing::kRed;
using testing::kReset;
using testing::read_file;

// What the stand-in roads saw.
struct RoadRecord {
    int handlers_installed = 0;
    std::vector<std::string> emergency_names;
    std::vector<std::string> options_paths;
    int rewrites = 0;
    std::optional<std::string> rewrite_raw;
    std::optional<std::string> rewrite_pid;
    crashkeep_opts opts_at_rewrite;
    int level_at_rewrite = -1;

    int emergency_result = 0;
    int file_debug_level = -1;  // >= 0: the options file carries "debug_level"
};

Roads recording_roads(RoadRecord& r)
{
    return Roads{
        .install_crash_handlers = [&r] { ++r.handlers_installed; },
        .emergency_dump =
            [&r](const std::string& name, const CollectorPaths&) {
                r.emergency_names.push_back(name);
                return r.emergency_result;
            },
        .read_options =
            [&r](const char* path, crashkeep_opts& opts) {
                r.options_paths.push_back(path);
                opts.sparse_read = 0;
                if (r.file_debug_level >= 0) {
                    // As the reader does with the file's "debug_level".
                    set_dbg_level(r.file_debug_level);
                    opts.debug_level = r.file_debug_level;
                }
                return 0;
            },
        .rewrite =
            [&r](const char* raw, const char* pid, crashkeep_opts& opts, const CollectorPaths&) {
                ++r.rewrites;
                if (raw != nullptr)
                    r.rewrite_raw = raw;
                if (pid != nullptr)
                    r.rewrite_pid = pid;
                r.opts_at_rewrite = opts;
                r.level_at_rewrite = process_log()->dbg_level();
                return 0;
            },
    };
}

class CollectorRun : public ::testing::Test {
protected:
    CollectorRun() : paths_(testing::paths_under(root_.path())), out_(std::tmpfile(), std::fclose)
    {
    }

    void create_marker()
    {
        testing::make_dirs(root_ / "sysvol");
        testing::write_file(paths_.emergency_marker, "");
    }

    int run(std::vector<std::string> args, Roads roads)
    {
        args.insert(args.begin(), "crashkeep");
        Argv argv(std::move(args));
        collector_ = std::make_unique<Collector>(paths_, std::move(roads), out_.get());
        return collector_->run(argv.argc(), argv.argv());
    }

    int run(std::vector<std::string> args) { return run(std::move(args), recording_roads(roads_)); }

    std::string log_text() { return read_file(paths_.debug_log); }

    std::string stdout_text()
    {
        std::fflush(out_.get());
        std::rewind(out_.get());
        std::string text;
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, out_.get())) > 0)
            text.append(buf, n);
        return text;
    }

    bool log_contains(const std::string& text) { return log_text().find(text) != std::string::npos; }

    testing::TempDir root_;
    CollectorPaths paths_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out_;
    RoadRecord roads_;
    std::unique_ptr<Collector> collector_;
};

TEST_F(CollectorRun, TestMask0x40ListsTheArgumentsAndStopsBeforeTheMarker)
{
    create_marker();
    int status = run({"-t", "0x40", "-O", "/o.json", "-L", "a!b_1", "77"});

    EXPECT_EQ(status, 1);
    EXPECT_EQ(roads_.handlers_installed, 1);
    EXPECT_TRUE(roads_.emergency_names.empty());
    EXPECT_TRUE(roads_.options_paths.empty());
    EXPECT_EQ(roads_.rewrites, 0);
    EXPECT_EQ(log_text(), testing::opening_line(paths_.debug_log) +
                              "[INFO]:  docoredumper -t 0x40 -O /o.json ...\n\n" + kAmber +
                              "[WARNING]:  Running test 0x40" + kReset + "\n" +
                              "[INFO]:  raw_core_filename=a!b_1\n"
                              "[INFO]:  pid_string=77\n"
                              "[INFO]:  opts_filename_override=/o.json\n"
                              "[INFO]:  do_link=1\n"
                              "[INFO]:  test_num=0x40\n"
                              "[INFO]:  dbg_level_override=6\n");
    EXPECT_EQ(stdout_text(), "");
}

TEST_F(CollectorRun, TestMask0x40ListsAbsentArgumentsAndTheLevelOverride)
{
    int status = run({"--test=64", "-d", "debug"});

    EXPECT_EQ(status, 1);
    EXPECT_TRUE(log_contains("[INFO]:  raw_core_filename=(null)\n[INFO]:  pid_string=(null)\n"
                             "[INFO]:  opts_filename_override=(null)\n[INFO]:  do_link=0\n"
                             "[INFO]:  test_num=0x40\n[INFO]:  dbg_level_override=4\n"));
}

TEST_F(CollectorRun, TestMask0x41DoesNotStopAtTheListing)
{
    int status = run({"-t", "0x41", "raw_1", "5"});

    EXPECT_EQ(status, 0);
    EXPECT_EQ(roads_.options_paths.size(), 1u);
    EXPECT_EQ(roads_.rewrites, 1);
    EXPECT_FALSE(log_contains("raw_core_filename="));
}

TEST_F(CollectorRun, VersionIsPrintedEvenWithTheMarkerPresent)
{
    create_marker();
    int status = run({"--version", "core!x_1", "9"});

    EXPECT_EQ(status, 0);
    EXPECT_EQ(stdout_text(), "version 1.1.4\n");
    EXPECT_TRUE(roads_.emergency_names.empty());
    EXPECT_TRUE(roads_.options_paths.empty());
    EXPECT_EQ(roads_.rewrites, 0);
}

struct EmergencyCase {
    const char* raw;
    int road_result;
    const char* name;
    int status;
};

class EmergencyRoad : public CollectorRun, public ::testing::WithParamInterface<EmergencyCase> {};

TEST_P(EmergencyRoad, CopiesUnderTheRawNameWithoutReadingOptions)
{
    const EmergencyCase& c = GetParam();
    create_marker();
    roads_.emergency_result = c.road_result;

    int status = run({c.raw, "1234"});

    EXPECT_EQ(status, c.status);
    ASSERT_EQ(roads_.emergency_names.size(), 1u);
    EXPECT_EQ(roads_.emergency_names[0], c.name);
    EXPECT_TRUE(roads_.options_paths.empty());
    EXPECT_EQ(roads_.rewrites, 0);
    EXPECT_TRUE(log_contains(std::string(kAmber) + "[WARNING]:  Detected " +
                             paths_.emergency_marker + " -- piping everything directly to " +
                             c.name + kReset + "\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, EmergencyRoad,
    ::testing::Values(EmergencyCase{"a!b!c_5", 0, "a_b_c_5.core.gz", 0},
                      EmergencyCase{"/x/rp0_!usr!bin!app_1_11_17", -1,
                                    "/x/rp0__usr_bin_app_1_11_17.core.gz", 255},
                      EmergencyCase{"plain", 0, "plain.core.gz", 0}),
    testing::CaseIndexName());

struct LevelCase {
    const char* name;
    std::vector<std::string> level_args;
    int file_debug_level;  // -1: the file has no "debug_level"
    int level_at_rewrite;
};

class OptionsRoadLevel : public CollectorRun, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(OptionsRoadLevel, CommandLineLevelWinsOverTheFile)
{
    const LevelCase& c = GetParam();
    roads_.file_debug_level = c.file_debug_level;
    std::vector<std::string> args = c.level_args;
    args.push_back("core_1");
    args.push_back("42");

    EXPECT_EQ(run(args), 0);
    EXPECT_EQ(roads_.level_at_rewrite, c.level_at_rewrite);
    EXPECT_EQ(roads_.opts_at_rewrite.debug_level, c.level_at_rewrite);
    // Past the options file only lines of the final level are written.
    EXPECT_EQ(log_contains("[INFO]:  about to run do_crashkeep\n"), c.level_at_rewrite >= DBG_INFO);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OptionsRoadLevel,
    ::testing::Values(LevelCase{"VerboseOverFileError", {"-d", "VERBOSE"}, DBG_ERROR, DBG_VERBOSE},
                      LevelCase{"OffOverFileVerbose", {"-d", "off"}, DBG_VERBOSE, DBG_OFF},
                      LevelCase{"FileDebug", {}, DBG_DEBUG, DBG_DEBUG},
                      LevelCase{"NeitherMeansOff", {}, -1, DBG_OFF}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CollectorRun, VerboseFromTheCommandLineAppliesBeforeTheOptionsFile)
{
    run({"-d", "VERBOSE", "core_1", "42"});
    EXPECT_TRUE(log_contains("[DBG]:  coredumper pid: "));
    EXPECT_TRUE(log_contains("[DBG]:  installing signal handler"));
}

TEST_F(CollectorRun, OptionsRoadHandsTheCommandLineToTheRewrite)
{
    int status = run({"-O", "/my/opts.json", "-F", "/d.dbg", "-t", "0x8", "-L", "--dump_orig",
                      "core!x_1", "42"});

    EXPECT_EQ(status, 0);
    EXPECT_EQ(roads_.options_paths, std::vector<std::string>{"/my/opts.json"});
    ASSERT_EQ(roads_.rewrites, 1);
    EXPECT_EQ(roads_.rewrite_raw, "core!x_1");
    EXPECT_EQ(roads_.rewrite_pid, "42");
    const crashkeep_opts& o = roads_.opts_at_rewrite;
    EXPECT_EQ(o.dbg_filename, "/d.dbg");
    EXPECT_EQ(o.test, 0x8u);
    EXPECT_EQ(o.do_link, 1);
    EXPECT_EQ(o.dump_orig, 1);
    EXPECT_EQ(o.sparse_read, 1);
}

TEST_F(CollectorRun, OptionsRoadReadsTheDefaultFileAndPassesAbsentArguments)
{
    roads_.file_debug_level = DBG_INFO;
    EXPECT_EQ(run({}), 0);

    EXPECT_EQ(roads_.options_paths, std::vector<std::string>{paths_.default_options_file});
    EXPECT_EQ(roads_.rewrites, 1);
    EXPECT_FALSE(roads_.rewrite_raw.has_value());
    EXPECT_FALSE(roads_.rewrite_pid.has_value());
    EXPECT_FALSE(roads_.opts_at_rewrite.dbg_filename.has_value());
    EXPECT_TRUE(log_contains("[INFO]:  Reading in options from json file \"" +
                             paths_.default_options_file + "\"... ("));
    EXPECT_TRUE(log_contains("[INFO]:  crashkeep version 1.1.4\n"));
}

struct StartLineCase {
    std::vector<std::string> args;
    std::string line;
};

class StartLine : public CollectorRun, public ::testing::WithParamInterface<StartLineCase> {};

TEST_P(StartLine, NamesTheFirstFourArguments)
{
    std::vector<std::string> args = GetParam().args;
    args.insert(args.begin(), {"-t", "0x40"});
    run(args);
    EXPECT_TRUE(log_contains("[INFO]:  docoredumper -t 0x40 " + GetParam().line + "\n\n"))
        << log_text();
}

INSTANTIATE_TEST_SUITE_P(Table, StartLine,
                         ::testing::Values(StartLineCase{{}, "  "}, StartLineCase{{"a"}, "a  "},
                                           StartLineCase{{"a", "b"}, "a b "},
                                           StartLineCase{{"a", "b", "c"}, "a b ..."}),
                         testing::CaseIndexName());

TEST(CollectorStartLine, MissingFirstArgumentsPrintAsNull)
{
    testing::TempDir root;
    RoadRecord record;
    Collector collector(testing::paths_under(root.path()), recording_roads(record));
    Argv argv({"crashkeep"});
    collector.run(argv.argc(), argv.argv());
    EXPECT_NE(read_file(root / "tmp/corelink/core_dbg.log")
                  .find("[INFO]:  docoredumper (null) (null)   \n\n"),
              std::string::npos);
}

}  // namespace
}  // namespace crashkeep
