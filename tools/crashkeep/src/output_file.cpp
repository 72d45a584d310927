#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "safe_file.h"

namespace crashkeep {

namespace {
constexpr mode_t kGroupReadableMode = 0640;
}

Result<UniqueFd> create_output_file(const std::string& path, const OutputFileAccess& access)
{
    PathParts parts = split_path(path);
    if (parts.base.empty())
        return Error{EISDIR};
    UniqueFd dir(::open(parts.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return Error{errno};
    auto file = recreate_private_file_at(dir.get(), parts.base.c_str(), kPrivateFileMode);
    if (!file || !access.reader_group)
        return file;
    // Group first, then the group's read bit: the file is never readable by a
    // group it was not meant for.
    int fd = file.value().get();
    if (::fchown(fd, static_cast<uid_t>(-1), *access.reader_group) != 0 ||
        ::fchmod(fd, kGroupReadableMode) != 0)
        return Error{errno};
    return file;
}

}  // namespace crashkeep
