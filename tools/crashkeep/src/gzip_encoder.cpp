#include "gzip_encoder.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace crashkeep {

namespace {

constexpr std::size_t kOutBytes = 32 * 1024;
constexpr std::size_t kCopyBytes = 64 * 1024;
constexpr std::size_t kZeroPiece = 64 * 1024;
// Raw deflate (the gzip framing is written here), as gzip streams of zlib.
constexpr int kWindowBits = GzipEncoder::kWindowBits;
constexpr int kMemLevel = GzipEncoder::kMemLevel;
// Header of a gzip member as zlib writes it: deflate, no name, no time,
// Unix.
constexpr std::array<unsigned char, 10> kGzipHeader = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};

const Bytef* zero_piece()
{
    static const std::array<Bytef, kZeroPiece> zeros{};
    return zeros.data();
}

}  // namespace

struct GzipEncoder::State {
    UniqueFd fd;
    z_stream zs{};
    bool zs_ready = false;
    int level = Z_DEFAULT_COMPRESSION;
    uLong crc = ::crc32(0L, Z_NULL, 0);
    std::uint64_t total_in = 0;
    std::uint64_t zeros_as_blocks = 0;
    std::vector<Bytef> out = std::vector<Bytef>(kOutBytes);
    std::size_t out_used = 0;
    // What write() deflates, copied from the caller's memory first.
    std::vector<std::byte> copy = std::vector<std::byte>(kCopyBytes);
    int error = 0;  // errno value of the first failure, 0 while healthy
    // Input deflated since the last full flush: the stream may refer to it.
    bool unflushed = false;

    // One block of kZeroBlockBytes zeros (built on first use), its CRC and
    // the operator that appends its CRC to a running one.
    std::vector<Bytef> zero_block;
    uLong zero_block_crc = 0;
    uLong zero_block_op = 0;

    ~State()
    {
        if (zs_ready)
            ::deflateEnd(&zs);
    }

