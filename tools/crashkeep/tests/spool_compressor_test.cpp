// The spool and its compressor: what the rewrite spooled while the process
// was held comes out as one gzip member of pieces deflated on their own, on
// several threads, that decompresses to exactly the spooled bytes.
#include "spool_compressor.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

#include "core_spool.h"
#include "gz_filebuf.h"
#include "io_test_support.h"
#include "output_file.h"
#include "safe_file.h"
#include "test_support.h"

namespace crashkeep {
namespace {

using testing::BoundLog;
using testing::TempDir;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kPiece = SpoolCompressor::kPiece;

std::span<const std::byte> bytes_of(const std::string& s)
{
    return std::as_bytes(std::span(s.data(), s.size()));
}

// The content of a file that holds exactly one gzip member and nothing after
// it; none otherwise (or when the member is broken: CRC, length).
std::optional<std::string> one_member(const std::string& path)
{
    std::string in = testing::read_file(path);
    z_stream z{};
    if (::inflateInit2(&z, 16 + 15) != Z_OK)
        return std::nullopt;
    std::string out;
    std::vector<unsigned char> buf(256 * 1024);
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = buf.data();
        z.avail_out = static_cast<uInt>(buf.size());
        rc = ::inflate(&z, Z_NO_FLUSH);
        out.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
    }
    bool whole = rc == Z_STREAM_END && z.avail_in == 0;
    ::inflateEnd(&z);
    return whole ? std::optional<std::string>(out) : std::nullopt;
}

// Offsets (multiples of piece) of the decompressed stream at which the gzip
// file's deflate data can be taken up with no more than history bytes of
// the content before it as the inflater's dictionary: a block ends there on
// a byte boundary, and inflating from that byte gives the next piece of
// content. Pieces deflated side by side, each primed with the 32 KiB before
// it, have one at every piece boundary with 32 KiB of history, and (on
// content that refers back) none with no history; one stream of deflate has
// none either way.
std::vector<std::size_t> independent_starts(const std::string& path, const std::string& content,
                                            std::size_t piece, std::size_t history = 0)
{
    std::string in = testing::read_file(path);
    std::vector<std::size_t> starts;
    z_stream z{};
    if (::inflateInit2(&z, 16 + 15) != Z_OK)
        return starts;
    std::string out(content.size() + 1, '\0');
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    std::vector<std::pair<std::size_t, std::size_t>> boundaries;  // (input, output)
    int rc = Z_OK;
    while (rc == Z_OK) {
        rc = ::inflate(&z, Z_BLOCK);
        bool block_end = (z.data_type & 128) != 0 && (z.data_type & 7) == 0;
        if (block_end && z.total_out % piece == 0 && z.total_out > 0 &&
            z.total_out < content.size())
            boundaries.emplace_back(z.total_in, z.total_out);
    }
    ::inflateEnd(&z);
    for (auto [at_in, at_out] : boundaries) {
        if (!starts.empty() && starts.back() == at_out)
            continue;
        z_stream raw{};
        if (::inflateInit2(&raw, -15) != Z_OK)
            continue;
        std::size_t want = std::min(piece, content.size() - at_out);
        std::size_t dict = std::min(history, at_out);
        if (dict != 0 &&
            ::inflateSetDictionary(&raw, reinterpret_cast<const Bytef*>(content.data() + at_out - dict),
                                   static_cast<uInt>(dict)) != Z_OK) {
            ::inflateEnd(&raw);
            continue;
        }
        std::string got(want, '\0');
        raw.next_in = reinterpret_cast<Bytef*>(in.data() + at_in);
        raw.avail_in = static_cast<uInt>(in.size() - at_in);
        raw.next_out = reinterpret_cast<Bytef*>(got.data());
        raw.avail_out = static_cast<uInt>(want);
        int r = Z_OK;
        while (r == Z_OK && raw.avail_out > 0)
            r = ::inflate(&raw, Z_NO_FLUSH);
        ::inflateEnd(&raw);
        if ((r == Z_OK || r == Z_STREAM_END) && raw.avail_out == 0 &&
            got == content.substr(at_out, want))
            starts.push_back(at_out);
    }
    return starts;
}

// Text-like bytes that deflate refers back into, all through.
std::string text_like(std::size_t size, unsigned salt)
{
    static const char kWords[] =
        "interface Ethernet1/1 state up mtu 9216 vlan 100 route 10.0.0.0/8 next-hop ";
    std::string s(size, '\0');
    std::uint64_t x = salt * 0x9e3779b97f4a7c15ULL + 1;
    for (std::size_t i = 0; i < size;) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::size_t word = x % (sizeof kWords - 1);
        for (std::size_t n = 0; n < 12 && i < size; ++n, ++i)
            s[i] = kWords[(word + n) % (sizeof kWords - 1)];
    }
    return s;
}

