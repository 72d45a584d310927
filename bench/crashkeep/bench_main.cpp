// Figures of the collector on three kinds of dying process: dense (a heap of
// mixed data), sparse (huge mappings with a few touched pages) and many
// small mappings. A stand-in process holds the memory; a writer process
// plays the kernel, writing the raw core into a pipe as the kernel does
// (every page, zeros for pages never touched) and noting when the reader
// lets it go. The collector runs with a filter set's defaults (no output
// buffer). For each workload, measured in this one run (the ratios are the
// medians of kRuns runs, each collector run paired with its yardstick):
//
//   collector / zlib   the collector's whole run against single-threaded
//                      zlib at the same level on the same bytes
//   collector / pigz   (dense) the same against pigz with as many threads
//                      as the collector compresses on, at the same level
//                      and the compressor's priority, on the same bytes
//   release / read     time until the dying process is released against the
//                      time a reader that only drains the pipe takes
//   peak RSS           of the collector
//
// zlib on many gigabytes of zeros takes minutes: for the sparse workloads
// the zeros beyond the first 256 MiB are counted at the rate measured on
// those, and the line says so.
#include <elf.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core_rewrite.h"
#include "dying_process.h"
#include "spool_compressor.h"
#include "options.h"
#include "rewrite_state.h"
#include "io_test_support.h"
#include "test_support.h"

