#include "gzip_encoder.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <gtest/gtest.h>

#include "io_test_support.h"
#include "output_file.h"
#include "test_support.h"

namespace crashkeep {
namespace {

using testing::TempDir;

constexpr std::size_t kMiB = 1024 * 1024;

// One step of a stream: data bytes (a pattern) or a run of zeros.
struct Step {
    bool zeros;
    std::size_t length;
};

struct StreamCase {
    std::vector<Step> steps;
    std::uint64_t as_blocks;  // zeros expected to go in as precomputed blocks
};

class GzipEncoderStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(GzipEncoderStream, DecompressesToTheBytesWrittenInOrder)
{
    TempDir dir;
    auto fd = create_output_file(dir / "out.gz");
    ASSERT_TRUE(fd.ok());
    auto gz = GzipEncoder::attach(std::move(fd.value()));
    ASSERT_TRUE(gz.ok());
    std::string expected;
    unsigned salt = 1;
    for (const Step& step : GetParam().steps) {
        if (step.zeros) {
            ASSERT_TRUE(gz.value().write_zeros(step.length).ok());
            expected.append(step.length, '\0');
        } else {
            std::string data = testing::pattern(step.length, salt++);
            ASSERT_TRUE(gz.value().write(std::as_bytes(std::span(data.data(), data.size()))).ok());
            expected += data;
        }
    }
    EXPECT_EQ(gz.value().total_in(), expected.size());
    EXPECT_EQ(gz.value().zeros_as_blocks(), GetParam().as_blocks);
    ASSERT_TRUE(gz.value().close().ok());
    // gzread checks the CRC and the length of the trailer too.
    auto out = testing::gunzip_file(dir / "out.gz");
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(*out == expected) << out->size() << " bytes instead of " << expected.size();
}

INSTANTIATE_TEST_SUITE_P(
    Table, GzipEncoderStream,
    ::testing::Values(
        StreamCase{{}, 0}, StreamCase{{{true, 0}}, 0},
        StreamCase{{{true, 2 * kZeroBlockBytes}}, 2 * kZeroBlockBytes},
        StreamCase{{{true, 2 * kZeroBlockBytes - 1}}, 0},
        StreamCase{{{false, 100}, {true, 3 * kZeroBlockBytes + 17}, {false, 5000}},
                   3 * kZeroBlockBytes},
        // Data that repeats across a run of zeros must not be referred to
        // from after it.
        StreamCase{{{false, 70000}, {true, 8 * kMiB}, {false, 70000}, {true, 8 * kMiB},
                    {false, 1}, {true, 100}},
                   16 * kMiB},
        StreamCase{{{true, 4 * kZeroBlockBytes + 4096}, {true, 2 * kZeroBlockBytes}},
                   6 * kZeroBlockBytes}),
    testing::CaseIndexName());

TEST(GzipEncoder, ALongRunOfZerosTakesLittleOutputAndReadsBackWhole)
{
    TempDir dir;
    constexpr std::uint64_t kRun = 256 * kMiB;
    auto fd = create_output_file(dir / "out.gz");
    ASSERT_TRUE(fd.ok());
    auto gz = GzipEncoder::attach(std::move(fd.value()));
    ASSERT_TRUE(gz.ok());
    ASSERT_TRUE(gz.value().write(std::as_bytes(std::span("head", 4))).ok());
    ASSERT_TRUE(gz.value().write_zeros(kRun).ok());
    ASSERT_TRUE(gz.value().write(std::as_bytes(std::span("tail", 4))).ok());
    ASSERT_TRUE(gz.value().close().ok());

    struct stat st {};
    ASSERT_EQ(::stat((dir / "out.gz").c_str(), &st), 0);
    EXPECT_LT(st.st_size, kRun / 512) << "deflate reaches about 1:1000 on zeros";

    gzFile in = ::gzopen((dir / "out.gz").c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::vector<char> buf(kMiB);
    std::uint64_t total = 0;
    std::uint64_t nonzero = 0;
    std::string ends;
    int n;
    while ((n = ::gzread(in, buf.data(), static_cast<unsigned>(buf.size()))) > 0) {
        std::string_view got(buf.data(), static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < got.size();) {
            std::uint64_t at = total + i;
            if (at < 4 || at >= kRun + 4) {
                ends += got[i++];
                continue;
            }
            std::size_t stop = static_cast<std::size_t>(
                std::min<std::uint64_t>(got.size(), kRun + 4 - total));
            std::size_t first = got.find_first_not_of('\0', i);
            if (first != std::string_view::npos && first < stop)
                ++nonzero;
            i = stop;
        }
        total += static_cast<std::uint64_t>(n);
    }
    int err = Z_OK;
    ::gzerror(in, &err);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(err, Z_OK);
    ::gzclose_r(in);
    EXPECT_EQ(total, kRun + 8);
    EXPECT_EQ(nonzero, 0u);
    EXPECT_EQ(ends, "headtail");
}

// Memory that changes while it is written -- the collector's own "[vvar]",
// which the kernel updates on every tick, or a file that another process
// writes through a shared mapping -- still gives a whole member: its CRC is
// that of the bytes deflated, whatever they were when they were read.
TEST(GzipEncoder, MemoryChangingWhileItIsWrittenGivesAWholeMember)
{
    TempDir dir;
    constexpr std::size_t kSize = 16 * kMiB;
    constexpr std::size_t kPage = 4096;
    void* map = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto* bytes = static_cast<char*>(map);
    std::string before = testing::pattern(kSize, 9);
    std::memcpy(bytes, before.data(), kSize);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    std::fflush(nullptr);
    pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // Another process: a counter at the start of every page, counting
        // until it is killed.
        for (std::uint64_t round = 1;; ++round) {
            for (std::size_t at = 0; at < kSize; at += kPage)
                std::memcpy(bytes + at, &round, sizeof round);
            if (round == 1)
                (void)!::write(ready[1], "r", 1);
        }
    }
    char r;
    ASSERT_EQ(::read(ready[0], &r, 1), 1);

    auto fd = create_output_file(dir / "out.gz");
    ASSERT_TRUE(fd.ok());
    auto gz = GzipEncoder::attach(std::move(fd.value()));
    ASSERT_TRUE(gz.ok());
    Status written = gz.value().write(std::as_bytes(std::span(bytes, kSize)));
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_TRUE(written.ok());
    ASSERT_TRUE(gz.value().close().ok());
    ::munmap(map, kSize);

    auto out = testing::gunzip_file(dir / "out.gz");
    ASSERT_TRUE(out.has_value()) << "CRC or length of the member do not match its data";
    EXPECT_EQ(out->size(), kSize);
    EXPECT_NE(out->substr(0, 8), before.substr(0, 8)) << "the memory changed before the write";
}

}  // namespace
}  // namespace crashkeep
