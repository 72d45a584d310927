// The whole rewrite: a synthetic core of a stand-in process piped into the
// collector in a child process, with every fixed path under a scratch
// directory and snapshots through a stand-in.
#include "core_rewrite.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>

#include "collector.h"
#include "core_names.h"
#include "crash_signals.h"
#include "dying_process.h"
#include "elf_headers.h"
#include "io_test_support.h"
#include "rewrite_state.h"
#include "safe_file.h"
#include "segment_files.h"
#include "start_time.h"
#include "synthetic_core.h"

namespace crashkeep {
namespace {

using testing::BoundLog;
using testing::DyingProcess;
using testing::RegionSpec;
using testing::TempDir;

constexpr std::size_t P = testing::kCorePage;
constexpr std::uint64_t kEpoch = 1700000000;

class FakeSnapshots : public SnapshotControl {
public:
    int enable_snapshot(int) override { return 0; }
    int release_snapshot(int) override { return 0; }
};

constexpr const char kOptions[] = R"({
  "debug_level": "debug",
  "process_options": [ { "name": "default", "filebuf_size": "64k", "segment_filters": [
    { "dbg_name": "text", "action": "keep_file",
      "criteria": [ { "test": "filename_substr", "test_val": "text.bin" } ] },
    { "dbg_name": "big", "action": "delete",
      "criteria": [ { "test": "memsz_gt", "test_val": 28672 } ] },
    { "dbg_name": "later", "action": "delay_file",
      "criteria": [ { "test": "filename_regex", "test_val": "delay\\.bin$" } ] },
    { "dbg_name": "snap", "action": "delay_rcow",
      "criteria": [ { "test": "filename_substr", "test_val": "rcow.bin" } ] } PIPE_FILTER
  ] } ]
})";

struct RewriteCase {
    bool is_64;
    bool big_endian;
    bool keep_pipe;  // a last filter keeps every other load from the pipe
    testing::CoreLayout layout = testing::CoreLayout::kKernel;
    int class_byte = -1;  // EI_CLASS as written; -1: the class of is_64
};

struct Outcome {
    int exit_code;
    std::string final_name;
    std::string progress_name;
};

class CoreRewriteRun : public ::testing::TestWithParam<RewriteCase> {
protected:
    void SetUp() override
    {
        base_ = GetParam().is_64 ? 0x3c0000000000ULL : 0x30000000ULL;
        testing::make_dirs(root_ / "sysvol/core");
        testing::make_dirs(root_ / "files");
        text_ = testing::pattern(3 * P, 102);
        delayed_ = testing::pattern(2 * P, 104);
        snapshot_ = testing::pattern(2 * P, 105);
        memory_a_ = testing::incompressible(2 * P, 101);
        memory_sparse_ = testing::pattern(P, 106);
        testing::write_file(root_ / "files/text.bin", text_);
        testing::write_file(root_ / "files/delay.bin", delayed_);
        testing::write_file(root_ / "files/rcow.bin", snapshot_);

        process_ = std::make_unique<DyingProcess>(std::vector<RegionSpec>{
            {.vaddr = base_, .size = 2 * P, .content = memory_a_},
            {.vaddr = base_ + 0x100000, .size = 2 * P, .file = root_ / "files/text.bin",
             .file_offset = P},
            {.vaddr = base_ + 0x200000, .size = 8 * P, .content = testing::pattern(8 * P, 103)},
            {.vaddr = base_ + 0x300000, .size = 2 * P, .file = root_ / "files/delay.bin",
             .shared = true},
            {.vaddr = base_ + 0x400000, .size = 2 * P, .file = root_ / "files/rcow.bin",
             .shared = true},
            {.vaddr = base_ + 0x500000, .size = 4 * P, .content = memory_sparse_},
        });
        ASSERT_TRUE(process_->ready());

        core_ = testing::make_core(testing::CoreSpec{
            .is_64 = GetParam().is_64,
            .big_endian = GetParam().big_endian,
            .segments = {{.type = PT_NOTE, .filesz = 0x2a4, .align = 1},
                         {.vaddr = base_, .filesz = 2 * P, .memsz = 2 * P},
                         {.vaddr = base_ + 0x100000, .filesz = 0, .memsz = 2 * P},
                         {.vaddr = base_ + 0x200000, .filesz = 8 * P, .memsz = 8 * P},
                         {.vaddr = base_ + 0x300000, .filesz = 2 * P, .memsz = 2 * P},
                         {.vaddr = base_ + 0x400000, .filesz = 2 * P, .memsz = 2 * P},
                         {.vaddr = base_ + 0x500000, .filesz = 4 * P, .memsz = 4 * P}},
            .layout = GetParam().layout,
            .class_byte = GetParam().class_byte});
        testing::write_file(root_ / "core.raw", core_.bytes);

        std::string options = kOptions;
        options.replace(options.find("PIPE_FILTER"), 11,
                        GetParam().keep_pipe ? R"(, { "action": "keep_pipe" })" : "");
        testing::write_file(root_ / "opts.json", options);
    }

    // Runs the collector as the kernel would, in a child process.
    Outcome run(std::vector<std::string> extra = {}, rlim_t file_limit = 0)
    {
        return run_in(kCoreDir, extra, file_limit);
    }

