// Compresses what a CoreSpool holds into the core's gzip member on worker
// threads, behind the writer and after it.
//
// The spooled stream is cut into pieces of kPiece bytes; each is deflated on
// its own by one of the workers (a fresh stream that refers to nothing
// before it, ended by a full flush on a byte boundary) with its CRC-32, and
// the pieces are appended to the member in order, the CRCs combined. Long
// runs of zeros go to the encoder's precomputed zero blocks instead. The
// result is one gzip member that decompresses to exactly the spooled bytes.
//
// Every thread runs at low priority: the reading of the dying process and
// the rest of the machine come first.
#pragma once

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

// Threads that compress: one per online processor this process may run on.
unsigned compression_threads();

class SpoolCompressor {
public:
    // Starts the threads. Fewer workers than asked when threads cannot be
    // had; with none the pieces are deflated on the one thread that hands
    // them out. None when not even that thread can be started.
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
    // Pieces deflated (not the runs of zeros), for the tests' figures.
    std::uint64_t pieces() const { return pieces_; }

    static constexpr std::size_t kPiece = 1024 * 1024;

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
    std::uint64_t pieces_ = 0;
};

}  // namespace crashkeep
