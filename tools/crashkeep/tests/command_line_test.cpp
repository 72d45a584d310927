#include "command_line.h"

#include <gtest/gtest.h>

#include "debug_log.h"
#include "test_support.h"

namespace crashkeep {
namespace {

using testing::Argv;

struct ParseCase {
    const char* name;
    std::vector<std::string> args;  // without the program name
    std::optional<std::string> raw_core_filename{};
    std::optional<std::string> pid_string{};
    std::optional<std::string> opts_filename{};
    std::optional<std::string> dbg_filename{};
    int dbg_level_override = kNoDbgLevelOverride;
    std::uint32_t test = 0;
    int dump_orig = 0;
    int do_link = 0;
    int version = 0;
};

class ParseCommandLine : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLine, GivesExpectedFields)
{
    const ParseCase& c = GetParam();
    std::vector<std::string> args{"crashkeep"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Argv argv(args);

    CommandLine cl = parse_command_line(argv.argc(), argv.argv());

    EXPECT_EQ(cl.raw_core_filename, c.raw_core_filename);
    EXPECT_EQ(cl.pid_string, c.pid_string);
    EXPECT_EQ(cl.opts_filename, c.opts_filename);
    EXPECT_EQ(cl.dbg_filename, c.dbg_filename);
    EXPECT_EQ(cl.dbg_level_override, c.dbg_level_override);
    EXPECT_EQ(cl.test, c.test);
    EXPECT_EQ(cl.dump_orig, c.dump_orig);
    EXPECT_EQ(cl.do_link, c.do_link);
    EXPECT_EQ(cl.version, c.version);
    EXPECT_TRUE(cl.force_flush);
}

const ParseCase kParseCases[] = {
    {.name = "NoArguments", .args = {}},
    {.name = "RawNameAndPid",
     .args = {"a!b!c_5", "123"},
     .raw_core_filename = "a!b!c_5",
     .pid_string = "123"},
    {.name = "OnlyRawName", .args = {"core_1"}, .raw_core_filename = "core_1"},
    {.name = "SurplusArgumentsIgnored",
     .args = {"raw", "42", "extra", "more"},
     .raw_core_filename = "raw",
     .pid_string = "42"},
    {.name = "OptionsBetweenPositionalsKeepOrder",
     .args = {"raw", "-t", "0x41", "42"},
     .raw_core_filename = "raw",
     .pid_string = "42",
     .test = 0x41},
    {.name = "TestMaskHex", .args = {"-t", "0x12"}, .test = 0x12},
    {.name = "TestMaskDecimalSameAsHex", .args = {"-t", "18"}, .test = 0x12},
    {.name = "TestMaskGarbageStaysZero", .args = {"-t", "abc"}, .test = 0},
    {.name = "TestMaskLong", .args = {"--test=0x40"}, .test = 0x40},
    {.name = "LevelUpper", .args = {"-d", "VERBOSE"}, .dbg_level_override = DBG_VERBOSE},
    {.name = "LevelLower", .args = {"-d", "warn"}, .dbg_level_override = DBG_WARN},
    {.name = "LevelOff", .args = {"--dbg_level", "off"}, .dbg_level_override = DBG_OFF},
    {.name = "LevelMixedCaseIsDebug", .args = {"-d", "Info"}, .dbg_level_override = DBG_DEBUG},
    {.name = "LevelUnknownIsDebug", .args = {"-d", "loud"}, .dbg_level_override = DBG_DEBUG},
    {.name = "OptionsFileShort", .args = {"-O", "/x/opts.json"}, .opts_filename = "/x/opts.json"},
    {.name = "OptionsFileLong",
     .args = {"--opts_filename=/y.json"},
     .opts_filename = "/y.json"},
    {.name = "DebugFileShort", .args = {"-F", "/d/log"}, .dbg_filename = "/d/log"},
    {.name = "DebugFileLong", .args = {"--dbg_filename", "/e/log"}, .dbg_filename = "/e/log"},
    {.name = "LinkShort", .args = {"-L"}, .do_link = 1},
    {.name = "LinkLong", .args = {"--do_link"}, .do_link = 1},
    {.name = "DumpOrig", .args = {"--dump_orig"}, .dump_orig = 1},
    {.name = "Version", .args = {"--version"}, .version = 1},
    {.name = "ForceFlushAcceptedAndUnknownIgnored",
     .args = {"-X", "-z", "--bogus", "raw", "9"},
     .raw_core_filename = "raw",
     .pid_string = "9"},
    {.name = "Everything",
     .args = {"-F", "/f", "-d", "DEBUG", "-O", "/o", "-t", "7", "-L", "-X", "--dump_orig",
              "--version", "core!x_1", "55"},
     .raw_core_filename = "core!x_1",
     .pid_string = "55",
     .opts_filename = "/o",
     .dbg_filename = "/f",
     .dbg_level_override = DBG_DEBUG,
     .test = 7,
     .dump_orig = 1,
     .do_link = 1,
     .version = 1},
};

INSTANTIATE_TEST_SUITE_P(Table, ParseCommandLine, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParseCommandLineLog, UnrecognisedOptionsAndSurplusArgumentsAreLoggedAtError)
{
    testing::TempDir dir;
    DebugLog log(LogPaths{.log_file = dir / "core_dbg.log", .link = dir / "link"});
    ProcessLogBinding binding(log);
    log.dbg_log_open();

    Argv argv({"crashkeep", "raw", "1", "three", "-z"});
    (void)parse_command_line(argv.argc(), argv.argv());

    std::string expected = testing::opening_line(dir / "core_dbg.log") + testing::kRed +
                           "[ERROR]: Unrecognized command line option \x01" + testing::kReset +
                           "\n" + testing::kRed + "[ERROR]: Unrecognized command line option ?" +
                           testing::kReset + "\n";
    log.dbg_log_close();
    EXPECT_EQ(testing::read_file(dir / "core_dbg.log"), expected);
}

}  // namespace
}  // namespace crashkeep
