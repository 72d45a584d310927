// The collector's own private mapping of a segment's file, with the
// descriptor and the snapshot held for it. Released in the order the
// snapshot filesystem needs: snapshot, then mapping, then descriptor.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <utility>

#include "result.h"
#include "snapshot_control.h"
#include "unique_fd.h"

namespace crashkeep {

class SegmentMapping {
public:
    SegmentMapping() = default;
    SegmentMapping(const SegmentMapping&) = delete;
    SegmentMapping& operator=(const SegmentMapping&) = delete;
    SegmentMapping(SegmentMapping&& other) noexcept;
    SegmentMapping& operator=(SegmentMapping&& other) noexcept;
    ~SegmentMapping() { reset(); }

    // Maps length bytes of fd from file offset offset, private, with prot.
    // Pages past the end of the file read as zeros instead of raising
    // SIGBUS. The descriptor is kept only when keep_fd is set.
    static Result<SegmentMapping> map(UniqueFd fd, off_t offset, std::size_t length, int prot,
                                      bool keep_fd);

    // Takes a snapshot through the kept descriptor; 0 or -1 with errno.
    int enable_snapshot(SnapshotControl& control);
    // Releases a held snapshot: the release's result, 0 when none was held.
    int release_snapshot();

    // Releases snapshot, mapping and descriptor, whatever of them exist.
    void reset();

    void* addr() const { return addr_; }
    std::size_t length() const { return length_; }
    int fd() const { return fd_.get(); }
    bool holds_snapshot() const { return snapshot_ != nullptr; }

private:
    void* addr_ = nullptr;
    std::size_t length_ = 0;
    UniqueFd fd_;
    SnapshotControl* snapshot_ = nullptr;  // set while a snapshot is held
};

}  // namespace crashkeep
