// The process map reader on any text: read_maps_file, then a lookup of
// every entry's bounds.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "proc_maps.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace crashkeep;
    fuzzing::InputLog log;
    std::string path = fuzzing::file_of(data, size, "maps");
    auto maps = read_maps_file(path);
    if (!maps)
        return 0;
    for (const MapEntry& e : maps.value().entries()) {
        (void)maps.value().find_map_entry(e.start);
        (void)maps.value().find_map_entry(e.end);
        (void)maps.value().find_map_entry(e.end - 1);
    }
    return 0;
}
