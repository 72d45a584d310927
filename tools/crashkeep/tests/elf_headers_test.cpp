#include "elf_headers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>

#include "io_test_support.h"
#include "proc_maps.h"
#include "synthetic_core.h"

namespace crashkeep {
namespace {

using testing::BoundLog;
using testing::CoreSpec;
using testing::make_core;
using testing::stream_of;
using testing::SyntheticCore;
using testing::typical_core;

struct Shape {
    bool is_64;
    bool big_endian;
};

class ValidCore : public ::testing::TestWithParam<Shape> {};

TEST_P(ValidCore, ReadsEveryFieldInHostOrderAndStoresBackInCoreOrder)
{
    BoundLog log;
    CoreSpec spec = typical_core(GetParam().is_64, GetParam().big_endian);
    SyntheticCore core = make_core(spec);
    PipeReader pipe(stream_of(core.bytes));

    auto headers = read_core_headers(pipe);
    ASSERT_TRUE(headers.ok()) << log.text();
    CoreHeaders& h = headers.value();
    EXPECT_EQ(h.is_64(), GetParam().is_64);
    EXPECT_EQ(h.same_endian(), !GetParam().big_endian);
    EXPECT_EQ(h.header_size(), core.header_size);
    EXPECT_EQ(h.phdrs_orig_count(), 4);
    EXPECT_EQ(pipe._ftell(), core.header_size + 4 * core.entry_size);
    EXPECT_EQ(log.contains("Core endianess differs from host endianess (little/big)"),
              GetParam().big_endian);

    for (int i = 0; i < 4; ++i) {
        ProgramHeader p = h.phdr(i);
        const auto& s = spec.segments[static_cast<std::size_t>(i)];
        EXPECT_EQ(p.p_type, s.type) << i;
        EXPECT_EQ(p.p_offset, core.offsets[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(p.p_vaddr, s.vaddr) << i;
        EXPECT_EQ(p.p_filesz, s.filesz) << i;
        EXPECT_EQ(p.p_memsz, s.memsz) << i;
        EXPECT_EQ(p.p_align, s.align) << i;
        EXPECT_EQ(p.p_flags, s.flags) << i;
    }

    h.store_layout(1, 0x1234, 0x20);
    h.set_e_phnum(3);
    EXPECT_EQ(h.phdr(1).p_offset, 0x1234u);
    EXPECT_EQ(h.phdr(1).p_filesz, 0x20u);
    EXPECT_EQ(h.phdr(1).p_memsz, spec.segments[1].memsz);
    EXPECT_EQ(h.e_phnum(), 3);

    // The stored values are in the core's order and width.
    std::size_t word = GetParam().is_64 ? 8 : 4;
    std::string expected(word, '\0');
    testing::put(expected, 0, 0x1234, word, GetParam().big_endian);
    std::size_t off = GetParam().is_64 ? offsetof(Elf64_Phdr, p_offset)
                                       : offsetof(Elf32_Phdr, p_offset);
    auto entry = h.phdr_entry(1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.data()) + off, word), expected);
    auto ehdr = h.ehdr();
    std::size_t phnum = GetParam().is_64 ? offsetof(Elf64_Ehdr, e_phnum)
                                         : offsetof(Elf32_Ehdr, e_phnum);
    std::string three(2, '\0');
    testing::put(three, 0, 3, 2, GetParam().big_endian);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ehdr.data()) + phnum, 2), three);
}

INSTANTIATE_TEST_SUITE_P(EitherClassEitherOrder, ValidCore,
                         ::testing::Values(Shape{true, false}, Shape{true, true},
                                           Shape{false, false}, Shape{false, true}),
                         [](const auto& info) {
                             return std::string(info.param.is_64 ? "Elf64" : "Elf32") +
                                    (info.param.big_endian ? "Big" : "Little");
                         });