    // The same with the raw core name in core_dir (below the scratch root).
    // With feed, the core comes through a pipe that feed writes into (and
    // closes) while the collector runs; else from a file.
    Outcome run_in(const std::string& core_dir, std::vector<std::string> extra = {},
                   rlim_t file_limit = 0, const std::function<void(int)>& feed = {})
    {
        std::string pid = process_->pid_text();
        std::string raw = root_ / (core_dir + "/rp0_!usr!bin!victim_" + pid + "_11_" +
                                   std::to_string(kEpoch));
        CollectorPaths paths = testing::paths_under(root_.path());
        std::vector<std::string> args{"crashkeep", "-O", root_ / "opts.json"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(raw);
        args.push_back(pid);
        int pipe_fds[2] = {-1, -1};
        if (feed && ::pipe(pipe_fds) != 0)
            return Outcome{-1, "", ""};
        auto collector_run = [&] {
            int fd = feed ? pipe_fds[0] : ::open((root_ / "core.raw").c_str(), O_RDONLY);
            if (fd < 0 || ::dup2(fd, STDIN_FILENO) < 0)
                return 99;
            if (feed)
                ::close(pipe_fds[1]);
            if (file_limit != 0)
                testing::limit_file_size(file_limit);
            record_start_time();
            Roads roads = Roads::standard();
            roads.rewrite = [](const char* r, const char* p, crashkeep_opts& opts,
                               const CollectorPaths& cp) {
                static FakeSnapshots snapshots;
                return run_core_rewrite(stdin, r, p, opts, cp, snapshots);
            };
            Collector collector(paths, roads);
            testing::Argv argv(args);
            return collector.run(argv.argc(), argv.argv());
        };
        std::string stem = root_ / (core_dir + "/rp0_victim_" + pid + "_11_");
        Outcome outcome{-1, stem + epoch_to_str(kEpoch) + ".core.gz",
                        stem + std::to_string(kEpoch) + ".gz.TEMP_IN_PROGRESS"};
        if (!feed) {
            outcome.exit_code = testing::exit_code(testing::run_in_child(collector_run));
            return outcome;
        }
        std::fflush(nullptr);
        pid_t child = ::fork();
        if (child == 0)
            std::_Exit(collector_run());
        ::close(pipe_fds[0]);
        ::signal(SIGPIPE, SIG_IGN);
        feed(pipe_fds[1]);
        ::close(pipe_fds[1]);
        int status = 0;
        while (child > 0 && ::waitpid(child, &status, 0) < 0) {
        }
        outcome.exit_code = child > 0 ? testing::exit_code(status) : -1;
        return outcome;
    }

    static constexpr const char kCoreDir[] = "sysvol/core";

    // The segments of a rewritten core by virtual address.
    std::map<std::uint64_t, std::string> segments_of(const std::string& core,
                                                     std::vector<std::uint64_t>& order)
    {
        PipeReader pipe(testing::stream_of(core));
        auto headers = read_core_headers(pipe);
        EXPECT_TRUE(headers.ok()) << log_.text();
        std::map<std::uint64_t, std::string> out;
        if (!headers)
            return out;
        const CoreHeaders& h = headers.value();
        EXPECT_EQ(h.is_64(), GetParam().is_64);
        EXPECT_EQ(h.same_endian(), !GetParam().big_endian);
        // The new core's table right behind its header, and no section
        // headers: the rewrite carries none.
        EXPECT_EQ(h.e_phoff(), h.header_size());
        std::uint16_t shnum;
        std::memcpy(&shnum,
                    h.ehdr().data() + (h.is_64() ? offsetof(Elf64_Ehdr, e_shnum)
                                                 : offsetof(Elf32_Ehdr, e_shnum)),
                    sizeof shnum);
        EXPECT_EQ(shnum, 0);
        for (int i = 0; i < headers.value().phdrs_orig_count(); ++i) {
            ProgramHeader p = headers.value().phdr(i);
            if (p.p_align > 1) {
                EXPECT_EQ(p.p_offset % p.p_align, 0u) << i;
            }
            order.push_back(p.p_vaddr);
            out[p.p_vaddr] = core.substr(p.p_offset, p.p_filesz);
        }
        return out;
    }

    BoundLog log_{DBG_ERROR};
    TempDir root_;
    std::uint64_t base_ = 0;
    std::string text_, delayed_, snapshot_, memory_a_, memory_sparse_;
    std::unique_ptr<DyingProcess> process_;
    testing::SyntheticCore core_;
};

TEST_P(CoreRewriteRun, WritesTheFilteredCoreFromPipeMemoryFilesAndSnapshots)
{
    Outcome o = run();
    ASSERT_EQ(o.exit_code, 0);
    EXPECT_FALSE(testing::exists(o.progress_name));
    struct stat st {};
    ASSERT_EQ(::stat(o.final_name.c_str(), &st), 0) << o.final_name;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto core = testing::gunzip_file(o.final_name);
    ASSERT_TRUE(core.has_value());

    std::vector<std::uint64_t> order;
    auto seg = segments_of(*core, order);
    bool pipe = GetParam().keep_pipe;
    // Kept segments in incoming order, then the delayed ones; "big" is gone.
    EXPECT_EQ(order, (std::vector<std::uint64_t>{0, base_, base_ + 0x100000, base_ + 0x500000,
                                                 base_ + 0x300000, base_ + 0x400000}));
    EXPECT_EQ(seg[0], core_.segment_data(0, 0x2a4));
    EXPECT_EQ(seg[base_], pipe ? core_.segment_data(1, 2 * P) : memory_a_);
    EXPECT_EQ(seg[base_ + 0x100000], text_.substr(P, 2 * P));
    EXPECT_EQ(seg[base_ + 0x500000],
              pipe ? core_.segment_data(6, 4 * P) : memory_sparse_ + std::string(3 * P, '\0'));
    EXPECT_EQ(seg[base_ + 0x300000], delayed_);
    EXPECT_EQ(seg[base_ + 0x400000], snapshot_);

    std::string dbg = testing::read_file(o.final_name + ".coregen.dbg");
    EXPECT_NE(dbg.find("Segments: Keeping 4, Delaying 2, Deleting 1"), std::string::npos) << dbg;
    EXPECT_NE(dbg.find("disabling rcow for phdr[5]"), std::string::npos);
    EXPECT_NE(dbg.find(pipe ? "skipped:0x0," : "skipped:0x3000,"), std::string::npos);
    EXPECT_NE(dbg.find("--- done crashkeep --- (" + o.final_name + ")"), std::string::npos);
    EXPECT_EQ(dbg.find("[ERROR]"), std::string::npos) << dbg;
    // What was copied while the process was held is compressed only after
    // it was released.
    auto released = dbg.find("Pipe closed.  Dying process now free to die");
    auto compressed = dbg.find("zeros copied while the process was held");
    EXPECT_NE(compressed, std::string::npos) << dbg;
    EXPECT_LT(released, compressed);
}

INSTANTIATE_TEST_SUITE_P(Shapes, CoreRewriteRun,
                         ::testing::Values(RewriteCase{true, false, false},
                                           RewriteCase{true, false, true},
                                           RewriteCase{false, true, false},
                                           RewriteCase{true, true, true}),
                         [](const auto& info) {
                             return std::string(info.param.is_64 ? "Elf64" : "Elf32") +
                                    (info.param.big_endian ? "Msb" : "Lsb") +
                                    (info.param.keep_pipe ? "FromPipe" : "FromMemory");
                         });

// Cores as gdb's gcore and other writers lay them out, and class bytes the
// reader takes as 64 bit: rewritten like the kernel's.
INSTANTIATE_TEST_SUITE_P(
    OtherWriters, CoreRewriteRun,
    ::testing::Values(RewriteCase{true, false, false, testing::CoreLayout::kGcore},
                      RewriteCase{true, false, true, testing::CoreLayout::kGcore},
                      RewriteCase{false, true, true, testing::CoreLayout::kGcore},
                      RewriteCase{true, true, false, testing::CoreLayout::kTableFurtherOn},
                      RewriteCase{false, false, true, testing::CoreLayout::kTableFurtherOn},
                      RewriteCase{true, false, true, testing::CoreLayout::kKernel, 0},
                      RewriteCase{true, false, false, testing::CoreLayout::kKernel, 3}),
    testing::CaseIndexName());

class CoreRewriteEdges : public CoreRewriteRun {};

TEST_P(CoreRewriteEdges, RawCoreCopyHoldsTheWholeCoreAsReceived)
{
    Outcome o = run({"--dump_orig"});
    ASSERT_EQ(o.exit_code, 0);
    std::string copy = o.final_name.substr(0, o.final_name.size() - 3) + ".orig.gz";
    EXPECT_EQ(testing::gunzip_file(copy), std::optional<std::string>(core_.bytes));
    EXPECT_TRUE(testing::gunzip_file(o.final_name).has_value());
}

TEST_P(CoreRewriteEdges, RefusedCoreStillLeavesItsWholeRawCopy)
{
    std::string bad = core_.bytes;
    bad[EI_DATA] = 0;
    testing::write_file(root_ / "core.raw", bad);
    Outcome o = run({"--dump_orig"});
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_FALSE(testing::exists(o.progress_name)) << "no progress file is left";
    std::string copy = o.final_name.substr(0, o.final_name.size() - 3) + ".orig.gz";
    EXPECT_EQ(testing::gunzip_file(copy), std::optional<std::string>(bad));
    EXPECT_EQ(testing::gunzip_file(o.final_name), std::optional<std::string>(bad));
}

// A core whose headers the rewrite cannot follow through a pipe.
struct UnrewritableCase {
    const char* name;
    std::function<void(testing::SyntheticCore&)> spoil;
    std::string logged;
};

void put_phdr(testing::SyntheticCore& c, int index, std::size_t field, std::uint64_t value)
{
    testing::put(c.bytes, c.header_size + static_cast<std::size_t>(index) * c.entry_size + field,
                 value, 8, false);
}

const UnrewritableCase kUnrewritable[] = {
    {"ByteOrder0", [](testing::SyntheticCore& c) { c.bytes[EI_DATA] = 0; },
     "FAILED KPQ_ASSERT   ident[EI_DATA] == 1 || ident[EI_DATA] == 2"},
    {"EntrySize32", [](testing::SyntheticCore& c) {
         testing::put(c.bytes, offsetof(Elf64_Ehdr, e_phentsize), 32, 2, false);
     },
     "FAILED KPQ_ASSERT   ctoh(ehdr64->e_phentsize) == sizeof(Elf64_Phdr)"},
    {"SegmentsOverlap", [](testing::SyntheticCore& c) {
         put_phdr(c, 3, offsetof(Elf64_Phdr, p_offset), c.offsets[1]);
     },
     "overlaps segment 1 ending at"},
};

TEST_P(CoreRewriteEdges, UnrewritableCoreIsKeptAsItCameUnderItsFinalName)
{
    for (const UnrewritableCase& c : kUnrewritable) {
        SCOPED_TRACE(c.name);
        testing::SyntheticCore spoilt = core_;
        c.spoil(spoilt);
        testing::write_file(root_ / "core.raw", spoilt.bytes);

        Outcome o = run();

        EXPECT_EQ(o.exit_code, 1);
        EXPECT_EQ(testing::gunzip_file(o.final_name), std::optional<std::string>(spoilt.bytes));
        EXPECT_FALSE(testing::exists(o.progress_name));
        std::string dbg = testing::read_file(o.final_name + ".coregen.dbg");
        EXPECT_NE(dbg.find(c.logged), std::string::npos) << dbg;
        EXPECT_NE(dbg.find("core cannot be rewritten -- keeping it as it came, compressed, as " +
                           o.final_name),
                  std::string::npos)
            << dbg;
        ::unlink(o.final_name.c_str());
        ::unlink((o.final_name + ".coregen.dbg").c_str());
    }
}

// The stand-in's core as gdb's gcore writes it: the note's bytes after the
// loads, section headers at the end. Fed to the collector it is rewritten
// whole: from the pipe byte for byte, or with the loads from memory.
TEST_P(CoreRewriteEdges, GcoreOfTheProcessIsRewritten)
{
    if (std::system("command -v gcore >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gcore (gdb) is not installed";
    std::string cmd = "timeout 60 gcore -o " + (root_ / "gcore") + " " + process_->pid_text() +
                      " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "gcore could not dump the stand-in";
    std::string gcore = testing::read_file(root_ / ("gcore." + process_->pid_text()));
    testing::write_file(root_ / "core.raw", gcore);
    std::map<std::uint64_t, std::string> original;
    {
        PipeReader pipe(testing::stream_of(gcore));
        auto headers = read_core_headers(pipe);
        ASSERT_TRUE(headers.ok()) << log_.text();
        for (int i = 0; i < headers.value().phdrs_orig_count(); ++i) {
            ProgramHeader p = headers.value().phdr(i);
            if (p.p_filesz > 0)
                original[p.p_vaddr] = gcore.substr(p.p_offset, p.p_filesz);
        }
    }
    ASSERT_GT(original.count(0), 0u) << "no note";
    ASSERT_GT(original.count(base_), 0u);

    testing::write_file(root_ / "opts.json",
                        R"({"debug_level":"info","process_options":[{"name":"default",
                            "segment_filters":[{"action":"keep_pipe"}]}]})");
    Outcome o = run();
    ASSERT_EQ(o.exit_code, 0);
    auto core = testing::gunzip_file(o.final_name);
    ASSERT_TRUE(core.has_value());
    std::vector<std::uint64_t> order;
    auto seg = segments_of(*core, order);
    for (const auto& [vaddr, bytes] : original)
        EXPECT_EQ(seg[vaddr], bytes) << std::hex << vaddr;
    std::string dbg = testing::read_file(o.final_name + ".coregen.dbg");
    EXPECT_NE(dbg.find("reading the pipe in file order"), std::string::npos) << dbg;
    EXPECT_EQ(dbg.find("[ERROR]"), std::string::npos) << dbg;
    ::unlink(o.final_name.c_str());

