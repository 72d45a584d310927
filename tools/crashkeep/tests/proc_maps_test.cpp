#include "proc_maps.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "io_test_support.h"

namespace crashkeep {
namespace {

using testing::BoundLog;

struct LineCase {
    const char* line;
    std::uint64_t start;
    std::uint64_t end;
    const char* perms;
    std::uint64_t offset;
    std::uint64_t inode;
    std::optional<std::string> name;
    bool deleted;
};

class MapsLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(MapsLine, ParsesEveryColumn)
{
    const LineCase& c = GetParam();
    auto e = parse_maps_line(c.line);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->start, c.start);
    EXPECT_EQ(e->end, c.end);
    EXPECT_EQ(std::string(e->perms, 4), c.perms);
    EXPECT_EQ(e->offset, c.offset);
    EXPECT_EQ(e->inode, c.inode);
    EXPECT_EQ(e->name, c.name);
    EXPECT_EQ(e->deleted, c.deleted);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MapsLine,
    ::testing::Values(
        LineCase{"55d0c0a00000-55d0c0a21000 r-xp 00002000 08:01 1835013                    "
                 "/usr/bin/qvm_main",
                 0x55d0c0a00000, 0x55d0c0a21000, "r-xp", 0x2000, 1835013, "/usr/bin/qvm_main",
                 false},
        LineCase{"7ffd1e9f6000-7ffd1ea17000 rw-p 00000000 00:00 0                          [stack]",
                 0x7ffd1e9f6000, 0x7ffd1ea17000, "rw-p", 0, 0, "[stack]", false},
        LineCase{"7f3a2c000000-7f3a2c021000 rw-p 00000000 00:00 0 ", 0x7f3a2c000000,
                 0x7f3a2c021000, "rw-p", 0, 0, std::nullopt, false},
        LineCase{"7f3a2c000000-7f3a2c021000 rw-p 00000000 00:00 0", 0x7f3a2c000000,
                 0x7f3a2c021000, "rw-p", 0, 0, std::nullopt, false},
        LineCase{"7f00-8f00 rw-s 00001000 00:05 77   /tmp/x (deleted)", 0x7f00, 0x8f00, "rw-s",
                 0x1000, 77, "/tmp/x", true},
        // A blank inside a path belongs to it: the first word would name another file.
        LineCase{"1000-2000 r--p 00000000 08:01 12 /srv/my file.so", 0x1000, 0x2000, "r--p", 0,
                 12, "/srv/my file.so", false},
        LineCase{"ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0  [vsyscall]",
                 0xffffffffff600000, 0xffffffffff601000, "--xp", 0, 0, "[vsyscall]", false},
        // Device numbers wider than two hex digits: a major above 0xff (NVMe)
        // and an anonymous device's minor above 0xff (tmpfs, overlay).
        LineCase{"7f10-7f20 r-xp 00001000 103:02 1835013   /usr/lib/libc.so.6", 0x7f10, 0x7f20,
                 "r-xp", 0x1000, 1835013, "/usr/lib/libc.so.6", false},
        LineCase{"7f10-7f20 rw-s 00000000 00:10a 4242 /dev/shm/ring (deleted)", 0x7f10, 0x7f20,
                 "rw-s", 0, 4242, "/dev/shm/ring", true}),
    testing::CaseIndexName());

TEST(MapsLine, FewerThanSixColumnsIsNoEntry)
{
    EXPECT_FALSE(parse_maps_line("1000-2000 r-xp 00000000 08:01").has_value());
    EXPECT_FALSE(parse_maps_line("").has_value());
    EXPECT_FALSE(parse_maps_line("garbage").has_value());
}

struct FindCase {
    std::uint64_t address;
    int entry;  // index found, -1 for none
};

class FindMapEntry : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindMapEntry, FindsTheEntryHoldingTheAddress)
{
    // Two adjoining entries, a gap, a third.
    std::vector<MapEntry> entries(3);
    entries[0].start = 0x1000, entries[0].end = 0x3000;
    entries[1].start = 0x3000, entries[1].end = 0x4000;
    entries[2].start = 0x8000, entries[2].end = 0x9000;
    ProcMaps maps(entries);

    const MapEntry* e = maps.find_map_entry(GetParam().address);
    if (GetParam().entry < 0)
        EXPECT_EQ(e, nullptr);
    else
        EXPECT_EQ(e, &maps.entries()[static_cast<std::size_t>(GetParam().entry)]);
}

INSTANTIATE_TEST_SUITE_P(Table, FindMapEntry,
                         ::testing::Values(FindCase{0x0, -1}, FindCase{0xfff, -1},
                                           FindCase{0x1000, 0}, FindCase{0x2fff, 0},
                                           FindCase{0x3000, 1},  // end of 0 starts 1
                                           FindCase{0x4000, -1},  // end of 1, in the gap
                                           FindCase{0x7fff, -1}, FindCase{0x8000, 2},
                                           FindCase{0x8fff, 2}, FindCase{0x9000, -1},
                                           FindCase{~0ULL, -1}),
                         testing::CaseIndexName());

TEST(MapEntryCompare, PlacesAnAddressAgainstAnEntry)
{
    MapEntry e;
    e.start = 0x1000;
    e.end = 0x2000;
    EXPECT_EQ(map_entry_compare(0xfff, e), -1);
    EXPECT_EQ(map_entry_compare(0x1000, e), 0);
    EXPECT_EQ(map_entry_compare(0x1fff, e), 0);
    EXPECT_EQ(map_entry_compare(0x2000, e), 1);
}

TEST(ReadProcMaps, FindsOwnStackHeapAndCode)
{
    BoundLog log;
    auto maps = read_proc_maps(::getpid());
    ASSERT_TRUE(maps.ok());
    int local = 0;
    const MapEntry* stack = maps.value().find_map_entry(reinterpret_cast<std::uintptr_t>(&local));
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->name, std::optional<std::string>("[stack]"));
    const MapEntry* code = maps.value().find_map_entry(
        reinterpret_cast<std::uintptr_t>(&parse_maps_line));
    ASSERT_NE(code, nullptr);
    ASSERT_TRUE(code->name.has_value());
    EXPECT_EQ(std::string(code->perms, 4).substr(0, 3), "r-x");
    for (std::size_t i = 1; i < maps.value().size(); ++i)
        EXPECT_LE(maps.value().entries()[i - 1].end, maps.value().entries()[i].start);
}

TEST(ReadMapsFile, MissingOrMalformedFileIsFatal)
{
    BoundLog log;
    testing::TempDir dir;
    EXPECT_FALSE(read_maps_file(dir / "none").ok());
    EXPECT_TRUE(log.contains("[FATAL]: Could not open " + dir / "none"));

    testing::write_file(dir / "maps", "1000-2000 r-xp 00000000 08:01 5 /bin/a\nnot a line\n");
    EXPECT_FALSE(read_maps_file(dir / "maps").ok());
    EXPECT_TRUE(log.contains("[FATAL]: unexpected entry in " + dir / "maps" +
                             ": [not a line] (line 2)"));
}

}  // namespace
}  // namespace crashkeep
