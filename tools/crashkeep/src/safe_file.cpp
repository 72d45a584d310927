#include "safe_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "debug_log.h"
#include "start_time.h"

namespace crashkeep {

namespace {

constexpr std::size_t kPathCap = 4096;
constexpr mode_t kDirMode = 0755;

bool path_exists(const char* path)
{
    struct stat st {};
    return ::stat(path, &st) == 0;
}

bool is_directory(const char* path)
{
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

PathParts split_path(const std::string& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    if (slash == 0)
        return {"/", path.substr(1)};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

int make_parent_dirs(const char* path)
{
    std::string copy;
    int len = bounded_asprintf(copy, kPathCap, "%s", path);
    KPQ_ASSERT_MSG(len >= 0, "Could not allocate buffer");

    auto last = copy.rfind('/');
    if (last == std::string::npos)
        return 1;
    copy.resize(last);
    if (copy.empty() || is_directory(copy.c_str()))
        return 1;

    for (std::size_t i = 1; i < copy.size(); ++i) {
        if (copy[i] != '/')
            continue;
        copy[i] = '\0';
        if (!path_exists(copy.c_str()) && ::mkdir(copy.c_str(), kDirMode) != 0) {
            log_error("Could not generate path for %s (%s)", path, std::strerror(errno));
            return 0;
        }
        copy[i] = '/';
    }
    if (::mkdir(copy.c_str(), kDirMode) != 0) {
        log_error("Could not generate path for %s (%s)", path, std::strerror(errno));
        return 0;
    }
    return 1;
}

int make_dirs_for(const std::string& path)
{
    std::string copy;
    if (bounded_asprintf(copy, kPathCap, "%s", path.c_str()) < 0) {
        log_error("could not duplicate filename (out of memory?)");
        return -1;
    }
    log_debug("Creating directory for %s", path.c_str());
    for (std::size_t i = 1; i < copy.size(); ++i) {
        if (copy[i] != '/')
            continue;
        copy[i] = '\0';
        if (!path_exists(copy.c_str())) {
            log_debug("Creating directory %s", copy.c_str());
            int rc = ::mkdir(copy.c_str(), kDirMode);
            // Another collector may have made it meanwhile.
            if (rc != 0 && !(errno == EEXIST && is_directory(copy.c_str()))) {
                log_error("Could not create directory \"%s\"", copy.c_str());
                return rc;
            }
        }
        copy[i] = '/';
    }
    return 0;
}

Result<UniqueFd> open_trusted_dir(const std::string& dir)
{
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return Error{errno};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return Error{errno};
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return Error{EPERM};
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return Error{EPERM};
    return fd;
}

namespace {

// Takes the file's lock without waiting: EBUSY when another run holds it.
Status hold(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return {};
    return Error{errno == EWOULDBLOCK ? EBUSY : errno};
}

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Types of the collector's files, longest first.
constexpr const char* kNameTypes[] = {
    ".gz.TEMP_IN_PROGRESS", ".core.orig.gz", ".coregen.dbg", ".core.gz", ".log", ".gz",
};

constexpr int kRenameAttempts = 4;

}  // namespace

Result<UniqueFd> create_private_file_at(int dirfd, const char* name, mode_t mode)
{
    UniqueFd fd(::openat(dirfd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd.valid())
        return Error{errno};
    // Only a run that opened the new file before we locked it can hold it.
    Status held = hold(fd.get());
    if (!held)
        return Error{held.error()};
    return fd;
}

Result<UniqueFd> create_private_file(const std::string& path, mode_t mode)
{
    return create_private_file_at(AT_FDCWD, path.c_str(), mode);
}

Result<UniqueFd> recreate_private_file_at(int dirfd, const char* name, mode_t mode)
{
    for (int attempt = 0; attempt < kRenameAttempts; ++attempt) {
        auto created = create_private_file_at(dirfd, name, mode);
        if (created.ok() || created.error() != EEXIST)
            return created;

        // Something is already there. Reuse it only when it is our own plain
        // file that no run holds; O_NONBLOCK keeps a planted FIFO from
        // blocking the open.
        UniqueFd fd(::openat(dirfd, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.valid()) {
            struct stat st {};
            if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                st.st_nlink == 1) {
                Status held = hold(fd.get());
                if (!held)
                    return Error{held.error()};
                // It may have been moved away between the open and the lock.
                struct stat named {};
                if (::fstatat(dirfd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                    !same_file(st, named))
                    continue;
                if (::ftruncate(fd.get(), 0) != 0 || ::fchmod(fd.get(), mode) != 0)
                    return Error{errno};
                int flags = ::fcntl(fd.get(), F_GETFL);
                if (flags >= 0)
                    ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
                return fd;
            }
            fd.reset();
        }
        if (::unlinkat(dirfd, name, 0) != 0 && errno != ENOENT)
            return Error{errno};
    }
    return Error{EBUSY};
}

std::string numbered_name(const std::string& path, int n)
{
    std::string number = "." + std::to_string(n);
    std::size_t base = path.rfind('/');
    base = base == std::string::npos ? 0 : base + 1;
    for (const char* type : kNameTypes) {
        std::size_t len = std::strlen(type);
        if (path.size() - base > len && path.compare(path.size() - len, len, type) == 0)
            return path.substr(0, path.size() - len) + number + type;
    }
    return path + number;
}

Status rename_no_replace(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL)
        return Error{errno};
    // A file system without the flag: a hard link fails on an existing name.
    if (::link(from, to) != 0)
        return Error{errno};
    if (::unlink(from) != 0)
        return Error{errno};
    return {};
}

Status rename_unless_held(const char* from, const char* to)
{
    for (int attempt = 0; attempt < kRenameAttempts; ++attempt) {
        Status moved = rename_no_replace(from, to);
        if (moved.ok() || moved.error() != EEXIST)
            return moved;
        UniqueFd fd(::open(to, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (fd.valid() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
            Status held = hold(fd.get());
            if (!held)
                return Error{held.error()};
            struct stat named {};
            if (::lstat(to, &named) != 0 || !same_file(st, named))
                continue;
        }
        // Left behind by an earlier run, or no regular file: replaced while
        // its lock is ours, so that no other run takes it meanwhile.
        if (::rename(from, to) != 0)
            return Error{errno};
        return {};
    }
    return Error{EBUSY};
}

}  // namespace crashkeep
