// Creating directories and files as root without being steered by others.
//
// The collector runs as root and writes into directories that other users
// may reach. Every file it creates is created without following a symbolic
// link, never truncates a file that it does not own, and is private (0600)
// unless a caller asks for another mode.
#pragma once

#include <sys/types.h>

#include <string>

#include "result.h"
#include "unique_fd.h"

namespace crashkeep {

inline constexpr mode_t kPrivateFileMode = 0600;

// Directory part and last component of a path ("." when it has no "/").
struct PathParts {
    std::string dir;
    std::string base;
};
PathParts split_path(const std::string& path);

// 1 when the directory that holds path exists or was created (mode 0755),
// 0 on failure (logged at ERROR).
int make_parent_dirs(const char* path);

// Creates every missing directory on the way to path (mode 0755), never
// path's last component, which is the file. 0 when they all exist now; else
// the failing mkdir's result, or -1 when the path cannot be copied (both
// logged at ERROR).
int make_dirs_for(const std::string& path);

// Opens a directory to create files in. Refuses a symbolic link (ELOOP), a
// directory owned by anyone but us or root, and one that group or others
// can write (EPERM).
Result<UniqueFd> open_trusted_dir(const std::string& dir);

// Creates a new file; fails with EEXIST when anything is already there.
// Never follows a symbolic link.
Result<UniqueFd> create_private_file_at(int dirfd, const char* name,
                                        mode_t mode = kPrivateFileMode);
Result<UniqueFd> create_private_file(const std::string& path, mode_t mode = kPrivateFileMode);

// Returns an empty file under name, open for reading and writing. An existing
// regular file that we own and that has no other link is emptied; anything
// else under the name (a link, someone else's file, a device) is removed and
// a new file created in its place.
Result<UniqueFd> recreate_private_file_at(int dirfd, const char* name,
                                          mode_t mode = kPrivateFileMode);

}  // namespace crashkeep
