// The ELF core header reader on any bytes: read_core_headers, then what the
// rewrite does with accepted headers before it writes anything: every field
// read and printed, every segment kept and laid out in the new core, the
// segments from the pipe put in the order of their bytes. And the gauge of a
// core kept as it came, fed the same bytes at once and in two parts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "elf_headers.h"
#include "fuzz_support.h"
#include "raw_core_gauge.h"
#include "rewrite_state.h"

namespace {

class NoSnapshots : public crashkeep::SnapshotControl {
public:
    int enable_snapshot(int) override { return -1; }
    int release_snapshot(int) override { return -1; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace crashkeep;
    fuzzing::InputLog log;
    {
        auto bytes = std::as_bytes(std::span(data, size));
        RawCoreGauge whole;
        whole.feed(bytes);
        RawCoreGauge parts;
        parts.feed(bytes.first(size / 2));
        parts.feed(bytes.subspan(size / 2));
        RawCoreVerdict a = whole.verdict();
        RawCoreVerdict b = parts.verdict();
        // However the bytes come, the verdict is the same.
        if (a.kind != b.kind || a.received != size || b.received != size ||
            a.expected != b.expected)
            std::abort();
    }
    static const CollectorPaths paths{};
    static NoSnapshots snapshots;
    crashkeep_opts opts;
    // Without the process's memory every segment comes from the pipe.
    CoreRewrite rw(fuzzing::stream_of(data, size), opts, paths, snapshots);
    auto headers = read_core_headers(rw.pipe);
    if (!headers)
        return 0;
    rw.headers = std::move(headers.value());
    print_ehdr(rw.headers);
    int count = rw.headers.phdrs_orig_count();
    rw.phdrs.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        print_phdr(rw.headers, i);
        ProgramHeader p = rw.headers.phdr(i);
        phdr_info& seg = rw.phdrs[static_cast<std::size_t>(i)];
        seg.index = i;
        seg.action = SFAT_KEEP;
        seg.p_type = p.p_type;
        seg.p_filesz = seg.orig_p_filesz = p.p_filesz;
        seg.p_offset = seg.orig_p_offset = p.p_offset;
        seg.p_memsz = p.p_memsz;
        seg.p_vaddr = p.p_vaddr;
        seg.p_align = p.p_align;
        rw.keep.push_back(i);
    }
    lay_out_segments(rw);
    print_ehdr(rw.headers);
    return 0;
}