    testing::write_file(root_ / "opts.json",
                        R"({"process_options":[{"name":"default","segment_filters":[]}]})");
    o = run();
    ASSERT_EQ(o.exit_code, 0);
    core = testing::gunzip_file(o.final_name);
    ASSERT_TRUE(core.has_value());
    order.clear();
    seg = segments_of(*core, order);
    EXPECT_EQ(seg[0], original[0]);
    EXPECT_EQ(seg[base_], memory_a_);
}

TEST_P(CoreRewriteEdges, IncompleteCoreNeverTakesTheFinalName)
{
    // The output cannot grow past 4 KiB: the gzip writer fails.
    Outcome o = run({}, 4096);
    EXPECT_FALSE(testing::exists(o.final_name));
    EXPECT_TRUE(testing::exists(o.progress_name));
    EXPECT_EQ(o.exit_code, 0);
}

TEST_P(CoreRewriteEdges, MissingCoreDirectoryIsCreated)
{
    ASSERT_EQ(::rmdir((root_ / "sysvol/core").c_str()), 0);
    Outcome o = run();
    ASSERT_EQ(o.exit_code, 0);
    EXPECT_TRUE(testing::gunzip_file(o.final_name).has_value());
    EXPECT_NE(testing::read_file(o.final_name + ".coregen.dbg")
                  .find("--- done crashkeep --- (" + o.final_name + ")"),
              std::string::npos);
}

