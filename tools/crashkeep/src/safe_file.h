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

// Several collectors can run at once, one per crashing process. Every file
// a run creates is held: an exclusive lock (flock) on its descriptor, which
// lasts as long as the run has the file open, tells a file in use by a
// running collector from one that an earlier run left behind. No run empties
// or replaces a file that another run holds.

// Creates a new, held file; fails with EEXIST when anything is already
// there. Never follows a symbolic link.
Result<UniqueFd> create_private_file_at(int dirfd, const char* name,
                                        mode_t mode = kPrivateFileMode);
Result<UniqueFd> create_private_file(const std::string& path, mode_t mode = kPrivateFileMode);

// Returns an empty, held file under name, open for reading and writing. An
// existing regular file that we own and that has no other link is emptied,
// unless another run holds it (EBUSY); anything else under the name (a link,
// someone else's file, a device) is removed and a new file created in its
// place.
Result<UniqueFd> recreate_private_file_at(int dirfd, const char* name,
                                          mode_t mode = kPrivateFileMode);

// The name to use when path is taken: ".<n>" inserted before the name's type
// ("x.core.gz" -> "x.<n>.core.gz", "core_dbg.log" -> "core_dbg.<n>.log"),
// or appended when it has none of the collector's types.
std::string numbered_name(const std::string& path, int n);

// Renames from to to without replacing anything there (EEXIST).
Status rename_no_replace(const char* from, const char* to);

// Renames from to to. A regular file under to is replaced only when no run
// holds it (else EBUSY); anything else there is replaced as rename does.
Status rename_unless_held(const char* from, const char* to);

}  // namespace crashkeep
