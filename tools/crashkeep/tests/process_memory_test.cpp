#include "process_memory.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "dying_process.h"
#include "io_test_support.h"
#include "memory_file.h"
#include "paths.h"
#include "proc_maps.h"

namespace crashkeep {
namespace {

using testing::BoundLog;
using testing::DyingProcess;
using testing::RegionSpec;
using testing::TempDir;

constexpr std::size_t kPage = 4096;
constexpr std::uint64_t kBase = 0x3a0000000000ULL;

struct PresentCase {
    std::uint64_t entry;
    int present;
};

class PagemapEntry : public ::testing::TestWithParam<PresentCase> {};

TEST_P(PagemapEntry, CountsFramesAndSwapAsPresent)
{
    EXPECT_EQ(pagemap_present(GetParam().entry), GetParam().present);
}

INSTANTIATE_TEST_SUITE_P(Table, PagemapEntry,
                         ::testing::Values(PresentCase{0, 0},
                                           // present, frame number hidden
                                           PresentCase{1ULL << 63, 1},
                                           PresentCase{(1ULL << 63) | 0x55, 1},
                                           // swapped, with its swap location
                                           PresentCase{1ULL << 62, 1},
                                           PresentCase{(1ULL << 62) | 0x1234, 1},
                                           // neither: soft-dirty, exclusive,
                                           // file page, stray frame bits
                                           PresentCase{1ULL << 55, 0}, PresentCase{1ULL << 56, 0},
                                           PresentCase{1ULL << 61, 0}, PresentCase{0x1234, 0}),
                         testing::CaseIndexName());

// Takes CAP_SYS_ADMIN out of the thread's effective set while it lives, as
// for a collector that runs without it: page map files opened meanwhile
// show every frame number as 0.
class WithoutSysAdmin {
public:
    WithoutSysAdmin()
    {
        saved_ok_ = ::syscall(SYS_capget, &header_, saved_) == 0;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[CAP_TO_INDEX(CAP_SYS_ADMIN)].effective &= ~CAP_TO_MASK(CAP_SYS_ADMIN);
        if (saved_ok_)
            (void)::syscall(SYS_capset, &header_, lowered);
    }
    WithoutSysAdmin(const WithoutSysAdmin&) = delete;
    WithoutSysAdmin& operator=(const WithoutSysAdmin&) = delete;
    ~WithoutSysAdmin()
    {
        if (saved_ok_)
            (void)::syscall(SYS_capset, &header_, saved_);
    }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool saved_ok_ = false;
};

// Reads a region of a dying-process stand-in through copy_mem_sparse.
class ProcessMemory : public ::testing::Test {
protected:
    struct Copy {
        std::size_t result;
        std::size_t skipped;
        std::string bytes;
    };

    static std::string proc_file(const char* format, pid_t pid)
    {
        char path[64];
        std::snprintf(path, sizeof path, format, static_cast<long>(pid));
        return path;
    }

    Copy copy(const DyingProcess& p, std::uint64_t vaddr, std::size_t length, bool use_pagemap,
              const char* residency = nullptr, std::uint64_t residency_offset = 0,
              bool kernel_area = false)
    {
        UniqueFd mem(::open(proc_file(proc_paths::kMemFormat, p.pid()).c_str(), O_RDONLY));
        UniqueFd pagemap = open_pagemap(p);
        EXPECT_TRUE(mem.valid() && pagemap.valid());
        auto fb = FileBuf::filebuf_create(dir_ / "out.gz", 64 * 1024);
        SparseSource sparse{.pagemap_fd = use_pagemap ? pagemap.get() : -1,
                            .residency_file = residency,
                            .residency_offset = residency_offset,
                            .kernel_area = kernel_area};
        Copy c{};
        c.skipped = 12345;
        c.result = copy_mem_sparse(mem.get(), sparse, vaddr, length, &c.skipped, *fb, sparse_read_,
                                   &footprint_);
        EXPECT_EQ(fb->offset(), length);
        EXPECT_TRUE(fb->filebuf_flush().ok());
        EXPECT_TRUE(fb->filebuf_close_gz().ok());
        c.bytes = testing::gunzip_file(dir_ / "out.gz").value_or("<broken gzip>");
        ::unlink((dir_ / "out.gz").c_str());
        return c;
    }

    UniqueFd open_pagemap(const DyingProcess& p) const
    {
        std::string path = proc_file(proc_paths::kPagemapFormat, p.pid());
        if (!hide_frames_)
            return UniqueFd(::open(path.c_str(), O_RDONLY));
        WithoutSysAdmin lowered;
        return UniqueFd(::open(path.c_str(), O_RDONLY));
    }

