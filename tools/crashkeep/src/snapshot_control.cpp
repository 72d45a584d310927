#include "snapshot_control.h"

#include <sys/ioctl.h>

#include "tarnvol_ioctl.h"

namespace crashkeep {

namespace {

class TarnvolSnapshots final : public SnapshotControl {
public:
    int enable_snapshot(int fd) override { return ::ioctl(fd, RCOW_IOC_ENABLE_SNAPSHOT) == 0 ? 0 : -1; }
    int release_snapshot(int fd) override
    {
        return ::ioctl(fd, RCOW_IOC_RELEASE_SNAPSHOT) == 0 ? 0 : -1;
    }
};

static_assert(RCOW_IOC_ENABLE_SNAPSHOT == 0x7201);
static_assert(RCOW_IOC_RELEASE_SNAPSHOT == 0x7202);
static_assert(RCOW_IOC_GET_SNAPSHOT_INFO == 0x80187203);
static_assert(sizeof(rcow_snapshot_info) == 24);

}  // namespace

SnapshotControl& tarnvol_snapshot_control()
{
    static TarnvolSnapshots control;
    return control;
}

}  // namespace crashkeep
