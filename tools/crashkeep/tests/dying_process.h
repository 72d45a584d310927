// A stand-in for the dying process: a child that maps given contents at
// given addresses and waits, so that the collector can read its maps, its
// memory and its page map while a synthetic core of it is piped in.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace crashkeep::testing {

struct RegionSpec {
    std::uint64_t vaddr = 0;
    std::size_t size = 0;
    // Bytes written into the region (anonymous regions only), from its start;
    // pages past them are never touched.
    std::string content{};
    // A file mapped there instead of anonymous memory, from file_offset.
    std::string file{};
    std::uint64_t file_offset = 0;
    bool shared = false;
    // Mapped without reserving swap space (for mappings far larger than
    // memory), and single pages written at these offsets (touched_page).
    bool noreserve = false;
    std::vector<std::uint64_t> touched{};
    // Fills the whole region (anonymous regions only) in the stand-in; it
    // gets the region's address and must fill page by page from it alone.
    void (*generate)(char* at, std::size_t size, std::uint64_t vaddr) = nullptr;
};

// Content of a page that the stand-in writes at offset of a region.
inline std::string touched_page(std::uint64_t offset, std::size_t page = 4096)
{
    std::string s(page, '\0');
    for (std::size_t i = 0; i < page; ++i)
        s[i] = static_cast<char>((offset / page * 131 + i * 7 + 1) & 0xff);
    return s;
}

class DyingProcess {
public:
    explicit DyingProcess(std::vector<RegionSpec> regions) : regions_(std::move(regions))
    {
        int ready[2];
        if (::pipe(ready) != 0)
            std::abort();
        pid_ = ::fork();
        if (pid_ < 0)
            std::abort();
        if (pid_ == 0) {
            ::close(ready[0]);
            char ok = map_regions() ? 'y' : 'n';
            (void)::write(ready[1], &ok, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char ok = 'n';
        ready_ = ::read(ready[0], &ok, 1) == 1 && ok == 'y';
        ::close(ready[0]);
    }
    DyingProcess(const DyingProcess&) = delete;
    DyingProcess& operator=(const DyingProcess&) = delete;
    ~DyingProcess()
    {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }
    std::string pid_text() const { return std::to_string(pid_); }

private:
    bool map_regions()
    {
        for (const RegionSpec& r : regions_) {
            void* want = reinterpret_cast<void*>(r.vaddr);
            void* got;
            if (r.file.empty()) {
                got = ::mmap(want, r.size, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE |
                                 (r.noreserve ? MAP_NORESERVE : 0),
                             -1, 0);
            } else {
                int fd = ::open(r.file.c_str(), O_RDWR);
                if (fd < 0)
                    return false;
                got = ::mmap(want, r.size, PROT_READ | PROT_WRITE,
                             (r.shared ? MAP_SHARED : MAP_PRIVATE) | MAP_FIXED_NOREPLACE, fd,
                             static_cast<off_t>(r.file_offset));
                ::close(fd);
            }
            if (got != want)
                return false;
            if (r.file.empty() && !r.content.empty())
                std::memcpy(got, r.content.data(), std::min(r.content.size(), r.size));
            if (r.file.empty() && r.generate != nullptr)
                r.generate(static_cast<char*>(got), r.size, r.vaddr);
            for (std::uint64_t at : r.touched) {
                std::string page = touched_page(at);
                if (at + page.size() <= r.size)
                    std::memcpy(static_cast<char*>(got) + at, page.data(), page.size());
            }
        }
        return true;
    }

    std::vector<RegionSpec> regions_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

}  // namespace crashkeep::testing