// Field offsets of either class, for the corruptions below.
struct Field {
    std::size_t off64;
    std::size_t off32;
    std::size_t width64;
    std::size_t width32;
};
constexpr Field kPhentsize{offsetof(Elf64_Ehdr, e_phentsize), offsetof(Elf32_Ehdr, e_phentsize),
                           2, 2};
constexpr Field kPhoff{offsetof(Elf64_Ehdr, e_phoff), offsetof(Elf32_Ehdr, e_phoff), 8, 4};
constexpr Field kPOffset{offsetof(Elf64_Phdr, p_offset), offsetof(Elf32_Phdr, p_offset), 8, 4};
constexpr Field kPFilesz{offsetof(Elf64_Phdr, p_filesz), offsetof(Elf32_Phdr, p_filesz), 8, 4};

void set_field(SyntheticCore& core, const Shape& shape, const Field& f, std::uint64_t value,
               std::size_t base = 0)
{
    testing::put(core.bytes, base + (shape.is_64 ? f.off64 : f.off32), value,
                 shape.is_64 ? f.width64 : f.width32, shape.big_endian);
}

void set_phdr_field(SyntheticCore& core, const Shape& shape, int index, const Field& f,
                    std::uint64_t value)
{
    set_field(core, shape, f, value,
              core.header_size + static_cast<std::size_t>(index) * core.entry_size);
}

struct MalformedCase {
    const char* name;
    Shape shape;
    std::function<void(SyntheticCore&, const Shape&)> corrupt;
    std::string logged;  // the line that names the fault, after its prefix
};

const std::string kFatal = "\x1b[1;31;40m[FATAL]: ";
const std::string kAssert = "\x1b[1;31;40mFAILED KPQ_ASSERT   ";

const MalformedCase kMalformed[] = {
    {"EndsAfterTenBytes", {true, false},
     [](SyntheticCore& c, const Shape&) { c.bytes.resize(10); },
     kFatal + "Failed to read Elf MAGIC and info (EI_NIDENT)"},
    {"EmptyPipe", {true, false}, [](SyntheticCore& c, const Shape&) { c.bytes.clear(); },
     kFatal + "Failed to read Elf MAGIC and info (EI_NIDENT)"},
    {"ByteOrder0", {true, false}, [](SyntheticCore& c, const Shape&) { c.bytes[EI_DATA] = 0; },
     kAssert + "ident[EI_DATA] == 1 || ident[EI_DATA] == 2"},
    {"ByteOrder3", {false, true}, [](SyntheticCore& c, const Shape&) { c.bytes[EI_DATA] = 3; },
     kAssert + "ident[EI_DATA] == 1 || ident[EI_DATA] == 2"},
    {"EndsInsideHeader", {true, false},
     [](SyntheticCore& c, const Shape&) { c.bytes.resize(40); },
     kFatal + "Failed to read the ELF header (40 of 64 bytes)"},
    {"Entry32In64BitCore", {true, true},
     [](SyntheticCore& c, const Shape& s) { set_field(c, s, kPhentsize, 32); },
     kAssert + "ctoh(ehdr64->e_phentsize) == sizeof(Elf64_Phdr)"},
    {"Entry56In32BitCore", {false, false},
     [](SyntheticCore& c, const Shape& s) { set_field(c, s, kPhentsize, 56); },
     kAssert + "ctoh(ehdr32->e_phentsize) == sizeof(Elf32_Phdr)"},
    {"EndsInsideTable", {false, false},
     [](SyntheticCore& c, const Shape&) { c.bytes.resize(c.header_size + 2 * c.entry_size + 5); },
     kFatal + "Could not read phdrs (2/4)"},
    {"SegmentInsideHeaders", {true, false},
     [](SyntheticCore& c, const Shape& s) { set_phdr_field(c, s, 0, kPOffset, 0x10); },
     kFatal + "Segment 0 at offset 0x10 overlaps the headers ending at 0x120"},
    {"SegmentsOverlap", {false, true},
     [](SyntheticCore& c, const Shape& s) { set_phdr_field(c, s, 3, kPOffset, 0x1000); },
     kFatal + "Segment 3 at offset 0x1000 overlaps segment 1 ending at 0x3000"},
    {"TableTooFarBehindTheHeader", {true, false},
     [](SyntheticCore& c, const Shape& s) { set_field(c, s, kPhoff, 0x40 + kMaxTableGap + 1); },
     kFatal + "Program headers at offset 0x100041 lie more than 0x100000 bytes behind the ELF "
              "header"},
    {"TableBehindTheEnd", {false, false},
     [](SyntheticCore& c, const Shape& s) { set_field(c, s, kPhoff, 0x8000); },
     kFatal + "Core ends at 0x4000 before its program headers at 0x8000"},
    {"OffsetPastAnyEnd", {true, false},
     [](SyntheticCore& c, const Shape& s) {
         set_phdr_field(c, s, 3, kPOffset, 0xfffffffffffff000ULL);
         set_phdr_field(c, s, 3, kPFilesz, 0x2000);
     },
     kFatal + "Segment 3: offset 0xfffffffffffff000 + size 0x2000 lies past the end of any core"},
};

