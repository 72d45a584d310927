#include "raw_core_gauge.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace crashkeep {

namespace {

// The fields the gauge reads, from the head in the core's byte order.
class HeadReader {
public:
    explicit HeadReader(std::span<const std::byte> head) : head_(head)
    {
        big_ = head.size() > EI_DATA && static_cast<unsigned char>(head[EI_DATA]) == ELFDATA2MSB;
        wide_ = !(head.size() > EI_CLASS &&
                  static_cast<unsigned char>(head[EI_CLASS]) == ELFCLASS32);
    }

    bool wide() const { return wide_; }
    std::size_t header_size() const { return wide_ ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr); }
    std::size_t entry_size() const { return wide_ ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr); }
    bool has(std::uint64_t end) const { return end <= head_.size(); }

    // A field of width bytes at offset; the head must hold it.
    std::uint64_t field(std::uint64_t offset, std::size_t width) const
    {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < width; ++i) {
            auto b = static_cast<std::uint64_t>(
                static_cast<unsigned char>(head_[static_cast<std::size_t>(offset) + i]));
            v |= b << (8 * (big_ ? width - 1 - i : i));
        }
        return v;
    }
    // An address-sized field (e_phoff, p_offset, ...).
    std::uint64_t addr(std::size_t off64, std::size_t off32) const
    {
        return wide_ ? field(off64, 8) : field(off32, 4);
    }

private:
    std::span<const std::byte> head_;
    bool big_ = false;
    bool wide_ = true;
};

#define CK_EH(f) offsetof(Elf64_Ehdr, f), offsetof(Elf32_Ehdr, f)

std::uint64_t half(const HeadReader& r, std::size_t off64, std::size_t off32)
{
    return r.field(r.wide() ? off64 : off32, 2);
}

// a + b, or the largest value when it does not fit.
std::uint64_t sum(std::uint64_t a, std::uint64_t b)
{
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

// End of the table of count entries of size bytes at offset; 0 for none.
std::uint64_t table_end(std::uint64_t offset, std::uint64_t count, std::uint64_t size)
{
    return count == 0 ? 0 : sum(offset, count * size);
}

bool magic_so_far(std::span<const std::byte> head)
{
    // Nothing yet is a start of it (and an empty head has no bytes to
    // compare: memcmp is not given its null pointer).
    std::size_t n = std::min<std::size_t>(head.size(), SELFMAG);
    return n == 0 || std::memcmp(head.data(), ELFMAG, n) == 0;
}

}  // namespace

std::size_t RawCoreGauge::head_wanted() const
{
    HeadReader r(head_);
    std::size_t want = r.header_size();
    if (head_.size() < want || !magic_so_far(head_))
        return head_.size() < want && magic_so_far(head_) ? want - head_.size() : 0;
    std::uint64_t end = table_end(r.addr(CK_EH(e_phoff)), half(r, CK_EH(e_phnum)),
                                  half(r, CK_EH(e_phentsize)));
    if (end <= head_.size() || end > kMaxHead)
        return 0;
    return static_cast<std::size_t>(end) - head_.size();
}

void RawCoreGauge::feed(std::span<const std::byte> data)
{
    while (!data.empty()) {
        std::size_t take = std::min(head_wanted(), data.size());
        if (take == 0)
            break;
        head_.insert(head_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
        data = data.subspan(take);
        received_ += take;
    }
    received_ += data.size();
}

RawCoreVerdict RawCoreGauge::verdict() const
{
    RawCoreVerdict v{.received = received_};
    HeadReader r(head_);
    // Nothing, or the start of the magic and no more: cut before its header
    // ended. Other bytes: no ELF core.
    if (!magic_so_far(head_)) {
        v.kind = RawCoreVerdict::Kind::not_a_core;
        return v;
    }
    if (head_.size() < r.header_size()) {
        v.kind = RawCoreVerdict::Kind::cut;
        v.expected = r.header_size();
        return v;
    }
    if (half(r, CK_EH(e_type)) != ET_CORE) {
        v.kind = RawCoreVerdict::Kind::not_a_core;
        return v;
    }
    std::uint64_t count = half(r, CK_EH(e_phnum));
    std::uint64_t entry = half(r, CK_EH(e_phentsize));
    std::uint64_t phoff = r.addr(CK_EH(e_phoff));
    std::uint64_t expected = std::max<std::uint64_t>(r.header_size(), table_end(phoff, count, entry));
    expected = std::max(expected, table_end(r.addr(CK_EH(e_shoff)), half(r, CK_EH(e_shnum)),
                                            half(r, CK_EH(e_shentsize))));
    // The segments' bytes, when the table came whole in entries this
    // reader knows.
    if (entry == r.entry_size() && r.has(table_end(phoff, count, entry))) {
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t at = phoff + i * entry;
            std::uint64_t filesz = r.addr(at + offsetof(Elf64_Phdr, p_filesz),
                                          at + offsetof(Elf32_Phdr, p_filesz));
            if (filesz != 0)
                expected = std::max(expected, sum(r.addr(at + offsetof(Elf64_Phdr, p_offset),
                                                         at + offsetof(Elf32_Phdr, p_offset)),
                                                  filesz));
        }
    }
    v.expected = expected;
    v.kind = received_ < expected ? RawCoreVerdict::Kind::cut : RawCoreVerdict::Kind::whole;
    return v;
}

#undef CK_EH

}  // namespace crashkeep
