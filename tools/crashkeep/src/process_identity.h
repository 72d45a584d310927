// What procfs tells about the dying process: its name (which chooses the
// filter set) and whether it is gone yet.
#pragma once

#include <sys/types.h>

#include <string>

namespace crashkeep {

// The process name: the last path component of its first argument, else
// the command name from its stat line, else "" (logged). Never fails.
std::string get_procname(pid_t pid);

// 1 while "/proc/<pid>/status" exists, 0 once the process is gone. With a
// tag the answer is logged (WARNING while present, DEBUG when gone).
int check_if_process_freed(pid_t pid, const char* tag);

// A procfs path of the process from one of the "/proc/%ld/..." formats of
// paths.h.
std::string proc_path(const char* format, pid_t pid);

// POSIX basename of a path: its last component after trailing slashes.
std::string path_basename(const std::string& path);

}  // namespace crashkeep
