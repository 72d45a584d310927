#include "gz_filebuf.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>

#include <sys/resource.h>
#include <unistd.h>

#include "crash_signals.h"
#include "debug_log.h"
#include "safe_file.h"
#include "safe_text.h"

namespace crashkeep {

namespace {

// First three bytes of data for the log, 0 beyond its end.
struct Head3 {
    unsigned b[3] = {0, 0, 0};
};

Head3 head3(const void* data, std::size_t n)
{
    Head3 h;
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < 3 && i < n; ++i)
        h.b[i] = p[i];
    return h;
}

bool multiply(std::size_t size, std::size_t count, std::size_t& n)
{
    if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size)
        return false;
    n = size * count;
    return true;
}

std::span<const std::byte> bytes_of(const void* data, std::size_t n)
{
    return {static_cast<const std::byte*>(data), n};
}

}  // namespace

FileBufMemory FileBufMemory::allocate(std::size_t size)
{
    FileBufMemory m;
    try {
        m.data_ = std::make_unique_for_overwrite<std::byte[]>(size);
        m.size_ = size;
    } catch (const std::bad_alloc&) {
    }
    return m;
}

std::unique_ptr<FileBuf> FileBuf::filebuf_create(const std::string& path, std::size_t buf_size,
                                                 const OutputFileAccess& access)
{
    log_debug("  [filebuf] -- create %s (buf_size: 0x%zx)", path.c_str(), buf_size);
    auto fd = create_output_file(path, access);
    if (!fd) {
        log_error("Unable to open filename %s (%s)", path.c_str(), std::strerror(fd.error()));
        return nullptr;
    }
    return filebuf_attach(std::move(fd.value()), path, buf_size);
}

std::unique_ptr<FileBuf> FileBuf::filebuf_attach(UniqueFd fd, const std::string& path,
                                                 std::size_t buf_size)
{
    FileBufMemory buf;
    if (buf_size != 0) {
        buf = FileBufMemory::allocate(buf_size);
        if (buf.size() == 0)
            log_error("Could not allocate filebuf buf of size %zu", buf_size);
    }
    int fd_number = fd.get();
    log_debug("  [filebuf] -- opened %s (%p, fd:%d)", path.c_str(), static_cast<void*>(buf.span().data()),
              fd_number);
    auto gz = GzipEncoder::attach(std::move(fd));
    if (!gz) {
        log_error("Could not attach gzip stream to %s", path.c_str());
        return nullptr;
    }
    log_debug("  attached to gz_file %p", static_cast<void*>(&gz.value()));
    return std::make_unique<FileBuf>(Key{}, std::move(gz.value()), fd_number, std::move(buf));
}

FileBuf::FileBuf(Key, GzipEncoder gz, int fd, FileBufMemory buf)
    : gz_file_(std::move(gz)), fd_(fd), buf_(std::move(buf))
{
}

FileBuf::~FileBuf()
{
    if (spool_)
        (void)drain_spool("before the end");
    log_debug("  [filebuf] - Freeing memory");
    if (buf_offset_ != 0)
        log_error("  [filebuf] - dropping 0x%zx bytes that were never flushed", buf_offset_);
    if (gz_file_.is_open()) {
        log_debug("    [filebuf] - closing file_buf file");
        (void)filebuf_close_gz();
    }
}

std::size_t FileBuf::filebuf_write(const void* data, std::size_t size, std::size_t count)
{
    KPQ_ASSERT_MSG(gz_file_.is_open(), "fbp->gz_file != Z_NULL");
    std::size_t n = 0;
    if (errored_ || !multiply(size, count, n))
        return 0;
    if (n == 0)
        return count;

    if (free_space().size() < n) {
        (void)filebuf_flush();
        std::size_t written = filebuf_write_to_file(data, size, count);
        KPQ_CHECK_MSG(written == count,
                      "Could not write 0x%zx bytes to filebuf file (actually wrote 0x%zx)", n,
                      size * written);
        Head3 h = head3(data, n);
        log_verbose("  [filebuf] - overflow: writing 0x%zx bytes with flush - [ 0x%zx -> 0x%zx], "
                    "buf_offset: 0x%zx [ %02x %02x %02x ... ]",
                    n, offset_ - size * written, offset_, buf_offset_, h.b[0], h.b[1], h.b[2]);
        return written;
    }

    std::size_t before = offset_;
    KPQ_CHECK_MSG(bounded_copy(free_space(), bytes_of(data, n)), "err == EOK");
    buf_offset_ += n;
    offset_ += n;
    Head3 h = head3(data, n);
    log_verbose("  [filebuf] - writing %zu bytes to buffer - [ 0x%zx  -> 0x%zx ], buf_size: 0x%zx "
                "[ %02x %02x %02x ... ]",
                n, before, offset_, buf_offset_, h.b[0], h.b[1], h.b[2]);
    return count;
}