class MalformedCore : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedCore, IsRefusedWithALoggedReason)
{
    const MalformedCase& c = GetParam();
    BoundLog log;
    SyntheticCore core = make_core(typical_core(c.shape.is_64, c.shape.big_endian));
    c.corrupt(core, c.shape);
    PipeReader pipe(stream_of(core.bytes));

    auto headers = read_core_headers(pipe);

    EXPECT_FALSE(headers.ok());
    EXPECT_EQ(log.count(c.logged + "\x1b[0m\n"), 1) << log.text();
}

INSTANTIATE_TEST_SUITE_P(Table, MalformedCore, ::testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.name); });

// What the kernel, gdb or another writer may put in a core's headers and
// the rewrite can still read from a pipe.
struct AcceptedCase {
    const char* name;
    Shape shape;
    testing::CoreLayout layout;
    std::function<void(SyntheticCore&, const Shape&)> change;
    bool read_as_64;
    std::string logged;  // a line that says what was unusual, "" for none
};

const AcceptedCase kAccepted[] = {
    {"Class0ReadAs64Bit", {true, false}, testing::CoreLayout::kKernel,
     [](SyntheticCore& c, const Shape&) { c.bytes[EI_CLASS] = 0; }, true,
     "ELF class 0 read as 64 bit"},
    {"Class3ReadAs64Bit", {true, true}, testing::CoreLayout::kKernel,
     [](SyntheticCore& c, const Shape&) { c.bytes[EI_CLASS] = 3; }, true,
     "ELF class 3 read as 64 bit"},
    {"MagicNotChecked", {false, false}, testing::CoreLayout::kKernel,
     [](SyntheticCore& c, const Shape&) { c.bytes[1] = 'X'; }, false,
     "ELF magic is 7f 58 4c 46 -- reading the core all the same"},
    {"GcoreNoteAfterTheLoads", {true, false}, testing::CoreLayout::kGcore, nullptr, true, ""},
    {"GcoreElf32Big", {false, true}, testing::CoreLayout::kGcore, nullptr, false, ""},
    {"TableFurtherOn", {true, true}, testing::CoreLayout::kTableFurtherOn, nullptr, true,
     "Program headers at offset 0x140: reading over 0x100 bytes after the ELF header"},
    {"TableOffsetInsideTheHeader", {true, false}, testing::CoreLayout::kKernel,
     [](SyntheticCore& c, const Shape& s) { set_field(c, s, kPhoff, 0); }, true,
     "Program headers at offset 0x0 lie inside the ELF header -- reading them right behind it"},
    {"EmptySegmentAnywhere", {true, false}, testing::CoreLayout::kKernel,
     [](SyntheticCore& c, const Shape& s) { set_phdr_field(c, s, 2, kPOffset, 0x10); }, true,
     ""},
};