    BoundLog log_{DBG_DEBUG};
    TempDir dir_;
    int sparse_read_ = 1;
    bool hide_frames_ = false;
    CopyFootprint footprint_;
};

TEST_F(ProcessMemory, UntouchedRegionIsWrittenAsZerosWithoutReading)
{
    DyingProcess p({RegionSpec{.vaddr = kBase, .size = 4 * kPage}});
    ASSERT_TRUE(p.ready());

    Copy none = copy(p, kBase, 4 * kPage, true);
    EXPECT_EQ(none.result, 4 * kPage);
    EXPECT_EQ(none.skipped, 4 * kPage);
    EXPECT_EQ(none.bytes, std::string(4 * kPage, '\0'));
    EXPECT_TRUE(log_.contains("    unmapped pages 0 to 3"));
    EXPECT_EQ(footprint_.read_bytes, 0u);
}

TEST_F(ProcessMemory, PresentPagesAreCopiedAndAbsentOnesSkipped)
{
    std::string written = testing::pattern(3 * kPage, 9);
    // The stand-in writes three pages; the fourth stays untouched.
    DyingProcess p({RegionSpec{.vaddr = kBase, .size = 4 * kPage, .content = written}});
    ASSERT_TRUE(p.ready());

    Copy sparse = copy(p, kBase, 4 * kPage, true);
    EXPECT_EQ(sparse.skipped, kPage);
    EXPECT_EQ(sparse.bytes, written + std::string(kPage, '\0'));

    Copy whole = copy(p, kBase, 4 * kPage, false);
    EXPECT_EQ(whole.skipped, 0u);
    EXPECT_EQ(whole.bytes, sparse.bytes);
}

TEST_F(ProcessMemory, PresentPagesAreCopiedWhenFrameNumbersAreHidden)
{
    std::string written = testing::pattern(2 * kPage, 5);
    DyingProcess p({RegionSpec{.vaddr = kBase, .size = 3 * kPage, .content = written}});
    ASSERT_TRUE(p.ready());
    hide_frames_ = true;

    // The page map really hides the frames of the written pages.
    UniqueFd pagemap = open_pagemap(p);
    auto entries = read_pagemap(pagemap.get(), kBase, 3);
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0] & ((1ULL << 55) - 1), 0u);
    EXPECT_NE((*entries)[0] & (1ULL << 63), 0u);

    Copy c = copy(p, kBase, 3 * kPage, true);
    EXPECT_EQ(c.skipped, kPage);
    EXPECT_EQ(c.bytes, written + std::string(kPage, '\0'));
}

TEST_F(ProcessMemory, PartialLastPageIsReadToTheSegmentEnd)
{
    std::string written = testing::pattern(3 * kPage, 4);
    DyingProcess p({RegionSpec{.vaddr = kBase, .size = 3 * kPage, .content = written}});
    ASSERT_TRUE(p.ready());
    log_.log().set_dbg_level(DBG_VERBOSE);
    Copy c = copy(p, kBase, 10000, true);
    EXPECT_EQ(c.result, 10000u);
    EXPECT_EQ(c.bytes, written.substr(0, 10000));
    EXPECT_TRUE(log_.contains("read page maps 2 : "));
    EXPECT_FALSE(log_.contains("read page maps 3 : "));
}

TEST_F(ProcessMemory, LargeSparseRegionIsReadAChunkAtATime)
{
    // Pages written at both ends and on both sides of chunk boundaries of a
    // region of three and a half chunks; the reader holds one chunk of page
    // map at a time and reads no more than a run of present pages at once.
    constexpr std::size_t kChunk = kPagemapChunkPages * kPage;
    const std::size_t size = 3 * kChunk + kChunk / 2;
    const std::vector<std::uint64_t> touched = {0, kChunk - kPage, kChunk, 2 * kChunk + 5 * kPage,
                                                size - kPage};
    DyingProcess p({RegionSpec{.vaddr = kBase, .size = size, .noreserve = true,
                               .touched = touched}});
    ASSERT_TRUE(p.ready());
    log_.log().set_dbg_level(DBG_INFO);

    Copy c = copy(p, kBase, size, true);
    std::string expected(size, '\0');
    for (std::uint64_t at : touched)
        expected.replace(at, kPage, testing::touched_page(at));
    EXPECT_EQ(c.result, size);
    EXPECT_EQ(c.skipped, size - touched.size() * kPage);
    EXPECT_TRUE(c.bytes == expected);
    EXPECT_EQ(footprint_.pagemap_entries, kPagemapChunkPages);
    EXPECT_EQ(footprint_.read_bytes, kPage);

    // Read whole, the copy still holds no more than one read's block.
    Copy whole = copy(p, kBase, kChunk + 3 * kPage, false);
    EXPECT_TRUE(whole.bytes == expected.substr(0, kChunk + 3 * kPage));
    EXPECT_EQ(footprint_.pagemap_entries, 0u);
    EXPECT_EQ(footprint_.read_bytes, kMemReadMax);
}

