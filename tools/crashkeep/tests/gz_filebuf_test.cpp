#include "gz_filebuf.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "crash_signals.h"
#include "io_test_support.h"

namespace crashkeep {
namespace {

using testing::BoundLog;
using testing::TempDir;

// safe_gzwrite with a small piece limit, so that the piece bounds can be
// crossed with small data.
class SafeGzwriteChunks : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SafeGzwriteChunks, OutputDecompressesToTheInput)
{
    BoundLog log(DBG_INFO);
    TempDir dir;
    constexpr std::size_t kChunk = 1000;
    std::string input = testing::incompressible(GetParam());
    auto fd = create_output_file(dir / "out.gz");
    ASSERT_TRUE(fd.ok());
    auto gz = GzStream::attach(std::move(fd.value()), "w");
    ASSERT_TRUE(gz.ok());

    std::size_t written = safe_gzwrite(
        gz.value().get(),
        std::as_bytes(std::span<const char>(input.data(), input.size())), kChunk);
    ASSERT_TRUE(gz.value().close().ok());

    EXPECT_EQ(written, input.size());
    EXPECT_EQ(testing::gunzip_file(dir / "out.gz"), std::optional<std::string>(input));
}

INSTANTIATE_TEST_SUITE_P(AroundPieceBounds, SafeGzwriteChunks,
                         ::testing::Values(0, 1, 999, 1000, 1001, 2999, 3000, 3001));

// Writes through a FileBuf in the given pieces, each either buffered or
// direct, and checks the result and every offset on the way.
struct WritePlan {
    std::size_t buf_size;
    std::vector<std::size_t> pieces;
};

class FileBufRoundTrip : public ::testing::TestWithParam<WritePlan> {};

TEST_P(FileBufRoundTrip, OutputDecompressesToEveryByteInOrder)
{
    BoundLog log(DBG_INFO);
    TempDir dir;
    auto fb = FileBuf::filebuf_create(dir / "core.gz", GetParam().buf_size);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(fb->buf_size(), GetParam().buf_size);

    std::string expected;
    unsigned salt = 0;
    for (std::size_t piece : GetParam().pieces) {
        std::string data = testing::pattern(piece, ++salt);
        EXPECT_EQ(fb->filebuf_write(data.data(), 1, data.size()), data.size());
        expected += data;
        EXPECT_EQ(filebuf_get_offset(fb.get()), expected.size());
        EXPECT_LE(fb->buf_offset(), fb->buf_size());
    }
    ASSERT_TRUE(fb->filebuf_flush().ok());
    EXPECT_EQ(fb->buf_offset(), 0u);
    ASSERT_TRUE(fb->filebuf_close_gz().ok());

    EXPECT_EQ(testing::gunzip_file(dir / "core.gz"), std::optional<std::string>(expected));
}

INSTANTIATE_TEST_SUITE_P(
    AroundBufferBounds, FileBufRoundTrip,
    ::testing::Values(WritePlan{0, {1, 4096, 7}},              // every write direct
                      WritePlan{16, {16}},                     // exactly the buffer
                      WritePlan{16, {15, 1, 1}},               // fills, then overflows by one
                      WritePlan{16, {10, 7, 16, 17, 3}},       // mixed buffered and direct
                      WritePlan{4096, {4095, 2, 4096, 4097}},  // around a page
                      WritePlan{4096, {64, 64, 8192, 64}}),
    testing::CaseIndexName());

TEST(FileBuf, AWriteOneByteLargerThanTheFreeSpaceFlushesAndGoesDirect)
{
    BoundLog log(DBG_INFO);
    TempDir dir;
    auto fb = FileBuf::filebuf_create(dir / "core.gz", 16);
    ASSERT_NE(fb, nullptr);
    std::string a(6, 'a');
    std::string b(10, 'b');
    std::string c(11, 'c');

    EXPECT_EQ(fb->filebuf_write(a.data(), 1, a.size()), a.size());
    EXPECT_EQ(fb->filebuf_write(b.data(), 2, b.size() / 2), b.size() / 2);
    EXPECT_EQ(fb->buf_offset(), 16u);  // exactly the free space: buffered
    EXPECT_EQ(fb->filebuf_write(c.data(), 1, c.size()), c.size());
    EXPECT_EQ(fb->buf_offset(), 0u);  // flushed, and the write went direct
    EXPECT_EQ(fb->offset(), 27u);
    ASSERT_TRUE(fb->filebuf_close_gz().ok());

    EXPECT_EQ(testing::gunzip_file(dir / "core.gz"), std::optional<std::string>(a + b + c));
}

TEST(FileBuf, FillsKeepTheLayoutBufferedAndDirect)
{
    BoundLog log(DBG_INFO);
    TempDir dir;
    auto fb = FileBuf::filebuf_create(dir / "core.gz", 4096);
    ASSERT_NE(fb, nullptr);

    EXPECT_EQ(fb->filebuf_fill(0x11, 100), 100u);    // buffered
    EXPECT_EQ(fb->filebuf_fill(0x22, 10000), 10000u);  // flush, then blocks
    EXPECT_EQ(fb->filebuf_fill(0x33, 5), 5u);
    ASSERT_TRUE(fb->filebuf_flush().ok());
    EXPECT_EQ(fb->filebuf_fill_to_file(0x44, 4097), 4097u);
    EXPECT_EQ(fb->offset(), 100u + 10000 + 5 + 4097);
    ASSERT_TRUE(fb->filebuf_close_gz().ok());

    EXPECT_EQ(testing::gunzip_file(dir / "core.gz"),
              std::optional<std::string>(std::string(100, '\x11') + std::string(10000, '\x22') +
                                         std::string(5, '\x33') + std::string(4097, '\x44')));
}

// A pipe copy that gets fewer bytes than asked pads with zeros and counts
// them, whether it went through the buffer or straight to the file, and
// counts them apart as padding: the core is cut.
struct PipeCopyCase {
    std::size_t buf_size;
    std::size_t available;
    std::size_t asked;
};

class FileBufPipeCopy : public ::testing::TestWithParam<PipeCopyCase> {};

TEST_P(FileBufPipeCopy, ShortPipeIsPaddedAndTheLayoutHolds)
{
    const PipeCopyCase& c = GetParam();
    BoundLog log(DBG_INFO);
    TempDir dir;
    std::string input = testing::pattern(c.available);
    PipeReader pipe(testing::stream_of(input));
    auto fb = FileBuf::filebuf_create(dir / "core.gz", c.buf_size);
    ASSERT_NE(fb, nullptr);

    // A copy before, of bytes that all came: they are no padding.
    std::string before = testing::pattern(c.buf_size + 5, 3);
    PipeReader whole(testing::stream_of(before));
    EXPECT_EQ(fb->filebuf_copy_from_pipe(whole, before.size()), before.size());
    EXPECT_EQ(fb->pipe_padded(), 0u);

    EXPECT_EQ(fb->filebuf_copy_from_pipe(pipe, c.asked), c.asked);
    EXPECT_EQ(fb->offset(), before.size() + c.asked);
    // The zeros in place of what never came are counted apart.
    EXPECT_EQ(fb->pipe_padded(), c.asked - std::min(c.available, c.asked));
    EXPECT_EQ(pipe._ftell(), std::min(c.available, c.asked));
    ASSERT_TRUE(fb->filebuf_flush().ok());
    ASSERT_TRUE(fb->filebuf_close_gz().ok());

    std::string expected = input.substr(0, c.asked);
    expected.resize(c.asked, '\0');
    expected = before + expected;
    EXPECT_EQ(testing::gunzip_file(dir / "core.gz"), std::optional<std::string>(expected));
    EXPECT_EQ(log.contains("could not read enough bytes from file -- zero padding end") ||
                  log.contains("Could not read enough bytes"),
              c.available < c.asked);
}

INSTANTIATE_TEST_SUITE_P(Table, FileBufPipeCopy,
                         ::testing::Values(PipeCopyCase{64, 10, 16},       // buffered, short
                                           PipeCopyCase{0, 10, 16},        // direct, short
                                           PipeCopyCase{0, 10000, 9000},   // direct, whole
                                           PipeCopyCase{64, 64, 64},       // buffered, whole
                                           PipeCopyCase{0, 5000, 20000}),  // short over blocks
                         testing::CaseIndexName());

TEST(FileBuf, ReplacesAnEarlierFileWholeAndCreatesItPrivate)
{
    BoundLog log(DBG_INFO);
    TempDir dir;
    std::string path = dir / "core.gz.TEMP_IN_PROGRESS";
    testing::write_file(path, std::string(100000, 'x'));  // longer than the new core
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);

