// Creating the collector's output files: the new core, the raw-core copy and
// the emergency copy.
//
// They hold a crashed process's memory and the collector writes them as
// root. Each is created without following a symbolic link under its name,
// never empties or writes into a file that is not the collector's own, and is
// readable by its owner only, unless a reader group is configured.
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

// Returns an empty file under path, open for reading and writing and held
// (see safe_file.h). The directory part of the path is followed as given;
// the last component never is. An earlier file of the collector's under the
// name is emptied unless another run holds it (EBUSY); anything else there
// is replaced.
Result<UniqueFd> create_output_file(const std::string& path, const OutputFileAccess& access = {});

// Creates a new, held file under exactly path; EEXIST when the name is taken.
Result<UniqueFd> create_exclusive_output_file(const std::string& path,
                                              const OutputFileAccess& access = {});

struct NewOutputFile {
    UniqueFd fd;
    std::string path;  // the name it was created under
};

// Creates a new, held file under path or, when that name is taken, under the
// first free numbered_name() of it: nothing that exists is ever emptied.
Result<NewOutputFile> create_new_output_file(const std::string& path,
                                             const OutputFileAccess& access = {});

}  // namespace crashkeep
