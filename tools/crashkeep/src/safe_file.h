// Creating directories and files as root without being steered by others.
//
// The collector runs as root and writes into directories that other users
// may reach. Every file it creates is created without following a symbolic
// link, never truncates a file that it does not own, and is private (0600)
// unless a caller asks for another mode.
#pragma once

#include <sys/types.h>

#include <functional>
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

// Whether open_dir_nofollow() makes the components that are missing.
enum class MissingDirs { fail, create };

// Why a directory could not be opened: the errno value (ELOOP for a symbolic
// link on the way, EPERM for a directory that cannot be trusted) and the
// path up to the component that failed.
struct DirFailure {
    int code = 0;
    std::string at;
};

// Opens the directory dir (relative paths from the working directory)
// component by component, each one relative to the one before it and never
// through a symbolic link, so that the descriptor holds what was checked
// whatever others rename on the way afterwards. With MissingDirs::create a
// missing component is made (mode 0755) relative to the one before it and
// opened the same way; created (when given) is told each one made. A
// component that is no directory fails as mkdir would fail below it.
Result<UniqueFd> open_dir_nofollow(const std::string& dir, MissingDirs missing,
                                   DirFailure* failure = nullptr,
                                   const std::function<void(const std::string&)>& created = {});

// open_dir_nofollow(), refusing (EPERM) a directory that belongs to anyone
// but us or root, or that group or others can write to.
Result<UniqueFd> open_trusted_dir(const std::string& dir, MissingDirs missing = MissingDirs::fail,
                                  DirFailure* failure = nullptr);

// Why a directory was refused, in words ("<path> is a symbolic link").
std::string describe_dir_failure(const DirFailure& failure);

// A directory held open to create, rename and remove files in: the
// directory is fixed when it is opened, not each time a name is used.
struct HeldDir {
    UniqueFd fd;
    std::string path;  // as opened, for messages

    bool valid() const { return fd.valid(); }
    // path/name, for messages.
    std::string name_of(const std::string& name) const;
};

// 1 when the directory that holds path exists or was created (mode 0755,
// never through a symbolic link), 0 on failure (logged at ERROR).
int make_parent_dirs(const char* path);

// Creates every missing directory on the way to path (mode 0755, never
// through a symbolic link), never path's last component, which is the
// file. 0 when they all exist now; else -1 (logged at ERROR with the
// directory that could not be created).
int make_dirs_for(const std::string& path);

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

// Renames from to to without replacing anything there (EEXIST); each name
// is relative to its directory descriptor (AT_FDCWD: the working
// directory).
Status rename_no_replace_at(int from_dir, const char* from, int to_dir, const char* to);
Status rename_no_replace(const char* from, const char* to);

// Renames from to to. A regular file under to is replaced only when no run
// holds it (else EBUSY); anything else there is replaced as rename does.
Status rename_unless_held_at(int from_dir, const char* from, int to_dir, const char* to);
Status rename_unless_held(const char* from, const char* to);

}  // namespace crashkeep
