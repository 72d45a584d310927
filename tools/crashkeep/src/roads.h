// The roads a run can take after start-up, and the result a road reports
// while it is not part of this build yet.
#pragma once

#include <cerrno>

namespace crashkeep {

// Returned by a road that this build does not contain; start-up logs it as
// fatal and ends the run with status 1.
inline constexpr int kRoadNotBuilt = -ENOSYS;

}  // namespace crashkeep
