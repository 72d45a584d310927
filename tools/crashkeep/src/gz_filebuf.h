// The writer of the new core: an optional memory buffer in front of a gzip
// stream on a newly created file. Small writes collect in the buffer; a
// write that does not fit empties the buffer and goes straight to the gzip
// stream. The writer keeps the logical offset of the uncompressed core,
// which the rewrite checks against its own layout after every segment.
//
// Failures never end the program here: a failed write to the gzip stream
// logs an ERROR, sets the errored state and is reported through the result
// (0 or a short count); the offset counts only what was accepted, so the
// rewrite's offset checks see the difference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core_spool.h"
#include "gzip_encoder.h"
#include "output_file.h"
#include "pipe_reader.h"
#include "result.h"
#include "spool_compressor.h"

namespace crashkeep {

// Size of the local block used by fills and pipe copies.
inline constexpr std::size_t kFileBufBlock = 4096;

// The writer's memory buffer. Left uninitialised: a large buffer costs no
// page touches until it is used.
class FileBufMemory {
public:
    FileBufMemory() = default;
    // Empty (size 0) when the memory cannot be had.
    static FileBufMemory allocate(std::size_t size);

    std::span<std::byte> span() const { return {data_.get(), size_}; }
    std::size_t size() const { return size_; }

private:
    std::unique_ptr<std::byte[]> data_;
    std::size_t size_ = 0;
};

class FileBuf {
    struct Key {
        explicit Key() = default;
    };

public:
    // Creates the file (see create_output_file) and attaches the gzip
    // stream; buf_size 0 means no buffer. None (logged) on failure. A buffer
    // that cannot be allocated only costs the buffering.
    static std::unique_ptr<FileBuf> filebuf_create(const std::string& path, std::size_t buf_size,
                                                   const OutputFileAccess& access = {});
    // The same on a file created beforehand under path.
    static std::unique_ptr<FileBuf> filebuf_attach(UniqueFd fd, const std::string& path,
                                                   std::size_t buf_size);

    FileBuf(Key, GzipEncoder gz, int fd, FileBufMemory buf);
    FileBuf(const FileBuf&) = delete;
    FileBuf& operator=(const FileBuf&) = delete;
    // Ends the gzip stream when still open. Does not flush: bytes still in
    // the buffer are dropped (and logged).
    ~FileBuf();

    // The ordinary write: buffered when it fits, else flush and direct write.
    // Returns count, or fewer / 0 when refused or failed.
    std::size_t filebuf_write(const void* data, std::size_t size, std::size_t count);
    // Hands the buffer to the gzip stream; an error (errored set) when it
    // could not be written.
    Status filebuf_flush();
    // The direct write, protected against SIGBUS from shrinking mapped
    // files. Returns count, or 0 on failure (errored set).
    std::size_t filebuf_write_to_file(const void* data, std::size_t size, std::size_t count);
    // Fill with a byte value, buffered when it fits. Returns the bytes filled.
    std::size_t filebuf_fill(int value, std::size_t length);
    // Fill straight into the gzip stream. Returns the bytes written.
    std::size_t filebuf_fill_to_file(int value, std::size_t length);
    // Copies length bytes of segment data from the pipe. What the pipe no
    // longer has is padded with zeros, so the core keeps its layout; the
    // result counts the zeros too (length, unless a write failed), and
    // pipe_padded() counts them apart: a core with any is cut.
    std::size_t filebuf_copy_from_pipe(PipeReader& pipe, std::size_t length);
    // Zeros written in place of segment bytes the pipe no longer had.
    std::uint64_t pipe_padded() const { return pipe_padded_; }
    // Ends the gzip stream and closes the file. An error (logged) when its
    // last data could not be written: the file is then incomplete. Spooled
    // bytes are compressed first.
    Status filebuf_close_gz();

    // From now on the bytes that leave the buffer are kept raw in a spool in
    // the directory dirfd (dir_path, for messages) instead of being
    // compressed by the caller (see CoreSpool); threads of low priority, one
    // per online processor, compress the spool behind the writer as far as
    // they can (see SpoolCompressor). true when a spool could be made. When
    // the spool fills or fails, what it holds is compressed at once and the
    // writer goes on compressing directly.
    bool defer_compression(int dirfd, const std::string& dir_path, std::uint64_t budget = 0,
                           unsigned threads = compression_threads());
    // The same in the directory dir, opened as a trusted one.
    bool defer_compression(const std::string& dir, std::uint64_t budget = 0);
    // Compresses the rest of what the spool holds and ends deferring. An
    // error (errored set) when it could not all be compressed.
    Status compress_deferred();
    bool deferring() const { return spool_.has_value(); }
    // Bytes (data, not zeros) spooled so far; 0 when not deferring.
    std::uint64_t spooled() const { return spool_ ? spool_->data_bytes() : 0; }
    // The compressor behind the spool has stopped on an error.
    bool compressor_stopped() const { return compressor_ && compressor_->failed(); }
    // Bytes the gzip stream has taken in so far (not while deferring).
    std::uint64_t compressed_in() const { return gz_file_.total_in(); }

    std::size_t offset() const { return offset_; }
    std::size_t buf_size() const { return buf_.size(); }
    std::size_t buf_offset() const { return buf_offset_; }
    bool errored() const { return errored_; }
    // Zeros that went into the core as precomputed blocks, not deflated.
    std::uint64_t zeros_as_blocks() const { return gz_file_.zeros_as_blocks(); }

private:
    std::span<std::byte> free_space() const { return buf_.span().subspan(buf_offset_); }
    // Writes length bytes of value through gzwrite in blocks; returns the
    // bytes written (fewer on failure).
    std::size_t gz_fill(int value, std::size_t length);
    // Compresses data, or spools it; data.size(), or 0 (logged) when it
    // could not be written.
    std::size_t gz_write(std::span<const std::byte> data);
    // Appends zeros to the stream or the spool.
    Status gz_zeros(std::uint64_t length);
    // Compresses the spool's records and drops it.
    Status drain_spool(const char* why);
    // Wakes the compressor once per piece of the stream published.
    void wake_compressor();
    // true (errored set, logged once) when the compressor behind the spool
    // has failed: nothing more is spooled.
    bool compressor_failed();

    GzipEncoder gz_file_;
    int fd_;
    FileBufMemory buf_;
    std::optional<CoreSpool> spool_;
    std::unique_ptr<SpoolCompressor> compressor_;
    std::uint64_t woken_at_ = 0;  // the spool's published stream at the last wake
    std::size_t buf_offset_ = 0;
    std::size_t offset_ = 0;
    std::uint64_t pipe_padded_ = 0;
    bool errored_ = false;
};

// offset of the writer, 0 for none.
std::size_t filebuf_get_offset(const FileBuf* fb);

}  // namespace crashkeep
