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
constexpr int kDirOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Why opening name in dir failed, as the caller should hear it: ELOOP for
// a symbolic link (which O_DIRECTORY reports as ENOTDIR), else err.
int classify_open_failure(int dir, const char* name, int err)
{
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return ELOOP;
    return err;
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

Result<UniqueFd> open_dir_nofollow(const std::string& dir, MissingDirs missing,
                                   DirFailure* failure,
                                   const std::function<void(const std::string&)>& created)
{
    auto fail = [&](int code, std::size_t end) -> Result<UniqueFd> {
        if (failure != nullptr)
            *failure = DirFailure{.code = code, .at = dir.substr(0, end)};
        return Error{code};
    };
    bool absolute = !dir.empty() && dir[0] == '/';
    UniqueFd at(::open(absolute ? "/" : ".", kDirOpenFlags));
    if (!at.valid())
        return fail(errno, absolute ? 1 : 0);

    std::size_t pos = 0;
    while (pos < dir.size()) {
        std::size_t end = dir.find('/', pos);
        if (end == std::string::npos)
            end = dir.size();
        std::string name = dir.substr(pos, end - pos);
        pos = end + 1;
        if (name.empty() || name == ".")
            continue;

        UniqueFd next(::openat(at.get(), name.c_str(), kDirOpenFlags));
        if (!next.valid() && errno == ENOENT && missing == MissingDirs::create) {
            if (created)
                created(dir.substr(0, end));
            // Another collector may make it meanwhile: what is there is then
            // opened like any other component.
            if (::mkdirat(at.get(), name.c_str(), kDirMode) != 0 && errno != EEXIST)
                return fail(errno, end);
            next.reset(::openat(at.get(), name.c_str(), kDirOpenFlags));
        }
        if (!next.valid()) {
            int err = classify_open_failure(at.get(), name.c_str(), errno);
            // Something else than a directory in the way: creating below it
            // fails, and the directory that cannot be made is the next one.
            if (err == ENOTDIR && missing == MissingDirs::create && pos < dir.size()) {
                std::size_t next_end = dir.find('/', pos);
                return fail(ENOTDIR, next_end == std::string::npos ? dir.size() : next_end);
            }
            return fail(err, end);
        }
        at = std::move(next);
    }
    return at;
}

Result<UniqueFd> open_trusted_dir(const std::string& dir, MissingDirs missing, DirFailure* failure)
{
    auto fd = open_dir_nofollow(dir, missing, failure);
    if (!fd)
        return fd;
    struct stat st {};
    int code = 0;
    if (::fstat(fd.value().get(), &st) != 0)
        code = errno;
    else if ((st.st_uid != ::geteuid() && st.st_uid != 0) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        code = EPERM;
    if (code == 0)
        return fd;
    if (failure != nullptr)
        *failure = DirFailure{.code = code, .at = dir};
    return Error{code};
}

std::string describe_dir_failure(const DirFailure& failure)
{
    switch (failure.code) {
    case ELOOP:
        return failure.at + " is a symbolic link";
    case EPERM:
        return failure.at + " belongs to another user or others can write to it";
    case ENOTDIR:
    case EEXIST:
        return failure.at + " cannot be created";
    default:
        return failure.at + ": " + std::strerror(failure.code);
    }
}

std::string HeldDir::name_of(const std::string& name) const
{
    if (path.empty() || path == ".")
        return name;
    return path.back() == '/' ? path + name : path + "/" + name;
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
    if (copy.empty())
        return 1;
    DirFailure failure;
    if (!open_dir_nofollow(copy, MissingDirs::create, &failure)) {
        log_error("Could not generate path for %s (%s)", path,
                  describe_dir_failure(failure).c_str());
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
    auto last = copy.rfind('/');
    if (last == std::string::npos || last == 0)
        return 0;
    copy.resize(last);
    DirFailure failure;
    auto dir = open_dir_nofollow(copy, MissingDirs::create, &failure, [](const std::string& made) {
        log_debug("Creating directory %s", made.c_str());
    });
    if (!dir) {
        log_error("Could not create directory \"%s\" (%s)", failure.at.c_str(),
                  describe_dir_failure(failure).c_str());
        return -1;
    }
    return 0;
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

Status rename_no_replace_at(int from_dir, const char* from, int to_dir, const char* to)
{
    if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL)
        return Error{errno};
    // A file system without the flag: a hard link fails on an existing name.
    if (::linkat(from_dir, from, to_dir, to, 0) != 0)
        return Error{errno};
    if (::unlinkat(from_dir, from, 0) != 0)
        return Error{errno};
    return {};
}

Status rename_no_replace(const char* from, const char* to)
{
    return rename_no_replace_at(AT_FDCWD, from, AT_FDCWD, to);
}

Status rename_unless_held_at(int from_dir, const char* from, int to_dir, const char* to)
{
    for (int attempt = 0; attempt < kRenameAttempts; ++attempt) {
        Status moved = rename_no_replace_at(from_dir, from, to_dir, to);
        if (moved.ok() || moved.error() != EEXIST)
            return moved;
        UniqueFd fd(::openat(to_dir, to, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (fd.valid() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
            Status held = hold(fd.get());
            if (!held)
                return Error{held.error()};
            struct stat named {};
            if (::fstatat(to_dir, to, &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(st, named))
                continue;
        }
        // Left behind by an earlier run, or no regular file: replaced while
        // its lock is ours, so that no other run takes it meanwhile.
        if (::renameat(from_dir, from, to_dir, to) != 0)
            return Error{errno};
        return {};
    }
    return Error{EBUSY};
}

Status rename_unless_held(const char* from, const char* to)
{
    return rename_unless_held_at(AT_FDCWD, from, AT_FDCWD, to);
}

}  // namespace crashkeep
