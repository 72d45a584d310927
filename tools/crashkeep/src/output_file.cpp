#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "safe_file.h"

namespace crashkeep {

namespace {

constexpr mode_t kGroupReadableMode = 0640;
// Numbered names tried before giving up on a taken one.
constexpr int kNameVariants = 100;

template <typename Create>
Result<UniqueFd> create_in_dir(const std::string& path, const OutputFileAccess& access,
                               Create create)
{
    PathParts parts = split_path(path);
    if (parts.base.empty())
        return Error{EISDIR};
    UniqueFd dir(::open(parts.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return Error{errno};
    auto file = create(dir.get(), parts.base.c_str(), kPrivateFileMode);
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

}  // namespace

Result<UniqueFd> create_output_file(const std::string& path, const OutputFileAccess& access)
{
    return create_in_dir(path, access, recreate_private_file_at);
}

Result<UniqueFd> create_exclusive_output_file(const std::string& path,
                                              const OutputFileAccess& access)
{
    return create_in_dir(path, access, create_private_file_at);
}

Result<NewOutputFile> create_new_output_file(const std::string& path,
                                             const OutputFileAccess& access)
{
    for (int n = 0; n < kNameVariants; ++n) {
        std::string name = n == 0 ? path : numbered_name(path, n);
        auto file = create_exclusive_output_file(name, access);
        if (file)
            return NewOutputFile{.fd = std::move(file.value()), .path = std::move(name)};
        if (file.error() != EEXIST)
            return Error{file.error()};
    }
    return Error{EEXIST};
}

}  // namespace crashkeep
