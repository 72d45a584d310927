// The memory map of a process, as "/proc/<pid>/maps" lists it: which file
// (or pseudo-name such as "[heap]") each address range maps.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "result.h"

namespace crashkeep {

struct MapEntry {
    std::uint64_t start = 0;  // first address
    std::uint64_t end = 0;    // address after the last byte
    char perms[4] = {};       // permission column, e.g. "r-xp" (not terminated)
    std::uint64_t offset = 0;
    // Device column, "major:minor" in hex; either part may be wider than two
    // digits (a major above 0xff, an anonymous device's minor above 0xff).
    std::string dev;
    std::uint64_t inode = 0;
    // The path column, without the " (deleted)" mark; none for an anonymous
    // mapping.
    std::optional<std::string> name;
    // The kernel marked the file as deleted: the name no longer leads to the
    // mapped file.
    bool deleted = false;
};

// Entries in the file's (ascending address) order.
class ProcMaps {
public:
    ProcMaps() = default;
    explicit ProcMaps(std::vector<MapEntry> entries) : entries_(std::move(entries)) {}

    const std::vector<MapEntry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }

    // The entry with start <= address < end, or none.
    const MapEntry* find_map_entry(std::uint64_t address) const;

private:
    std::vector<MapEntry> entries_;
};

// -1 when address lies before the entry, 1 when at or after its end, 0 inside.
int map_entry_compare(std::uint64_t address, const MapEntry& entry);

// Parses one line of a maps file; none when it has fewer than the six
// leading fields.
std::optional<MapEntry> parse_maps_line(const std::string& line);

// Reads a maps file. A file that cannot be opened or a line that does not
// parse is logged as FATAL and gives an error; the caller ends the run.
Result<ProcMaps> read_maps_file(const std::string& path);

// read_maps_file of "/proc/<pid>/maps".
Result<ProcMaps> read_proc_maps(pid_t pid);

}  // namespace crashkeep
