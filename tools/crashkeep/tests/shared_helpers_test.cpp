#include <gtest/gtest.h>

#include <span>

#include "safe_text.h"
#include "start_time.h"
#include "test_support.h"

namespace crashkeep {
namespace {

struct ElapsedCase {
    timeval start;
    timeval now;
    std::int64_t ms;
};

class ElapsedMs : public ::testing::TestWithParam<ElapsedCase> {};

TEST_P(ElapsedMs, BorrowsASecondForNegativeMicroseconds)
{
    EXPECT_EQ(elapsed_ms_between(GetParam().start, GetParam().now), GetParam().ms);
}

INSTANTIATE_TEST_SUITE_P(Table, ElapsedMs,
                         ::testing::Values(ElapsedCase{{10, 0}, {10, 0}, 0},
                                           ElapsedCase{{10, 0}, {12, 345678}, 2345},
                                           ElapsedCase{{1, 900}, {2, 100}, 999},
                                           ElapsedCase{{5, 999999}, {6, 0}, 0},
                                           ElapsedCase{{100, 500000}, {103, 499999}, 2999}),
                         testing::CaseIndexName());

TEST(FormatElapsed, PrintsSecondsAndZeroPaddedMilliseconds)
{
    EXPECT_EQ(format_elapsed(0), "0.000");
    EXPECT_EQ(format_elapsed(7), "0.007");
    EXPECT_EQ(format_elapsed(12345), "12.345");
}

struct AsprintfCase {
    std::size_t cap;
    const char* arg;
    std::string text;
    int result;
};

class BoundedAsprintf : public ::testing::TestWithParam<AsprintfCase> {};

TEST_P(BoundedAsprintf, CutsAtCapMinusOneAndReportsTheFullLength)
{
    std::string out = "stale";
    int n = bounded_asprintf(out, GetParam().cap, "<%s>", GetParam().arg);
    EXPECT_EQ(n, GetParam().result);
    EXPECT_EQ(out, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Table, BoundedAsprintf,
                         ::testing::Values(AsprintfCase{4096, "abc", "<abc>", 5},
                                           AsprintfCase{6, "abc", "<abc>", 5},
                                           AsprintfCase{5, "abc", "<abc", 5},
                                           AsprintfCase{2, "abc", "<", 5},
                                           AsprintfCase{1, "abc", "", 5},
                                           AsprintfCase{4096, "", "<>", 2}),
                         testing::CaseIndexName());

TEST(BoundedAsprintf, LongTextIsCutAt4095Characters)
{
    std::string longer(5000, 'x');
    std::string out;
    EXPECT_EQ(bounded_asprintf(out, 4096, "%s", longer.c_str()), 5000);
    EXPECT_EQ(out, std::string(4095, 'x'));
}

struct ReplaceCase {
    std::string in;
    std::string out;
};

class ReplaceChar : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceChar, ReplacesEveryOccurrence)
{
    std::string text = GetParam().in;
    replace_char(std::span<char>(text.data(), text.size() + 1), '!', '_');
    EXPECT_EQ(text, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Table, ReplaceChar,
                         ::testing::Values(ReplaceCase{"a!b!c_5", "a_b_c_5"},
                                           ReplaceCase{"!!", "__"}, ReplaceCase{"", ""},
                                           ReplaceCase{"plain", "plain"},
                                           ReplaceCase{"/x/!usr!bin!app!", "/x/_usr_bin_app_"}),
                         testing::CaseIndexName());

TEST(BoundedEquals, ComparesAtMostTheGivenLength)
{
    EXPECT_TRUE(bounded_equals("DEBUG", "DEBUG", 20));
    EXPECT_FALSE(bounded_equals("Debug", "DEBUG", 20));
    EXPECT_FALSE(bounded_equals("", "OFF", 20));
    EXPECT_FALSE(bounded_equals(nullptr, "OFF", 20));
    EXPECT_FALSE(bounded_equals("DEBUGGING", "DEBUG", 20));
}

}  // namespace
}  // namespace crashkeep
