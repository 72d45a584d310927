// Creating the collector's output files: the new core, the raw-core copy and
// the emergency copy.
//
// They hold a crashed process's memory and the collector writes them as
// root. Each is created in a directory held open (see open_trusted_dir) and
// without following a symbolic link under its name, never empties or writes
// into a file that is not the collector's own, and is readable by its owner
// only, unless a reader group is configured.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "result.h"
#include "unique_fd.h"

namespace crashkeep {

struct OutputFileAccess {
    // Group that may read the collector's cores (mode 0640); none: 0600.
    std::optional<gid_t> reader_group;
};

// Returns an empty file under name in the directory dirfd, open for reading
// and writing and held (see safe_file.h). An earlier file of the
// collector's under the name is emptied unless another run holds it
// (EBUSY); anything else there is replaced.
Result<UniqueFd> create_output_file_at(int dirfd, const std::string& name,
                                       const OutputFileAccess& access = {});
// Creates a new, held file under exactly name; EEXIST when the name is taken.
Result<UniqueFd> create_exclusive_output_file_at(int dirfd, const std::string& name,
                                                 const OutputFileAccess& access = {});

struct NewOutputFile {
    UniqueFd fd;
    std::string path;  // what it was created under: the name, or for the
                       // path form the path
};

// Creates a new, held file under name or, when that name is taken, under
// the first free numbered_name() of it: nothing that exists is ever emptied.
Result<NewOutputFile> create_new_output_file_at(int dirfd, const std::string& name,
                                                const OutputFileAccess& access = {});

// The same by path: the directory part is opened with open_trusted_dir
// (not created; EPERM when it cannot be trusted), the last component is
// the name.
Result<UniqueFd> create_output_file(const std::string& path, const OutputFileAccess& access = {});
Result<UniqueFd> create_exclusive_output_file(const std::string& path,
                                              const OutputFileAccess& access = {});
Result<NewOutputFile> create_new_output_file(const std::string& path,
                                             const OutputFileAccess& access = {});

}  // namespace crashkeep
