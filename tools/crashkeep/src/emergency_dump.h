// Emergency dump: the raw core copied whole into one gzip file.
#pragma once

#include <string>

#include "paths.h"

namespace crashkeep {

// 0 when the core was copied, -1 when no output file or compression stream
// could be opened.
int emergency_coredump(const std::string& filename, const CollectorPaths& paths);

}  // namespace crashkeep
