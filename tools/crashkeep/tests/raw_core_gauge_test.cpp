// The gauge that tells a whole core kept as it came from a cut one and from
// bytes that are no ELF core, fed at once and in small pieces.
#include "raw_core_gauge.h"

#include <elf.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "synthetic_core.h"
#include "test_support.h"

namespace crashkeep {
namespace {

using Kind = RawCoreVerdict::Kind;

testing::SyntheticCore core_of(bool is_64, bool big_endian, testing::CoreLayout layout)
{
    testing::CoreSpec spec = testing::typical_core(is_64, big_endian);
    spec.layout = layout;
    return testing::make_core(spec);
}

struct GaugeCase {
    const char* name;
    bool is_64;
    bool big_endian;
    testing::CoreLayout layout;
    // The bytes that come, made from the whole core.
    std::function<std::string(const std::string&)> came;
    Kind kind;
    // The bytes the headers call for; -1: the whole core's size.
    long long expected;
};

const GaugeCase kGauged[] = {
    {"Whole64", true, false, testing::CoreLayout::kKernel, [](const std::string& b) { return b; },
     Kind::whole, -1},
    {"LastByteMissing", true, false, testing::CoreLayout::kKernel,
     [](const std::string& b) { return b.substr(0, b.size() - 1); }, Kind::cut, -1},
    {"Whole32Msb", false, true, testing::CoreLayout::kKernel,
     [](const std::string& b) { return b; }, Kind::whole, -1},
    {"InTheNote32Msb", false, true, testing::CoreLayout::kKernel,
     [](const std::string& b) { return b.substr(0, 0x150); }, Kind::cut, -1},
    // gdb's layout: the section header table is the core's last part.
    {"GcoreWhole", true, false, testing::CoreLayout::kGcore,
     [](const std::string& b) { return b; }, Kind::whole, -1},
    {"GcoreInItsSectionHeaders", true, false, testing::CoreLayout::kGcore,
     [](const std::string& b) { return b.substr(0, b.size() - 10); }, Kind::cut, -1},
    {"InTheTable", true, false, testing::CoreLayout::kKernel,
     [](const std::string& b) { return b.substr(0, sizeof(Elf64_Ehdr) + 20); }, Kind::cut,
     sizeof(Elf64_Ehdr) + 4 * sizeof(Elf64_Phdr)},
    {"Empty", true, false, testing::CoreLayout::kKernel,
     [](const std::string&) { return std::string(); }, Kind::cut, sizeof(Elf64_Ehdr)},
    {"MagicOnly", true, false, testing::CoreLayout::kKernel,
     [](const std::string& b) { return b.substr(0, 3); }, Kind::cut, sizeof(Elf64_Ehdr)},
    {"NotACoreButAProgram", true, false, testing::CoreLayout::kKernel,
     [](const std::string& b) {
         std::string p = b;
         p[offsetof(Elf64_Ehdr, e_type)] = ET_EXEC;
         return p;
     },
     Kind::not_a_core, 0},
    {"Text", true, false, testing::CoreLayout::kKernel,
     [](const std::string&) { return std::string(5000, 'x'); }, Kind::not_a_core, 0},
};

class RawCoreGaugeTable : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RawCoreGaugeTable, TellsWholeFromCutAndFromNoCoreFedInAnyPieces)
{
    for (const GaugeCase& c : kGauged) {
        SCOPED_TRACE(c.name);
        std::string whole = core_of(c.is_64, c.big_endian, c.layout).bytes;
        std::string bytes = c.came(whole);
        RawCoreGauge gauge;
        std::size_t piece = GetParam() == 0 ? bytes.size() + 1 : GetParam();
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            std::string part = bytes.substr(at, piece);
            gauge.feed(std::as_bytes(std::span(part.data(), part.size())));
        }
        RawCoreVerdict v = gauge.verdict();
        EXPECT_EQ(v.kind, c.kind);
        EXPECT_EQ(v.received, bytes.size());
        EXPECT_EQ(v.expected, c.expected < 0 ? whole.size() : static_cast<std::uint64_t>(c.expected));
    }
}

// Fed at once, a byte at a time, and in pieces of 7 bytes.
INSTANTIATE_TEST_SUITE_P(Pieces, RawCoreGaugeTable, ::testing::Values(0u, 1u, 7u));

}  // namespace
}  // namespace crashkeep