class AcceptedCore : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedCore, IsReadWithEveryHeader)
{
    const AcceptedCase& c = GetParam();
    BoundLog log(DBG_INFO);
    CoreSpec spec = typical_core(c.shape.is_64, c.shape.big_endian);
    spec.layout = c.layout;
    SyntheticCore core = make_core(spec);
    if (c.change)
        c.change(core, c.shape);
    PipeReader pipe(stream_of(core.bytes));

    auto headers = read_core_headers(pipe);

    ASSERT_TRUE(headers.ok()) << log.text();
    const CoreHeaders& h = headers.value();
    EXPECT_EQ(h.is_64(), c.read_as_64);
    ASSERT_EQ(h.phdrs_orig_count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(h.phdr(i).p_vaddr, spec.segments[static_cast<std::size_t>(i)].vaddr) << i;
        EXPECT_EQ(h.phdr(i).p_filesz, spec.segments[static_cast<std::size_t>(i)].filesz) << i;
    }
    // Nothing past the table has been read: the segments follow.
    std::uint64_t table_end =
        (c.layout == testing::CoreLayout::kTableFurtherOn ? testing::kTableGap : 0) +
        core.header_size + 4 * core.entry_size;
    EXPECT_EQ(pipe._ftell(), table_end);
    EXPECT_EQ(log.contains("[ERROR]"), false) << log.text();
    if (!c.logged.empty())
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
}

INSTANTIATE_TEST_SUITE_P(Table, AcceptedCore, ::testing::ValuesIn(kAccepted),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CoreHeaderCount, TheLargestPlainCountIsRead)
{
    BoundLog log(DBG_INFO);
    CoreSpec spec{.is_64 = true, .big_endian = false, .segments = {}};
    spec.segments.assign(0xffff, testing::SegmentSpec{.vaddr = 0x1000, .memsz = testing::kCorePage});
    SyntheticCore core = make_core(spec);
    PipeReader pipe(stream_of(core.bytes));

    auto headers = read_core_headers(pipe);

    ASSERT_TRUE(headers.ok()) << log.text();
    EXPECT_EQ(headers.value().phdrs_orig_count(), 0xffff);
}

TEST(CoreHeaderDump, PrintsFieldsInCoreIndependentForm)
{
    BoundLog log(DBG_DEBUG);
    SyntheticCore core = make_core(typical_core(false, true));
    PipeReader pipe(stream_of(core.bytes));
    auto headers = read_core_headers(pipe);
    ASSERT_TRUE(headers.ok());

    print_ehdr(headers.value());
    print_phdr(headers.value(), 1);

    std::string dim = testing::kDim;
    std::string end = std::string(testing::kReset) + "\n";
    EXPECT_TRUE(log.contains(dim + "[DBG]:  EHDR: 32 bit" + end));
    EXPECT_TRUE(log.contains(dim + "[DBG]:     e_ident[EI_NIDENT] : 7f454c46010201000000000000000000" + end));
    EXPECT_TRUE(log.contains(dim + "[DBG]:     e_type             : 0x4" + end));
    EXPECT_TRUE(log.contains(dim + "[DBG]:     e_phoff            : 0x34" + end));
    EXPECT_TRUE(log.contains(dim + "[DBG]:     e_phnum            : 4" + end));
    EXPECT_TRUE(log.contains(dim + "[DBG]:  PHDR: 32 bit" + end));
    EXPECT_TRUE(log.contains(dim + "[DBG]:     p_type              : 1 (PT_LOAD)" + end));
    EXPECT_TRUE(log.contains(dim + "[DBG]:     p_vaddr             : 8000000" + end));
    EXPECT_TRUE(log.contains(dim + "[DBG]:  00 00 00 01 00 "));  // p_type, big-endian
}