Status FileBuf::filebuf_flush()
{
    if (buf_.size() == 0 || buf_offset_ == 0)
        return {};
    Head3 h = head3(buf_.span().data(), buf_offset_);
    log_debug("  [filebuf] - flush 0x%zx bytes to file_buf [0x%zx] -> 0x%zx total   "
              "[ %02x %02x %02x ... ]",
              buf_offset_, offset_ - buf_offset_, offset_, h.b[0], h.b[1], h.b[2]);
    // The buffer is the collector's own memory: no SIGBUS protection needed.
    std::size_t written = gz_write(buf_.span().first(buf_offset_));
    std::size_t held = buf_offset_;
    buf_offset_ = 0;
    if (written != held) {
        int err = errno;
        log_error("Could not write to gz file (copied:%zd/offset:%zd) errno:%d",
                  static_cast<ssize_t>(written), static_cast<ssize_t>(held), err);
        errored_ = true;
        return Error{err != 0 ? err : EIO};
    }
    return {};
}

std::size_t FileBuf::filebuf_write_to_file(const void* data, std::size_t size, std::size_t count)
{
    std::size_t n = 0;
    if (!multiply(size, count, n))
        return 0;
    log_verbose("  [filebuf] - write 0x%zx bytes to file_buf [0x%zx] from %p", n, offset_, data);
    if (buf_offset_ != 0) {
        log_error("Attempt to write to file without flushing buf first...");
        (void)filebuf_flush();
    }
    if (errored_) {
        log_error("filebuf_write_to_file failed (in errored state)");
        return 0;
    }
    std::size_t written = _gzwrite_sig_protected(
        [this](std::span<const std::byte> d) { return gz_write(d); }, bytes_of(data, n));
    if (written != n) {
        log_error("  [filebuf] - Could not write to file_buf (bytes_written:%zx/size:%zx)", written,
                  n);
        errored_ = true;
        return 0;
    }
    std::size_t before = offset_;
    offset_ += n;
    log_verbose("    [filebuf] - filebuf wrote 0x%zx bytes to file - [ 0x%zx -> 0x%zx]", n, before,
                offset_);
    return count;
}

bool FileBuf::defer_compression(const std::string& dir, std::uint64_t budget)
{
    auto fd = open_trusted_dir(dir);
    return defer_compression(fd ? fd.value().get() : -1, dir, budget);
}

bool FileBuf::defer_compression(int dirfd, const std::string& dir_path, std::uint64_t budget,
                                unsigned threads)
{
    if (spool_ || errored_)
        return spool_.has_value();
    if (auto spool = CoreSpool::create(dirfd, budget))
        spool_.emplace(std::move(*spool));
    if (!spool_) {
        log_info("  [filebuf] - no spool in %s (%s) -- compressing while the process is held",
                 dir_path.c_str(), std::strerror(errno));
        return false;
    }
    woken_at_ = 0;
    compressor_ = SpoolCompressor::start(*spool_, gz_file_, threads);
    if (!compressor_)
        log_info("  [filebuf] - no compressor thread -- compressing after the release");
    else if (compressor_->workers() < threads)
        log_info("  [filebuf] - %u of %u compressor threads", compressor_->workers(), threads);
    return true;
}

void FileBuf::wake_compressor()
{
    if (!compressor_)
        return;
    std::uint64_t published = spool_->published();
    if (published - woken_at_ < SpoolCompressor::kPiece)
        return;
    woken_at_ = published;
    compressor_->wake();
}

Status FileBuf::drain_spool(const char* why)
{
    log_info("  [filebuf] - compressing 0x%zx bytes and 0x%zx zeros %s",
             static_cast<std::size_t>(spool_->data_bytes()),
             static_cast<std::size_t>(spool_->zero_bytes()), why);
    spool_->seal();
    Status st = compressor_ ? compressor_->finish() : spool_->replay(gz_file_);
    compressor_.reset();
    spool_.reset();
    if (!st) {
        log_error("  [filebuf] - could not compress the spooled core (%s / %s)",
                  std::strerror(st.error()), gz_file_.error_text());
        errored_ = true;
    }
    return st;
}

