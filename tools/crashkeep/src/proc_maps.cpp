#include "proc_maps.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "debug_log.h"
#include "paths.h"
#include "process_identity.h"

namespace crashkeep {

namespace {

constexpr const char kDeletedMark[] = " (deleted)";
constexpr std::size_t kDeletedMarkLen = sizeof kDeletedMark - 1;
// The kernel pads the path column to this column; the name starts at the
// first non-blank after the inode.
constexpr const char kBlanks[] = " \t";

}  // namespace

int map_entry_compare(std::uint64_t address, const MapEntry& entry)
{
    if (address < entry.start)
        return -1;
    if (address >= entry.end)
        return 1;
    return 0;
}

const MapEntry* ProcMaps::find_map_entry(std::uint64_t address) const
{
    std::size_t low = 0;
    std::size_t high = entries_.size();
    while (low < high) {
        std::size_t mid = low + (high - low) / 2;
        int cmp = map_entry_compare(address, entries_[mid]);
        if (cmp == 0)
            return &entries_[mid];
        if (cmp < 0)
            high = mid;
        else
            low = mid + 1;
    }
    return nullptr;
}

std::optional<MapEntry> parse_maps_line(const std::string& line)
{
    MapEntry e;
    int consumed = 0;
    int dev_start = 0;
    int dev_end = 0;
    unsigned major = 0;
    unsigned minor = 0;
    // The six leading columns; the path is the rest of the line, since a
    // path may itself hold blanks. The device column is read by its form,
    // not by a fixed width: "103:02" or "00:10a" would otherwise leave a
    // digit that is taken for the inode, and the inode for the path.
    int fields = std::sscanf(line.c_str(),
                             "%" SCNx64 "-%" SCNx64 " %4c %" SCNx64 " %n%x:%x%n %" SCNu64 "%n",
                             &e.start, &e.end, e.perms, &e.offset, &dev_start, &major, &minor,
                             &dev_end, &e.inode, &consumed);
    if (fields < 7 || consumed == 0)
        return std::nullopt;
    e.dev = line.substr(static_cast<std::size_t>(dev_start),
                        static_cast<std::size_t>(dev_end - dev_start));
    std::string rest = line.substr(static_cast<std::size_t>(consumed));
    std::size_t first = rest.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return e;
    std::string name = rest.substr(first);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
        name.pop_back();
    if (name.size() > kDeletedMarkLen &&
        name.compare(name.size() - kDeletedMarkLen, kDeletedMarkLen, kDeletedMark) == 0) {
        name.resize(name.size() - kDeletedMarkLen);
        e.deleted = true;
    }
    if (!name.empty())
        e.name = std::move(name);
    return e;
}

Result<ProcMaps> read_maps_file(const std::string& path)
{
    std::ifstream in(path);
    if (!in) {
        report_fatal("Could not open %s", path.c_str());
        return Error{errno != 0 ? errno : ENOENT};
    }
    std::vector<MapEntry> entries;
    std::string line;
    while (std::getline(in, line)) {
        auto entry = parse_maps_line(line);
        if (!entry) {
            report_fatal("unexpected entry in %s: [%s] (line %d)", path.c_str(), line.c_str(),
                         static_cast<int>(entries.size() + 1));
            return Error{EINVAL};
        }
        entries.push_back(std::move(*entry));
    }
    return ProcMaps(std::move(entries));
}

Result<ProcMaps> read_proc_maps(pid_t pid)
{
    return read_maps_file(proc_path(proc_paths::kMapsFormat, pid));
}

}  // namespace crashkeep