constexpr uid_t kOtherUid = 65534;

// Entries of a directory ("." and ".." left out).
std::vector<std::string> entries_of(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr)
        return names;
    while (const dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(d);
    return names;
}

// Where another user can plant entries on the way to the core directory (a
// world-writable tmp), the core and its log never go where a planted link
// or directory points: the directory is refused with the reason logged, and
// the core is kept in the system's core directory -- or, when that is the
// one refused, in the place only root can write to that the log falls back
// to.
struct PlantedCoreDirCase {
    const char* name;
    bool needs_root;  // hands a directory to another user
    const char* core_dir;  // where the raw name points, below the root
    std::function<void(const std::string& root)> plant;
    const char* kept_in;   // where the core is kept instead
    const char* refused;   // what is logged as refused, after the root
};

// Each case plants below its own base (a world-writable "tmp" and a
// "victim" directory of another user there); core_dir is below that base.
const PlantedCoreDirCase kPlantedCoreDirs[] = {
    {"SymlinkOnTheWay", false, "tmp/link/cores",
     [](const std::string& base) {
         ASSERT_EQ(::symlink((base + "/victim").c_str(), (base + "/tmp/link").c_str()), 0);
     },
     "sysvol/core", "/tmp/link is a symbolic link"},
    {"CoreDirIsASymlink", false, "tmp/cores",
     [](const std::string& base) {
         ASSERT_EQ(::symlink((base + "/victim").c_str(), (base + "/tmp/cores").c_str()), 0);
     },
     "sysvol/core", "/tmp/cores is a symbolic link"},
    {"DirOfAnotherUser", true, "tmp/cores",
     [](const std::string& base) {
         ASSERT_EQ(::mkdir((base + "/tmp/cores").c_str(), 0755), 0);
         ASSERT_EQ(::chown((base + "/tmp/cores").c_str(), kOtherUid, kOtherUid), 0);
     },
     "sysvol/core", "/tmp/cores belongs to another user or others can write to it"},
    {"DirOthersCanWrite", false, "tmp/cores",
     [](const std::string& base) {
         ASSERT_EQ(::mkdir((base + "/tmp/cores").c_str(), 0700), 0);
         ASSERT_EQ(::chmod((base + "/tmp/cores").c_str(), 0777), 0);
     },
     "sysvol/core", "/tmp/cores belongs to another user or others can write to it"},
    // The system's core directory itself (its base is the root).
    {"SystemCoreDirIsASymlink", false, "sysvol/core",
     [](const std::string& base) {
         ASSERT_EQ(::rmdir((base + "/sysvol/core").c_str()), 0);
         ASSERT_EQ(::symlink((base + "/victim").c_str(), (base + "/sysvol/core").c_str()), 0);
     },
     "run/crashkeep", "/sysvol/core is a symbolic link"},
};

class PlantedCoreDir : public CoreRewriteRun {
protected:
    // A world-writable tmp and another user's victim directory below base.
    void make_playground(const std::string& base)
    {
        testing::make_dirs(base + "/tmp");
        ASSERT_EQ(::chmod((base + "/tmp").c_str(), 01777), 0);
        ASSERT_EQ(::mkdir((base + "/victim").c_str(), 0700), 0);
        ASSERT_EQ(::chmod((base + "/victim").c_str(), 0777), 0);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown((base + "/victim").c_str(), kOtherUid, kOtherUid), 0);
        }
    }

    // The core under its final name in dir (below the root), whole, with its
    // log beside it and nothing else; the log names it as the run knew it
    // (logged_dir: where the run believes it, when not dir).
    void expect_core_in(const std::string& dir, const Outcome& o, std::string logged_dir = "")
    {
        std::string core = root_ / (dir + "/" + split_path(o.final_name).base);
        auto bytes = testing::gunzip_file(core);
        ASSERT_TRUE(bytes.has_value()) << core << "\n" << testing::read_file(core + ".coregen.dbg");
        std::vector<std::uint64_t> order;
        auto seg = segments_of(*bytes, order);
        EXPECT_EQ(seg[base_ + 0x300000], delayed_);
        EXPECT_EQ(seg[base_], memory_a_);
        std::string dbg = testing::read_file(core + ".coregen.dbg");
        std::string logged =
            logged_dir.empty() ? core : root_ / (logged_dir + "/" + split_path(core).base);
        EXPECT_NE(dbg.find("--- done crashkeep --- (" + logged + ")"), std::string::npos) << dbg;
        EXPECT_EQ(entries_of(root_ / dir).size(), 2u) << "the core and its log only";
    }
};