TEST_F(ProcessMemory, UnreadableMemoryBecomesZerosAndKeepsTheLength)
{
    std::string written = testing::pattern(kPage, 2);
    DyingProcess p({RegionSpec{.vaddr = kBase, .size = kPage, .content = written}});
    ASSERT_TRUE(p.ready());
    // The second page lies in no mapping of the process.
    Copy c = copy(p, kBase, 2 * kPage, false);
    EXPECT_EQ(c.result, 2 * kPage);
    EXPECT_EQ(c.bytes, written + std::string(kPage, '\0'));
    EXPECT_TRUE(log_.contains("Error reading from mem_fd"));
}

// The kernel's own areas are in every core: the gate area (x86-64's
// vsyscall page at 0xffffffffff600000, above the largest signed file
// offset) and the vvar pages. The kernel dumps what it can get of them and
// zeros for the rest: the gate page is readable with vsyscall=emulate only,
// the vvar pages are no memory of the process. Neither is an error.
class KernelArea : public ProcessMemory, public ::testing::WithParamInterface<const char*> {};

TEST_P(KernelArea, IsReadAsTheKernelDumpsIt)
{
    DyingProcess p({RegionSpec{.vaddr = kBase, .size = kPage}});
    ASSERT_TRUE(p.ready());
    auto maps = read_maps_file(proc_file(proc_paths::kMapsFormat, p.pid()));
    ASSERT_TRUE(maps.ok());
    const MapEntry* area = nullptr;
    for (const MapEntry& e : maps.value().entries()) {
        if (e.name == GetParam())
            area = &e;
    }
    if (area == nullptr)
        GTEST_SKIP() << "no " << GetParam() << " on this kernel";
    ASSERT_TRUE(is_kernel_area(GetParam()));
    std::size_t size = static_cast<std::size_t>(area->end - area->start);

    Copy c = copy(p, area->start, size, false, nullptr, 0, true);

    EXPECT_EQ(c.result, size);
    EXPECT_EQ(c.bytes.size(), size);
    if (std::string(GetParam()) == "[vsyscall]" && area->perms[0] == 'r') {
        EXPECT_NE(c.bytes, std::string(size, '\0')) << "the emulated page holds its code";
    }
    EXPECT_FALSE(log_.contains("[ERROR]")) << log_.text();
}

INSTANTIATE_TEST_SUITE_P(Areas, KernelArea, ::testing::Values("[vsyscall]", "[vvar]"),
                         testing::CaseIndexName());

TEST_F(ProcessMemory, TmpfsPagesResidentElsewhereAreCopied)
{
    // A shared file on tmpfs whose pages the dying process never touched,
    // but which sit in the page cache because someone else wrote them.
    std::string shm = "/dev/shm/crashkeep-test-" + std::to_string(::getpid());
    std::string data = testing::pattern(3 * kPage, 6);
    testing::write_file(shm, data);
    DyingProcess p({RegionSpec{.vaddr = kBase, .size = 2 * kPage, .file = shm,
                               .file_offset = kPage, .shared = true}});
    ASSERT_TRUE(p.ready());

    // Without the residency only the page map counts (first: reading a page
    // maps it into the process).
    Copy pagemap_only = copy(p, kBase, 2 * kPage, true);
    EXPECT_EQ(pagemap_only.skipped, 2 * kPage);

    Copy resident = copy(p, kBase, 2 * kPage, true, shm.c_str(), kPage);
    EXPECT_EQ(resident.skipped, 0u);
    EXPECT_EQ(resident.bytes, data.substr(kPage, 2 * kPage));
    EXPECT_TRUE(log_.contains("including unmapped page 1 as it is mapped by another process"));
    EXPECT_EQ(sparse_read_, 1);
    ::unlink(shm.c_str());
}

TEST_F(ProcessMemory, UnopenableResidencyFileOnlyAffectsItsSegment)
{
    DyingProcess p({RegionSpec{.vaddr = kBase, .size = 2 * kPage}});
    ASSERT_TRUE(p.ready());
    Copy c = copy(p, kBase, 2 * kPage, true, "/nonexistent/shm-file");
    EXPECT_EQ(c.skipped, 0u) << "read whole without page map";
    EXPECT_EQ(c.bytes, std::string(2 * kPage, '\0'));
    EXPECT_EQ(sparse_read_, 1);
    EXPECT_TRUE(log_.contains("Could not open /nonexistent/shm-file -- not doing sparse read"));
}

TEST(ReadPagemap, ShortFileGivesFewerEntries)
{
    BoundLog log(DBG_INFO);
    TempDir dir;
    std::string two(16, '\0');
    two[0] = 1;
    testing::write_file(dir / "pm", two);
    UniqueFd fd(::open((dir / "pm").c_str(), O_RDONLY));
    auto entries = read_pagemap(fd.get(), 0, 5);
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0], 1u);
    EXPECT_FALSE(read_pagemap(fd.get(), 10 * kPage, 1).has_value());
}

}  // namespace
}  // namespace crashkeep
