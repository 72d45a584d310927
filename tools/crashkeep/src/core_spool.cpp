#include "core_spool.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>

namespace crashkeep {

namespace {

constexpr std::uint64_t kZeroRun = 1ULL << 63;
constexpr std::uint64_t kPunchEvery = 16 * 1024 * 1024;
constexpr std::size_t kWordBytes = 8;

std::array<std::byte, kWordBytes> record_word(std::uint64_t word)
{
    std::array<std::byte, kWordBytes> b{};
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<std::byte>((word >> (8 * i)) & 0xff);
    return b;
}

std::uint64_t read_word(const unsigned char* b)
{
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < kWordBytes; ++i)
        word |= static_cast<std::uint64_t>(b[i]) << (8 * i);
    return word;
}

// Reads exactly length bytes at offset; false on error or end of file.
bool pread_all(int fd, void* into, std::size_t length, std::uint64_t offset)
{
    auto* p = static_cast<unsigned char*>(into);
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, p + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<CoreSpool> CoreSpool::create(int dirfd, std::uint64_t budget)
{
    UniqueFd fd(::openat(dirfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!fd.valid())
        return std::nullopt;
    if (budget == 0) {
        struct statvfs st {};
        if (::fstatvfs(fd.get(), &st) != 0)
            return std::nullopt;
        budget = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize / 2;
    }
    return CoreSpool(std::move(fd), budget);
}

CoreSpool::CoreSpool(UniqueFd fd, std::uint64_t budget) : fd_(std::move(fd)), budget_(budget) {}

CoreSpool::CoreSpool(CoreSpool&& other) noexcept
    : fd_(std::move(other.fd_)), budget_(other.budget_), end_(other.end_),
      flushed_(other.flushed_), stage_(std::move(other.stage_)), stage_used_(other.stage_used_),
      stream_end_(other.stream_end_), stream_flushed_(other.stream_flushed_),
      data_bytes_(other.data_bytes_), zero_bytes_(other.zero_bytes_),
      file_writes_(other.file_writes_), published_(other.published_.load()),
      published_stream_(other.published_stream_.load()), sealed_(other.sealed_.load()),
      taken_(other.taken_), data_left_(other.data_left_), zeros_left_(other.zeros_left_),
      taken_stream_(other.taken_stream_), punched_(other.punched_),
      read_buf_(std::move(other.read_buf_)), read_start_(other.read_start_),
      read_len_(other.read_len_), file_reads_(other.file_reads_)
{
}

Status CoreSpool::append(std::span<const std::byte> first, std::span<const std::byte> second)
{
    std::size_t total = first.size() + second.size();
    std::size_t done = 0;
    while (done < total) {
        iovec iov[2];
        int count = 0;
        if (done < first.size())
            iov[count++] = {const_cast<std::byte*>(first.data()) + done, first.size() - done};
        std::size_t in_second = done > first.size() ? done - first.size() : 0;
        iov[count++] = {const_cast<std::byte*>(second.data()) + in_second,
                        second.size() - in_second};
        ++file_writes_;
        ssize_t n = ::pwritev(fd_.get(), iov, count, static_cast<off_t>(flushed_ + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Error{n < 0 ? errno : ENOSPC};
        done += static_cast<std::size_t>(n);
    }
    return {};
}

void CoreSpool::publish()
{
    // The records first: a reader that sees the stream grow finds them.
    published_.store(flushed_, std::memory_order_release);
    published_stream_.store(stream_flushed_, std::memory_order_release);
}

Status CoreSpool::flush_stage()
{
    if (stage_used_ == 0)
        return {};
    if (Status st = append(std::span(stage_.get(), stage_used_), {}); !st)
        return st;
    flushed_ += stage_used_;
    stage_used_ = 0;
    stream_flushed_ = stream_end_;
    publish();
    return {};
}

Status CoreSpool::stage_record(std::uint64_t word, std::span<const std::byte> data)
{
    std::size_t length = kWordBytes + data.size();
    // A full stage, or one that holds a piece of the stream, goes to the
    // file before the record is taken in: once in, a record is never lost
    // to a failed write.
    if (stage_used_ + length > kStageBytes || stream_end_ - stream_flushed_ >= kStageBytes) {
        if (Status st = flush_stage(); !st)
            return st;
    }
    if (!stage_) {
        try {
            stage_ = std::make_unique_for_overwrite<std::byte[]>(kStageBytes);
        } catch (const std::bad_alloc&) {
            return Error{ENOMEM};
        }
    }
    auto w = record_word(word);
    std::memcpy(stage_.get() + stage_used_, w.data(), w.size());
    // The data may come from a mapped file that shrank: the copy then
    // raises SIGBUS, which the caller's protected write turns into zeros.
    if (!data.empty())
        std::memcpy(stage_.get() + stage_used_ + kWordBytes, data.data(), data.size());
    stage_used_ += length;
    end_ += length;
    return {};
}

Status CoreSpool::write(std::span<const std::byte> data)
{
    if (data.empty())
        return {};
    if (end_ + kWordBytes + data.size() > budget_)
        return Error{ENOSPC};
    if (kWordBytes + data.size() > kStageBytes) {
        // Too large for the stage: what it holds first, then the record
        // straight to the file.
        if (Status st = flush_stage(); !st)
            return st;
        auto w = record_word(data.size());
        if (Status st = append(w, data); !st)
            return st;
        flushed_ += kWordBytes + data.size();
        end_ = flushed_;
        stream_end_ += data.size();
        stream_flushed_ = stream_end_;
        data_bytes_ += data.size();
        publish();
        return {};
    }
    if (Status st = stage_record(data.size(), data); !st)
        return st;
    stream_end_ += data.size();
    data_bytes_ += data.size();
    return {};
}

Status CoreSpool::write_zeros(std::uint64_t length)
{
    if (length == 0)
        return {};
    if (end_ + kWordBytes > budget_ || length >= kZeroRun)
        return Error{ENOSPC};
    if (Status st = stage_record(kZeroRun | length, {}); !st)
        return st;
    stream_end_ += length;
    zero_bytes_ += length;
    return {};
}

void CoreSpool::seal()
{
    // What cannot be written stays readable in the stage.
    (void)flush_stage();
    sealed_.store(true, std::memory_order_release);
    published_.store(end_, std::memory_order_release);
    published_stream_.store(stream_end_, std::memory_order_release);
}

bool CoreSpool::read_at(void* into, std::size_t length, std::uint64_t offset, std::uint64_t end)
{
    auto* out = static_cast<std::byte*>(into);
    if (sealed_.load(std::memory_order_acquire) && offset + length > flushed_) {
        if (offset < flushed_) {
            std::size_t in_file = static_cast<std::size_t>(flushed_ - offset);
            if (!read_at(out, in_file, offset, flushed_))
                return false;
            out += in_file;
            length -= in_file;
            offset = flushed_;
        }
        std::memcpy(out, stage_.get() + (offset - flushed_), length);
        return true;
    }
    if (offset >= read_start_ && offset + length <= read_start_ + read_len_) {
        std::memcpy(out, read_buf_.get() + (offset - read_start_), length);
        return true;
    }
    // Large data goes straight where it is wanted; records and small data
    // come from one read of the next piece of the file.
    if (length >= kStageBytes / 2) {
        ++file_reads_;
        return pread_all(fd_.get(), out, length, offset);
    }
    if (!read_buf_) {
        try {
            read_buf_ = std::make_unique_for_overwrite<std::byte[]>(kStageBytes);
        } catch (const std::bad_alloc&) {
            ++file_reads_;
            return pread_all(fd_.get(), out, length, offset);
        }
    }
    std::uint64_t file_end = sealed_.load(std::memory_order_acquire) ? flushed_ : end;
    std::size_t want = static_cast<std::size_t>(
        std::max<std::uint64_t>(length, std::min<std::uint64_t>(kStageBytes, file_end - offset)));
    read_len_ = 0;
    ++file_reads_;
    if (!pread_all(fd_.get(), read_buf_.get(), want, offset))
        return false;
    read_start_ = offset;
    read_len_ = want;
    std::memcpy(out, read_buf_.get(), length);
    return true;
}

Result<CoreSpool::Piece> CoreSpool::take(std::span<std::byte> into, std::uint64_t long_zeros)
{
    std::uint64_t end = published_.load(std::memory_order_acquire);
    Piece piece;
    while (piece.data < into.size()) {
        std::size_t room = into.size() - piece.data;
        if (data_left_ > 0) {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(data_left_, room));
            if (!read_at(into.data() + piece.data, n, taken_, end))
                return Error{errno != 0 ? errno : EIO};
            taken_ += n;
            data_left_ -= n;
            piece.data += n;
            taken_stream_ += n;
            continue;
        }
        if (zeros_left_ > 0) {
            if (zeros_left_ >= long_zeros) {
                if (piece.data == 0) {
                    piece.zeros = zeros_left_;
                    taken_stream_ += zeros_left_;
                    zeros_left_ = 0;
                }
                break;
            }
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(zeros_left_, room));
            std::memset(into.data() + piece.data, 0, n);
            zeros_left_ -= n;
            piece.data += n;
            taken_stream_ += n;
            continue;
        }
        if (taken_ + kWordBytes > end)
            break;
        unsigned char word_bytes[kWordBytes];
        if (!read_at(word_bytes, sizeof word_bytes, taken_, end))
            return Error{errno != 0 ? errno : EIO};
        taken_ += kWordBytes;
        std::uint64_t word = read_word(word_bytes);
        if (word & kZeroRun)
            zeros_left_ = word & ~kZeroRun;
        else
            data_left_ = word;
    }
    if (taken_ - punched_ >= kPunchEvery) {
        // What is taken needs no room any more (best effort).
        (void)::fallocate(fd_.get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                          static_cast<off_t>(punched_), static_cast<off_t>(taken_ - punched_));
        punched_ = taken_;
    }
    return piece;
}

Status CoreSpool::replay(GzipEncoder& gz)
{
    std::unique_ptr<std::byte[]> buffer;
    try {
        buffer = std::make_unique_for_overwrite<std::byte[]>(kReplayPiece);
    } catch (const std::bad_alloc&) {
        return Error{ENOMEM};
    }
    std::span<std::byte> into(buffer.get(), kReplayPiece);
    for (;;) {
        auto piece = take(into, 2 * kZeroBlockBytes);
        if (!piece)
            return Error{piece.error()};
        if (piece.value().empty())
            return {};
        Status st = piece.value().zeros != 0 ? gz.write_zeros(piece.value().zeros)
                                             : gz.write(into.first(piece.value().data));
        if (!st)
            return st;
    }
}

}  // namespace crashkeep
