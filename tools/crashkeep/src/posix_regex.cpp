#include "posix_regex.h"

namespace crashkeep {

void PosixRegex::Free::operator()(regex_t* re) const
{
    ::regfree(re);
    std::default_delete<regex_t>()(re);
}

std::optional<PosixRegex> PosixRegex::compile(const char* pattern, int cflags)
{
    if (pattern == nullptr)
        return std::nullopt;
    auto re = std::make_unique<regex_t>();
    if (::regcomp(re.get(), pattern, cflags) != 0)
        return std::nullopt;  // nothing to free after a failed regcomp
    return PosixRegex(std::unique_ptr<regex_t, Free>(re.release()));
}

bool PosixRegex::search(const char* text) const
{
    return text != nullptr && ::regexec(re_.get(), text, 0, nullptr, 0) == 0;
}

std::optional<std::string> PosixRegex::first_group(const char* text) const
{
    regmatch_t match[2];
    if (text == nullptr || ::regexec(re_.get(), text, 2, match, 0) != 0 || match[1].rm_so < 0)
        return std::nullopt;
    return std::string(text + match[1].rm_so,
                       static_cast<std::size_t>(match[1].rm_eo - match[1].rm_so));
}

}  // namespace crashkeep