TEST_P(PlantedCoreDir, IsRefusedAndTheCoreKeptWhereOnlyRootCanWrite)
{
    for (const PlantedCoreDirCase& c : kPlantedCoreDirs) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && ::geteuid() != 0)
            continue;
        bool system_dir = std::string(c.core_dir) == kCoreDir;
        std::string base_dir = system_dir ? "" : std::string(c.name) + "/";
        std::string base = system_dir ? root_.path() : root_ / c.name;
        make_playground(base);
        c.plant(base);

        Outcome o = run_in(base_dir + c.core_dir);

        EXPECT_EQ(o.exit_code, 0);
        expect_core_in(c.kept_in, o);
        std::string kept = root_ / (std::string(c.kept_in) + "/" + split_path(o.final_name).base);
        std::string dbg = testing::read_file(kept + ".coregen.dbg");
        EXPECT_NE(dbg.find("core directory " + base + "/" + c.core_dir + " cannot be used (" +
                           base + c.refused + ")"),
                  std::string::npos)
            << dbg;
        EXPECT_TRUE(entries_of(base + "/victim").empty()) << "written where a planted link points";
        EXPECT_TRUE(entries_of(base + "/tmp/cores").empty()) << "written into a planted directory";
        ::unlink(kept.c_str());
        ::unlink((kept + ".coregen.dbg").c_str());
    }
}

// The core's directory renamed away and a link planted under its name
// after the run checked it: every later file of the core -- the spool, the
// core under its final name, its log -- is made in the directory the run
// checked and holds, never where the link points.
TEST_P(PlantedCoreDir, DirectoryReplacedAfterTheCheckKeepsTheCoreInTheHeldOne)
{
    testing::make_dirs(root_ / "tmp/cores");
    std::string progress_seen;
    Outcome o = run_in("tmp/cores", {}, 0, [&](int fd) {
        // The progress file tells that the names are claimed in the
        // directory the run has opened; nothing has come through the pipe.
        for (int i = 0; i < 6000 && progress_seen.empty(); ++i) {
            for (const std::string& name : entries_of(root_ / "tmp/cores")) {
                if (name.find("TEMP_IN_PROGRESS") != std::string::npos)
                    progress_seen = name;
            }
            if (progress_seen.empty())
                ::usleep(10000);
        }
        if (::rename((root_ / "tmp/cores").c_str(), (root_ / "tmp/held").c_str()) != 0 ||
            ::symlink((root_ / "victim").c_str(), (root_ / "tmp/cores").c_str()) != 0)
            return;
        (void)!::write(fd, core_.bytes.data(), core_.bytes.size());
    });
    ASSERT_FALSE(progress_seen.empty()) << "the run never claimed its names";
    EXPECT_EQ(o.exit_code, 0);
    expect_core_in("tmp/held", o, "tmp/cores");
    EXPECT_TRUE(entries_of(root_ / "victim").empty()) << "written where the planted link points";
}

INSTANTIATE_TEST_SUITE_P(Elf64, PlantedCoreDir, ::testing::Values(RewriteCase{true, false, false}));

// Runs with the same raw name (two processes crashing at the same moment
// in different pid namespaces, or a pattern without the pid): a core that
// another run is still writing, and one that is complete, are both left
// alone, and every run leaves its own whole core and its own log.
TEST_P(CoreRewriteEdges, RunsWithTheSameRawNameKeepEachOthersFiles)
{
    Outcome first = run();
    ASSERT_EQ(first.exit_code, 0);
    // A run still writing under the next numbered progress name holds it.
    std::string busy = numbered_name(first.progress_name, 1);
    testing::write_file(busy, "in progress");
    UniqueFd held(::open(busy.c_str(), O_RDONLY));
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
    Outcome second = run();
    ASSERT_EQ(second.exit_code, 0);

    std::string third_core = numbered_name(first.final_name, 2);
    EXPECT_EQ(testing::read_file(busy), "in progress");
    auto one = testing::gunzip_file(first.final_name);
    auto two = testing::gunzip_file(third_core);
    ASSERT_TRUE(one.has_value());
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(*one, *two);
    for (const std::string& core : {first.final_name, third_core}) {
        std::string dbg = testing::read_file(core + ".coregen.dbg");
        EXPECT_NE(dbg.find("--- done crashkeep --- (" + core + ")"), std::string::npos) << dbg;
        EXPECT_EQ(testing::count_of(dbg, "--- done crashkeep ---"), 1) << dbg;
    }
    EXPECT_FALSE(testing::exists(numbered_name(first.final_name, 1)));
    EXPECT_FALSE(testing::exists(numbered_name(first.progress_name, 2)));
}

TEST_P(CoreRewriteEdges, EveryLoadDeletedLeavesTheNotes)
{
    testing::write_file(root_ / "opts.json",
                        R"({"process_options":[{"name":"default","segment_filters":[
                            {"action":"delete"}]}]})");
    Outcome o = run();
    ASSERT_EQ(o.exit_code, 0);
    auto core = testing::gunzip_file(o.final_name);
    ASSERT_TRUE(core.has_value());
    std::vector<std::uint64_t> order;
    auto seg = segments_of(*core, order);
    EXPECT_EQ(order, std::vector<std::uint64_t>{0});
    EXPECT_EQ(seg[0], core_.segment_data(0, 0x2a4));
}

TEST_P(CoreRewriteEdges, BrokenOptionsFileKeepsEverySegment)
{
    testing::write_file(root_ / "opts.json", "{ not json");
    Outcome o = run();
    ASSERT_EQ(o.exit_code, 0);
    auto core = testing::gunzip_file(o.final_name);
    ASSERT_TRUE(core.has_value());
    std::vector<std::uint64_t> order;
    auto seg = segments_of(*core, order);
    EXPECT_EQ(order.size(), 7u);
    EXPECT_EQ(seg[base_ + 0x200000], testing::pattern(8 * P, 103)) << "read from memory";
    EXPECT_EQ(seg[base_ + 0x100000], "") << "the kernel wrote no bytes for it";
}

// A core the pipe cut short: what came is kept intact at its place in the
// layout, the rest is zeros, and the core is never passed off as whole. It
// stays under its progress name, one ERROR line says where it was cut and
// how much came, STATS counts the bytes that came, and the run fails.
struct CutCase {
    const char* name;
    // The bytes of the core that come before the pipe ends.
    std::function<std::size_t(const testing::SyntheticCore&)> length;
    // Loads from the pipe: the segment being read when it ended.
    int segment;
    // Loads from memory (only the note comes from the pipe): whether the
    // cut is in what the collector reads of the pipe at all.
    bool seen_from_memory;
};

