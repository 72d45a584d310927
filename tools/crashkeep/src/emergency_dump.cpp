#include "emergency_dump.h"

#include "roads.h"

namespace crashkeep {

int emergency_coredump(const std::string& /*filename*/, const CollectorPaths& /*paths*/)
{
    // The raw copy is not part of this build yet.
    return kRoadNotBuilt;
}

}  // namespace crashkeep
