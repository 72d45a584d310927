// Bounded string helpers on top of safeclib. The safeclib macros stay inside
// safe_text.cpp so that they cannot collide with the C++ library elsewhere.
#pragma once

#include <cstddef>
#include <span>

namespace crashkeep {

// Length of text, counting at most max characters.
std::size_t bounded_length(const char* text, std::size_t max);

// True when text equals name, comparing at most max characters of text.
// A null text never matches.
bool bounded_equals(const char* text, const char* name, std::size_t max);

// Copies src to the start of dest with safeclib's memcpy_s, in pieces that
// stay within its size limit. False (dest untouched beyond what was copied)
// when src does not fit or a piece is refused.
bool bounded_copy(std::span<std::byte> dest, std::span<const std::byte> src);

// Replaces every occurrence of from by to in the NUL-terminated text held in buf.
void replace_char(std::span<char> buf, char from, char to);

}  // namespace crashkeep
