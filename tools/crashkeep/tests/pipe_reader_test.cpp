#include "pipe_reader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "io_test_support.h"
#include "synthetic_core.h"

namespace crashkeep {
namespace {

using testing::BoundLog;
using testing::stream_of;
using testing::TempDir;

TEST(PipeReader, OffsetCountsEveryByteTakenWithOrWithoutTheCopy)
{
    for (bool with_copy : {false, true}) {
        BoundLog log;
        TempDir dir;
        std::string input = testing::pattern(200);
        PipeReader pipe(stream_of(input));
        if (with_copy) {
            ASSERT_TRUE(pipe.open_raw_core_copy(dir / "x.core.gz"));
        }
        std::byte buf[256];

        EXPECT_EQ(pipe._fread(buf, 56, 3), 3u);
        EXPECT_EQ(pipe._ftell(), 168u);
        // A trailing part of an element is consumed too: the offset says so.
        EXPECT_EQ(pipe._fread(buf, 56, 1), 0u);
        EXPECT_EQ(pipe._ftell(), 200u);
        EXPECT_EQ(pipe._fread(buf, 1, 10), 0u);
        EXPECT_EQ(pipe._ftell(), 200u);
        EXPECT_TRUE(pipe.at_eof());
        // Reading at the end writes nothing to the copy and is no failure.
        EXPECT_FALSE(log.contains("FAILED KPQ_CHECK")) << log.text();
    }
}

TEST(PipeReader, RawCoreCopyHoldsExactlyTheBytesRead)
{
    BoundLog log;
    TempDir dir;
    testing::SyntheticCore core = testing::make_core(testing::typical_core(true, false));
    PipeReader pipe(stream_of(core.bytes));
    ASSERT_TRUE(pipe.open_raw_core_copy(dir / "rp0_app_1_20240101-000000-UTC.core.gz"));
    EXPECT_TRUE(log.contains("[INFO]:  Opened \"" + dir / "rp0_app_1_20240101-000000-UTC.core.orig.gz" +
                             "\" for writing original coredump\n"));

    std::vector<std::byte> buf(1 << 20);
    std::size_t first = pipe.read(std::span(buf).first(100));
    while (pipe.read(buf) > 0) {
    }
    ASSERT_TRUE(pipe.close_raw_core_copy().ok());

    EXPECT_EQ(first, 100u);
    auto copy = testing::gunzip_file(dir / "rp0_app_1_20240101-000000-UTC.core.orig.gz");
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(*copy, core.bytes);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "rp0_app_1_20240101-000000-UTC.core.orig.gz").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(PipeReader, RawCoreCopyName)
{
    EXPECT_EQ(PipeReader::raw_core_copy_name("/c/x.core.gz"), "/c/x.core.orig.gz");
    EXPECT_EQ(PipeReader::raw_core_copy_name("x"), "x.orig.gz");
    EXPECT_EQ(PipeReader::raw_core_copy_name("gz"), "gz.orig.gz");
}

TEST(PipeReader, CopyThatCannotBeCreatedLeavesReadingAlone)
{
    BoundLog log;
    TempDir dir;
    PipeReader pipe(stream_of("abc"));

    EXPECT_FALSE(pipe.open_raw_core_copy(dir / "missing/x.core.gz"));
    std::byte buf[3];
    EXPECT_EQ(pipe.read(buf), 3u);
    EXPECT_EQ(log.count("[ERROR]: "), 1);
    EXPECT_TRUE(log.contains("could not open orig filename: \"" + dir / "missing/x.core.orig.gz"));
}

TEST(PipeReader, CopyNeverWritesThroughAPlantedLink)
{
    BoundLog log;
    TempDir dir;
    testing::write_file(dir / "victim", "precious");
    ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "x.core.orig.gz").c_str()), 0);
    PipeReader pipe(stream_of("core bytes"));

    ASSERT_TRUE(pipe.open_raw_core_copy(dir / "x.core.gz"));
    std::byte buf[64];
    while (pipe.read(buf) > 0) {
    }
    ASSERT_TRUE(pipe.close_raw_core_copy().ok());

    // Whatever is under the name stays as it is; the copy takes the next
    // numbered name.
    EXPECT_EQ(testing::read_file(dir / "victim"), "precious");
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "x.core.orig.gz").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(testing::gunzip_file(dir / "x.1.core.orig.gz"),
              std::optional<std::string>("core bytes"));
    EXPECT_TRUE(log.contains(dir / "x.core.orig.gz" + " exists -- writing the original coredump to " +
                             dir / "x.1.core.orig.gz"));
}

TEST(PipeReader, FailedCopyWriteWarnsOnceAndReadingGoesOn)
{
    BoundLog log(DBG_WARN);
    TempDir dir;
    std::string input = testing::incompressible(1 << 20);
    std::string copy_name = dir / "x.core.orig.gz";
    int status = testing::run_in_child([&] {
        PipeReader pipe(stream_of(input));
        testing::limit_file_size(64 * 1024);
        if (!pipe.open_raw_core_copy(dir / "x.core.gz"))
            return 10;
        std::vector<std::byte> buf(4096);
        std::size_t total = 0;
        while (std::size_t n = pipe.read(buf))
            total += n;
        if (total != input.size())
            return 11;
        return pipe.close_raw_core_copy().ok() ? 12 : 0;
    });

    EXPECT_EQ(testing::exit_code(status), 0);
    EXPECT_EQ(log.count("FAILED KPQ_CHECK   [elems_wrote > 0]"), 1) << log.text();
}

}  // namespace
}  // namespace crashkeep
