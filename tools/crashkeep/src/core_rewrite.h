// The core rewrite: reads the incoming core, filters and compresses it.
#pragma once

#include "options.h"
#include "paths.h"

namespace crashkeep {

// Rewrites the core arriving on standard input, which it takes over and
// closes. raw_core_filename and pid_string may be null when the command
// line lacked them (the run then ends with FATAL). Returns 0 at the end, 1
// when the core came cut short (it keeps its progress name), -1 when the
// test mask stops it early.
int do_crashkeep(const char* raw_core_filename, const char* pid_string, crashkeep_opts& opts,
                 const CollectorPaths& paths);

}  // namespace crashkeep
