// The gzip stream on an output descriptor, and the chunked write that every
// gzip writer of the collector uses.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <span>

#include "result.h"
#include "unique_fd.h"

namespace crashkeep {

// Largest piece handed to one gzwrite call (gzwrite takes an unsigned length).
inline constexpr std::size_t kGzwriteChunkMax = 0x6400000;  // 100 MiB

// Owns one zlib stream opened with gzdopen; the stream owns the descriptor.
class GzStream {
public:
    GzStream() = default;
    GzStream(const GzStream&) = delete;
    GzStream& operator=(const GzStream&) = delete;
    GzStream(GzStream&& other) noexcept;
    GzStream& operator=(GzStream&& other) noexcept;
    // Ends the stream when it is still open; a failure here goes unreported,
    // so writers that care call close() first.
    ~GzStream();

    // Attaches a stream in the given mode ("w") to fd. On success the stream
    // owns the descriptor; on failure the descriptor is closed.
    static Result<GzStream> attach(UniqueFd fd, const char* mode);

    gzFile get() const { return gz_; }
    bool is_open() const { return gz_ != nullptr; }

    // Writes the trailer and closes the descriptor. EIO (or the errno of the
    // failed file operation) when the stream's last data could not be written.
    Status close();

private:
    explicit GzStream(gzFile gz) : gz_(gz) {}

    gzFile gz_ = nullptr;
};

// Text of the stream's last error, "" when it has none.
const char* gz_error_text(gzFile gz);

// Writes data to the stream in pieces of at most chunk_max bytes. Returns
// data.size() when every byte was written, else 0 (also 0 for no data).
std::size_t safe_gzwrite(gzFile gz, std::span<const std::byte> data,
                         std::size_t chunk_max = kGzwriteChunkMax);

}  // namespace crashkeep
