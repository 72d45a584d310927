#include "options.h"

#include <gtest/gtest.h>

#include "io_test_support.h"

namespace crashkeep {
namespace {

using testing::BoundLog;
using testing::TempDir;

constexpr const char kValidOptions[] = R"({
  "_comment": "filters of the platform",
  "_comment_more": "ignored too",
  "sparse_read": "off",
  "process_options": [
    { "name": "default", "filebuf_size": 4,
      "segment_filters": [
        { "dbg_name": "big anon", "action": "delete",
          "criteria": [ { "test": "memsz_gt", "test_val": "4096" },
                        { "test": "is_rcow", "test_val": 0 } ] },
        { "dbg_name": "shared", "action": "DELAY_AND_READ_FROM_RCOW_SS",
          "criteria": [ { "test": "filename_regex", "test_val": "^/shm/" },
                        { "test": "filesz_lt", "test_val": 64 } ] },
        { "action": "keep_pipe" } ] },
    { "name": "^qvm", "segment_filters": [] }
  ]
})";

struct Loaded {
    int result;
    crashkeep_opts opts;
    std::string log;
};

Loaded load(const std::string& text, int level = DBG_INFO)
{
    BoundLog log(level);
    TempDir dir;
    testing::write_file(dir / "opts.json", text);
    Loaded out;
    out.result = read_options_file((dir / "opts.json").c_str(), out.opts);
    out.log = log.text();
    return out;
}

TEST(OptionsFile, ReadsSetsFiltersAndCriteriaInFileOrder)
{
    Loaded l = load(kValidOptions);
    ASSERT_EQ(l.result, 0) << l.log;
    EXPECT_EQ(l.log.find("[ERROR]"), std::string::npos) << l.log;
    EXPECT_EQ(l.opts.sparse_read, 0);
    const SegFilterSetList& sets = l.opts.seg_filter_head;
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].name, "default");
    EXPECT_EQ(sets[0].filebuf_size, 4u << 20);
    ASSERT_EQ(sets[0].filters.size(), 3u);

    const seg_filter& big = sets[0].filters[0];
    EXPECT_EQ(big.dbg_name, "big anon");
    EXPECT_EQ(big.action, SFAT_DELETE);
    ASSERT_EQ(big.criteria.size(), 2u);
    EXPECT_EQ(big.criteria[0].test, SFCT_MEMSZ_GT);
    EXPECT_EQ(std::get<std::size_t>(big.criteria[0].test_val), 4096u);
    EXPECT_EQ(big.criteria[1].test, SFCT_IS_RCOW);
    EXPECT_EQ(std::get<int>(big.criteria[1].test_val), 0);

    const seg_filter& shared = sets[0].filters[1];
    EXPECT_EQ(shared.action, SFAT_DELAY_AND_READ_FROM_RCOW_SS);
    EXPECT_EQ(std::get<std::string>(shared.criteria[0].test_val), "^/shm/");
    EXPECT_EQ(std::get<std::size_t>(shared.criteria[1].test_val), 64u);

    EXPECT_FALSE(sets[0].filters[2].dbg_name.has_value());
    EXPECT_TRUE(sets[0].filters[2].criteria.empty());
    EXPECT_EQ(sets[1].name, "^qvm");
    EXPECT_EQ(sets[1].filebuf_size, 0u);
}

// Every malformed kind is refused with a clear ERROR line; no filter set
// survives it, and the run then keeps every segment instead of losing the
// core.
struct MalformedCase {
    const char* name;
    std::string text;
    const char* error;
};

class MalformedOptions : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedOptions, IsRefusedWithAClearErrorAndKeepsEverything)
{
    Loaded l = load(GetParam().text);
    EXPECT_EQ(l.result, -1);
    EXPECT_NE(l.log.find(std::string("[ERROR]: ") + GetParam().error), std::string::npos)
        << l.log;
    EXPECT_TRUE(l.opts.seg_filter_head.empty());
    BoundLog quiet(DBG_OFF);
    EXPECT_EQ(&find_filter_set(l.opts.seg_filter_head, "anything"), &keep_everything_set());
}

std::string one_filter(const std::string& filter)
{
    return R"({"process_options":[{"name":"default","segment_filters":[)" + filter + "]}]}";
}

