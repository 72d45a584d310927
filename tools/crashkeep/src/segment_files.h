// The file side of segments: whether a segment's file lives on the snapshot
// filesystem or on tmpfs, the collector's private mapping of it (with a
// snapshot on the snapshot filesystem), and the collector's own mappings by
// name (for the local copy of "[vvar]").
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "proc_maps.h"
#include "segment_info.h"
#include "snapshot_control.h"

namespace crashkeep {

// statfs f_type of tmpfs.
inline constexpr unsigned long kTmpfsMagic = 0x01021994;

// 1 when the named file lives on the snapshot filesystem, else 0. Names
// that begin with "[" are pseudo-names and give 0 without a system call.
int file_is_rcow(const char* name);
// The same for tmpfs.
int file_is_tmpfs(const char* name);

// The path that opens exactly the file mapped by a process's map entry,
// whatever its name leads to now: "/proc/<pid>/map_files/<start>-<end>".
std::string map_files_path(pid_t pid, std::uint64_t start, std::uint64_t end);

// Maps p_memsz bytes of the segment's file from mmap_offset, private and
// read-only: 0, or -1 (logged) with no mapping.
int segment_map_file(phdr_info& segment);
// The same, private and writable, keeping the descriptor and taking a
// snapshot through it: 0, or -1 (logged) with nothing held.
int segment_map_rcow(phdr_info& segment, SnapshotControl& snapshots);
// Releases the snapshot, the mapping and the descriptor, whatever of them
// exist; a second call does nothing.
void segment_unmap(phdr_info& segment);

// Fills e with the collector's own mapping named name: 0, or -1 with e
// reset when there is none.
int find_local_segment(const char* name, MapEntry& e);

}  // namespace crashkeep