    auto fb = FileBuf::filebuf_create(path, 0);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(fb->filebuf_write("new", 1, 3), 3u);
    ASSERT_TRUE(fb->filebuf_close_gz().ok());

    EXPECT_EQ(testing::gunzip_file(path), std::optional<std::string>("new"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(FileBuf, ReaderGroupGetsReadAccessOnly)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a file to another group";
    BoundLog log(DBG_INFO);
    TempDir dir;
    constexpr gid_t kReaders = 4242;
    auto fb = FileBuf::filebuf_create(dir / "core.gz", 0, OutputFileAccess{.reader_group = kReaders});
    ASSERT_NE(fb, nullptr);
    ASSERT_TRUE(fb->filebuf_close_gz().ok());

    struct stat st {};
    ASSERT_EQ(::stat((dir / "core.gz").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_gid, kReaders);
}

TEST(FileBuf, ABufferThatCannotBeHadOnlyCostsTheBuffering)
{
    BoundLog log;
    TempDir dir;
    auto fb = FileBuf::filebuf_create(dir / "core.gz", std::size_t{1} << 62);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(fb->buf_size(), 0u);
    EXPECT_TRUE(log.contains("Could not allocate filebuf buf of size 4611686018427387904"));
    EXPECT_EQ(fb->filebuf_write("data", 1, 4), 4u);
    ASSERT_TRUE(fb->filebuf_close_gz().ok());
    EXPECT_EQ(testing::gunzip_file(dir / "core.gz"), std::optional<std::string>("data"));
}

TEST(FileBuf, CreationFailureIsLoggedAndGivesNone)
{
    BoundLog log;
    TempDir dir;
    EXPECT_EQ(FileBuf::filebuf_create(dir / "no/such/dir/core.gz", 16), nullptr);
    EXPECT_TRUE(log.contains("Unable to open filename " + dir / "no/such/dir/core.gz"));
}

// The same writes, compressed at once, spooled until compress_deferred, or
// spooled with too little room (compressed from where the spool filled).
struct SpoolCase {
    bool defer;
    std::uint64_t budget;  // 0: half the free space
    bool spooled_at_end;   // still spooling when compress_deferred comes
};

class FileBufSpool : public ::testing::TestWithParam<SpoolCase> {};

TEST_P(FileBufSpool, DeferredCompressionGivesTheSameCore)
{
    BoundLog log(DBG_INFO);
    TempDir dir;
    auto fb = FileBuf::filebuf_create(dir / "core.gz", 64 * 1024);
    ASSERT_NE(fb, nullptr);
    if (GetParam().defer) {
        ASSERT_TRUE(fb->defer_compression(dir.path(), GetParam().budget));
    }

    std::string expected;
    std::string small = testing::pattern(1000, 3);
    std::string large = testing::incompressible(300 * 1024, 4);
    std::string pipe_bytes = testing::pattern(200 * 1024, 5);
    EXPECT_EQ(fb->filebuf_write(small.data(), 1, small.size()), small.size());
    expected += small;
    EXPECT_EQ(fb->filebuf_fill(0, 5 * 1024 * 1024), 5u * 1024 * 1024);
    expected.append(5 * 1024 * 1024, '\0');
    EXPECT_EQ(fb->filebuf_write(large.data(), 1, large.size()), large.size());
    expected += large;
    EXPECT_EQ(fb->filebuf_fill(0x5a, 70000), 70000u);
    expected.append(70000, '\x5a');
    PipeReader pipe(testing::stream_of(pipe_bytes));
    EXPECT_EQ(fb->filebuf_copy_from_pipe(pipe, pipe_bytes.size()), pipe_bytes.size());
    expected += pipe_bytes;
    ASSERT_TRUE(fb->filebuf_flush().ok());

    EXPECT_EQ(fb->deferring(), GetParam().spooled_at_end);
    ASSERT_TRUE(fb->compress_deferred().ok());
    EXPECT_FALSE(fb->deferring());
    EXPECT_EQ(fb->compressed_in(), expected.size());
    std::string tail = "after release";
    EXPECT_EQ(fb->filebuf_write_to_file(tail.data(), 1, tail.size()), tail.size());
    expected += tail;
    EXPECT_EQ(fb->offset(), expected.size());
    ASSERT_TRUE(fb->filebuf_close_gz().ok());
    auto out = testing::gunzip_file(dir / "core.gz");
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(*out == expected);
    EXPECT_EQ(log.contains("-- the spool is full"), GetParam().defer && !GetParam().spooled_at_end);
}

INSTANTIATE_TEST_SUITE_P(Table, FileBufSpool,
                         ::testing::Values(SpoolCase{false, 0, false}, SpoolCase{true, 0, true},
                                           SpoolCase{true, 100 * 1024, false}),
                         testing::CaseIndexName());

// Write errors, from a file-size limit in a child process.
TEST(FileBuf, AFailedDirectWriteIsReportedAndLaterWritesAreRefused)
{
    BoundLog log(DBG_ERROR);
    TempDir dir;
    std::string big = testing::incompressible(1 << 20);
    int status = testing::run_in_child([&]() -> int {
        testing::limit_file_size(64 * 1024);
        CrashSignalHandlers handlers;
        auto fb = FileBuf::filebuf_create(dir / "core.gz", 4096);
        if (fb == nullptr)
            return 10;
        if (fb->filebuf_write("head", 1, 4) != 4)
            return 11;
        if (fb->filebuf_write(big.data(), 1, big.size()) != 0)
            return 12;  // the failure must be reported
        if (!fb->errored() || fb->offset() != 4)
            return 13;  // and the offset must not count what was lost
        if (fb->filebuf_write("more", 1, 4) != 0 || fb->offset() != 4)
            return 14;
        if (fb->filebuf_write_to_file("more", 1, 4) != 0)
            return 15;
        return 0;
    });

    EXPECT_EQ(testing::exit_code(status), 0) << log.text();
    EXPECT_TRUE(log.contains("gzwrite returned 0"));
    EXPECT_TRUE(log.contains("  [filebuf] - Could not write to file_buf (bytes_written:0/size:100000)"));
    EXPECT_TRUE(log.contains("filebuf_write_to_file failed (in errored state)"));
}

TEST(FileBuf, ADataLossAtCloseIsReported)
{
    BoundLog log(DBG_ERROR);
    TempDir dir;
    std::string big = testing::incompressible(100 * 1024);
    int status = testing::run_in_child([&]() -> int {
        testing::limit_file_size(64 * 1024);
        auto fb = FileBuf::filebuf_create(dir / "core.gz", 256 * 1024);
        if (fb == nullptr)
            return 10;
        if (fb->filebuf_write(big.data(), 1, big.size()) != big.size())
            return 11;  // fits in the buffer
        if (fb->filebuf_flush().ok())
            return 12;
        return fb->filebuf_close_gz().ok() ? 13 : 0;
    });

    EXPECT_EQ(testing::exit_code(status), 0) << log.text();
    EXPECT_TRUE(log.contains("Could not write to gz file (copied:0/offset:102400)"));
}

}  // namespace
}  // namespace crashkeep
