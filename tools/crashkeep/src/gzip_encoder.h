// The gzip stream of a new core: one gzip member (header, deflate data,
// CRC-32 and length) written to a descriptor, with long runs of zeros
// encoded without deflating them.
//
// A sparse process leaves gigabytes of never-touched pages in its core as
// zeros; deflating them costs seconds per gigabyte. A run of zeros is
// instead written as copies of one precomputed deflate block that holds a
// fixed amount of zeros, refers to nothing before it and ends on a byte
// boundary; the stream is brought to such a boundary first (a full flush,
// after which the compressor refers to nothing before it either). The
// output decompresses with any gzip reader to the same bytes as if the
// zeros had been deflated.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "result.h"
#include "unique_fd.h"

namespace crashkeep {

// Zeros held by one precomputed block; shorter runs are deflated.
inline constexpr std::size_t kZeroBlockBytes = 1024 * 1024;

class GzipEncoder {
public:
    GzipEncoder() = default;
    GzipEncoder(const GzipEncoder&) = delete;
    GzipEncoder& operator=(const GzipEncoder&) = delete;
    GzipEncoder(GzipEncoder&& other) noexcept;
    GzipEncoder& operator=(GzipEncoder&& other) noexcept;
    // Ends the stream when still open (a failure then goes unreported).
    ~GzipEncoder();

    // Starts a gzip member on fd at the given zlib level; the encoder owns
    // the descriptor from then on (closed on failure too).
    static Result<GzipEncoder> attach(UniqueFd fd, int level = Z_DEFAULT_COMPRESSION);

    bool is_open() const { return state_ != nullptr; }
    // Compresses data. An error (errno value, logged by the caller) when
    // the output could not be written; the stream is then broken.
    Status write(std::span<const std::byte> data);
    // Appends length zero bytes; long runs cost no deflating.
    Status write_zeros(std::uint64_t length);
    // Appends a piece deflated elsewhere (raw deflate at this encoder's
    // level, referring to nothing before it and ending on a byte boundary,
    // as a full flush leaves it) that holds length bytes with CRC-32 crc.
    Status append_deflated(std::span<const std::byte> deflated, std::uint32_t crc,
                           std::uint64_t length);
    // The zlib level and deflate parameters pieces for append_deflated()
    // are made with.
    int level() const;
    static constexpr int kWindowBits = 15;
    static constexpr int kMemLevel = 8;
    // Ends the member (trailer), writes what is pending and closes the
    // descriptor.
    Status close();
    // Text of the last error, "" when none.
    const char* error_text() const;

    // Bytes taken in, and zeros that were encoded as precomputed blocks.
    std::uint64_t total_in() const;
    std::uint64_t zeros_as_blocks() const;

private:
    struct State;
    explicit GzipEncoder(std::unique_ptr<State> state);
    Status deflate_input(std::span<const std::byte> data, int flush);
    // Brings the stream to a byte boundary after which nothing refers to
    // what came before (a full flush, when anything was deflated since the
    // last one).
    Status to_boundary();

    std::unique_ptr<State> state_;
};

}  // namespace crashkeep
