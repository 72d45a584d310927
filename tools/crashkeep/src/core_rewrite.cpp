#include "core_rewrite.h"

#include "roads.h"

namespace crashkeep {

int do_crashkeep(const char* /*raw_core_filename*/, const char* /*pid_string*/,
                 crashkeep_opts& /*opts*/, const CollectorPaths& /*paths*/)
{
    // The rewrite is not part of this build yet.
    return kRoadNotBuilt;
}

}  // namespace crashkeep
