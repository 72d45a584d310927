// What the rewrite writes while the dying process is held, kept raw in an
// unnamed file beside the core and compressed only behind the writer and
// after the process has been released: the process waits for the reading
// of its memory, not for deflate.
//
// The spool is a sequence of records: an 8-byte little-endian word (bit 63
// set for a run of zeros, the length in the other bits) followed, for data,
// by the bytes. Runs of zeros take no room. Taking the records out again
// gives the same stream of bytes as was written.
//
// Records are collected in memory and written to the file a piece at a
// time: the many small records of a process with thousands of small
// mappings cost one write per piece, not two per record. The reader sees
// records once their piece is in the file (published), and everything once
// the writer has sealed the spool.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "gzip_encoder.h"
#include "result.h"
#include "unique_fd.h"

namespace crashkeep {

class CoreSpool {
public:
    // An unnamed file in the directory dirfd that may take up to budget
    // bytes; none when the directory's filesystem cannot hold one (the
    // caller then compresses at once). budget 0: half the space free there.
    static std::optional<CoreSpool> create(int dirfd, std::uint64_t budget = 0);

    CoreSpool(CoreSpool&& other) noexcept;
    CoreSpool(const CoreSpool&) = delete;
    CoreSpool& operator=(const CoreSpool&) = delete;

    // Writer side (one thread). ENOSPC when the budget would be exceeded,
    // else the write's error (EFAULT: data the kernel could not read). A
    // failed record leaves the spool as it was before it; the records
    // before it stay in it.
    Status write(std::span<const std::byte> data);
    Status write_zeros(std::uint64_t length);
    // Ends the writing: every record becomes visible to the reader, also
    // those that could not be written to the file. No write after it.
    void seal();

    // Bytes of the stream (data and zeros) visible to the reader so far.
    std::uint64_t published() const { return published_stream_.load(std::memory_order_acquire); }

    // Reader side (one thread, which may run while the writer writes). A
    // piece of the stream, in order: data bytes (data records and runs of
    // zeros shorter than long_zeros, joined), or a run of at least
    // long_zeros zeros on its own.
    struct Piece {
        std::size_t data = 0;
        std::uint64_t zeros = 0;
        bool empty() const { return data == 0 && zeros == 0; }
    };
    // Takes the next piece from what is visible: up to into.size() data
    // bytes into into, stopping before a long run of zeros, or that run
    // when it comes first. Empty when nothing is left to take. Releases the
    // disk space behind what was taken.
    Result<Piece> take(std::span<std::byte> into, std::uint64_t long_zeros);
    // Bytes of the stream visible and not yet taken.
    std::uint64_t pending() const { return published() - taken_stream_; }
    // Takes everything visible into gz, in order (one thread, no other
    // reader).
    Status replay(GzipEncoder& gz);

    std::uint64_t data_bytes() const { return data_bytes_; }
    std::uint64_t zero_bytes() const { return zero_bytes_; }
    std::uint64_t size() const { return end_; }
    // Writes to the file so far (the writer's), reads of it (the reader's).
    std::uint64_t file_writes() const { return file_writes_; }
    std::uint64_t file_reads() const { return file_reads_; }

    // Records collect in memory until this many bytes, or this many bytes
    // of the stream, are waiting; a larger record goes to the file at once.
    static constexpr std::size_t kStageBytes = 1024 * 1024;
    static constexpr std::size_t kReplayPiece = 1024 * 1024;

private:
    CoreSpool(UniqueFd fd, std::uint64_t budget);
    // Writes length bytes (in up to two parts) at the file's end.
    Status append(std::span<const std::byte> first, std::span<const std::byte> second);
    Status flush_stage();
    void publish();
    Status stage_record(std::uint64_t word, std::span<const std::byte> data);
    // Reads length bytes of the spool at offset, below end: from the file
    // (a piece at a time through the read buffer, large data straight), or
    // from the stage once the spool is sealed.
    bool read_at(void* into, std::size_t length, std::uint64_t offset, std::uint64_t end);

    UniqueFd fd_;
    std::uint64_t budget_;
    // Writer's: the end of the whole records, the end of those in the file,
    // the records in memory behind them, and the stream they all hold.
    std::uint64_t end_ = 0;
    std::uint64_t flushed_ = 0;
    std::unique_ptr<std::byte[]> stage_;
    std::size_t stage_used_ = 0;
    std::uint64_t stream_end_ = 0;
    std::uint64_t stream_flushed_ = 0;
    std::uint64_t data_bytes_ = 0;
    std::uint64_t zero_bytes_ = 0;
    std::uint64_t file_writes_ = 0;
    // What the reader may take: the end of the visible records, and the
    // stream they hold; sealed_ also opens the stage to it.
    std::atomic<std::uint64_t> published_{0};
    std::atomic<std::uint64_t> published_stream_{0};
    std::atomic<bool> sealed_{false};
    // Reader's: the next record, what is left of the one being taken, the
    // stream taken and the file released behind it.
    std::uint64_t taken_ = 0;
    std::uint64_t data_left_ = 0;
    std::uint64_t zeros_left_ = 0;
    std::uint64_t taken_stream_ = 0;
    std::uint64_t punched_ = 0;
    // The reader's piece of the file: read_len_ bytes from read_start_.
    std::unique_ptr<std::byte[]> read_buf_;
    std::uint64_t read_start_ = 0;
    std::size_t read_len_ = 0;
    std::uint64_t file_reads_ = 0;
};

}  // namespace crashkeep
