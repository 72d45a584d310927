// The names of the new core: the progress name it is written under and the
// final name it takes when complete, derived from the raw core file name the
// kernel passes (a path, "_" and the crash's epoch seconds, with "!" for "/"
// in the executable's path) and the pid. Cores of container processes go to
// their application's core directory, else to the system's core directory
// (which the container sees through its "corelink").
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "paths.h"

namespace crashkeep {

// Longest name + 1, as the names' buffers hold them.
inline constexpr std::size_t kCoreNameCap = 4096;

struct CoreNames {
    std::string final_name;
    std::string progress_name;
};

// The n-th pair of names to use when the first is taken by another core of
// the same raw name: numbered_name() of both (n = 0: the names themselves).
CoreNames numbered_core_names(const CoreNames& names, int n);

// Both names; does not return on failure (FATAL, or status 2 for a raw
// name that cleans to nothing).
CoreNames make_core_filenames(const char* raw_name, const char* pid_string,
                              const CollectorPaths& paths);

// Cleans the raw name: the run from the first to the last "!" goes (leaving
// the executable's last path component in place of its path); every
// character but letters, digits, ".", "/", "_" and "-" becomes "_"; a path
// component made only of dots has them turned into "_", so that no part of
// the program's name can lead out of the core directory. Returns the length
// of the result (at most capacity - 1 characters of the raw name are read).
int sanitize_core_name(const char* raw_name, std::string& out, std::size_t capacity);

// Local time of epoch as "%Y%m%d-%H%M%S-%Z"; "" (logged) on failure.
std::string epoch_to_str(std::time_t epoch);

// Second word of the first line of "/proc/<pid>/status".
std::string get_status_name(const char* pid_string);

// 1 when a line of "/proc/<pid>/cgroup" contains text, else 0 (also when
// the file cannot be read, as on a kernel without control groups).
int cgroup_contains(const char* pid_string, const char* text);

// The application's core directory of a container process: 0 with it in
// out, or -1 with out empty (logged).
int get_app_core_dir(const char* pid_string, std::string& out, std::size_t capacity,
                     const CollectorPaths& paths);

// The core directory the framework's configuration gives an application:
// 0 with it in out (when it exists as a directory), or -1 with out empty.
int app_core_dir_for(const std::string& app_id, const std::string& config_path, std::string& out,
                     std::size_t capacity);

// What the placement of a core depends on besides its name.
struct ProcessPlacement {
    std::string root;           // the process's root directory
    std::string name;           // its name in "/proc/<pid>/status"
    bool in_container = false;  // a cgroup line contains "machine"
    std::string proc_root;      // a path that opens the process's root itself
};

// The names for a cleaned raw name (progress candidate = cleaned name +
// ".gz.TEMP_IN_PROGRESS", final candidate = final_candidate).
CoreNames place_core_names(const std::string& cleaned, const std::string& final_candidate,
                           const ProcessPlacement& placement, const char* pid_string,
                           const CollectorPaths& paths);

// First line of a file (newline kept, at most size - 1 characters): 0, or
// -1 with out empty (logged).
int read_first_line(const std::string& path, std::string& out, std::size_t size);

// The first group of the POSIX basic expression's match in text, cut to
// capacity - 1 characters: 0, or -1 (out emptied).
int regex_capture(const char* expression, const char* text, std::string* out,
                  std::size_t capacity);
// The same for the first matching line of a file.
int regex_capture_in_file(const char* expression, const std::string& path, std::string* out,
                          std::size_t capacity);

}  // namespace crashkeep