TEST(PhdrTypeName, NamesTheStandardTypes)
{
    EXPECT_STREQ(phdr_type_name(PT_NULL), "PT_NULL");
    EXPECT_STREQ(phdr_type_name(PT_NOTE), "PT_NOTE");
    EXPECT_STREQ(phdr_type_name(PT_TLS), "PT_TLS");
    EXPECT_STREQ(phdr_type_name(PT_GNU_STACK), "UNKNOWN");
}

// A stopped child and its core as gcore writes it.
class GcoreOfStoppedChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::system("command -v gcore >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "gcore (gdb) is not installed";
        child_ = ::fork();
        ASSERT_GE(child_, 0);
        if (child_ == 0) {
            ::execl("/bin/sleep", "sleep", "120", static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        std::string prefix = dir_ / "core";
        std::string cmd = "timeout 60 gcore -o " + prefix + " " + std::to_string(child_) +
                          " >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << "gcore could not dump the child";
        gcore_ = testing::read_file(prefix + "." + std::to_string(child_));
        ASSERT_GT(gcore_.size(), sizeof(Elf64_Ehdr));
    }
    void TearDown() override
    {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
    }

    testing::TempDir dir_;
    pid_t child_ = -1;
    std::string gcore_;
};

TEST_F(GcoreOfStoppedChild, KernelLayoutIsReadAndEveryLoadLiesInTheChildsMaps)
{
    BoundLog log(DBG_INFO);
    std::string core = testing::relay_as_kernel(gcore_);
    PipeReader pipe(stream_of(core));

    auto headers = read_core_headers(pipe);
    ASSERT_TRUE(headers.ok()) << log.text();
    auto maps = read_proc_maps(child_);
    ASSERT_TRUE(maps.ok());

    const CoreHeaders& h = headers.value();
    int loads = 0;
    std::vector<std::byte> block(4096);
    for (int i = 0; i < h.phdrs_orig_count(); ++i) {
        ProgramHeader p = h.phdr(i);
        // Walk the pipe forward as the rewrite does: up to the segment, then over it.
        while (pipe._ftell() < p.p_offset + p.p_filesz) {
            std::size_t want = static_cast<std::size_t>(
                std::min<std::uint64_t>(block.size(), p.p_offset + p.p_filesz - pipe._ftell()));
            ASSERT_EQ(pipe.read(std::span(block).first(want)), want);
        }
        if (p.p_type != PT_LOAD)
            continue;
        ++loads;
        const MapEntry* e = maps.value().find_map_entry(p.p_vaddr);
        ASSERT_NE(e, nullptr) << std::hex << p.p_vaddr;
        EXPECT_LE(p.p_vaddr + p.p_memsz, e->end);
    }
    EXPECT_EQ(h.phdr(0).p_type, static_cast<std::uint32_t>(PT_NOTE));
    EXPECT_GT(loads, 3);
    EXPECT_EQ(pipe._ftell(), core.size());
}

TEST_F(GcoreOfStoppedChild, NoteBehindTheLoadsIsReadAsGdbWroteIt)
{
    // gcore writes the note's bytes after every load although its header
    // comes first, and section headers at the end.
    BoundLog log(DBG_INFO);
    PipeReader pipe(stream_of(gcore_));

    auto headers = read_core_headers(pipe);

    ASSERT_TRUE(headers.ok()) << log.text();
    const CoreHeaders& h = headers.value();
    ASSERT_EQ(h.phdr(0).p_type, static_cast<std::uint32_t>(PT_NOTE));
    int loads_before_note = 0;
    for (int i = 1; i < h.phdrs_orig_count(); ++i) {
        ProgramHeader p = h.phdr(i);
        if (p.p_type == PT_LOAD && p.p_filesz > 0 && p.p_offset < h.phdr(0).p_offset)
            ++loads_before_note;
    }
    EXPECT_GT(loads_before_note, 3) << "not the shape gcore is known to write";
    EXPECT_FALSE(log.contains("[ERROR]")) << log.text();
}

}  // namespace
}  // namespace crashkeep