const CutCase kCuts[] = {
    {"InTheNote", [](const testing::SyntheticCore& c) { return c.offsets[0] + 0x100; }, 0, true},
    {"InALoad", [](const testing::SyntheticCore& c) { return c.offsets[1] + P + 0x123; }, 1,
     false},
    // Right behind the first load: the pipe ends on its way to the next
    // segment with bytes.
    {"BetweenLoads", [](const testing::SyntheticCore& c) { return c.offsets[1] + 2 * P; }, 4,
     false},
    // In the bytes of a deleted segment that the collector reads over.
    {"InSkippedBytes", [](const testing::SyntheticCore& c) { return c.offsets[3] + 0x800; }, 4,
     false},
    {"InTheLastLoad", [](const testing::SyntheticCore& c) { return c.offsets[6] + 3 * P; }, 6,
     false},
};

class CutCore : public CoreRewriteRun {
protected:
    // The segment's bytes as far as they came, zeros after.
    std::string as_far_as_it_came(std::size_t i, std::uint64_t filesz, std::size_t cut) const
    {
        std::uint64_t at = core_.offsets[i];
        std::uint64_t came = cut <= at ? 0 : std::min<std::uint64_t>(cut - at, filesz);
        return core_.segment_data(i, came) + std::string(filesz - came, '\0');
    }
};

TEST_P(CutCore, IsKeptUnderItsProgressNameWithWhatCameIntact)
{
    const bool pipe = GetParam().keep_pipe;
    const std::string whole = core_.bytes;
    for (const CutCase& c : kCuts) {
        SCOPED_TRACE(c.name);
        std::size_t cut = c.length(core_);
        testing::write_file(root_ / "core.raw", whole.substr(0, cut));

        Outcome o = run();

        std::string dbg = testing::read_file(o.final_name + ".coregen.dbg");
        if (!pipe && !c.seen_from_memory) {
            // The loads come from memory: the pipe is read only as far as
            // the note, and the core is whole.
            EXPECT_EQ(o.exit_code, 0);
            EXPECT_TRUE(testing::gunzip_file(o.final_name).has_value());
            EXPECT_EQ(dbg.find(" is cut"), std::string::npos) << dbg;
            ::unlink(o.final_name.c_str());
            ::unlink((o.final_name + ".coregen.dbg").c_str());
            continue;
        }
        EXPECT_EQ(o.exit_code, 1);
        EXPECT_FALSE(testing::exists(o.final_name)) << "a cut core under the final name";
        auto core = testing::gunzip_file(o.progress_name);
        ASSERT_TRUE(core.has_value()) << dbg;

        std::vector<std::uint64_t> order;
        auto seg = segments_of(*core, order);
        EXPECT_EQ(order, (std::vector<std::uint64_t>{0, base_, base_ + 0x100000, base_ + 0x500000,
                                                     base_ + 0x300000, base_ + 0x400000}));
        EXPECT_EQ(seg[0], as_far_as_it_came(0, 0x2a4, cut));
        EXPECT_EQ(seg[base_], pipe ? as_far_as_it_came(1, 2 * P, cut) : memory_a_);
        EXPECT_EQ(seg[base_ + 0x100000], text_.substr(P, 2 * P));
        EXPECT_EQ(seg[base_ + 0x500000], pipe ? as_far_as_it_came(6, 4 * P, cut)
                                              : memory_sparse_ + std::string(3 * P, '\0'));
        EXPECT_EQ(seg[base_ + 0x300000], delayed_);
        EXPECT_EQ(seg[base_ + 0x400000], snapshot_);

        // Segment bytes asked of the pipe and those that came.
        std::uint64_t asked = 0x2a4 + (pipe ? 6 * P : 0);
        std::uint64_t came = 0;
        for (auto [i, filesz] : {std::pair<std::size_t, std::uint64_t>{0, 0x2a4}, {1, 2 * P},
                                 {6, 4 * P}}) {
            if (pipe || i == 0)
                came += std::min<std::uint64_t>(cut > core_.offsets[i] ? cut - core_.offsets[i] : 0,
                                                filesz);
        }
        char line[160];
        std::snprintf(line, sizeof line,
                      " is cut: the pipe ended at offset 0x%zx (segment[%d]) -- 0x%llx of 0x%llx "
                      "segment bytes came",
                      cut, c.segment, static_cast<unsigned long long>(came),
                      static_cast<unsigned long long>(asked));
        EXPECT_NE(dbg.find("core " + o.progress_name + line), std::string::npos) << line << dbg;
        EXPECT_EQ(testing::count_of(dbg, "[ERROR]"), 1) << dbg;
        std::snprintf(line, sizeof line, "STATS: copied pipe:0x%llx ",
                      static_cast<unsigned long long>(came));
        EXPECT_NE(dbg.find(line), std::string::npos) << line << dbg;
        EXPECT_NE(dbg.find("--- done crashkeep --- (" + o.progress_name + ")"), std::string::npos);
        ::unlink(o.progress_name.c_str());
        ::unlink((o.final_name + ".coregen.dbg").c_str());
    }
}

// Cut inside its headers, empty, or no ELF core at all: the bytes are kept
// exactly as they came, but under the progress name, with an ERROR that
// says what they are, and the run fails.
struct RawCutCase {
    const char* name;
    std::function<std::string(const testing::SyntheticCore&)> bytes;
    std::string logged;  // after "core <progress name>"
};

const RawCutCase kRawCuts[] = {
    {"Empty", [](const testing::SyntheticCore&) { return std::string(); },
     " is cut: the pipe ended at offset 0x0 -- 0x0 of 0x40 bytes came"},
    {"InTheElfHeader",
     [](const testing::SyntheticCore& c) { return c.bytes.substr(0, 0x30); },
     " is cut: the pipe ended at offset 0x30 -- 0x30 of 0x40 bytes came"},
    {"InTheTable",
     [](const testing::SyntheticCore& c) {
         return c.bytes.substr(0, c.header_size + 3 * c.entry_size + 7);
     },
     " is cut: the pipe ended at offset 0xef -- 0xef of 0x1c8 bytes came"},
    {"Garbage",
     [](const testing::SyntheticCore&) {
         std::string text;
         for (int i = 0; i < 4000; ++i)
             text += "this is no core ";
         return text + testing::incompressible(3 * 1024 * 1024 + 17, 9);
     },
     " is not an ELF core (0x30fa11 bytes came)"},
};

