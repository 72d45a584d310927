#include "gz_stream.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "debug_log.h"

namespace crashkeep {

GzStream::GzStream(GzStream&& other) noexcept : gz_(std::exchange(other.gz_, nullptr)) {}

GzStream& GzStream::operator=(GzStream&& other) noexcept
{
    if (this != &other) {
        if (gz_ != nullptr)
            ::gzclose(gz_);
        gz_ = std::exchange(other.gz_, nullptr);
    }
    return *this;
}

GzStream::~GzStream()
{
    if (gz_ != nullptr)
        ::gzclose(gz_);
}

Result<GzStream> GzStream::attach(UniqueFd fd, const char* mode)
{
    errno = 0;
    gzFile gz = ::gzdopen(fd.get(), mode);
    if (gz == nullptr)
        return Error{errno != 0 ? errno : ENOMEM};
    fd.release();  // gzclose closes it from now on
    return GzStream(gz);
}

Status GzStream::close()
{
    gzFile gz = std::exchange(gz_, nullptr);
    if (gz == nullptr)
        return Error{EBADF};
    errno = 0;
    int rc = ::gzclose(gz);
    if (rc == Z_OK)
        return {};
    if (rc == Z_ERRNO && errno != 0)
        return Error{errno};
    return Error{EIO};
}

const char* gz_error_text(gzFile gz)
{
    int code = Z_OK;
    const char* text = gz != nullptr ? ::gzerror(gz, &code) : nullptr;
    return text != nullptr ? text : "";
}

std::size_t safe_gzwrite(gzFile gz, std::span<const std::byte> data, std::size_t chunk_max)
{
    std::size_t done = 0;
    while (done < data.size()) {
        std::size_t chunk = std::min(data.size() - done, chunk_max);
        int written = ::gzwrite(gz, data.data() + done, static_cast<unsigned>(chunk));
        if (data.size() > chunk_max)
            log_debug(" safe_gzwrite - dumped %zu bytes (%u)", static_cast<std::size_t>(written),
                      static_cast<unsigned>(chunk));
        // gzwrite takes all or nothing; anything else would be counted as
        // written without being so.
        if (written <= 0 || static_cast<std::size_t>(written) != chunk) {
            log_error("gzwrite returned %d (%s)", written, gz_error_text(gz));
            return 0;
        }
        done += chunk;
    }
    return data.size();
}

}  // namespace crashkeep
