// Emergency dump: the raw core copied whole into one gzip file, with no
// parsing, no filtering and no options file.
#pragma once

#include <cstdio>
#include <string>

#include "output_file.h"
#include "paths.h"

namespace crashkeep {

// Copies the core on standard input into filename (or, when that cannot be
// created, into paths.emergency_fallback) and closes standard input. The
// directories on the way to the file are created. 0 when the core was
// copied: a chunk that could not be compressed or written is logged and the
// copy goes on to the end of the pipe. -1 only when no output file or
// compression stream could be opened; the core then stays in the pipe.
int emergency_coredump(const std::string& filename, const CollectorPaths& paths);

// The same from the given stream, which it takes over and closes.
int emergency_coredump_from(std::FILE* in, const std::string& filename,
                            const CollectorPaths& paths, const OutputFileAccess& access = {});

}  // namespace crashkeep