TEST_P(CoreRewriteEdges, CoreCutInItsHeadersOrNoCoreIsKeptAsItCameUnderItsProgressName)
{
    for (const RawCutCase& c : kRawCuts) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.bytes(core_);
        testing::write_file(root_ / "core.raw", bytes);

        Outcome o = run();

        EXPECT_EQ(o.exit_code, 1);
        EXPECT_FALSE(testing::exists(o.final_name)) << "kept under the final name";
        // Compared whole, printed by size only: the garbage is megabytes.
        auto kept = testing::gunzip_file(o.progress_name);
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(kept->size(), bytes.size());
        EXPECT_TRUE(*kept == bytes) << "the bytes kept differ from those that came";
        std::string dbg = testing::read_file(o.final_name + ".coregen.dbg");
        EXPECT_NE(dbg.find("core " + o.progress_name + c.logged), std::string::npos) << dbg;
        EXPECT_EQ(testing::count_of(dbg, "[ERROR]"), 1) << dbg;
        ::unlink(o.progress_name.c_str());
        ::unlink((o.final_name + ".coregen.dbg").c_str());
    }
}

TEST_P(CoreRewriteEdges, LocalAreaIsCopiedFromTheCollectorInItsLaidOutSize)
{
    // The stand-in's own "[vvar]", which the collector has as well.
    auto maps = read_maps_file("/proc/" + process_->pid_text() + "/maps");
    ASSERT_TRUE(maps.ok());
    std::optional<MapEntry> vvar;
    for (const MapEntry& e : maps.value().entries()) {
        if (e.name == "[vvar]")
            vvar = e;
    }
    if (!vvar)
        GTEST_SKIP() << "no [vvar] on this kernel";
    std::uint64_t size = vvar->end - vvar->start;
    core_ = testing::make_core(testing::CoreSpec{
        .segments = {{.type = PT_NOTE, .filesz = 0x2a4, .align = 1},
                     {.vaddr = base_, .filesz = 2 * P, .memsz = 2 * P},
                     {.vaddr = vvar->start, .filesz = size, .memsz = size},
                     {.vaddr = base_ + 0x300000, .filesz = 2 * P, .memsz = 2 * P}}});
    testing::write_file(root_ / "core.raw", core_.bytes);
    testing::write_file(root_ / "opts.json",
                        R"({"process_options":[{"name":"default","segment_filters":[
                            {"action":"delay_copy_local","criteria":[
                              {"test":"filename_substr","test_val":"[vvar]"}]},
                            {"action":"delay_file","criteria":[
                              {"test":"filename_substr","test_val":"delay.bin"}]}]}]})");
    Outcome o = run();
    ASSERT_EQ(o.exit_code, 0);
    auto core = testing::gunzip_file(o.final_name);
    ASSERT_TRUE(core.has_value());
    std::vector<std::uint64_t> order;
    auto seg = segments_of(*core, order);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{0, base_, vvar->start, base_ + 0x300000}));
    EXPECT_EQ(seg[vvar->start].size(), size);
    EXPECT_EQ(seg[base_ + 0x300000], delayed_);
}

// A damaged header's huge alignment: honoured, it would place the segment
// near the top of the offset range (and the next one wrapped around), and
// the writer would then pad the core with exabytes of zeros.
TEST(CoreLayout, HugeAlignmentIsNotHonoured)
{
    BoundLog log{DBG_ERROR};
    TempDir dir;
    for (std::uint64_t align : {std::uint64_t{1} << 62, ~std::uint64_t{0} - 0xffe}) {
        testing::SyntheticCore core = testing::make_core(testing::CoreSpec{
            .segments = {{.type = PT_NOTE, .filesz = 0x2a4, .align = 1},
                         {.vaddr = 0x10000, .filesz = 2 * P, .memsz = 2 * P, .align = align},
                         {.vaddr = 0x20000, .filesz = P, .memsz = P}}});
        crashkeep_opts opts;
        CollectorPaths paths = testing::paths_under(dir.path());
        FakeSnapshots snapshots;
        CoreRewrite rw(testing::stream_of(core.bytes), opts, paths, snapshots);
        auto headers = read_core_headers(rw.pipe);
        ASSERT_TRUE(headers.ok());
        rw.headers = std::move(headers.value());
        rw.phdrs.resize(3);
        for (int i = 0; i < 3; ++i) {
            ProgramHeader p = rw.headers.phdr(i);
            phdr_info& seg = rw.phdrs[static_cast<std::size_t>(i)];
            seg.index = i;
            seg.action = SFAT_KEEP;
            seg.p_filesz = seg.orig_p_filesz = p.p_filesz;
            seg.p_offset = seg.orig_p_offset = p.p_offset;
            seg.p_memsz = p.p_memsz;
            seg.p_type = p.p_type;
            seg.p_align = p.p_align;
            rw.keep.push_back(i);
        }
        lay_out_segments(rw);

        // Each segment right behind the one before it, within a page.
        std::uint64_t end = rw.headers.header_size() + 3 * rw.headers.entry_size();
        for (int i = 0; i < 3; ++i) {
            ProgramHeader p = rw.headers.phdr(i);
            EXPECT_GE(p.p_offset, end) << std::hex << align << " " << i;
            EXPECT_LT(p.p_offset, end + P) << std::hex << align << " " << i;
            end = p.p_offset + p.p_filesz;
        }
    }
}

// A segment kept from its file, small enough for the write buffer, whose
// file shrinks after it was mapped: the pages past the new end raise SIGBUS
// on reading and must come out as zeros instead of ending the collector.
// Spooled while the process is held, the same: the kernel cannot copy the
// vanished pages into the spool, the collector reads them as zeros.
class CoreFileSegment : public ::testing::TestWithParam<bool> {};