std::string one_criterion(const std::string& criterion)
{
    return one_filter(R"({"action":"delete","criteria":[)" + criterion + "]}");
}

INSTANTIATE_TEST_SUITE_P(
    Table, MalformedOptions,
    ::testing::Values(
        MalformedCase{"NotJson", "{\"process_options\": [", "Error parsing"},
        MalformedCase{"Empty", "", "Error parsing"},
        MalformedCase{"TopLevelArray", "[1, 2]", "Error parsing"},
        MalformedCase{"SetsNotArray", R"({"process_options": {}})",
                      "json: csf process_options type not array"},
        MalformedCase{"NoSets", R"({"process_options": []})", "Error reading seg_filter_head"},
        MalformedCase{"SetNotObject", R"({"process_options": ["default"]})",
                      "json: element 0 of process_options must be an object"},
        MalformedCase{"NameNotString", R"({"process_options": [{"name": 1}]})",
                      "json: csf dbg_name type not string"},
        MalformedCase{"FiltersNotArray",
                      R"({"process_options": [{"name": "x", "segment_filters": 3}]})",
                      "json: csfs filters must be array"},
        MalformedCase{"FilterNotObject", one_filter("7"),
                      "json: element 0 of segment_filters must be an object"},
        MalformedCase{"FilterNameNotString", one_filter(R"({"dbg_name": []})"),
                      "json: csf dbg_name type not string"},
        MalformedCase{"ActionNotString", one_filter(R"({"action": 4})"),
                      "json: csf action type not string"},
        MalformedCase{"UnknownAction", one_filter(R"({"action": "sideways"})"),
                      "json: csf unknown action: sideways"},
        MalformedCase{"ActionNone", one_filter(R"({"action": "none"})"),
                      "json: csf unknown action: none"},
        MalformedCase{"CriteriaNotArray", one_filter(R"({"action": "keep", "criteria": {}})"),
                      "json: csf criteria must be array"},
        MalformedCase{"TestNotString", one_criterion(R"({"test": 1, "test_val": 1})"),
                      "json: csfc test type not string"},
        MalformedCase{"UnknownTest", one_criterion(R"({"test": "size_gt", "test_val": 1})"),
                      "json: csfc unknown test: size_gt"},
        MalformedCase{"IntWrongType", one_criterion(R"({"test": "is_rcow", "test_val": true})"),
                      "json: test_val expected to be INT(3), was boolean(1)"},
        MalformedCase{"IntNotNumber", one_criterion(R"({"test": "is_rcow", "test_val": "yes"})"),
                      "json: test_val \"yes\" is not a decimal number"},
        MalformedCase{"SizeWrongType", one_criterion(R"({"test": "memsz_lt", "test_val": []})"),
                      "json: test_val expected to be SIZE (int), was array(5)"},
        MalformedCase{"SizeNegative", one_criterion(R"({"test": "memsz_lt", "test_val": -5})"),
                      "json: test_val -5 is not a size"},
        MalformedCase{"SizeNotNumber", one_criterion(R"({"test": "memsz_lt", "test_val": "4k"})"),
                      "json: test_val \"4k\" is not a decimal number"},
        MalformedCase{"StringWrongType",
                      one_criterion(R"({"test": "filename_substr", "test_val": 3})"),
                      "json: test_val expected to be STRING, was 3"},
        MalformedCase{"NoTestVal", one_criterion(R"({"test": "memsz_lt"})"),
                      "json: test or test_val not specified"},
        MalformedCase{"NoTest", one_criterion(R"({"test_val": 1})"),
                      "json: test or test_val not specified"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OptionsFile, MissingFileIsAnErrorAndTheRunGoesOn)
{
    BoundLog log(DBG_INFO);
    TempDir dir;
    crashkeep_opts opts;
    EXPECT_EQ(read_options_file((dir / "none.json").c_str(), opts), -1);
    EXPECT_TRUE(log.contains("[ERROR]: Could not open \"" + dir / "none.json" + "\""));
    EXPECT_TRUE(opts.seg_filter_head.empty());
}

TEST(OptionsFile, BadDebugLevelStopsReadingButKeepsTheSetsBeforeIt)
{
    Loaded l = load(R"({"process_options":[{"name":"default"}], "debug_level": 4,
                        "sparse_read": 1})");
    EXPECT_EQ(l.result, -1);
    EXPECT_NE(l.log.find("json: debug_level must be string"), std::string::npos);
    EXPECT_EQ(l.opts.seg_filter_head.size(), 1u);
    EXPECT_EQ(l.opts.sparse_read, 0) << "keys after the bad one are not read";
}

TEST(OptionsFile, DebugLevelAppliesWhileTheRestIsRead)
{
    Loaded l = load(R"({"debug_level": "verbose", "process_options":[{"name":"default"}],
                        "colour": "blue", "comment": 1})");
    EXPECT_EQ(l.result, 0);
    EXPECT_EQ(l.opts.debug_level, DBG_VERBOSE);
    EXPECT_NE(l.log.find("Parsing process_options: name: \"default\""), std::string::npos);
    EXPECT_NE(l.log.find("unrecognized key in json file: \"colour\" -- ignoring"),
              std::string::npos);
    EXPECT_NE(l.log.find("unrecognized key in json file: \"comment\" -- ignoring"),
              std::string::npos);
}

