#include "emergency_dump.h"

#include <array>
#include <cstring>

#include "debug_log.h"
#include "gz_stream.h"
#include "pipe_reader.h"
#include "safe_file.h"

namespace crashkeep {

namespace {

constexpr std::size_t kCopyBlock = 4096;

Result<UniqueFd> open_output(const std::string& name, const OutputFileAccess& access)
{
    if (make_dirs_for(name) != 0)
        return Error{ENOENT};
    return create_output_file(name, access);
}

}  // namespace

int emergency_coredump(const std::string& filename, const CollectorPaths& paths)
{
    return emergency_coredump_from(stdin, filename, paths);
}

int emergency_coredump_from(std::FILE* in, const std::string& filename,
                            const CollectorPaths& paths, const OutputFileAccess& access)
{
    PipeReader pipe(in);
    const std::string* name = &filename;
    auto fd = open_output(filename, access);
    if (!fd) {
        log_error("Unable to open filename %s, trying %s", filename.c_str(),
                  paths.emergency_fallback.c_str());
        name = &paths.emergency_fallback;
        fd = open_output(paths.emergency_fallback, access);
    }
    if (!fd) {
        log_error("Unable to open output file for coredump");
        return -1;
    }
    auto gz = GzStream::attach(std::move(fd.value()), "w");
    if (!gz) {
        log_error("Error opening compression");
        return -1;
    }

    // The whole pipe is read whatever the compression does: a chunk that
    // could not be written is logged and the copy goes on, so that the
    // dying process is released only at the end of its core.
    std::array<std::byte, kCopyBlock> block;
    for (;;) {
        std::size_t got = pipe.read(block);
        if (got == 0)
            break;
        int written = ::gzwrite(gz.value().get(), block.data(), static_cast<unsigned>(got));
        if (written < 0 || static_cast<std::size_t>(written) != got)
            log_error("  [filebuf] - Could not write to file_buf (bytes_written:%zx/size:%zx)",
                      static_cast<std::size_t>(written < 0 ? 0 : written), got);
    }
    if (pipe.stream_error() != 0)
        log_error("Error reading the core pipe after 0x%zx bytes",
                  static_cast<std::size_t>(pipe._ftell()));
    Status closed = gz.value().close();
    if (!closed)
        log_error("Could not finish %s (%s)", name->c_str(), std::strerror(closed.error()));
    pipe.close();
    return 0;
}

}  // namespace crashkeep
