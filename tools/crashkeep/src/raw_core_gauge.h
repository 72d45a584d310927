// Whether a core kept as it came is whole: fed every byte that came through
// the pipe, in order, it tells a whole ELF core from one the pipe cut short
// (it ended before the end of the ELF header, of the program header table,
// of the section header table or of the last segment's bytes) and from
// bytes that are no ELF core at all. Only the head of the core, up to the
// end of its program header table, is held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace crashkeep {

struct RawCoreVerdict {
    enum class Kind { whole, cut, not_a_core };
    Kind kind = Kind::whole;
    std::uint64_t received = 0;  // bytes that came
    // Bytes the core's headers call for; for a core cut inside its headers
    // the end of what was read of them (at least that much), 0 for bytes
    // that are no ELF core.
    std::uint64_t expected = 0;
};

class RawCoreGauge {
public:
    void feed(std::span<const std::byte> data);
    RawCoreVerdict verdict() const;
    std::uint64_t received() const { return received_; }

    // The head is held up to this many bytes: a program header table that
    // ends further on is not read (its segments are not measured).
    static constexpr std::size_t kMaxHead = 8 * 1024 * 1024;

private:
    // Bytes of the head still needed to measure the core.
    std::size_t head_wanted() const;

    std::vector<std::byte> head_;
    std::uint64_t received_ = 0;
};

}  // namespace crashkeep
