#include "core_spool.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

namespace crashkeep {

namespace {

constexpr std::uint64_t kZeroRun = 1ULL << 63;
constexpr std::uint64_t kPunchEvery = 16 * 1024 * 1024;

std::array<unsigned char, 8> record_word(std::uint64_t word)
{
    std::array<unsigned char, 8> b{};
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<unsigned char>((word >> (8 * i)) & 0xff);
    return b;
}

std::uint64_t read_word(const unsigned char* b)
{
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < 8; ++i)
        word |= static_cast<std::uint64_t>(b[i]) << (8 * i);
    return word;
}

// Reads exactly length bytes at offset; false on error or end of file.
bool read_at(int fd, void* into, std::size_t length, std::uint64_t offset)
{
    auto* p = static_cast<unsigned char*>(into);
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, p + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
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

Status CoreSpool::append(const void* data, std::size_t length, std::uint64_t at)
{
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::pwrite(fd_.get(), p + done, length - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Error{n < 0 ? errno : ENOSPC};
        done += static_cast<std::size_t>(n);
    }
    return {};
}

Status CoreSpool::write(std::span<const std::byte> data)
{
    if (data.empty())
        return {};
    if (end_ + 8 + data.size() > budget_)
        return Error{ENOSPC};
    auto word = record_word(data.size());
    if (Status st = append(word.data(), word.size(), end_); !st)
        return st;
    if (Status st = append(data.data(), data.size(), end_ + 8); !st)
        return st;
    end_ += 8 + data.size();
    data_bytes_ += data.size();
    published_.store(end_, std::memory_order_release);
    return {};
}

Status CoreSpool::write_zeros(std::uint64_t length)
{
    if (length == 0)
        return {};
    if (end_ + 8 > budget_ || length >= kZeroRun)
        return Error{ENOSPC};
    auto word = record_word(kZeroRun | length);
    if (Status st = append(word.data(), word.size(), end_); !st)
        return st;
    end_ += 8;
    zero_bytes_ += length;
    published_.store(end_, std::memory_order_release);
    return {};
}

Status CoreSpool::replay(GzipEncoder& gz)
{
    std::uint64_t end = published_.load(std::memory_order_acquire);
    if (replayed_ >= end)
        return {};
    auto piece = std::make_unique_for_overwrite<unsigned char[]>(kReplayPiece);
    std::uint64_t& at = replayed_;
    while (at < end) {
        unsigned char word_bytes[8];
        if (!read_at(fd_.get(), word_bytes, sizeof word_bytes, at))
            return Error{errno != 0 ? errno : EIO};
        std::uint64_t word = read_word(word_bytes);
        if (word & kZeroRun) {
            if (Status st = gz.write_zeros(word & ~kZeroRun); !st)
                return st;
            at += 8;
        } else {
            std::uint64_t from = at + 8;
            for (std::uint64_t left = word; left > 0;) {
                std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kReplayPiece));
                if (!read_at(fd_.get(), piece.get(), n, from))
                    return Error{errno != 0 ? errno : EIO};
                if (Status st = gz.write(std::as_bytes(std::span(piece.get(), n))); !st)
                    return st;
                from += n;
                left -= n;
            }
            at = from;
        }
        if (at - punched_ >= kPunchEvery) {
            // What is compressed needs no room any more (best effort).
            (void)::fallocate(fd_.get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                              static_cast<off_t>(punched_), static_cast<off_t>(at - punched_));
            punched_ = at;
        }
    }
    return {};
}

}  // namespace crashkeep
