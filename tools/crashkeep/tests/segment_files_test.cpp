#include "segment_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "dying_process.h"
#include "io_test_support.h"

namespace crashkeep {
namespace {

using testing::BoundLog;
using testing::DyingProcess;
using testing::RegionSpec;
using testing::TempDir;

constexpr std::size_t kPage = 4096;
constexpr std::uint64_t kBase = 0x3b0000000000ULL;

struct KindCase {
    const char* name;
    int rcow;
    int tmpfs;
    const char* logged;  // "" when nothing is logged
};

class FileSystemKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(FileSystemKind, IsToldByStatfsExceptForPseudoNames)
{
    BoundLog log(DBG_DEBUG);
    const KindCase& c = GetParam();
    EXPECT_EQ(file_is_rcow(c.name), c.rcow);
    EXPECT_EQ(file_is_tmpfs(c.name), c.tmpfs);
    std::string text = log.text();
    if (*c.logged == '\0')
        EXPECT_EQ(text.find("statfs failed"), std::string::npos) << text;
    else
        EXPECT_NE(text.find(c.logged), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileSystemKind,
    ::testing::Values(KindCase{"[heap]", 0, 0, ""}, KindCase{"[vvar]", 0, 0, ""},
                      KindCase{"", 0, 0, ""}, KindCase{nullptr, 0, 0, ""},
                      KindCase{"/dev/shm", 0, 1, ""}, KindCase{"/proc/self", 0, 0, ""},
                      KindCase{"/nonexistent/x", 0, 0,
                               "statfs failed for \"/nonexistent/x\""}),
    testing::CaseIndexName());

// A segment of a stand-in process that maps a file.
class SegmentFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        file_ = dir_ / "seg.bin";
        data_ = testing::pattern(3 * kPage, 11);
        testing::write_file(file_, data_);
        // Maps file pages 1 and 2 and one page past the end of the file.
        process_ = std::make_unique<DyingProcess>(std::vector<RegionSpec>{
            RegionSpec{.vaddr = kBase, .size = 3 * kPage, .file = file_, .file_offset = kPage}});
        ASSERT_TRUE(process_->ready());
        seg_.index = 4;
        seg_.filename = file_.c_str();
        seg_.file_path = map_files_path(process_->pid(), kBase, kBase + 3 * kPage);
        seg_.mmap_offset = kPage;
        seg_.p_memsz = 3 * kPage;
    }

    std::string mapped() const
    {
        return std::string(static_cast<const char*>(seg_.mmap_addr()), seg_.p_memsz);
    }

    BoundLog log_{DBG_VERBOSE};
    TempDir dir_;
    std::string file_;
    std::string data_;
    std::unique_ptr<DyingProcess> process_;
    phdr_info seg_;
};

TEST_F(SegmentFile, MapsTheFilePartTheProcessMappedWithZerosPastItsEnd)
{
    ASSERT_EQ(segment_map_file(seg_), 0) << log_.text();
    EXPECT_EQ(seg_.mmap_fd(), -1);
    EXPECT_EQ(mapped(), data_.substr(kPage) + std::string(kPage, '\0'));
    segment_unmap(seg_);
    EXPECT_EQ(seg_.mmap_addr(), nullptr);
}

TEST_F(SegmentFile, MapsTheMappedFileEvenWhenItsNameNowHoldsAnother)
{
    ASSERT_EQ(::unlink(file_.c_str()), 0);
    testing::write_file(file_, std::string(3 * kPage, 'X'));
    ASSERT_EQ(segment_map_file(seg_), 0) << log_.text();
    EXPECT_EQ(mapped().substr(0, 2 * kPage), data_.substr(kPage));
}

TEST_F(SegmentFile, WithoutAFileTheSegmentIsNotMapped)
{
    seg_.file_path.clear();
    EXPECT_EQ(segment_map_file(seg_), -1);
    EXPECT_TRUE(log_.contains("Could not map file for segment [4] -- no filename"));
    seg_.file_path = "/dev/null";  // not a regular file: never opened
    EXPECT_EQ(segment_map_file(seg_), -1);
    EXPECT_TRUE(log_.contains("Failed to open file: " + file_));
    EXPECT_EQ(seg_.mmap_addr(), nullptr);
}

// Records the snapshot calls and what existed when they were made.
class FakeSnapshots : public SnapshotControl {
public:
    int enable_snapshot(int fd) override
    {
        enabled_fd = fd;
        if (refuse) {
            errno = EINVAL;
            return -1;
        }
        return 0;
    }
    int release_snapshot(int fd) override
    {
        ++releases;
        fd_open_at_release = ::fcntl(fd, F_GETFD) != -1;
        unsigned char vec = 0;
        mapped_at_release = watched != nullptr && ::mincore(watched, kPage, &vec) == 0;
        return 0;
    }

    bool refuse = false;
    int enabled_fd = -1;
    int releases = 0;
    bool fd_open_at_release = false;
    bool mapped_at_release = false;
    void* watched = nullptr;
};

TEST_F(SegmentFile, SnapshotIsTakenOnAWritablePrivateMappingAndReleasedFirst)
{
    FakeSnapshots snapshots;
    seg_.is_rcow = 1;
    ASSERT_EQ(segment_map_rcow(seg_, snapshots), 0) << log_.text();
    EXPECT_GE(seg_.mmap_fd(), 0);
    EXPECT_EQ(snapshots.enabled_fd, seg_.mmap_fd());
    EXPECT_EQ(mapped(), data_.substr(kPage) + std::string(kPage, '\0'));
    // Private: writing it leaves the file alone.
    static_cast<char*>(seg_.mmap_addr())[0] = 'Z';
    EXPECT_EQ(testing::read_file(file_), data_);

    int fd = seg_.mmap_fd();
    snapshots.watched = seg_.mmap_addr();
    segment_unmap(seg_);
    EXPECT_EQ(snapshots.releases, 1);
    EXPECT_TRUE(snapshots.fd_open_at_release);
    EXPECT_TRUE(snapshots.mapped_at_release);
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(seg_.mmap_fd(), -1);
    segment_unmap(seg_);
    EXPECT_EQ(snapshots.releases, 1);
}

TEST_F(SegmentFile, RefusedSnapshotLeavesNothingHeld)
{
    FakeSnapshots snapshots;
    snapshots.refuse = true;
    seg_.is_rcow = 1;
    EXPECT_EQ(segment_map_rcow(seg_, snapshots), -1);
    EXPECT_TRUE(log_.contains("Failed to enable snapshot on file " + file_));
    EXPECT_EQ(seg_.mmap_addr(), nullptr);
    EXPECT_EQ(seg_.mmap_fd(), -1);
    EXPECT_EQ(::fcntl(snapshots.enabled_fd, F_GETFD), -1);
    EXPECT_EQ(snapshots.releases, 0);
}

TEST(LocalSegment, FindsTheCollectorsOwnMappingByName)
{
    BoundLog log(DBG_INFO);
    MapEntry e;
    ASSERT_EQ(find_local_segment("[stack]", e), 0);
    int on_stack = 0;
    auto here = reinterpret_cast<std::uint64_t>(&on_stack);
    EXPECT_LE(e.start, here);
    EXPECT_GT(e.end, here);
    EXPECT_FALSE(e.name.has_value());

    EXPECT_EQ(find_local_segment("[nowhere]", e), -1);
    EXPECT_EQ(e.start, 0u);
    EXPECT_EQ(e.end, 0u);
    EXPECT_TRUE(log.contains("Could not find segment [nowhere] in /proc/self/maps"));
}

}  // namespace
}  // namespace crashkeep