namespace {

using crashkeep::testing::RegionSpec;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kPage = 4096;
constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::uint64_t kGiB = 1024ULL * kMiB;
constexpr std::size_t kNoteSize = 0x2a4;
constexpr std::size_t kPiece = kMiB;
constexpr std::uint64_t kZlibZerosMeasured = 256 * kMiB;
constexpr int kRuns = 3;
// The priority of the collector's compressor threads, for the yardstick.
constexpr int kCompressorNice = 10;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::uint64_t mix(std::uint64_t x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    return x ^ (x >> 33);
}

// A heap of mixed data, page by page: zeros, text, tables of small numbers
// and random bytes (compressed data, keys).
void mixed_heap(char* at, std::size_t size, std::uint64_t vaddr)
{
    static const char kWords[] = "interface Ethernet1/1 state up mtu 9216 vlan 100 route 10.0.0.0/8 ";
    for (std::size_t off = 0; off < size; off += kPage) {
        char* p = at + off;
        std::uint64_t page = (vaddr + off) / kPage;
        std::uint64_t seed = mix(page);
        switch (seed % 4) {
        case 0:
            std::memset(p, 0, kPage);
            break;
        case 1:
            for (std::size_t i = 0; i < kPage; ++i)
                p[i] = kWords[(i + seed) % (sizeof kWords - 1)];
            break;
        case 2:
            for (std::size_t i = 0; i < kPage; i += 8) {
                std::uint64_t v = (page * 64 + i / 8) & 0xffff;
                std::memcpy(p + i, &v, 8);
            }
            break;
        default:
            for (std::size_t i = 0; i < kPage; i += 8) {
                std::uint64_t v = mix(seed + i);
                std::memcpy(p + i, &v, 8);
            }
            break;
        }
    }
}

struct Workload {
    const char* name;
    std::vector<RegionSpec> regions;
    bool against_pigz = false;
};

// The bytes of region r from offset on, as the process holds them.
void region_bytes(const RegionSpec& r, std::uint64_t offset, char* out, std::size_t n)
{
    if (r.generate != nullptr) {
        r.generate(out, n, r.vaddr + offset);
        return;
    }
    std::memset(out, 0, n);
    for (std::uint64_t at : r.touched) {
        if (at + kPage > offset && at < offset + n) {
            std::string page = crashkeep::testing::touched_page(at);
            std::uint64_t from = std::max(at, offset);
            std::uint64_t to = std::min(at + kPage, offset + n);
            std::memcpy(out + (from - offset), page.data() + (from - at), to - from);
        }
    }
}

// The headers and note of the core, laid out as the kernel does: the loads
// from the next page on, one after the other.
std::string core_headers(const Workload& w)
{
    std::size_t n = w.regions.size() + 1;
    std::string out(sizeof(Elf64_Ehdr) + n * sizeof(Elf64_Phdr), '\0');
    Elf64_Ehdr eh{};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS64;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_CORE;
    eh.e_machine = EM_X86_64;
    eh.e_version = EV_CURRENT;
    eh.e_phoff = sizeof eh;
    eh.e_ehsize = sizeof eh;
    eh.e_phentsize = sizeof(Elf64_Phdr);
    eh.e_phnum = static_cast<Elf64_Half>(n);
    std::memcpy(out.data(), &eh, sizeof eh);
    std::uint64_t note_at = out.size();
    std::uint64_t cursor = (note_at + kNoteSize + kPage - 1) / kPage * kPage;
    for (std::size_t i = 0; i < n; ++i) {
        Elf64_Phdr ph{};
        if (i == 0) {
            ph.p_type = PT_NOTE;
            ph.p_offset = note_at;
            ph.p_filesz = kNoteSize;
            ph.p_align = 1;
        } else {
            const RegionSpec& r = w.regions[i - 1];
            ph.p_type = PT_LOAD;
            ph.p_flags = PF_R | PF_W;
            ph.p_offset = cursor;
            ph.p_vaddr = r.vaddr;
            ph.p_filesz = r.size;
            ph.p_memsz = r.size;
            ph.p_align = kPage;
            cursor += r.size;
        }
        std::memcpy(out.data() + sizeof eh + i * sizeof ph, &ph, sizeof ph);
    }
    out += crashkeep::testing::pattern(kNoteSize, 7);
    out.resize((out.size() + kPage - 1) / kPage * kPage, '\0');
    return out;
}

bool write_all(int fd, const char* p, std::size_t n)
{
    while (n > 0) {
        ssize_t got = ::write(fd, p, n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// Plays the kernel in a child: writes the core into fd until it is all
// written or the reader closes the pipe. Reports the seconds until then on
// report_fd.
pid_t start_kernel_writer(const Workload& w, pid_t dying, int fd, int reader_fd, int report_fd)
{
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::close(reader_fd);  // the pipe must break when the reader closes it
    ::signal(SIGPIPE, SIG_IGN);
    // Written pages are copied from the process, as the kernel does; the
    // pages of sparse regions are known without reading them.
    std::string mem_path = "/proc/" + std::to_string(dying) + "/mem";
    int mem = ::open(mem_path.c_str(), O_RDONLY);
    auto start = Clock::now();
    std::string head = core_headers(w);
    std::vector<char> piece(kPiece);
    bool open = write_all(fd, head.data(), head.size());
    for (std::size_t i = 0; open && i < w.regions.size(); ++i) {
        const RegionSpec& r = w.regions[i];
        for (std::uint64_t off = 0; open && off < r.size; off += kPiece) {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, r.size - off));
            if (r.generate == nullptr ||
                ::pread(mem, piece.data(), n, static_cast<off_t>(r.vaddr + off)) !=
                    static_cast<ssize_t>(n))
                region_bytes(r, off, piece.data(), n);
            open = write_all(fd, piece.data(), n);
        }
    }
    double took = seconds_since(start);
    (void)!::write(report_fd, &took, sizeof took);
    ::_exit(0);
}

double read_report(int fd)
{
    double v = -1;
    if (::read(fd, &v, sizeof v) != sizeof v)
        return -1;
    return v;
}

// Seconds a reader that only drains the pipe lets the writer go after.
double drain_time(const Workload& w, pid_t dying)
{
    int core[2], report[2];
    if (::pipe(core) != 0 || ::pipe(report) != 0)
        return -1;
    pid_t writer = start_kernel_writer(w, dying, core[1], core[0], report[1]);
    ::close(core[1]);
    std::vector<char> buf(kPiece);
    while (::read(core[0], buf.data(), buf.size()) > 0) {
    }
    ::close(core[0]);
    double took = read_report(report[0]);
    ::close(report[0]);
    ::close(report[1]);
    ::waitpid(writer, nullptr, 0);
    return took;
}

class NoSnapshots : public crashkeep::SnapshotControl {
public:
    int enable_snapshot(int) override { return -1; }
    int release_snapshot(int) override { return 0; }
};

struct CollectorRun {
    double seconds = -1;
    double released = -1;
    long peak_rss_kib = -1;
    int status = -1;
    std::string core;
};

CollectorRun run_collector(const Workload& w, const crashkeep::testing::DyingProcess& process,
                           const crashkeep::testing::TempDir& dir)
{
    CollectorRun out;
    crashkeep::testing::make_dirs(dir / "cores");
    crashkeep::crashkeep_opts opts;
    crashkeep::seg_filter_set set;
    set.name = "default";
    opts.seg_filter_head.push_back(set);
    opts.sparse_read = 1;
    std::string pid = process.pid_text();
    std::string raw = dir / ("cores/" + std::string(w.name) + "_" + pid + "_11_1700000000");
    crashkeep::CollectorPaths paths = crashkeep::testing::paths_under(dir.path());

    int core[2], report[2];
    if (::pipe(core) != 0 || ::pipe(report) != 0)
        return out;
    auto start = Clock::now();
    pid_t writer = start_kernel_writer(w, process.pid(), core[1], core[0], report[1]);
    ::close(core[1]);
    pid_t collector = ::fork();
    if (collector == 0) {
        ::dup2(core[0], STDIN_FILENO);
        ::close(core[0]);
        ::close(report[0]);
        ::close(report[1]);
        NoSnapshots snapshots;
        crashkeep::run_core_rewrite(stdin, raw.c_str(), pid.c_str(), opts, paths, snapshots);
        std::_Exit(0);
    }
    ::close(core[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(collector, &status, 0, &usage);
    out.seconds = seconds_since(start);
    out.released = read_report(report[0]);
    ::close(report[0]);
    ::close(report[1]);
    ::waitpid(writer, nullptr, 0);
    out.peak_rss_kib = usage.ru_maxrss;
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    out.core = dir / ("cores/" + std::string(w.name) + "_" + pid + "_11_" +
                      crashkeep::epoch_to_str(1700000000) + ".core.gz");
    return out;
}

// Seconds single-threaded zlib (gzip's default level, as the collector)
// takes on the core's bytes; zeros past kZlibZerosMeasured are counted at
// the rate measured on the first ones. Sets extrapolated when it did.
double zlib_time(const Workload& w, bool& extrapolated)
{
    z_stream z{};
    ::deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> out(2 * kPiece);
    std::vector<char> piece(kPiece);
    double busy = 0;
    double zero_time = 0;
    std::uint64_t zeros_done = 0;
    std::uint64_t zeros_skipped = 0;
    auto feed = [&](const char* data, std::size_t n, int flush) {
        auto t = Clock::now();
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            ::deflate(&z, flush);
        } while (z.avail_out == 0);
        return seconds_since(t);
    };
    std::string head = core_headers(w);
    busy += feed(head.data(), head.size(), Z_NO_FLUSH);
    for (const RegionSpec& r : w.regions) {
        for (std::uint64_t off = 0; off < r.size; off += kPiece) {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, r.size - off));
            region_bytes(r, off, piece.data(), n);
            bool zero = std::all_of(piece.begin(), piece.begin() + static_cast<long>(n),
                                    [](char c) { return c == 0; });
            if (zero && zeros_done >= kZlibZerosMeasured) {
                zeros_skipped += n;
                continue;
            }
            double t = feed(piece.data(), n, Z_NO_FLUSH);
            busy += t;
            if (zero) {
                zero_time += t;
                zeros_done += n;
            }
        }
    }
    busy += feed(nullptr, 0, Z_FINISH);
    ::deflateEnd(&z);
    extrapolated = zeros_skipped > 0;
    if (extrapolated)
        busy += zero_time / static_cast<double>(zeros_done) * static_cast<double>(zeros_skipped);
    return busy;
}

long file_size(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

std::uint64_t core_bytes(const Workload& w)
{
    std::uint64_t total = 0;
    for (const RegionSpec& r : w.regions)
        total += r.size;
    return total;
}

// Writes the decompressed content of a gzip file to out; false on error.
bool gunzip_to(const std::string& gz_path, const std::string& out)
{
    gzFile gz = ::gzopen(gz_path.c_str(), "rb");
    std::FILE* f = std::fopen(out.c_str(), "wb");
    bool ok = gz != nullptr && f != nullptr;
    std::vector<char> buf(kPiece);
    int n = 0;
    while (ok && (n = ::gzread(gz, buf.data(), static_cast<unsigned>(buf.size()))) > 0)
        ok = std::fwrite(buf.data(), 1, static_cast<std::size_t>(n), f) ==
             static_cast<std::size_t>(n);
    ok = ok && n == 0;
    if (gz != nullptr)
        ::gzclose(gz);
    if (f != nullptr)
        ok = std::fclose(f) == 0 && ok;
    return ok;
}

// Seconds pigz takes to compress file into out with threads threads at the
// collector's level, run at the compressor's priority; -1 when it cannot
// be run (not installed).
double pigz_time(const std::string& file, const std::string& out, unsigned threads)
{
    std::fflush(nullptr);
    auto start = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0)
            ::_exit(126);
        (void)::setpriority(PRIO_PROCESS, 0, kCompressorNice);
        std::string p = std::to_string(threads);
        ::execlp("pigz", "pigz", "-p", p.c_str(), "-6", "-c", file.c_str(), nullptr);
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    double took = seconds_since(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

void remove_cores(const crashkeep::testing::TempDir& dir)
{
    std::string cmd = "rm -f " + dir / "cores/*";
    (void)!std::system(cmd.c_str());
}

void bench(const Workload& w)
{
    crashkeep::testing::DyingProcess process(w.regions);
    if (!process.ready()) {
        std::printf("%-7s: stand-in process could not map its memory\n", w.name);
        return;
    }
    crashkeep::testing::TempDir dir;
    unsigned threads = crashkeep::compression_threads();
    bool extrapolated = false;
    double zlib = zlib_time(w, extrapolated);
    std::string raw = dir / "core.raw";
    std::vector<double> collector, to_zlib, released, drains, to_drain, pigz, to_pigz;
    CollectorRun run;
    long peak_rss = 0;
    bool pigz_ok = w.against_pigz;
    for (int i = 0; i < kRuns; ++i) {
        remove_cores(dir);
        double drain = drain_time(w, process.pid());
        run = run_collector(w, process, dir);
        peak_rss = std::max(peak_rss, run.peak_rss_kib);
        collector.push_back(run.seconds);
        to_zlib.push_back(run.seconds / zlib);
        released.push_back(run.released);
        drains.push_back(drain);
        to_drain.push_back(run.released / drain);
        if (!pigz_ok)
            continue;
        if (i == 0 && !gunzip_to(run.core, raw)) {
            pigz_ok = false;
            continue;
        }
        double p = pigz_time(raw, dir / "core.pigz.gz", threads);
        pigz_ok = p > 0;
        pigz.push_back(p);
        to_pigz.push_back(run.seconds / p);
    }
    std::printf("%-7s: %.1f MiB core in %zu loads, output %.1f MiB, status %d (medians of %d "
                "runs)\n",
                w.name, static_cast<double>(core_bytes(w)) / kMiB, w.regions.size(),
                static_cast<double>(file_size(run.core)) / kMiB, run.status, kRuns);
    // The collector's peak memory goes beside every ratio: a speed bought
    // with memory shows there.
    double peak_mb = static_cast<double>(peak_rss) * 1024 / 1e6;
    std::printf("%-7s:   collector / zlib     %7.3f s / %7.3f s%s = %.2f  (single thread)  "
                "peak %.1f MB\n",
                w.name, median(collector), zlib,
                extrapolated ? " (zeros past 256 MiB extrapolated)" : "", median(to_zlib),
                peak_mb);
    if (w.against_pigz && pigz_ok) {
        std::printf("%-7s:   collector / pigz -p%u %7.3f s / %7.3f s = %.2f  (target <= 1.10; "
                    "pigz -6 at nice %d)  peak %.1f MB\n",
                    w.name, threads, median(collector), median(pigz), median(to_pigz),
                    kCompressorNice, peak_mb);
        long ours = file_size(run.core);
        long theirs = file_size(dir / "core.pigz.gz");
        if (ours > 0 && theirs > 0)
            std::printf("%-7s:   output / pigz output %.1f MiB / %.1f MiB = %.4f  peak %.1f MB\n",
                        w.name, static_cast<double>(ours) / kMiB,
                        static_cast<double>(theirs) / kMiB,
                        static_cast<double>(ours) / static_cast<double>(theirs), peak_mb);
    } else if (w.against_pigz) {
        std::printf("%-7s:   collector / pigz     pigz could not be run (not installed?)\n",
                    w.name);
    }
    std::printf("%-7s:   release / read       %7.3f s / %7.3f s = %.2f%s  peak %.1f MB\n", w.name,
                median(released), median(drains), median(to_drain),
                std::strcmp(w.name, "many") == 0 ? "  (target <= 1.5)" : "", peak_mb);
    std::printf("%-7s:   peak RSS            %.1f MB  (target < 64 MB; %u compressor workers, at "
                "most %u)\n",
                w.name, peak_mb, threads, crashkeep::max_compressor_workers());
    std::fflush(stdout);
}

constexpr std::uint64_t kBase = 0x3d0000000000ULL;

Workload dense()
{
    return Workload{"dense",
                    {RegionSpec{.vaddr = kBase, .size = 256 * kMiB, .generate = mixed_heap}},
                    true};
}

Workload sparse(const char* name, std::uint64_t size)
{
    std::vector<std::uint64_t> touched;
    for (std::uint64_t i = 0; i < 16; ++i)
        touched.push_back(size / 16 * i + (i % 3) * kPage);
    return Workload{name, {RegionSpec{.vaddr = kBase, .size = size, .noreserve = true,
                                      .touched = touched}}};
}

Workload many()
{
    Workload w{"many", {}};
    for (std::uint64_t i = 0; i < 2000; ++i) {
        std::size_t pages = 1 + mix(i) % 16;
        // A gap between mappings keeps them apart.
        w.regions.push_back(RegionSpec{.vaddr = kBase + i * 32 * kPage, .size = pages * kPage,
                                       .generate = mixed_heap});
    }
    return w;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<Workload> all = {dense(), sparse("sparse8", 8 * kGiB),
                                 sparse("sparse64", 64 * kGiB), many()};
    for (const Workload& w : all) {
        bool wanted = argc < 2;
        for (int i = 1; i < argc; ++i)
            wanted = wanted || std::strcmp(argv[i], w.name) == 0;
        if (wanted)
            bench(w);
    }
    return 0;
}