Status FileBuf::compress_deferred()
{
    if (!spool_)
        return errored_ ? Status(Error{EIO}) : Status{};
    return drain_spool("copied while the process was held");
}

bool FileBuf::compressor_failed()
{
    if (!spool_ || !compressor_ || !compressor_->failed())
        return false;
    // The core is incomplete already: what is left of it is not read into
    // the spool only to be dropped.
    if (!errored_)
        log_error("  [filebuf] - the compressor has failed -- spooling no more of the core");
    errored_ = true;
    return true;
}

Status FileBuf::gz_zeros(std::uint64_t length)
{
    if (compressor_failed())
        return Error{EIO};
    if (spool_) {
        if (spool_->write_zeros(length).ok()) {
            wake_compressor();
            return {};
        }
        if (Status st = drain_spool("-- the spool is full"); !st)
            return st;
    }
    return gz_file_.write_zeros(length);
}

std::size_t FileBuf::gz_write(std::span<const std::byte> data)
{
    if (data.empty() || compressor_failed())
        return 0;
    if (spool_) {
        Status st = spool_->write(data);
        if (st.ok()) {
            wake_compressor();
            return data.size();
        }
        // Pages the kernel could not read for the spool (a mapped file
        // shortened meanwhile) are read here instead, a block at a time, so
        // that the SIGBUS protection of the caller can replace them.
        std::size_t done = 0;
        if (st.error() == EFAULT) {
            std::array<std::byte, kFileBufBlock> bounce;
            while (done < data.size()) {
                std::size_t piece = std::min(bounce.size(), data.size() - done);
                std::memcpy(bounce.data(), data.data() + done, piece);
                st = spool_->write(std::span(bounce).first(piece));
                if (!st)
                    break;
                done += piece;
            }
            if (done == data.size()) {
                wake_compressor();
                return data.size();
            }
        }
        if (!drain_spool(st.error() == ENOSPC ? "-- the spool is full" : "-- the spool failed"))
            return 0;
        if (done != 0)
            return gz_write(data.subspan(done)) == data.size() - done ? data.size() : 0;
    }
    if (Status st = gz_file_.write(data); !st) {
        log_error("gzwrite returned %d (%s)", 0, gz_file_.error_text());
        return 0;
    }
    return data.size();
}

std::size_t FileBuf::gz_fill(int value, std::size_t length)
{
    // Zeros (alignment, pages never touched) are the long runs: they are
    // encoded without deflating them.
    if (value == 0)
        return gz_zeros(length).ok() ? length : 0;
    std::array<std::byte, kFileBufBlock> block;
    block.fill(static_cast<std::byte>(value));
    std::size_t done = 0;
    while (done < length) {
        std::size_t piece = std::min(kFileBufBlock, length - done);
        if (gz_write(std::span(block).first(piece)) != piece)
            break;
        done += piece;
    }
    return done;
}

std::size_t FileBuf::filebuf_fill(int value, std::size_t length)
{
    KPQ_ASSERT_MSG(gz_file_.is_open(), "fbp->gz_file != Z_NULL");
    if (errored_) {
        log_error("Could not do filebuf_fill... fbp->errored is true");
        return 0;
    }
    if (length == 0)
        return 0;
    if (length <= free_space().size()) {
        std::size_t before = offset_;
        std::fill_n(free_space().begin(), length, static_cast<std::byte>(value));
        buf_offset_ += length;
        offset_ += length;
        log_verbose("    [filebuf] writing %zu bytes to buffer - [ 0x%zx -> 0x%zx], "
                    "buf_offset: 0x%zx",
                    length, before, offset_, buf_offset_);
        return length;
    }

    log_verbose("    [filebuf] buffer overflow -- forcing flush of current buffer");
    if (!filebuf_flush())
        return 0;
    std::size_t before = offset_;
    std::size_t done = gz_fill(value, length);
    if (done != length) {
        errored_ = true;
        log_error("Could not write to gz_file (%zu) (%s)", done, gz_file_.error_text());
    }
    offset_ += done;
    log_verbose("    [filebuf] filled %zu bytes with flush - [ 0x%zx -> 0x%zx]", done, before,
                offset_);
    return done;
}