// The core spooled while the process is held comes out as one gzip member
// whose every MiB can be decompressed with only the 32 KiB before it: the
// pieces that the compressor threads deflate side by side, each primed with
// the stream's 32 KiB before it, which it refers to as one stream would.
TEST(SpooledCore, IsOneGzipMemberOfPiecesDeflatedOnTheirOwn)
{
    BoundLog log(DBG_ERROR);
    TempDir dir;
    auto fb = FileBuf::filebuf_create(dir / "core.gz", 0);
    ASSERT_NE(fb, nullptr);
    ASSERT_TRUE(fb->defer_compression(dir.path()));
    std::string expected;
    for (unsigned i = 0; expected.size() < 6 * kMiB + kMiB / 2; ++i) {
        std::string record = text_like(37 * 1024 + i * 11, i);
        ASSERT_EQ(fb->filebuf_write(record.data(), 1, record.size()), record.size());
        expected += record;
    }
    ASSERT_TRUE(fb->compress_deferred().ok());
    ASSERT_TRUE(fb->filebuf_close_gz().ok());

    auto out = one_member(dir / "core.gz");
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(*out == expected);
    EXPECT_EQ(independent_starts(dir / "core.gz", expected, kPiece, 32 * 1024),
              (std::vector<std::size_t>{kPiece, 2 * kPiece, 3 * kPiece, 4 * kPiece, 5 * kPiece,
                                        6 * kPiece}));
    // Each piece refers into the one before it.
    EXPECT_EQ(independent_starts(dir / "core.gz", expected, kPiece), std::vector<std::size_t>{});
}

// A stream of data records and runs of zeros, spooled and compressed behind
// the writer.
struct Step {
    bool zeros;
    std::size_t length;
};

struct CompressCase {
    const char* name;
    unsigned workers;
    std::vector<Step> steps;
};

const std::vector<Step> kMixed = {
    {false, 300 * 1024}, {true, 4096},          {false, 1},         {false, 2 * kMiB + 17},
    {true, 3 * kMiB},    {false, 5000},          {true, kMiB + 1},   {false, 700 * 1024},
    {true, 9 * kMiB},    {false, 3 * kMiB / 2}, {true, 100},        {false, 64 * 1024},
};

const CompressCase kCompressCases[] = {
    {"FourWorkers", 4, kMixed},
    {"OneWorker", 1, kMixed},
    {"NoWorkerThread", 0, kMixed},
    {"OnlyZeros", 3, {{true, 5 * kMiB}, {true, 100}, {true, 8 * kMiB}}},
    {"ManySmallRecords", 4, std::vector<Step>(3000, Step{false, 1500})},
};

// Data pieces the stream cuts into: the bytes between runs of at least
// twice a zero block (which go to the encoder's blocks), a piece per MiB.
std::uint64_t expected_pieces(const std::vector<Step>& steps)
{
    std::uint64_t pieces = 0;
    std::uint64_t run = 0;
    for (const Step& step : steps) {
        if (step.zeros && step.length >= 2 * kZeroBlockBytes) {
            pieces += (run + kPiece - 1) / kPiece;
            run = 0;
        } else {
            run += step.length;
        }
    }
    return pieces + (run + kPiece - 1) / kPiece;
}

class SpoolCompression : public ::testing::TestWithParam<CompressCase> {};

TEST_P(SpoolCompression, GivesOneMemberOfTheSpooledBytesInOrder)
{
    const CompressCase& c = GetParam();
    TempDir dir;
    UniqueFd dirfd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
    auto spool = CoreSpool::create(dirfd.get());
    ASSERT_TRUE(spool.has_value());
    auto fd = create_output_file(dir / "core.gz");
    ASSERT_TRUE(fd.ok());
    auto gz = GzipEncoder::attach(std::move(fd.value()));
    ASSERT_TRUE(gz.ok());
    auto compressor = SpoolCompressor::start(*spool, gz.value(), c.workers);
    ASSERT_NE(compressor, nullptr);
    EXPECT_EQ(compressor->workers(), c.workers);

    std::string expected;
    unsigned salt = 1;
    for (const Step& step : c.steps) {
        if (step.zeros) {
            ASSERT_TRUE(spool->write_zeros(step.length).ok());
            expected.append(step.length, '\0');
        } else {
            std::string data = text_like(step.length, salt++);
            ASSERT_TRUE(spool->write(bytes_of(data)).ok());
            expected += data;
        }
        compressor->wake();
    }
    spool->seal();
    ASSERT_TRUE(compressor->finish().ok());
    EXPECT_EQ(compressor->pieces(), expected_pieces(c.steps));
    EXPECT_EQ(gz.value().total_in(), expected.size());
    ASSERT_TRUE(gz.value().close().ok());

    auto out = one_member(dir / "core.gz");
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(*out == expected) << out->size() << " bytes instead of " << expected.size();
}

