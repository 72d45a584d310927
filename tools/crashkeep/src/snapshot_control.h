// Taking and releasing a snapshot of a snapshot-filesystem file through an
// open descriptor. The program uses the filesystem's ioctls; tests put a
// stand-in in their place.
#pragma once

namespace crashkeep {

class SnapshotControl {
public:
    virtual ~SnapshotControl() = default;
    // 0, or -1 with errno set.
    virtual int enable_snapshot(int fd) = 0;
    virtual int release_snapshot(int fd) = 0;
};

// The ioctls of the snapshot filesystem.
SnapshotControl& tarnvol_snapshot_control();

}  // namespace crashkeep
