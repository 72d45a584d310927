#include "spool_compressor.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>

namespace crashkeep {

namespace {

// Below the reader of the dying process's memory: on a busy machine the
// reading comes first, and the machine stays responsive.
constexpr int kCompressorNice = 10;
// Zeros beyond this run go to the encoder's blocks, not through deflate.
constexpr std::uint64_t kLongZeros = 2 * kZeroBlockBytes;

void lower_priority()
{
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kCompressorNice);
}

}  // namespace

unsigned compression_threads()
{
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    unsigned n = online > 0 ? static_cast<unsigned>(online) : 1;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        int count = CPU_COUNT(&allowed);
        if (count > 0)
            n = std::min(n, static_cast<unsigned>(count));
    }
    return compressor_workers(n);
}

// One piece in flight: the spooled bytes, and what deflate made of them.
struct SpoolCompressor::Slot {
    enum class State { free, queued, done };

    std::unique_ptr<std::byte[]> in;
    std::size_t in_len = 0;
    // The stream's bytes right before the piece, when they are known.
    std::unique_ptr<std::byte[]> dict;
    std::size_t dict_len = 0;
    std::uint64_t zeros = 0;  // a run of zeros instead of data
    std::unique_ptr<std::byte[]> out;
    std::size_t out_cap = 0;
    std::size_t out_len = 0;
    std::uint32_t crc = 0;
    int error = 0;
    State state = State::free;
};

