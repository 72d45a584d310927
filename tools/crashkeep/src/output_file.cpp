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
Result<UniqueFd> create_with_access(int dirfd, const std::string& name,
                                    const OutputFileAccess& access, Create create)
{
    if (name.empty() || name.find('/') != std::string::npos)
        return Error{EINVAL};
    auto file = create(dirfd, name.c_str(), kPrivateFileMode);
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

// The directory of path, held, and the name in it.
Result<UniqueFd> open_dir_of(const std::string& path, std::string& name)
{
    PathParts parts = split_path(path);
    if (parts.base.empty())
        return Error{EISDIR};
    name = parts.base;
    return open_trusted_dir(parts.dir);
}

}  // namespace

Result<UniqueFd> create_output_file_at(int dirfd, const std::string& name,
                                       const OutputFileAccess& access)
{
    return create_with_access(dirfd, name, access, recreate_private_file_at);
}

Result<UniqueFd> create_exclusive_output_file_at(int dirfd, const std::string& name,
                                                 const OutputFileAccess& access)
{
    return create_with_access(dirfd, name, access, create_private_file_at);
}

Result<NewOutputFile> create_new_output_file_at(int dirfd, const std::string& name,
                                                const OutputFileAccess& access)
{
    for (int n = 0; n < kNameVariants; ++n) {
        std::string numbered = n == 0 ? name : numbered_name(name, n);
        auto file = create_exclusive_output_file_at(dirfd, numbered, access);
        if (file)
            return NewOutputFile{.fd = std::move(file.value()), .path = std::move(numbered)};
        if (file.error() != EEXIST)
            return Error{file.error()};
    }
    return Error{EEXIST};
}

Result<UniqueFd> create_output_file(const std::string& path, const OutputFileAccess& access)
{
    std::string name;
    auto dir = open_dir_of(path, name);
    if (!dir)
        return Error{dir.error()};
    return create_output_file_at(dir.value().get(), name, access);
}

Result<UniqueFd> create_exclusive_output_file(const std::string& path,
                                              const OutputFileAccess& access)
{
    std::string name;
    auto dir = open_dir_of(path, name);
    if (!dir)
        return Error{dir.error()};
    return create_exclusive_output_file_at(dir.value().get(), name, access);
}

Result<NewOutputFile> create_new_output_file(const std::string& path,
                                             const OutputFileAccess& access)
{
    std::string name;
    auto dir = open_dir_of(path, name);
    if (!dir)
        return Error{dir.error()};
    auto file = create_new_output_file_at(dir.value().get(), name, access);
    if (!file)
        return Error{file.error()};
    PathParts parts = split_path(path);
    std::string created = path.substr(0, path.size() - parts.base.size()) + file.value().path;
    return NewOutputFile{.fd = std::move(file.value().fd), .path = std::move(created)};
}

}  // namespace crashkeep
