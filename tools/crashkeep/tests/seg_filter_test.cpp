#include "seg_filter.h"

#include <elf.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "io_test_support.h"

namespace crashkeep {
namespace {

using testing::BoundLog;
using testing::TempDir;

seg_filter_set named_set(const char* name)
{
    seg_filter_set set;
    set.name = name;
    return set;
}

struct SetChoice {
    std::vector<const char*> names;
    const char* procname;
    int chosen;  // index into names; -1: the built-in keep-everything set
};

class FindFilterSet : public ::testing::TestWithParam<SetChoice> {};

TEST_P(FindFilterSet, ChoosesTheFirstMatchingExpressionElseTheDefault)
{
    BoundLog log(DBG_INFO);
    SegFilterSetList sets;
    for (const char* name : GetParam().names)
        sets.push_back(named_set(name));
    const seg_filter_set& chosen = find_filter_set(sets, GetParam().procname);
    if (GetParam().chosen < 0)
        EXPECT_EQ(&chosen, &keep_everything_set());
    else
        EXPECT_EQ(&chosen, &sets.at(static_cast<std::size_t>(GetParam().chosen)));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FindFilterSet,
    ::testing::Values(SetChoice{{"default", "vm"}, "qvm_main", 1},
                      SetChoice{{"default", "^vm$"}, "qvm_main", 0},
                      SetChoice{{"default", "other", "default"}, "x", 2},
                      SetChoice{{"a(b", "qvm"}, "qvm_main", 1},  // does not compile: skipped
                      SetChoice{{"sess", "ses+m"}, "sessmgr", 0},
                      SetChoice{{"nomatch"}, "qvm_main", -1},
                      SetChoice{{}, "qvm_main", -1}),
    testing::CaseIndexName());

TEST(FindFilterSet, UnnamedSetIsReportedAndPassedOver)
{
    BoundLog log(DBG_INFO);
    SegFilterSetList sets{seg_filter_set{}, named_set("default")};
    EXPECT_EQ(&find_filter_set(sets, "x"), &sets[1]);
    EXPECT_TRUE(log.contains("Found unnamed filter set (corrupted .opts file)"));
}

TEST(FindFilterSet, NoSetForTheProcessKeepsEverySegment)
{
    BoundLog log(DBG_INFO);
    const seg_filter_set& set = find_filter_set({}, "qvm_main");
    EXPECT_TRUE(log.contains("[ERROR]: No filter set for process \"qvm_main\""));
    phdr_info seg;
    seg.p_type = PT_LOAD;
    seg.p_memsz = seg.p_filesz = 4096;
    EXPECT_EQ(get_segment_action(set, seg), SFAT_NONE);
}

seg_filter_criteria criterion(seg_filter_criteria_type test,
                              std::variant<int, std::size_t, std::string> value)
{
    seg_filter_criteria c;
    c.test = test;
    c.test_val = std::move(value);
    return c;
}

seg_filter_set one_filter_set(std::vector<seg_filter_criteria> criteria,
                              seg_filter_action_type action = SFAT_DELETE)
{
    seg_filter f;
    f.dbg_name = "under test";
    f.criteria = std::move(criteria);
    f.action = action;
    seg_filter_set set = named_set("default");
    set.filters.push_back(std::move(f));
    return set;
}

struct Segment {
    const char* filename = nullptr;
    std::uint64_t filesz = 0x1000;
    std::uint64_t memsz = 0x1000;
    int is_rcow = 0;
    std::uint32_t type = PT_LOAD;
};

phdr_info make_segment(const Segment& s)
{
    phdr_info seg;
    seg.filename = s.filename;
    seg.p_filesz = s.filesz;
    seg.p_memsz = s.memsz;
    seg.is_rcow = s.is_rcow;
    seg.p_type = s.type;
    return seg;
}

struct CriterionCase {
    seg_filter_criteria_type test;
    std::variant<int, std::size_t, std::string> value;
    Segment segment;
    bool passes;
};

class Criterion : public ::testing::TestWithParam<CriterionCase> {};

TEST_P(Criterion, DecidesWhetherTheFilterApplies)
{
    BoundLog log(DBG_INFO);
    const CriterionCase& c = GetParam();
    seg_filter_set set = one_filter_set({criterion(c.test, c.value)});
    EXPECT_EQ(get_segment_action(set, make_segment(c.segment)),
              c.passes ? SFAT_DELETE : SFAT_NONE);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Criterion,
    ::testing::Values(
        CriterionCase{SFCT_FILENAME_SUBSTR, std::string("libc"), {.filename = "/lib/libc.so.6"}, true},
        CriterionCase{SFCT_FILENAME_SUBSTR, std::string("libm"), {.filename = "/lib/libc.so.6"}, false},
        CriterionCase{SFCT_FILENAME_SUBSTR, std::string(""), {}, false},
        CriterionCase{SFCT_FILENAME_REGEX, std::string("lib[a-z]*\\.so"), {.filename = "/lib/libc.so.6"}, true},
        CriterionCase{SFCT_FILENAME_REGEX, std::string("^/usr"), {.filename = "/lib/libc.so.6"}, false},
        CriterionCase{SFCT_FILENAME_REGEX, std::string("."), {}, false},
        // A broken expression fails the criterion instead of ending the run.
        CriterionCase{SFCT_FILENAME_REGEX, std::string("a\\{1"), {.filename = "a"}, false},
        CriterionCase{SFCT_IS_RCOW, 1, {.is_rcow = 1}, true},
        CriterionCase{SFCT_IS_RCOW, 5, {.is_rcow = 0}, false},
        CriterionCase{SFCT_IS_RCOW, 0, {.is_rcow = 0}, true},
        CriterionCase{SFCT_IS_RCOW, 0, {.is_rcow = 1}, false},
        CriterionCase{SFCT_FILESZ_LT, std::size_t{0x1000}, {.filesz = 0xfff}, true},
        CriterionCase{SFCT_FILESZ_LT, std::size_t{0x1000}, {.filesz = 0x1000}, false},
        CriterionCase{SFCT_FILESZ_GT, std::size_t{0x1000}, {.filesz = 0x1001}, true},
        CriterionCase{SFCT_MEMSZ_GT, std::size_t{0x1000}, {.memsz = 0x1000}, false},
        CriterionCase{SFCT_MEMSZ_GT, std::size_t{0x1000}, {.memsz = 0x10000000000}, true},
        CriterionCase{SFCT_MEMSZ_LT, std::size_t{0x1000}, {.memsz = 0xfff}, true}),
    testing::CaseIndexName());

struct PermsCase {
    const char* pattern;
    mode_t mode;
    bool passes;
};

class FilePerms : public ::testing::TestWithParam<PermsCase> {};

TEST_P(FilePerms, TestsTheOwnerBitsOfTheMappedFile)
{
    BoundLog log(DBG_INFO);
    TempDir dir;
    std::string file = dir / "f";
    testing::write_file(file, "x");
    ASSERT_EQ(::chmod(file.c_str(), GetParam().mode), 0);
    seg_filter_set set = one_filter_set({criterion(SFCT_FILE_PERMS, std::string(GetParam().pattern))});
    EXPECT_EQ(get_segment_action(set, make_segment({.filename = file.c_str()})),
              GetParam().passes ? SFAT_DELETE : SFAT_NONE);
}

INSTANTIATE_TEST_SUITE_P(Table, FilePerms,
                         ::testing::Values(PermsCase{"r_.", 0444, true}, PermsCase{"r_.", 0455, true},
                                           PermsCase{"r_.", 0644, false}, PermsCase{"rwx", 0700, true},
                                           PermsCase{"...", 0000, true}, PermsCase{"__x", 0100, true},
                                           PermsCase{"rw", 0644, false}, PermsCase{"rwz", 0777, false},
                                           PermsCase{"x..", 0777, false}),
                         testing::CaseIndexName());

TEST(FilePerms, InvalidPatternIsReported)
{
    BoundLog log(DBG_INFO);
    seg_filter_set set = one_filter_set({criterion(SFCT_FILE_PERMS, std::string("rwz"))});
    EXPECT_EQ(get_segment_action(set, make_segment({.filename = "/"})), SFAT_NONE);
    EXPECT_TRUE(log.contains("Invalid file permissions.  Permissions must match: [r._][w._][x._]"));
}

TEST(SegmentAction, NonLoadSegmentsAreAlwaysKept)
{
    BoundLog log(DBG_INFO);
    seg_filter_set set = one_filter_set({}, SFAT_DELETE);
    EXPECT_EQ(get_segment_action(set, make_segment({.type = PT_NOTE})), SFAT_KEEP);
    EXPECT_EQ(get_segment_action(set, make_segment({})), SFAT_DELETE);
}

TEST(SegmentAction, FirstMatchingFilterDecides)
{
    BoundLog log(DBG_INFO);
    seg_filter_set set = one_filter_set({criterion(SFCT_MEMSZ_GT, std::size_t{0x10000})});
    seg_filter keep_file;
    keep_file.action = SFAT_KEEP_FROM_FILE;
    set.filters.push_back(keep_file);
    EXPECT_EQ(get_segment_action(set, make_segment({.memsz = 0x20000})), SFAT_DELETE);
    EXPECT_EQ(get_segment_action(set, make_segment({.memsz = 0x1000})), SFAT_KEEP_FROM_FILE);
}

struct VvarCase {
    seg_filter_action_type action;
    seg_filter_action_type result;
};

class VvarAction : public ::testing::TestWithParam<VvarCase> {};

TEST_P(VvarAction, VvarIsOnlyReadFromThePipeDeletedOrCopiedLocally)
{
    BoundLog log(DBG_INFO);
    seg_filter_set set = one_filter_set({}, GetParam().action);
    EXPECT_EQ(get_segment_action(set, make_segment({.filename = "[vvar]"})), GetParam().result);
    EXPECT_EQ(log.count("overriding action to delete"),
              GetParam().action != GetParam().result ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VvarAction,
    ::testing::Values(VvarCase{SFAT_KEEP, SFAT_DELETE}, VvarCase{SFAT_KEEP_FROM_FILE, SFAT_DELETE},
                      VvarCase{SFAT_DELAY_AND_READ_FROM_FILE, SFAT_DELETE},
                      VvarCase{SFAT_DELAY_AND_READ_FROM_RCOW_SS, SFAT_DELETE},
                      VvarCase{SFAT_KEEP_FROM_PIPE, SFAT_KEEP_FROM_PIPE},
                      VvarCase{SFAT_DELETE, SFAT_DELETE},
                      VvarCase{SFAT_DELAY_AND_READ_LOCAL, SFAT_DELAY_AND_READ_LOCAL}),
    testing::CaseIndexName());

TEST(ActionNames, BothSpellingsReadAndUpperCaseIsPrinted)
{
    for (int a = SFAT_KEEP; a <= SFAT_DELAY_AND_READ_LOCAL; ++a)
        EXPECT_EQ(str_to_action(action_to_str(a)), a) << a;
    EXPECT_EQ(str_to_action("delay_copy_local"), SFAT_DELAY_AND_READ_LOCAL);
    EXPECT_EQ(str_to_action("keep_pipe"), SFAT_KEEP_FROM_PIPE);
    EXPECT_EQ(str_to_action("Keep"), SFAT_NONE);
    EXPECT_EQ(str_to_action("none"), SFAT_NONE);
    EXPECT_EQ(str_to_action(nullptr), SFAT_NONE);
    EXPECT_STREQ(action_to_str(8), "UNKNOWN_ACTION");
}

TEST(FilterCopies, ShareTheCompiledExpression)
{
    BoundLog log(DBG_DEBUG);
    seg_filter_set set = one_filter_set({criterion(SFCT_FILENAME_REGEX, std::string("so$"))});
    phdr_info seg = make_segment({.filename = "/lib/x.so"});
    EXPECT_EQ(get_segment_action(set, seg), SFAT_DELETE);
    seg_filter_set copy = set;
    EXPECT_EQ(get_segment_action(copy, seg), SFAT_DELETE);
    EXPECT_EQ(log.count("compiling regex"), 1);
}

}  // namespace
}  // namespace crashkeep
