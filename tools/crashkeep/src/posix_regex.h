// One compiled POSIX regular expression (regex_t), released with it.
#pragma once

#include <regex.h>

#include <memory>
#include <optional>
#include <string>

namespace crashkeep {

class PosixRegex {
public:
    // Compiles pattern with the given regcomp flags (REG_EXTENDED for an
    // extended expression, 0 for a basic one). None when it does not compile.
    static std::optional<PosixRegex> compile(const char* pattern, int cflags);

    // True when the expression matches anywhere in text.
    bool search(const char* text) const;

    // The text of the first group of the first match, or none when the
    // expression does not match or has no such group.
    std::optional<std::string> first_group(const char* text) const;

private:
    struct Free {
        void operator()(regex_t* re) const;
    };
    explicit PosixRegex(std::unique_ptr<regex_t, Free> re) : re_(std::move(re)) {}

    std::unique_ptr<regex_t, Free> re_;
};

}  // namespace crashkeep
