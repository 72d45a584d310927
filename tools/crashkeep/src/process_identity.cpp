#include "process_identity.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <optional>

#include "debug_log.h"
#include "paths.h"

namespace crashkeep {

namespace {

// First line of a file, up to a newline or the end. None when the file
// does not open (logged with open_error, which takes the path) or reads
// nothing (logged).
std::optional<std::string> first_line(const std::string& path, const char* open_error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        log_error(open_error, path.c_str());
        return std::nullopt;
    }
    std::string line;
    if (!std::getline(in, line) && line.empty()) {
        if (in.eof())
            log_warning("%s is empty", path.c_str());
        else
            log_warning("Unable to read %s to get process name", path.c_str());
        return std::nullopt;
    }
    return line;
}

}  // namespace

std::string path_basename(const std::string& path)
{
    std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos)
        return path.empty() ? "." : "/";
    std::size_t slash = path.rfind('/', end);
    std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(begin, end + 1 - begin);
}

std::string proc_path(const char* format, pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, format, static_cast<long>(pid));
    return path;
}

std::string get_procname(pid_t pid)
{
    std::string cmdline = proc_path(proc_paths::kCmdlineFormat, pid);
    auto line = first_line(cmdline, "Unable to open proc cmdline for reading: %s");
    if (line) {
        // Arguments are separated by NULs: the text up to the first is argv[0].
        std::string first = line->substr(0, line->find('\0'));
        if (!first.empty()) {
            std::string name = path_basename(first);
            log_info("  got procname from cmdline: %s", name.c_str());
            return name;
        }
    }
    log_info("Could not get cmdline from proc/%ld/cmdline -- attempting to read from "
             "proc/%ld/stat",
             static_cast<long>(pid), static_cast<long>(pid));

    std::string stat = proc_path(proc_paths::kStatFormat, pid);
    line = first_line(stat, "Unable to open proc stat for reading: %s");
    if (line) {
        std::size_t open = line->find('(');
        std::size_t close = open == std::string::npos ? open : line->find(')', open + 1);
        if (close != std::string::npos) {
            std::string name = line->substr(open + 1, close - open - 1);
            log_info("  got procname from stat: %s", name.c_str());
            return name;
        }
        log_warning("  malformed line in stat: \"%s\"", line->c_str());
    }
    log_error("Could not get procname for pid %ld -- returning empty string",
              static_cast<long>(pid));
    return {};
}

int check_if_process_freed(pid_t pid, const char* tag)
{
    std::string status = proc_path(proc_paths::kStatusFormat, pid);
    struct stat st {};
    int present = ::stat(status.c_str(), &st) == 0 ? 1 : 0;
    if (tag != nullptr) {
        if (present)
            log_warning("pid %ld is not freed (%s)", static_cast<long>(pid), tag);
        else
            log_debug("pid %ld has been freed (%s)", static_cast<long>(pid), tag);
    }
    return present;
}

}  // namespace crashkeep
