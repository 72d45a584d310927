// Scratch directories, argument vectors and file helpers for the tests.
#pragma once

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "paths.h"

namespace crashkeep::testing {

// A private directory under /tmp, removed with its contents at the end.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = "/tmp/crashkeep-test-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        path_ = pattern;
    }
    ~TempDir()
    {
        ::nftw(
            path_.c_str(),
            [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Every fixed path of the collector moved below root.
inline CollectorPaths paths_under(const std::string& root)
{
    return CollectorPaths{
        .debug_log = root + "/tmp/corelink/core_dbg.log",
        .debug_log_fallback = root + "/run/crashkeep/core_dbg.log",
        .debug_log_link = root + "/sysvol/kpq_dbg_link.log",
        .emergency_marker = root + "/sysvol/do_emergency_coredump",
        .emergency_fallback = root + "/sysvol/emergency_core.gz",
        .default_options_file = root + "/usr/obrix/conf/cfg/coredump/crashkeep_opts.json",
        .system_core_dir = root + "/sysvol/core",
        .app_hosting_hook = root + "/opt/tavrel/hvn/scripts/pdhooks/pd_zelt.sh",
        .app_hosting_config = root + "/opt/tavrel/hvn/config/system-config.ini",
    };
}

// A mutable argv built from strings, as getopt_long wants it.
class Argv {
public:
    explicit Argv(std::vector<std::string> args) : storage_(std::move(args))
    {
        for (auto& a : storage_)
            pointers_.push_back(a.data());
        pointers_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(storage_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> storage_;
    std::vector<char*> pointers_;
};

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

inline bool exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

inline void make_dirs(const std::string& path)
{
    std::string partial;
    std::stringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) {
        partial += part + "/";
        ::mkdir(partial.c_str(), 0755);
    }
}

// Names parameterised cases by their position in the table.
struct CaseIndexName {
    template <typename Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& info) const
    {
        return "Case" + std::to_string(info.index);
    }
};

// Log colour sequences as they appear in the file.
inline constexpr const char kRed[] = "\x1b[1;31;40m";
inline constexpr const char kAmber[] = "\x1b[38;5;136m";
inline constexpr const char kDim[] = "\x1b[2;49;39m";
inline constexpr const char kReset[] = "\x1b[0m";

inline std::string opening_line(const std::string& log_path)
{
    return "Opening debug log at " + log_path + "\n";
}

}  // namespace crashkeep::testing
