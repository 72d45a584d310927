#include "segment_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "debug_log.h"
#include "paths.h"
#include "tarnvol_ioctl.h"

namespace crashkeep {

namespace {

// f_type of the file system holding name; none for a pseudo-name or when
// statfs fails (errno then tells why).
std::optional<unsigned long> fs_type(const char* name, bool& failed)
{
    failed = false;
    if (name == nullptr || name[0] == '\0' || name[0] == '[')
        return std::nullopt;
    struct statfs st {};
    if (::statfs(name, &st) != 0) {
        failed = true;
        return std::nullopt;
    }
    return static_cast<unsigned long>(st.f_type);
}

// Opens a segment's file. Only a regular file is opened: the path comes
// from another process's map, and opening a device can have effects of its
// own. The file checked is the file opened.
Result<UniqueFd> open_segment_file(const std::string& path, int flags)
{
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0)
        return Error{errno};
    if (!S_ISREG(before.st_mode))
        return Error{ENODEV};
    UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid())
        return Error{errno};
    struct stat after {};
    if (::fstat(fd.get(), &after) != 0)
        return Error{errno};
    if (after.st_dev != before.st_dev || after.st_ino != before.st_ino)
        return Error{ESTALE};
    return fd;
}

const char* name_of(const phdr_info& seg)
{
    return seg.filename != nullptr ? seg.filename : "(null)";
}

}  // namespace

int file_is_rcow(const char* name)
{
    bool failed = false;
    auto type = fs_type(name, failed);
    if (failed)
        log_warning("statfs failed for \"%s\"", name);
    return type && *type == TARNVOL_MAGIC ? 1 : 0;
}

int file_is_tmpfs(const char* name)
{
    bool failed = false;
    auto type = fs_type(name, failed);
    if (failed)
        log_error("statfs failed for \"%s\"", name);
    return type && *type == kTmpfsMagic ? 1 : 0;
}

std::string map_files_path(pid_t pid, std::uint64_t start, std::uint64_t end)
{
    char path[96];
    std::snprintf(path, sizeof path, proc_paths::kMapFilesFormat, static_cast<long>(pid),
                  static_cast<unsigned long>(start), static_cast<unsigned long>(end));
    return path;
}

int segment_map_file(phdr_info& seg)
{
    seg.mapping.reset();
    if (seg.filename == nullptr || seg.file_path.empty()) {
        log_error("Could not map file for segment [%d] -- no filename", seg.index);
        return -1;
    }
    auto fd = open_segment_file(seg.file_path, O_RDONLY);
    if (!fd) {
        log_error("Failed to open file: %s (%s)", seg.filename, std::strerror(fd.error()));
        return -1;
    }
    int fd_number = fd.value().get();
    auto m = SegmentMapping::map(std::move(fd.value()), static_cast<off_t>(seg.mmap_offset),
                                 seg.p_memsz, PROT_READ, false);
    if (!m) {
        log_error("Failed to remap file as private: %s (%s)", seg.filename,
                  std::strerror(m.error()));
        return -1;
    }
    seg.mapping = std::move(m.value());
    log_debug("Succesfully mapped [%d] to file fd:%d file:%s offset: 0x%zx -- (local addr: %p)",
              seg.index, fd_number, seg.filename, static_cast<std::size_t>(seg.mmap_offset),
              seg.mmap_addr());
    return 0;
}

int segment_map_rcow(phdr_info& seg, SnapshotControl& snapshots)
{
    seg.mapping.reset();
    if (seg.filename == nullptr || seg.file_path.empty()) {
        log_error("Could not map rcow for segment [%d] -- no filename", seg.index);
        return -1;
    }
    auto fd = open_segment_file(seg.file_path, O_RDWR);
    if (!fd) {
        log_error("Failed to open file: %s (%s)", seg.filename, std::strerror(fd.error()));
        return -1;
    }
    auto m = SegmentMapping::map(std::move(fd.value()), static_cast<off_t>(seg.mmap_offset),
                                 seg.p_memsz, PROT_READ | PROT_WRITE, true);
    if (!m) {
        log_error("Failed to remap file as private: %s (%s)", seg.filename,
                  std::strerror(m.error()));
        return -1;
    }
    if (m.value().enable_snapshot(snapshots) != 0) {
        log_error("Failed to enable snapshot on file %s (%s)", seg.filename, std::strerror(errno));
        return -1;  // m releases the mapping and the descriptor
    }
    seg.mapping = std::move(m.value());
    log_debug("Succesfully mapped [%d] to rcow fd:%d file:%s offset: 0x%zx -- (local addr: %p)",
              seg.index, seg.mmap_fd(), seg.filename, static_cast<std::size_t>(seg.mmap_offset),
              seg.mmap_addr());
    return 0;
}

void segment_unmap(phdr_info& seg)
{
    if (seg.is_rcow && seg.mapping.holds_snapshot()) {
        log_debug("disabling rcow for phdr[%d] (%d)", seg.index, seg.mmap_fd());
        int fd = seg.mmap_fd();
        int rc = seg.mapping.release_snapshot();
        if (rc == 0)
            log_verbose("Succesfully unmapped [%d] from rcow fd:%d file:%s offset: 0x%zx -- "
                        "(local addr: %p)",
                        seg.index, fd, name_of(seg), static_cast<std::size_t>(seg.p_offset),
                        seg.mmap_addr());
        else
            log_error("Failed to unmap [%d] from rcow ret:%d fd:%d file:%s offset:0x%zx local "
                      "addr:%p (%s)",
                      seg.index, rc, fd, name_of(seg), static_cast<std::size_t>(seg.p_offset),
                      seg.mmap_addr(), std::strerror(errno));
    }
    seg.mapping.reset();
}

int find_local_segment(const char* name, MapEntry& e)
{
    KPQ_ASSERT_MSG(name != nullptr, "seg_name != NULL");
    std::ifstream in(proc_paths::kSelfMaps);
    if (!in) {
        log_error("Could not open %s", proc_paths::kSelfMaps);
        e = MapEntry{};
        return -1;
    }
    std::string line;
    while (std::getline(in, line)) {
        auto entry = parse_maps_line(line);
        if (!entry) {
            log_error("unexpected entry in %s: [%s]", proc_paths::kSelfMaps, line.c_str());
            continue;
        }
        if (entry->name && *entry->name == name) {
            e = std::move(*entry);
            e.name.reset();
            return 0;
        }
    }
    log_error("Could not find segment %s in %s", name, proc_paths::kSelfMaps);
    e = MapEntry{};
    return -1;
}

}  // namespace crashkeep
