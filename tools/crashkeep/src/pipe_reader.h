// The core pipe: standard input, on which the kernel writes the dying
// process's core. It can be read once and only forwards; every byte the
// collector takes from it passes through one PipeReader, which keeps the
// running offset and, when asked, copies every byte read into a gzip file
// (the raw-core copy).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "gz_stream.h"
#include "output_file.h"
#include "result.h"
#include "safe_file.h"

namespace crashkeep {

// The gzip copy of the raw core beside the new core.
struct RawCoreCopy {
    std::string orig_filename;
    int orig_fd = -1;  // owned by orig_gzfile; kept for the log
    GzStream orig_gzfile;
    bool failed = false;  // a write failed: the copy stops there
};

class PipeReader {
public:
    // Takes over the stream (standard input in the program).
    explicit PipeReader(std::FILE* stream);
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    ~PipeReader();

    // Reads up to buffer.size() bytes; returns the bytes read (0 at the end
    // of the stream or on an error).
    std::size_t read(std::span<std::byte> buffer);

    // fread-like: returns the whole elements read. The offset counts every
    // byte taken from the pipe, a trailing part of an element included.
    std::size_t _fread(void* buffer, std::size_t size, std::size_t count);

    // Bytes read from the pipe since the start.
    std::uint64_t _ftell() const { return offset_; }

    bool is_open() const { return stream_ != nullptr; }
    bool at_eof() const;
    // The stream's error indicator (0 when none).
    int stream_error() const;

    // Closes the pipe: the kernel's write fails and the dying process is
    // released. Later reads return 0.
    void close();

    // Name of the raw-core copy for a final core name: x.core.gz gives
    // x.core.orig.gz.
    static std::string raw_core_copy_name(const std::string& final_name);

    // Opens the raw-core copy beside the final core, in the core's held
    // directory (or the directory of final_name, opened as a trusted one);
    // false (logged) when it cannot be created, and the pipe is then read
    // without a copy.
    bool open_raw_core_copy(const HeldDir& dir, const std::string& final_name,
                            const OutputFileAccess& access = {});
    bool open_raw_core_copy(const std::string& final_name, const OutputFileAccess& access = {});
    bool has_raw_core_copy() const { return copy_.orig_gzfile.is_open(); }
    // Ends the copy's gzip stream; an error when its last data could not be
    // written (logged).
    Status close_raw_core_copy();

    // Keeps a copy of every byte read from now on: the core's headers, so
    // that a core that cannot be rewritten can still be kept whole.
    void start_capture();
    // Drops the copy and keeps none from now on.
    void stop_capture();
    std::span<const std::byte> captured() const { return captured_; }

private:
    void copy_to_raw_core(std::span<const std::byte> data);

    std::FILE* stream_;
    std::uint64_t offset_ = 0;
    RawCoreCopy copy_;
    bool capturing_ = false;
    std::vector<std::byte> captured_;
};

}  // namespace crashkeep
