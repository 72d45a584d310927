// The ELF core header reader on any bytes: read_core_headers, then what the
// rewrite does with accepted headers (every field read, the layout stored,
// the headers printed).
#include <cstddef>
#include <cstdint>

#include "elf_headers.h"
#include "fuzz_support.h"
#include "pipe_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace crashkeep;
    fuzzing::InputLog log;
    PipeReader pipe(fuzzing::stream_of(data, size));
    auto headers = read_core_headers(pipe);
    if (!headers)
        return 0;
    CoreHeaders& h = headers.value();
    print_ehdr(h);
    std::uint64_t offset = h.header_size() + h.entry_size() * h.phdrs_orig_count();
    for (int i = 0; i < h.phdrs_orig_count(); ++i) {
        print_phdr(h, i);
        ProgramHeader p = h.phdr(i);
        h.store_layout(i, offset, p.p_filesz);
        offset += p.p_filesz;
    }
    h.set_e_phnum(static_cast<std::uint16_t>(h.phdrs_orig_count()));
    h.set_new_core_tables();
    print_ehdr(h);
    return 0;
}