namespace {

// A worker's deflate stream, reset for every piece.
class PieceDeflater {
public:
    explicit PieceDeflater(int level)
    {
        ready_ = ::deflateInit2(&zs_, level, Z_DEFLATED, -GzipEncoder::kWindowBits,
                                GzipEncoder::kMemLevel, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~PieceDeflater()
    {
        if (ready_)
            ::deflateEnd(&zs_);
    }
    PieceDeflater(const PieceDeflater&) = delete;
    PieceDeflater& operator=(const PieceDeflater&) = delete;

    // Deflates in[0, in_len) into out, ending with a full flush; it may
    // refer to dict (the stream's bytes right before it), nothing else. An
    // errno value on failure.
    int deflate_piece(const std::byte* in, std::size_t in_len, const std::byte* dict,
                      std::size_t dict_len, std::byte* out, std::size_t out_cap,
                      std::size_t& out_len)
    {
        if (!ready_ || ::deflateReset(&zs_) != Z_OK)
            return ENOMEM;
        if (dict_len != 0 &&
            ::deflateSetDictionary(&zs_, reinterpret_cast<const Bytef*>(dict),
                                   static_cast<uInt>(dict_len)) != Z_OK)
            return EIO;
        zs_.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(in));
        zs_.avail_in = static_cast<uInt>(in_len);
        zs_.next_out = reinterpret_cast<Bytef*>(out);
        zs_.avail_out = static_cast<uInt>(out_cap);
        int rc = ::deflate(&zs_, Z_FULL_FLUSH);
        // The flush is complete when deflate left room in the output.
        if (rc != Z_OK || zs_.avail_in != 0 || zs_.avail_out == 0)
            return EIO;
        out_len = out_cap - zs_.avail_out;
        return 0;
    }

private:
    z_stream zs_{};
    bool ready_ = false;
};

std::size_t deflated_capacity(int level)
{
    z_stream z{};
    if (::deflateInit2(&z, level, Z_DEFLATED, -GzipEncoder::kWindowBits, GzipEncoder::kMemLevel,
                       Z_DEFAULT_STRATEGY) != Z_OK)
        return SpoolCompressor::kPiece * 2;
    // The bound holds a finished stream; the flush marker needs a few more.
    std::size_t bound = ::deflateBound(&z, SpoolCompressor::kPiece) + 64;
    ::deflateEnd(&z);
    return bound;
}

}  // namespace

SpoolCompressor::SpoolCompressor(Key, CoreSpool& spool, GzipEncoder& gz)
    : spool_(spool), gz_(gz), level_(gz.level())
{
}

std::unique_ptr<SpoolCompressor> SpoolCompressor::start(CoreSpool& spool, GzipEncoder& gz,
                                                        unsigned workers)
{
    auto c = std::make_unique<SpoolCompressor>(Key{}, spool, gz);
    // Memory bounded on any processor count.
    workers = std::min(workers, compressor_workers(workers));
    c->slots_.resize(std::max(workers, 1u) + kSpareSlots);
    // What the member holds before the spool is not known here: the first
    // piece is deflated without a dictionary.
    c->history_.reserve(kDictionaryBytes);
    try {
        for (unsigned i = 0; i < workers; ++i)
            c->workers_.emplace_back([p = c.get()] { p->run_worker(); });
    } catch (const std::system_error&) {
        // As many as could be had.
    }
    try {
        c->dispatcher_ = std::thread([p = c.get()] { p->run_dispatcher(); });
    } catch (const std::system_error&) {
        {
            std::lock_guard lock(c->lock_);
            c->workers_end_ = true;
        }
        c->work_.notify_all();
        for (std::thread& t : c->workers_)
            t.join();
        c->finished_ = true;
        return nullptr;
    }
    return c;
}

SpoolCompressor::~SpoolCompressor()
{
    if (!finished_)
        (void)finish();
}

unsigned SpoolCompressor::slots() const
{
    return static_cast<unsigned>(slots_.size());
}

SpoolCompressor::Slot& SpoolCompressor::slot(std::uint64_t seq)
{
    return slots_[static_cast<std::size_t>(seq % slots_.size())];
}

void SpoolCompressor::wake()
{
    // Under the lock: the dispatcher cannot miss it between its check and
    // its wait.
    std::lock_guard lock(lock_);
    done_.notify_one();
}

Status SpoolCompressor::finish()
{
    if (finished_)
        return status_;
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    done_.notify_one();
    dispatcher_.join();
    for (std::thread& t : workers_)
        t.join();
    finished_ = true;
    return status_;
}

bool SpoolCompressor::piece_due(bool stopping) const
{
    if (next_ - head_ >= slots_.size())
        return false;
    std::uint64_t pending = spool_.pending();
    return pending >= kPiece || (stopping && pending > 0);
}

bool SpoolCompressor::head_done() const
{
    return head_ < next_ && slots_[static_cast<std::size_t>(head_ % slots_.size())].state ==
                                Slot::State::done;
}

void SpoolCompressor::fail(const Status& st)
{
    if (status_.ok()) {
        status_ = st;
        failed_.store(true, std::memory_order_release);
    }
}

void SpoolCompressor::remember(const Slot& s)
{
    // The last kDictionaryBytes of the history and the piece together.
    std::size_t piece = s.zeros != 0 ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                           s.zeros, kDictionaryBytes))
                                     : std::min(s.in_len, kDictionaryBytes);
    std::size_t keep = std::min(history_.size(), kDictionaryBytes - piece);
    history_.erase(history_.begin(),
                   history_.begin() + static_cast<std::ptrdiff_t>(history_.size() - keep));
    if (s.zeros != 0)
        history_.insert(history_.end(), piece, std::byte{0});
    else
        history_.insert(history_.end(), s.in.get() + (s.in_len - piece), s.in.get() + s.in_len);
}

