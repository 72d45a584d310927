#include "safe_text.h"

#include <algorithm>

#include <safe_mem_lib.h>
#include <safe_str_lib.h>

namespace crashkeep {

std::size_t bounded_length(const char* text, std::size_t max)
{
    if (text == nullptr || max == 0)
        return 0;
    return strnlen_s(text, max);
}

bool bounded_equals(const char* text, const char* name, std::size_t max)
{
    if (text == nullptr || name == nullptr || max == 0)
        return false;
    // Never tell strcmp_s that text is longer than it is: a short text is
    // compared including its terminating NUL.
    std::size_t dmax = std::min(max, bounded_length(text, max) + 1);
    int diff = 1;
    if (strcmp_s(text, dmax, name, &diff) != EOK)
        return false;
    return diff == 0;
}

bool bounded_copy(std::span<std::byte> dest, std::span<const std::byte> src)
{
    if (src.size() > dest.size())
        return false;
    std::size_t done = 0;
    while (done < src.size()) {
        std::size_t piece = std::min<std::size_t>(src.size() - done, RSIZE_MAX_MEM);
        rsize_t room = std::min<std::size_t>(dest.size() - done, RSIZE_MAX_MEM);
        if (memcpy_s(dest.data() + done, room, src.data() + done, piece) != EOK)
            return false;
        done += piece;
    }
    return true;
}

void replace_char(std::span<char> buf, char from, char to)
{
    if (buf.empty())
        return;
    std::size_t len = bounded_length(buf.data(), buf.size());
    if (len == buf.size())
        return;  // not terminated inside the buffer
    char* cursor = buf.data();
    std::size_t left = len + 1;
    while (left > 1) {
        char* found = nullptr;
        if (strfirstchar_s(cursor, left, from, &found) != EOK || found == nullptr)
            break;
        *found = to;
        left -= static_cast<std::size_t>(found + 1 - cursor);
        cursor = found + 1;
    }
}

}  // namespace crashkeep
