// The options record of one run: what the options file and the command line
// decide together.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace crashkeep {

struct crashkeep_opts {
    int debug_level = 0;                      // log level once the file is read
    std::optional<std::string> dbg_filename;  // -F
    int do_link = 0;                          // link the moved debug log
    std::uint32_t test = 0;                   // test mask
    int dump_orig = 0;                        // keep a gzip copy of the raw core
    int sparse_read = 0;                      // sparse reading of process memory
};

// Reads the options file into opts: 0 when the whole file was read, -1 after
// a parse or type error; does not return when the file cannot be opened.
int read_options_file(const char* path, crashkeep_opts& opts);

// Writes the record to the log at DEBUG.
void dump_options(const crashkeep_opts& opts);

}  // namespace crashkeep
