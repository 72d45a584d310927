// Compresses what a CoreSpool holds into the core's gzip member on worker
// threads, behind the writer and after it.
//
// The spooled stream is cut into pieces of kPiece bytes; each is deflated on
// its own by one of the workers (a fresh stream primed with the 32 KiB of
// the stream right before the piece as its dictionary, so that it may refer
// to them as one stream would, ended by a full flush on a byte boundary)
// with its CRC-32, and the pieces are appended to the member in order, the
// CRCs combined. Long runs of zeros go to the encoder's precomputed zero
// blocks instead. The result is one gzip member that decompresses to
// exactly the spooled bytes.
//
// Every thread runs at low priority: the reading of the dying process and
// the rest of the machine come first.
//
// Memory is bounded whatever the number of processors: every worker costs
// a slot (a piece in, its deflated bytes out, its dictionary) and a deflate
// state, so the workers are capped to what kCompressorMemory holds.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core_spool.h"
#include "gzip_encoder.h"
#include "result.h"

namespace crashkeep {

// Bytes of a piece, and of the stream before it that primes its deflate.
inline constexpr std::size_t kCompressPiece = 1024 * 1024;
inline constexpr std::size_t kDictionaryBytes = 32 * 1024;
// What one slot holds at most: the piece, its deflated bytes (deflate's
// bound for a piece is a few hundred bytes above it) and its dictionary.
inline constexpr std::uint64_t kSlotBytes = 2 * kCompressPiece + kCompressPiece / 16;
// One worker's deflate state at the encoder's parameters (window 2^15,
// memory level 8): zlib's (1 << (15 + 2)) + (1 << (8 + 9)), and its state.
inline constexpr std::uint64_t kWorkerBytes = (1u << 17) + (1u << 17) + 8 * 1024;
// Pieces in flight beyond one per worker: the next ones are read while the
// workers deflate.
inline constexpr unsigned kSpareSlots = 2;
// Memory the compressor may hold. The rest of the collector (its reading,
// the spool's pages in flight, buffers, log: kCollectorRestMemory at most)
// and this stay under kCollectorMemoryLimit on any processor count.
inline constexpr std::uint64_t kCompressorMemory = 40ULL * 1024 * 1024;
inline constexpr std::uint64_t kCollectorRestMemory = 16ULL * 1024 * 1024;
inline constexpr std::uint64_t kCollectorMemoryLimit = 64'000'000;

// What a compressor of workers workers holds at most.
constexpr std::uint64_t compressor_memory(unsigned workers)
{
    return (static_cast<std::uint64_t>(workers) + kSpareSlots) * kSlotBytes +
           static_cast<std::uint64_t>(workers) * kWorkerBytes;
}

// The most workers whose memory fits in kCompressorMemory.
constexpr unsigned max_compressor_workers()
{
    return static_cast<unsigned>((kCompressorMemory - kSpareSlots * kSlotBytes) /
                                 (kSlotBytes + kWorkerBytes));
}

// The workers for processors processors: one each, at least one, at most
// max_compressor_workers().
constexpr unsigned compressor_workers(unsigned processors)
{
    return processors < 1 ? 1 : processors > max_compressor_workers() ? max_compressor_workers()
                                                                      : processors;
}

// Threads that compress: one per online processor this process may run on,
// capped by compressor_workers().
unsigned compression_threads();

class SpoolCompressor {
public:
    // Starts the threads: the workers asked, at most
    // compressor_workers(workers). Fewer when threads cannot be had; with
    // none the pieces are deflated on the one thread that hands them out.
    // None when not even that thread can be started.
    static std::unique_ptr<SpoolCompressor> start(CoreSpool& spool, GzipEncoder& gz,
                                                  unsigned workers);
    SpoolCompressor(const SpoolCompressor&) = delete;
    SpoolCompressor& operator=(const SpoolCompressor&) = delete;
    // finish() unless it was called.
    ~SpoolCompressor();

    // The writer has published more of the spool.
    void wake();
    // Compresses the rest (the writer has sealed the spool) and ends the
    // threads. The first error of the reading, the deflating or the writing;
    // after one, nothing more is appended.
    Status finish();

    unsigned workers() const { return static_cast<unsigned>(workers_.size()); }
    unsigned slots() const;
    // An error has stopped it: nothing more is appended (seen by any
    // thread).
    bool failed() const { return failed_.load(std::memory_order_acquire); }
    // Pieces deflated (not the runs of zeros), for the tests' figures.
    std::uint64_t pieces() const { return pieces_; }

    static constexpr std::size_t kPiece = kCompressPiece;

private:
    struct Slot;
    struct Key {
        explicit Key() = default;
    };

public:
    SpoolCompressor(Key, CoreSpool& spool, GzipEncoder& gz);

private:
    void run_dispatcher();
    void run_worker();
    Slot& slot(std::uint64_t seq);
    // A piece is due: enough is pending, or the spool is sealed and
    // anything is; and there is a free slot.
    bool piece_due(bool stopping) const;
    bool head_done() const;
    // Takes the next piece into a slot; false at the end or on an error.
    bool hand_out(std::unique_lock<std::mutex>& lock);
    void fail(const Status& st);
    // Adds the piece in s (data or zeros) to the history.
    void remember(const Slot& s);

    CoreSpool& spool_;
    GzipEncoder& gz_;
    int level_;
    std::vector<Slot> slots_;
    std::thread dispatcher_;
    std::vector<std::thread> workers_;

    std::mutex lock_;  // guards every field below and the slots' states
    std::condition_variable work_;  // a piece waits for a worker, or the end
    std::condition_variable done_;  // a piece is done, more is published, or stop
    std::vector<std::uint64_t> queue_;  // pieces waiting for a worker, in order
    std::uint64_t next_ = 0;  // sequence number of the next piece
    std::uint64_t head_ = 0;  // the next one to append
    bool stopping_ = false;
    bool workers_end_ = false;
    bool finished_ = false;
    Status status_;
    std::atomic<bool> failed_{false};
    std::uint64_t pieces_ = 0;
    // The last bytes of the stream handed out so far (the dispatcher's
    // own): the dictionary of the next piece.
    std::vector<std::byte> history_;
};

}  // namespace crashkeep
