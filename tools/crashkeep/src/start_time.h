// Start time of the run and the shared text helpers of the log.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace crashkeep {

// Records the start time; the program's first action.
void record_start_time();

// Milliseconds since the recorded start time.
std::int64_t elapsed_ms();

// Milliseconds from start to now: whole seconds times 1000 plus the
// microseconds difference divided by 1000, borrowing a second when the
// microseconds difference is negative.
std::int64_t elapsed_ms_between(const timeval& start, const timeval& now);

// "%ld.%03ld": seconds and milliseconds of an elapsed time.
std::string format_elapsed(std::int64_t ms);

// Formats into out, keeping at most cap - 1 characters. Returns the length
// the whole text would have, or -1 (out left empty) when it cannot be
// formatted or the buffer cannot be allocated.
int bounded_asprintf(std::string& out, std::size_t cap, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace crashkeep