INSTANTIATE_TEST_SUITE_P(Table, SpoolCompression, ::testing::ValuesIn(kCompressCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Small records are written to the spool file a piece at a time, and taken
// from it a piece at a time: the calls do not grow with the records.
TEST(CoreSpool, SmallRecordsCostOneFileCallPerPiece)
{
    TempDir dir;
    UniqueFd dirfd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
    auto spool = CoreSpool::create(dirfd.get());
    ASSERT_TRUE(spool.has_value());
    std::string expected;
    for (unsigned i = 0; i < 4000; ++i) {
        std::string data = testing::pattern(1000 + i % 100, i);
        ASSERT_TRUE(spool->write(bytes_of(data)).ok());
        ASSERT_TRUE(spool->write_zeros(24).ok());
        expected += data + std::string(24, '\0');
    }
    spool->seal();
    std::string taken(expected.size() + 1, '\0');
    std::size_t at = 0;
    for (;;) {
        auto piece = spool->take(std::as_writable_bytes(std::span(taken).subspan(at)), kMiB);
        ASSERT_TRUE(piece.ok());
        if (piece.value().empty())
            break;
        ASSERT_EQ(piece.value().zeros, 0u);
        at += piece.value().data;
    }
    taken.resize(at);
    EXPECT_TRUE(taken == expected);
    std::uint64_t pieces = spool->size() / CoreSpool::kStageBytes + 1;
    EXPECT_LE(spool->file_writes(), pieces + 1);
    EXPECT_LE(spool->file_reads(), pieces + 1);
}

// A write to the spool file that fails leaves every record accepted before
// it in the spool: sealed, they are all taken out again, in order.
TEST(CoreSpool, RecordsAcceptedBeforeAFailedWriteAreKept)
{
    TempDir dir;
    int status = testing::run_in_child([&]() -> int {
        testing::limit_file_size(64 * 1024);
        UniqueFd dirfd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
        auto spool = CoreSpool::create(dirfd.get());
        if (!spool)
            return 10;
        std::string accepted;
        Status failed;
        for (unsigned i = 0; failed.ok() && i < 400; ++i) {
            std::string data = testing::pattern(10 * 1024, i);
            failed = spool->write(bytes_of(data));
            if (failed.ok())
                accepted += data;
        }
        if (failed.ok() || failed.error() != EFBIG)
            return 11;  // the spool file must have reached its limit
        spool->seal();
        std::string taken(accepted.size() + 1, '\0');
        std::size_t at = 0;
        for (;;) {
            auto piece = spool->take(std::as_writable_bytes(std::span(taken).subspan(at)), kMiB);
            if (!piece)
                return 12;
            if (piece.value().empty())
                break;
            at += piece.value().data;
        }
        taken.resize(at);
        return taken == accepted && accepted.size() > kMiB / 2 ? 0 : 13;
    });
    EXPECT_EQ(testing::exit_code(status), 0);
}

// The core's output cannot take what is compressed (here a pipe nobody
// reads): the compressor reports it and ends, whatever is still spooled.
TEST(SpoolCompression, AFailedOutputIsReportedAndEndsTheThreads)
{
    TempDir dir;
    int status = testing::run_in_child([&]() -> int {
        std::signal(SIGPIPE, SIG_IGN);
        int fds[2];
        if (::pipe(fds) != 0)
            return 9;
        ::close(fds[0]);
        UniqueFd dirfd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
        auto spool = CoreSpool::create(dirfd.get(), 256 * kMiB);
        if (!spool)
            return 10;
        auto gz = GzipEncoder::attach(UniqueFd(fds[1]));
        if (!gz)
            return 11;
        auto compressor = SpoolCompressor::start(*spool, gz.value(), 2);
        if (!compressor)
            return 12;
        for (unsigned i = 0; i < 8; ++i) {
            std::string data = testing::incompressible(kMiB, i);
            if (!spool->write(bytes_of(data)).ok())
                return 13;  // the spool has room
            compressor->wake();
        }
        spool->seal();
        Status st = compressor->finish();
        return !st.ok() && st.error() == EPIPE ? 0 : 14;
    });
    EXPECT_EQ(testing::exit_code(status), 0);
}

// The compressor's memory is bounded on any processor count: a worker per
// processor up to the cap, the slots and deflate states of the workers
// within kCompressorMemory, and with the rest of the collector under 64 MB.
// The compressor started for as many processors takes as many workers
// and slots, never more.
TEST(SpoolCompression, WorkersAndMemoryAreCappedOnAnyProcessorCount)
{
    struct Machine {
        unsigned processors;
        unsigned workers;
    };
    // 8 processors keep a worker each: the cap leaves the speed of the
    // machines the collector is measured on.
    const unsigned cap = max_compressor_workers();
    ASSERT_GE(cap, 8u);
    ASSERT_LT(cap, 64u);
    for (Machine m : {Machine{1, 1}, Machine{8, 8}, Machine{64, cap}, Machine{256, cap}}) {
        SCOPED_TRACE(m.processors);
        unsigned workers = compressor_workers(m.processors);
        EXPECT_EQ(workers, m.workers);
        std::uint64_t bytes = compressor_memory(workers);
        // Slots of a piece in, its deflated bytes and its dictionary, and
        // the workers' deflate states.
        EXPECT_EQ(bytes, (workers + kSpareSlots) * (2 * kMiB + kMiB / 16) +
                             workers * (256 * 1024 + 8 * 1024));
        EXPECT_LE(bytes, kCompressorMemory);
        EXPECT_LT(bytes + kCollectorRestMemory, kCollectorMemoryLimit);

        TempDir dir;
        UniqueFd dirfd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
        auto spool = CoreSpool::create(dirfd.get());
        ASSERT_TRUE(spool.has_value());
        auto fd = create_output_file(dir / "core.gz");
        ASSERT_TRUE(fd.ok());
        auto gz = GzipEncoder::attach(std::move(fd.value()));
        ASSERT_TRUE(gz.ok());
        auto compressor = SpoolCompressor::start(*spool, gz.value(), m.processors);
        ASSERT_NE(compressor, nullptr);
        EXPECT_EQ(compressor->workers(), m.workers);
        EXPECT_EQ(compressor->slots(), m.workers + kSpareSlots);
        spool->seal();
        EXPECT_TRUE(compressor->finish().ok());
    }
    // What the collector asks for on this machine is capped alike.
    EXPECT_GE(compression_threads(), 1u);
    EXPECT_LE(compression_threads(), cap);
}

// Once the compressor has failed (here its output is full), the writer
// spools nothing more of the core: it reports the error, and the bytes
// spooled stay as they were.
TEST(SpooledCore, NothingMoreIsSpooledOnceTheCompressorHasFailed)
{
    BoundLog log(DBG_ERROR);
    TempDir dir;
    UniqueFd full(::open("/dev/full", O_WRONLY));
    if (!full.valid())
        GTEST_SKIP() << "no /dev/full";
    auto fb = FileBuf::filebuf_attach(std::move(full), dir / "core.gz", 0);
    ASSERT_NE(fb, nullptr);
    ASSERT_TRUE(fb->defer_compression(dir.path()));
    // Enough for the compressor to append (and fail on) its first piece.
    std::string data = testing::incompressible(3 * kMiB, 5);
    ASSERT_EQ(fb->filebuf_write_to_file(data.data(), 1, data.size()), data.size());
    // The compressor runs behind the writer: wait for its failure.
    for (int i = 0; i < 6000 && !fb->compressor_stopped(); ++i)
        ::usleep(10000);
    ASSERT_TRUE(fb->compressor_stopped()) << "the compressor never failed";
    std::uint64_t spooled = fb->spooled();
    EXPECT_FALSE(fb->errored()) << "the writer has not been asked since";

    EXPECT_EQ(fb->filebuf_write_to_file(data.data(), 1, data.size()), 0u);
    EXPECT_EQ(fb->filebuf_fill_to_file(0, 8 * kMiB), 0u);
    EXPECT_TRUE(fb->errored());
    EXPECT_EQ(fb->spooled(), spooled);
    EXPECT_EQ(fb->offset(), data.size());
    EXPECT_EQ(testing::count_of(log.text(), "the compressor has failed -- spooling no more of the core"), 1)
        << log.text();
    EXPECT_FALSE(fb->compress_deferred().ok());
}

}  // namespace
}  // namespace crashkeep