    bool drain()
    {
        std::size_t done = 0;
        while (done < out_used && error == 0) {
            ssize_t n = ::write(fd.get(), out.data() + done, out_used - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                error = n < 0 ? errno : EIO;
            else
                done += static_cast<std::size_t>(n);
        }
        out_used = 0;
        return error == 0;
    }

    bool append(const Bytef* data, std::size_t length)
    {
        while (length > 0 && error == 0) {
            std::size_t n = std::min(length, out.size() - out_used);
            std::memcpy(out.data() + out_used, data, n);
            out_used += n;
            data += n;
            length -= n;
            if (out_used == out.size())
                (void)drain();
        }
        return error == 0;
    }

    bool build_zero_block()
    {
        z_stream z{};
        if (::deflateInit2(&z, level, Z_DEFLATED, -kWindowBits, kMemLevel,
                           Z_DEFAULT_STRATEGY) != Z_OK) {
            error = ENOMEM;
            return false;
        }
        std::vector<Bytef> block(::deflateBound(&z, kZeroBlockBytes) + 64);
        z.next_out = block.data();
        z.avail_out = static_cast<uInt>(block.size());
        int rc = Z_OK;
        for (std::size_t fed = 0; fed < kZeroBlockBytes && rc == Z_OK; fed += kZeroPiece) {
            z.next_in = const_cast<Bytef*>(zero_piece());
            z.avail_in = static_cast<uInt>(kZeroPiece);
            rc = ::deflate(&z, fed + kZeroPiece < kZeroBlockBytes ? Z_NO_FLUSH : Z_FULL_FLUSH);
        }
        bool whole = rc == Z_OK && z.avail_in == 0 && z.avail_out > 0;
        block.resize(block.size() - z.avail_out);
        ::deflateEnd(&z);
        if (!whole) {
            error = EIO;
            return false;
        }
        zero_block = std::move(block);
        uLong crc0 = ::crc32(0L, Z_NULL, 0);
        for (std::size_t fed = 0; fed < kZeroBlockBytes; fed += kZeroPiece)
            crc0 = ::crc32(crc0, zero_piece(), static_cast<uInt>(kZeroPiece));
        zero_block_crc = crc0;
        zero_block_op = ::crc32_combine_gen(static_cast<z_off_t>(kZeroBlockBytes));
        return true;
    }
};

GzipEncoder::GzipEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
GzipEncoder::GzipEncoder(GzipEncoder&& other) noexcept = default;
GzipEncoder& GzipEncoder::operator=(GzipEncoder&& other) noexcept
{
    if (this != &other) {
        if (is_open())
            (void)close();
        state_ = std::move(other.state_);
    }
    return *this;
}

GzipEncoder::~GzipEncoder()
{
    if (is_open())
        (void)close();
}

Result<GzipEncoder> GzipEncoder::attach(UniqueFd fd, int level)
{
    auto state = std::make_unique<State>();
    state->fd = std::move(fd);
    state->level = level;
    if (::deflateInit2(&state->zs, level, Z_DEFLATED, -kWindowBits, kMemLevel,
                       Z_DEFAULT_STRATEGY) != Z_OK)
        return Error{ENOMEM};
    state->zs_ready = true;
    if (!state->append(kGzipHeader.data(), kGzipHeader.size()))
        return Error{state->error};
    return GzipEncoder(std::move(state));
}

Status GzipEncoder::deflate_input(std::span<const std::byte> data, int flush)
{
    State& s = *state_;
    const auto* next = reinterpret_cast<const Bytef*>(data.data());
    std::size_t left = data.size();
    for (;;) {
        if (s.zs.avail_in == 0 && left > 0) {
            std::size_t piece = std::min<std::size_t>(left, std::numeric_limits<uInt>::max() / 2);
            s.zs.next_in = const_cast<Bytef*>(next);
            s.zs.avail_in = static_cast<uInt>(piece);
            next += piece;
            left -= piece;
        }
        int piece_flush = left > 0 ? Z_NO_FLUSH : flush;
        s.zs.next_out = s.out.data() + s.out_used;
        s.zs.avail_out = static_cast<uInt>(s.out.size() - s.out_used);
        int rc = ::deflate(&s.zs, piece_flush);
        s.out_used = s.out.size() - s.zs.avail_out;
        if (rc == Z_STREAM_ERROR) {
            s.error = EIO;
            break;
        }
        bool full = s.out_used == s.out.size();
        if (full && !s.drain())
            break;
        if (piece_flush == Z_FINISH ? rc == Z_STREAM_END
                                    : (!full && s.zs.avail_in == 0 && left == 0))
            break;
    }
    s.zs.next_in = Z_NULL;
    s.zs.avail_in = 0;
    if (s.error != 0)
        return Error{s.error};
    return {};
}

Status GzipEncoder::write(std::span<const std::byte> data)
{
    if (!is_open())
        return Error{EBADF};
    State& s = *state_;
    if (s.error != 0)
        return Error{s.error};
    if (data.empty())
        return {};
    // The data may change while it is read (the collector's own "[vvar]",
    // a file mapping another process writes to): the CRC must be of the
    // very bytes deflated, so both are taken from one private copy.
    s.unflushed = true;
    for (std::size_t done = 0; done < data.size();) {
        std::size_t n = std::min(s.copy.size(), data.size() - done);
        std::memcpy(s.copy.data(), data.data() + done, n);
        s.crc = ::crc32_z(s.crc, reinterpret_cast<const Bytef*>(s.copy.data()), n);
        s.total_in += n;
        if (Status st = deflate_input(std::span(s.copy).first(n), Z_NO_FLUSH); !st)
            return st;
        done += n;
    }
    return {};
}

Status GzipEncoder::to_boundary()
{
    if (!state_->unflushed)
        return {};
    Status flushed = deflate_input({}, Z_FULL_FLUSH);
    if (flushed)
        state_->unflushed = false;
    return flushed;
}

Status GzipEncoder::append_deflated(std::span<const std::byte> deflated, std::uint32_t crc,
                                    std::uint64_t length)
{
    if (!is_open())
        return Error{EBADF};
    State& s = *state_;
    if (s.error != 0)
        return Error{s.error};
    if (Status st = to_boundary(); !st)
        return st;
    if (!s.append(reinterpret_cast<const Bytef*>(deflated.data()), deflated.size()))
        return Error{s.error};
    s.crc = ::crc32_combine(s.crc, crc, static_cast<z_off_t>(length));
    s.total_in += length;
    return {};
}

int GzipEncoder::level() const
{
    return is_open() ? state_->level : Z_DEFAULT_COMPRESSION;
}

Status GzipEncoder::write_zeros(std::uint64_t length)
{
    if (!is_open())
        return Error{EBADF};
    State& s = *state_;
    if (s.error != 0)
        return Error{s.error};
    std::uint64_t blocks = length / kZeroBlockBytes;
    if (blocks >= 2 && (!s.zero_block.empty() || s.build_zero_block())) {
        // Nothing after the full flush refers to what came before it, and
        // each block refers only to its own zeros.
        Status flushed = to_boundary();
        if (!flushed)
            return flushed;
        for (std::uint64_t i = 0; i < blocks; ++i) {
            if (!s.append(s.zero_block.data(), s.zero_block.size()))
                return Error{s.error};
            s.crc = ::crc32_combine_op(s.crc, s.zero_block_crc, s.zero_block_op);
        }
        s.total_in += blocks * kZeroBlockBytes;
        s.zeros_as_blocks += blocks * kZeroBlockBytes;
        length -= blocks * kZeroBlockBytes;
    }
    while (length > 0) {
        std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(length, kZeroPiece));
        Status st = write(std::span(reinterpret_cast<const std::byte*>(zero_piece()), piece));
        if (!st)
            return st;
        length -= piece;
    }
    return {};
}

Status GzipEncoder::close()
{
    if (!is_open())
        return Error{EBADF};
    State& s = *state_;
    if (s.error == 0 && deflate_input({}, Z_FINISH).ok()) {
        std::array<Bytef, 8> trailer{};
        std::uint64_t words[2] = {s.crc, s.total_in & 0xffffffffULL};
        for (std::size_t w = 0; w < 2; ++w)
            for (std::size_t i = 0; i < 4; ++i)
                trailer[w * 4 + i] = static_cast<Bytef>((words[w] >> (8 * i)) & 0xff);
        if (s.append(trailer.data(), trailer.size()))
            (void)s.drain();
    }
    std::unique_ptr<State> state = std::move(state_);
    int fd = s.fd.release();
    if (::close(fd) != 0 && s.error == 0)
        s.error = errno;
    if (s.error != 0)
        return Error{s.error};
    return {};
}

const char* GzipEncoder::error_text() const
{
    if (!is_open() || state_->error == 0)
        return "";
    return std::strerror(state_->error);
}

std::uint64_t GzipEncoder::total_in() const
{
    return is_open() ? state_->total_in : 0;
}

std::uint64_t GzipEncoder::zeros_as_blocks() const
{
    return is_open() ? state_->zeros_as_blocks : 0;
}

}  // namespace crashkeep
