// Figures of the collector: the rewrite of a large synthetic core (segments
// kept from the pipe, kept from the process's memory, dropped, and never
// touched so that sparse reading leaves them out) and the gzip writer's
// throughput. Prints one line per figure.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "core_rewrite.h"
#include "dying_process.h"
#include "gz_filebuf.h"
#include "options.h"
#include "rewrite_state.h"
#include "synthetic_core.h"
#include "test_support.h"

namespace {

using crashkeep::testing::RegionSpec;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::uint64_t kBase = 0x3d0000000000ULL;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long file_size(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

class NoSnapshots : public crashkeep::SnapshotControl {
public:
    int enable_snapshot(int) override { return -1; }
    int release_snapshot(int) override { return 0; }
};

void bench_rewrite(const crashkeep::testing::TempDir& dir)
{
    // 32 MiB from the pipe, 64 MiB from memory, 96 MiB dropped, 64 MiB never
    // touched (left out by sparse reading): 256 MiB of core.
    std::string touched = crashkeep::testing::pattern(64 * kMiB, 3);
    crashkeep::testing::DyingProcess process({
        RegionSpec{.vaddr = kBase, .size = 32 * kMiB},
        RegionSpec{.vaddr = kBase + 0x10000000, .size = 64 * kMiB, .content = touched},
        RegionSpec{.vaddr = kBase + 0x20000000, .size = 96 * kMiB},
        RegionSpec{.vaddr = kBase + 0x30000000, .size = 64 * kMiB},
    });
    if (!process.ready()) {
        std::printf("rewrite: stand-in process could not map its memory\n");
        return;
    }
    auto core = crashkeep::testing::make_core(crashkeep::testing::CoreSpec{
        .segments = {{.type = PT_NOTE, .filesz = 0x2a4, .align = 1},
                     {.vaddr = kBase, .filesz = 32 * kMiB, .memsz = 32 * kMiB},
                     {.vaddr = kBase + 0x10000000, .filesz = 64 * kMiB, .memsz = 64 * kMiB},
                     {.vaddr = kBase + 0x20000000, .filesz = 96 * kMiB, .memsz = 96 * kMiB},
                     {.vaddr = kBase + 0x30000000, .filesz = 64 * kMiB, .memsz = 64 * kMiB}}});
    crashkeep::testing::write_file(dir / "core.raw", core.bytes);
    crashkeep::testing::make_dirs(dir / "cores");

    crashkeep::crashkeep_opts opts;
    crashkeep::seg_filter_set set;
    set.name = "default";
    set.filebuf_size = 4 * kMiB;
    crashkeep::seg_filter pipe_first;  // the first load from the pipe
    pipe_first.action = crashkeep::SFAT_KEEP_FROM_PIPE;
    pipe_first.criteria.push_back({.test = crashkeep::SFCT_MEMSZ_LT, .test_val = 33 * kMiB});
    crashkeep::seg_filter drop;
    drop.action = crashkeep::SFAT_DELETE;
    drop.criteria.push_back({.test = crashkeep::SFCT_MEMSZ_GT, .test_val = 65 * kMiB});
    set.filters = {pipe_first, drop};
    opts.seg_filter_head.push_back(set);
    opts.sparse_read = 1;

    std::string pid = process.pid_text();
    std::string raw = dir / ("cores/bench_" + pid + "_11_1700000000");
    crashkeep::CollectorPaths paths = crashkeep::testing::paths_under(dir.path());
    auto start = Clock::now();
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        int fd = ::open((dir / "core.raw").c_str(), O_RDONLY);
        ::dup2(fd, STDIN_FILENO);
        NoSnapshots snapshots;
        crashkeep::run_core_rewrite(stdin, raw.c_str(), pid.c_str(), opts, paths, snapshots);
        std::_Exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    double took = seconds_since(start);
    std::string out = dir / ("cores/bench_" + pid + "_11_" + crashkeep::epoch_to_str(1700000000) +
                             ".core.gz");
    std::printf("rewrite: %zu MiB core (32 pipe, 64 memory, 96 dropped, 64 untouched) in %.3f s "
                "= %.0f MiB/s, output %.1f MiB, status %d\n",
                core.bytes.size() / kMiB, took, static_cast<double>(core.bytes.size()) / kMiB / took,
                static_cast<double>(file_size(out)) / kMiB, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

void bench_gzip_writer(const crashkeep::testing::TempDir& dir)
{
    constexpr std::size_t kTotal = 256 * kMiB;
    std::string page = crashkeep::testing::pattern(4096, 9);
    auto fb = crashkeep::FileBuf::filebuf_create(dir / "writer.gz", 4 * kMiB);
    auto start = Clock::now();
    for (std::size_t done = 0; done < kTotal; done += page.size())
        fb->filebuf_write(page.data(), 1, page.size());
    (void)fb->filebuf_flush();
    (void)fb->filebuf_close_gz();
    double took = seconds_since(start);
    std::printf("gzip writer: %zu MiB in 4 KiB writes through a 4 MiB buffer in %.3f s = %.0f "
                "MiB/s, output %.1f MiB\n",
                kTotal / kMiB, took, static_cast<double>(kTotal) / kMiB / took,
                static_cast<double>(file_size(dir / "writer.gz")) / kMiB);
}

}  // namespace

int main()
{
    crashkeep::testing::TempDir dir;
    bench_rewrite(dir);
    bench_gzip_writer(dir);
    return 0;
}