TEST_P(CoreFileSegment, FileShrunkAfterMappingIsWrittenAsZeros)
{
    const bool spooled = GetParam();
    TempDir dir;
    std::string file = dir / "lib.bin";
    std::string out = dir / "core.gz";
    std::string content = testing::pattern(4 * P, 7);
    testing::write_file(file, content);
    int status = testing::run_in_child([&] {
        BoundLog log{DBG_ERROR};
        CrashSignalHandlers handlers;
        crashkeep_opts opts;
        CollectorPaths paths = testing::paths_under(dir.path());
        FakeSnapshots snapshots;
        CoreRewrite rw(testing::stream_of(""), opts, paths, snapshots);
        rw.fb = FileBuf::filebuf_create(out, 64 * 1024);
        if (!rw.fb || (spooled && !rw.fb->defer_compression(dir.path())))
            return 2;
        phdr_info seg;
        seg.action = SFAT_KEEP_FROM_FILE;
        seg.p_type = PT_LOAD;
        seg.p_memsz = 4 * P;
        seg.filename = "lib.bin";
        seg.file_path = file;
        if (segment_map_file(seg) != 0 || ::truncate(file.c_str(), P) != 0)
            return 3;
        rw.phdrs.push_back(std::move(seg));
        copy_segments_from_memory(rw);
        if (rw.fb_offset != 4 * P)
            return 4;
        (void)rw.fb->filebuf_flush();
        if (rw.fb->deferring() != spooled)
            return 6;
        if (!rw.fb->compress_deferred().ok())
            return 7;
        return rw.fb->filebuf_close_gz().ok() ? 0 : 5;
    });
    ASSERT_EQ(testing::exit_code(status), 0);
    EXPECT_EQ(testing::gunzip_file(out),
              std::optional<std::string>(content.substr(0, P) + std::string(3 * P, '\0')));
}

INSTANTIATE_TEST_SUITE_P(Writer, CoreFileSegment, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Spooled" : "Direct"; });

// Read and write system calls of this process so far (all its threads,
// those that ended included), none when the kernel does not count them.
struct IoCalls {
    long reads = -1;
    long writes = -1;
};

IoCalls io_calls()
{
    IoCalls calls;
    std::ifstream in("/proc/self/io");
    std::string key;
    long value = 0;
    while (in >> key >> value) {
        if (key == "syscr:")
            calls.reads = value;
        else if (key == "syscw:")
            calls.writes = value;
    }
    return calls;
}

// A process with many small mappings a few pages apart: its memory costs a
// read per mapping that has pages, and the page map, the spool's writes and
// the compressor's reads of the spool cost a handful of calls for them all,
// none per mapping. The core holds every mapping as it was.
TEST(ManyMappings, CostOneMemoryReadEachAndNoOtherCallPerMapping)
{
    constexpr int kMappings = 600;
    constexpr std::uint64_t kBase = 0x3e0000000000ULL;
    std::vector<RegionSpec> regions;
    std::string expected;
    int with_pages = 0;
    for (int i = 0; i < kMappings; ++i) {
        std::size_t size = (1 + static_cast<std::size_t>(i % 4)) * P;
        RegionSpec r{.vaddr = kBase + static_cast<std::uint64_t>(i) * 32 * P, .size = size};
        // Every fifth one never had a page: left out, written as zeros.
        if (i % 5 != 4) {
            r.content = testing::pattern(size, static_cast<unsigned>(i));
            ++with_pages;
        }
        expected += r.content.empty() ? std::string(size, '\0') : r.content;
        regions.push_back(std::move(r));
    }
    DyingProcess process(regions);
    ASSERT_TRUE(process.ready());
    TempDir dir;
    std::string out = dir / "core.gz";

    int status = testing::run_in_child([&] {
        BoundLog log{DBG_ERROR};
        crashkeep_opts opts;
        opts.sparse_read = 1;
        CollectorPaths paths = testing::paths_under(dir.path());
        FakeSnapshots snapshots;
        CoreRewrite rw(testing::stream_of(""), opts, paths, snapshots);
        rw.fb = FileBuf::filebuf_create(out, 0);
        if (!rw.fb || !rw.fb->defer_compression(dir.path()))
            return 2;
        std::string proc = "/proc/" + process.pid_text();
        rw.mem_fd.reset(::open((proc + "/mem").c_str(), O_RDONLY));
        rw.pagemap_fd.reset(::open((proc + "/pagemap").c_str(), O_RDONLY));
        std::uint64_t offset = 0;
        for (int i = 0; i < kMappings; ++i) {
            const RegionSpec& r = regions[static_cast<std::size_t>(i)];
            phdr_info seg;
            seg.index = i;
            seg.action = SFAT_KEEP;
            seg.p_type = PT_LOAD;
            seg.p_vaddr = r.vaddr;
            seg.p_filesz = seg.p_memsz = seg.new_filesz = r.size;
            seg.p_offset = offset;
            offset += r.size;
            rw.phdrs.push_back(std::move(seg));
        }
        IoCalls before = io_calls();
        copy_segments_from_memory(rw);
        if (!rw.fb->compress_deferred().ok())
            return 3;
        IoCalls after = io_calls();
        if (!rw.fb->filebuf_close_gz().ok())
            return 4;
        testing::write_file(dir / "calls", std::to_string(after.reads - before.reads) + " " +
                                                std::to_string(after.writes - before.writes));
        return before.reads < 0 ? 5 : 0;
    });
    if (testing::exit_code(status) == 5)
        GTEST_SKIP() << "the kernel does not count system calls in /proc/self/io";
    ASSERT_EQ(testing::exit_code(status), 0);
    EXPECT_EQ(testing::gunzip_file(out), std::optional<std::string>(expected));
    std::istringstream calls(testing::read_file(dir / "calls"));
    long reads = -1;
    long writes = -1;
    calls >> reads >> writes;
    // One memory read per mapping with pages; of the rest, a few dozen.
    EXPECT_GE(reads, with_pages);
    EXPECT_LE(reads, with_pages + 40) << "reads per mapping besides its memory";
    EXPECT_LE(writes, 40) << "writes per mapping";
}

INSTANTIATE_TEST_SUITE_P(Elf64, CoreRewriteEdges,
                         ::testing::Values(RewriteCase{true, false, false}));

INSTANTIATE_TEST_SUITE_P(Shapes, CutCore,
                         ::testing::Values(RewriteCase{true, false, false},
                                           RewriteCase{true, false, true},
                                           RewriteCase{false, true, true}),
                         [](const auto& info) {
                             return std::string(info.param.is_64 ? "Elf64" : "Elf32") +
                                    (info.param.big_endian ? "Msb" : "Lsb") +
                                    (info.param.keep_pipe ? "FromPipe" : "FromMemory");
                         });

}  // namespace
}  // namespace crashkeep