std::size_t FileBuf::filebuf_fill_to_file(int value, std::size_t length)
{
    log_verbose("  [filebuf] - fill 0x%zx bytes with %02x to file_buf [0x%zx] -> 0x%zx total",
                length, static_cast<unsigned>(value) & 0xff, buf_offset_, offset_);
    if (buf_offset_ != 0) {
        log_error("  [filebuf] - Attempt to write to file without flushing buf first...");
        (void)filebuf_flush();
    }
    std::size_t done = gz_fill(value, length);
    if (done != length) {
        errored_ = true;
        log_error("  [filebuf] - Error writing to file (%s)", gz_file_.error_text());
    }
    offset_ += done;
    return done;
}

std::size_t FileBuf::filebuf_copy_from_pipe(PipeReader& pipe, std::size_t length)
{
    if (errored_ || length == 0)
        return 0;

    if (length <= free_space().size()) {
        std::size_t before = offset_;
        std::size_t got = pipe.read(free_space().first(length));
        offset_ += got;
        buf_offset_ += got;
        log_verbose("  [filebuf] - copy 0x%zx bytes to buffer - [ 0x%zx -> 0x%zx ], "
                    "buf_offset: 0x%zx",
                    got, before, offset_, buf_offset_);
        if (got < length) {
            log_warning("could not read enough bytes from file -- zero padding end");
            std::size_t pad = length - got;
            std::fill_n(free_space().begin(), pad, std::byte{0});
            buf_offset_ += pad;
            offset_ += pad;
            pipe_padded_ += pad;
        }
        return length;
    }

    if (!filebuf_flush())
        return 0;
    std::array<std::byte, kFileBufBlock> block;
    std::size_t done = 0;
    while (done < length) {
        std::size_t piece = std::min(kFileBufBlock, length - done);
        std::size_t got = pipe.read(std::span(block).first(piece));
        if (got == piece) {
            log_verbose("  [filebuf] copy 0x%zx bytes to file[0x%zx] -> 0x%zx total", piece,
                        offset_, offset_ + piece);
            if (gz_write(std::span(block).first(piece)) != piece) {
                errored_ = true;
                log_error("error writing 0x%zx bytes to gz file (%zu) -- aborting", piece, done);
                return done;
            }
        } else {
            const char* note = "";
            char stream_note[48] = "";
            if (pipe.at_eof())
                note = "(end of file)";
            if (int err = pipe.stream_error(); err != 0) {
                std::snprintf(stream_note, sizeof stream_note, "(stream error %d)", err);
                note = stream_note;
            }
            // Logged as a warning: the rewrite reports the cut core once.
            log_warning("Could not read enough bytes (expected 0x%zx, got 0x%zx) -- (0x%zx/0x%zx) %s",
                        length, done, piece, got, note);
            // The rest of the segment (not only of this piece) becomes zeros:
            // the pipe has nothing more to give.
            std::size_t rest = length - done;
            bool written = got == 0 || gz_write(std::span(block).first(got)) == got;
            std::size_t zeros = written ? gz_fill(0, rest - got) : 0;
            if (!written || zeros != rest - got) {
                errored_ = true;
                log_error("error writing 0's to gz file (%zu) -- aborting", done);
                std::size_t kept = written ? got + zeros : 0;
                offset_ += kept;
                pipe_padded_ += written ? zeros : 0;
                return done + kept;
            }
            offset_ += rest;
            pipe_padded_ += rest - got;
            return length;
        }
        done += piece;
        offset_ += piece;
    }
    return done;
}

Status FileBuf::filebuf_close_gz()
{
    log_debug("  [filebuf] -- close %p", static_cast<void*>(&gz_file_));
    if (!gz_file_.is_open()) {
        log_error("unable to close gzip file");
        return Error{EBADF};
    }
    if (spool_)
        (void)drain_spool("at the end");
    Status closed = gz_file_.close();
    if (!closed)
        log_error("unable to close gzip file (fd %d: %s)", fd_, std::strerror(closed.error()));
    return closed;
}

std::size_t filebuf_get_offset(const FileBuf* fb)
{
    return fb != nullptr ? fb->offset() : 0;
}

}  // namespace crashkeep
