// The options file parser on any text: read_options_file, then the record
// written to the log.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace crashkeep;
    fuzzing::InputLog log;
    std::string path = fuzzing::file_of(data, size, "options.json");
    crashkeep_opts opts;
    (void)read_options_file(path.c_str(), opts);
    set_dbg_level(DBG_VERBOSE);
    dump_options(opts);
    free_options(opts);
    return 0;
}
