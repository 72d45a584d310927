// The options record of one run: what the options file and the command line
// decide together.
#pragma once

#include <json-c/json.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "seg_filter.h"

namespace crashkeep {

struct crashkeep_opts {
    SegFilterSetList seg_filter_head;         // the filter sets in file order
    int debug_level = 0;                      // log level once the file is read
    std::optional<std::string> dbg_filename;  // -F
    int do_link = 0;                          // link the moved debug log
    std::uint32_t test = 0;                   // test mask
    int dump_orig = 0;                        // keep a gzip copy of the raw core
    int sparse_read = 0;                      // sparse reading of process memory
};

// Reads the options file into opts: 0 when the whole file was read, -1 when
// it could not be read or after a parse or type error (logged at ERROR; the
// record keeps what was read before the error). A run whose options hold no
// set for its process keeps every segment (find_filter_set).
int read_options_file(const char* path, crashkeep_opts& opts);

// Parsed JSON document, released with its owner.
struct JsonPut {
    void operator()(json_object* obj) const { json_object_put(obj); }
};
using JsonDoc = std::unique_ptr<json_object, JsonPut>;

// The readers of the file's parts; none after a logged error.
std::optional<SegFilterSetList> parse_process_options(json_object* array);
std::optional<seg_filter_set> parse_filter_set(json_object* obj);
std::optional<seg_filter> parse_seg_filter(json_object* obj);
std::optional<seg_filter_criteria> parse_seg_filter_criteria(json_object* obj);

// Writes the record to the log at DEBUG.
void dump_options(const crashkeep_opts& opts);

// Releases everything and resets the record.
void free_options(crashkeep_opts& opts);

}  // namespace crashkeep