struct SizeCase {
    const char* json_value;
    std::size_t bytes;
    bool illegal;
};

class FilebufSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FilebufSize, IsReadInMiBOrWithItsSuffix)
{
    Loaded l = load(std::string(R"({"process_options":[{"name":"default","filebuf_size":)") +
                    GetParam().json_value + "}]}");
    ASSERT_EQ(l.result, 0) << l.log;
    EXPECT_EQ(l.opts.seg_filter_head.at(0).filebuf_size, GetParam().bytes);
    EXPECT_EQ(l.log.find("json: illegal value for filebuf_size") != std::string::npos,
              GetParam().illegal)
        << l.log;
}

INSTANTIATE_TEST_SUITE_P(Table, FilebufSize,
                         ::testing::Values(SizeCase{"64", 64ULL << 20, false},
                                           SizeCase{"\"64\"", 64ULL << 20, false},
                                           SizeCase{"\"64M\"", 64ULL << 20, false},
                                           SizeCase{"\"64k\"", 65536, false},
                                           SizeCase{"\"64K\"", 65536, false},
                                           SizeCase{"\"2G\"", 2ULL << 30, false},
                                           SizeCase{"4096", 4096ULL << 20, false},
                                           SizeCase{"\"64m\"", 64, true},
                                           SizeCase{"\"64 M\"", 64, true},
                                           SizeCase{"\"lots\"", 0, true},
                                           SizeCase{"-1", 0, true}),
                         testing::CaseIndexName());

struct SparseCase {
    const char* json_value;
    int expected;
};

class SparseReadKey : public ::testing::TestWithParam<SparseCase> {};

TEST_P(SparseReadKey, TakesStringsBooleansAndIntegers)
{
    BoundLog log(DBG_INFO);
    TempDir dir;
    testing::write_file(dir / "o.json",
                        std::string(R"({"sparse_read":)") + GetParam().json_value + "}");
    crashkeep_opts opts;
    opts.sparse_read = 7;
    EXPECT_EQ(read_options_file((dir / "o.json").c_str(), opts), 0);
    EXPECT_EQ(opts.sparse_read, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, SparseReadKey,
                         ::testing::Values(SparseCase{"\"on\"", 1}, SparseCase{"\"true\"", 1},
                                           SparseCase{"\"On\"", 0}, SparseCase{"true", 1},
                                           SparseCase{"false", 0}, SparseCase{"5", 1},
                                           SparseCase{"0", 0}, SparseCase{"1.5", 7}),
                         testing::CaseIndexName());

TEST(OptionsDump, ListsTheLevelAndEverySetAtDebug)
{
    Loaded l = load(kValidOptions);
    BoundLog log(DBG_DEBUG);
    l.opts.debug_level = DBG_WARN;
    dump_options(l.opts);
    std::string text = log.text();
    for (const char* line : {"--v-- CRASHKEEP OPTS: --v--", "  dbg_level: WARN", "  SET: default",
                             "    FILTER: big anon : DELETE", "      memsize > 0x1000",
                             "      file is notrcow", "      filename matches regex (^/shm/)",
                             "      filesize < 0x40", "    FILTER: (unnamed) : KEEP_FROM_PIPE",
                             "  SET: ^qvm", "--^-- CRASHKEEP OPTS: --^--"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace crashkeep