bool SpoolCompressor::hand_out(std::unique_lock<std::mutex>& lock)
{
    Slot& s = slot(next_);
    lock.unlock();
    Status st;
    if (!s.in) {
        try {
            s.in = std::make_unique_for_overwrite<std::byte[]>(kPiece);
            s.dict = std::make_unique_for_overwrite<std::byte[]>(kDictionaryBytes);
            s.out_cap = deflated_capacity(level_);
            s.out = std::make_unique_for_overwrite<std::byte[]>(s.out_cap);
        } catch (const std::bad_alloc&) {
            st = Error{ENOMEM};
        }
    }
    auto piece = st.ok() ? spool_.take(std::span(s.in.get(), kPiece), kLongZeros)
                         : Result<CoreSpool::Piece>(Error{st.error()});
    // The dictionary: the stream's bytes before this piece.
    s.dict_len = 0;
    if (piece && piece.value().zeros == 0 && !piece.value().empty()) {
        s.dict_len = history_.size();
        std::copy(history_.begin(), history_.end(), s.dict.get());
    }
    // A piece deflated here when no worker could be started.
    bool inline_deflate = workers_.empty() && piece && piece.value().zeros == 0;
    if (inline_deflate && !piece.value().empty()) {
        PieceDeflater deflater(level_);
        s.crc = static_cast<std::uint32_t>(
            ::crc32_z(0, reinterpret_cast<const Bytef*>(s.in.get()), piece.value().data));
        s.error = deflater.deflate_piece(s.in.get(), piece.value().data, s.dict.get(),
                                         s.dict_len, s.out.get(), s.out_cap, s.out_len);
    }
    lock.lock();
    if (!piece) {
        fail(Error{piece.error()});
        return false;
    }
    if (piece.value().empty()) {
        // Something is pending that cannot be taken: the spool is damaged.
        if (spool_.pending() > 0)
            fail(Error{EIO});
        return false;
    }
    s.in_len = piece.value().data;
    s.zeros = piece.value().zeros;
    remember(s);
    if (s.zeros != 0 || workers_.empty()) {
        s.state = Slot::State::done;
    } else {
        s.state = Slot::State::queued;
        queue_.push_back(next_);
        work_.notify_one();
    }
    ++next_;
    return true;
}

void SpoolCompressor::run_dispatcher()
{
    lower_priority();
    std::unique_lock lock(lock_);
    while (status_.ok()) {
        // Append what is done, in order.
        while (head_done() && status_.ok()) {
            Slot& s = slot(head_);
            lock.unlock();
            Status st;
            if (s.zeros != 0)
                st = gz_.write_zeros(s.zeros);
            else if (s.error != 0)
                st = Error{s.error};
            else
                st = gz_.append_deflated(std::span(s.out.get(), s.out_len), s.crc, s.in_len);
            lock.lock();
            if (!st)
                fail(st);
            if (s.zeros == 0 && s.error == 0)
                ++pieces_;
            s.state = Slot::State::free;
            s.error = 0;
            ++head_;
        }
        bool stopping = stopping_;
        while (status_.ok() && piece_due(stopping) && hand_out(lock)) {
        }
        if (!status_.ok() || (stopping && head_ == next_ && spool_.pending() == 0))
            break;
        done_.wait(lock, [&] {
            return stopping_ != stopping || head_done() || piece_due(stopping_);
        });
    }
    workers_end_ = true;
    queue_.clear();
    lock.unlock();
    work_.notify_all();
}

void SpoolCompressor::run_worker()
{
    lower_priority();
    PieceDeflater deflater(level_);
    std::unique_lock lock(lock_);
    for (;;) {
        work_.wait(lock, [&] { return workers_end_ || !queue_.empty(); });
        if (workers_end_)
            return;
        std::uint64_t seq = queue_.front();
        queue_.erase(queue_.begin());
        Slot& s = slot(seq);
        lock.unlock();
        s.crc = static_cast<std::uint32_t>(
            ::crc32_z(0, reinterpret_cast<const Bytef*>(s.in.get()), s.in_len));
        s.error = deflater.deflate_piece(s.in.get(), s.in_len, s.dict.get(), s.dict_len,
                                         s.out.get(), s.out_cap, s.out_len);
        lock.lock();
        s.state = Slot::State::done;
        done_.notify_one();
    }
}

}  // namespace crashkeep
