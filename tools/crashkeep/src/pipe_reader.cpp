#include "pipe_reader.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "debug_log.h"

namespace crashkeep {

namespace {
constexpr const char kGzSuffix[] = ".gz";
constexpr std::size_t kGzSuffixLen = sizeof kGzSuffix - 1;
}  // namespace

PipeReader::PipeReader(std::FILE* stream) : stream_(stream) {}

PipeReader::~PipeReader()
{
    close();
    if (has_raw_core_copy())
        (void)close_raw_core_copy();
}

std::size_t PipeReader::read(std::span<std::byte> buffer)
{
    if (stream_ == nullptr || buffer.empty())
        return 0;
    std::size_t got = std::fread(buffer.data(), 1, buffer.size(), stream_);
    offset_ += got;
    if (got > 0) {
        copy_to_raw_core(buffer.first(got));
        if (capturing_)
            captured_.insert(captured_.end(), buffer.begin(), buffer.begin() + got);
    }
    return got;
}

void PipeReader::start_capture()
{
    captured_.clear();
    capturing_ = true;
}

void PipeReader::stop_capture()
{
    capturing_ = false;
    std::vector<std::byte>().swap(captured_);
}

std::size_t PipeReader::_fread(void* buffer, std::size_t size, std::size_t count)
{
    if (size == 0 || count == 0)
        return 0;
    if (count > std::numeric_limits<std::size_t>::max() / size) {
        log_error("pipe read of %zu elements of %zu bytes is too large", count, size);
        return 0;
    }
    std::uint64_t before = offset_;
    std::size_t got = read(std::span<std::byte>(static_cast<std::byte*>(buffer), size * count));
    std::size_t elements = got / size;
    log_verbose("READ FROM PIPE [0x%zx]:  %lu = %lu*%lu / total : %lu",
                static_cast<std::size_t>(before), static_cast<unsigned long>(got),
                static_cast<unsigned long>(elements), static_cast<unsigned long>(size),
                static_cast<unsigned long>(before));
    return elements;
}

bool PipeReader::at_eof() const
{
    return stream_ == nullptr || std::feof(stream_) != 0;
}

int PipeReader::stream_error() const
{
    return stream_ != nullptr ? std::ferror(stream_) : 0;
}

void PipeReader::close()
{
    if (stream_ == nullptr)
        return;
    std::fclose(stream_);
    stream_ = nullptr;
}

void PipeReader::copy_to_raw_core(std::span<const std::byte> data)
{
    if (!has_raw_core_copy() || copy_.failed)
        return;
    if (safe_gzwrite(copy_.orig_gzfile.get(), data) == 0) {
        kpq_check_failed_condition("elems_wrote > 0");
        log_error("raw core copy %s ends at pipe offset 0x%zx", copy_.orig_filename.c_str(),
                  static_cast<std::size_t>(offset_ - data.size()));
        dbg_log_flush();
        copy_.failed = true;
    }
}

std::string PipeReader::raw_core_copy_name(const std::string& final_name)
{
    std::string stem = final_name;
    if (stem.size() >= kGzSuffixLen &&
        stem.compare(stem.size() - kGzSuffixLen, kGzSuffixLen, kGzSuffix) == 0)
        stem.resize(stem.size() - kGzSuffixLen);
    return stem + ".orig.gz";
}

bool PipeReader::open_raw_core_copy(const std::string& final_name, const OutputFileAccess& access)
{
    HeldDir dir{.fd = {}, .path = split_path(final_name).dir};
    DirFailure failure;
    auto opened = open_trusted_dir(dir.path, MissingDirs::fail, &failure);
    if (!opened) {
        log_error("could not open orig filename: \"%s\" (%s)",
                  raw_core_copy_name(final_name).c_str(), describe_dir_failure(failure).c_str());
        return false;
    }
    dir.fd = std::move(opened.value());
    return open_raw_core_copy(dir, final_name, access);
}

bool PipeReader::open_raw_core_copy(const HeldDir& dir, const std::string& final_name,
                                    const OutputFileAccess& access)
{
    std::string name = raw_core_copy_name(split_path(final_name).base);
    // A copy under that name may belong to another run: never empty it.
    auto file = create_new_output_file_at(dir.fd.get(), name, access);
    if (!file) {
        log_error("could not open orig filename: \"%s\" (%s)", dir.name_of(name).c_str(),
                  std::strerror(file.error()));
        return false;
    }
    if (file.value().path != name)
        log_warning("%s exists -- writing the original coredump to %s", dir.name_of(name).c_str(),
                    dir.name_of(file.value().path).c_str());
    name = dir.name_of(file.value().path);
    int fd_number = file.value().fd.get();
    auto gz = GzStream::attach(std::move(file.value().fd), "w");
    if (!gz) {
        log_error("Could not open \"%s\" for zipping", name.c_str());
        return false;
    }
    copy_ = RawCoreCopy{.orig_filename = std::move(name),
                        .orig_fd = fd_number,
                        .orig_gzfile = std::move(gz.value()),
                        .failed = false};
    log_info("Opened \"%s\" for writing original coredump", copy_.orig_filename.c_str());
    return true;
}

Status PipeReader::close_raw_core_copy()
{
    if (!has_raw_core_copy())
        return {};
    log_debug("closing orig_gzfile %s", copy_.orig_filename.c_str());
    // The gzip stream owns the descriptor and closes it with the stream.
    log_debug("closing orig_fd %d", copy_.orig_fd);
    Status closed = copy_.orig_gzfile.close();
    if (!closed)
        log_error("could not finish raw core copy %s (%s)", copy_.orig_filename.c_str(),
                  std::strerror(closed.error()));
    else if (copy_.failed)
        closed = Error{EIO};
    copy_ = RawCoreCopy{};
    return closed;
}

}  // namespace crashkeep
