// What the rewrite writes while the dying process is held, kept raw in an
// unnamed file beside the core and compressed only after the process has
// been released: the process waits for the reading of its memory, not for
// deflate.
//
// The spool is a sequence of records: an 8-byte little-endian word (bit 63
// set for a run of zeros, the length in the other bits) followed, for data,
// by the bytes. Runs of zeros take no room. Replaying the records into the
// gzip encoder gives the same stream as writing them there at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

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

    // ENOSPC when the budget would be exceeded, else the write's error. A
    // failed record leaves the spool as it was before it.
    Status write(std::span<const std::byte> data);
    Status write_zeros(std::uint64_t length);

    // Compresses the records not yet replayed that were whole when it was
    // called, in order, a piece of at most kReplayPiece bytes at a time, and
    // releases the disk space behind them. One thread may replay while
    // another writes; only one may replay.
    Status replay(GzipEncoder& gz);
    // Whole records written but not yet replayed.
    bool pending() const { return replayed_ < published_.load(std::memory_order_acquire); }

    std::uint64_t data_bytes() const { return data_bytes_; }
    std::uint64_t zero_bytes() const { return zero_bytes_; }
    std::uint64_t size() const { return end_; }

    CoreSpool(CoreSpool&& other) noexcept
        : fd_(std::move(other.fd_)), budget_(other.budget_), end_(other.end_),
          published_(other.published_.load()), replayed_(other.replayed_),
          punched_(other.punched_), data_bytes_(other.data_bytes_),
          zero_bytes_(other.zero_bytes_)
    {
    }

    static constexpr std::size_t kReplayPiece = 1024 * 1024;

private:
    CoreSpool(UniqueFd fd, std::uint64_t budget) : fd_(std::move(fd)), budget_(budget) {}
    Status append(const void* data, std::size_t length, std::uint64_t at);

    UniqueFd fd_;
    std::uint64_t budget_;
    std::uint64_t end_ = 0;  // end of the last whole record (writer's)
    std::atomic<std::uint64_t> published_{0};  // end_ as the replayer may see it
    std::uint64_t replayed_ = 0;  // replayer's
    std::uint64_t punched_ = 0;   // replayer's
    std::uint64_t data_bytes_ = 0;
    std::uint64_t zero_bytes_ = 0;
};

}  // namespace crashkeep
