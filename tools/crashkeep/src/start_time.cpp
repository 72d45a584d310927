#include "start_time.h"

#include <cstdarg>
#include <cstdio>
#include <new>

namespace crashkeep {

namespace {
timeval g_start_time{};
}

void record_start_time()
{
    gettimeofday(&g_start_time, nullptr);
}

std::int64_t elapsed_ms_between(const timeval& start, const timeval& now)
{
    std::int64_t sec = static_cast<std::int64_t>(now.tv_sec) - start.tv_sec;
    std::int64_t usec = static_cast<std::int64_t>(now.tv_usec) - start.tv_usec;
    if (usec < 0) {
        sec -= 1;
        usec += 1000000;
    }
    return sec * 1000 + usec / 1000;
}

std::int64_t elapsed_ms()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return elapsed_ms_between(g_start_time, now);
}

std::string format_elapsed(std::int64_t ms)
{
    char text[48];
    std::snprintf(text, sizeof text, "%ld.%03ld", static_cast<long>(ms / 1000),
                  static_cast<long>(ms % 1000));
    return text;
}

int bounded_asprintf(std::string& out, std::size_t cap, const char* fmt, ...)
{
    out.clear();
    va_list args;
    va_start(args, fmt);
    va_list measure;
    va_copy(measure, args);
    int needed = std::vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    if (needed < 0) {
        va_end(args);
        return -1;
    }
    std::size_t size = static_cast<std::size_t>(needed) + 1;
    if (size > cap)
        size = cap;
    try {
        // One more byte than kept, for the terminator vsnprintf writes.
        out.resize(size);
    } catch (const std::bad_alloc&) {
        va_end(args);
        out.clear();
        return -1;
    }
    if (size > 0) {
        std::vsnprintf(out.data(), size, fmt, args);
        out.resize(size - 1);
    }
    va_end(args);
    return needed;
}

}  // namespace crashkeep
