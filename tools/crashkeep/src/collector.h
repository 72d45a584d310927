// Start-up of the collector: log, command line, crash handlers, and the
// choice between the test listing, the version, the emergency dump and the
// core rewrite.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "command_line.h"
#include "debug_log.h"
#include "options.h"
#include "paths.h"

namespace crashkeep {

// The stages start-up hands the run to. The program uses standard(); tests
// put recording stand-ins in their place.
struct Roads {
    std::function<void()> install_crash_handlers;
    std::function<int(const std::string& filename, const CollectorPaths& paths)> emergency_dump;
    std::function<int(const char* path, crashkeep_opts& opts)> read_options;
    std::function<int(const char* raw_core_filename, const char* pid_string, crashkeep_opts& opts,
                      const CollectorPaths& paths)>
        rewrite;

    static Roads standard();
};

class Collector {
public:
    explicit Collector(CollectorPaths paths, Roads roads = Roads::standard(),
                       std::FILE* out = stdout);

    // Runs once for one core; returns the exit status. A FATAL message or a
    // failed assertion on the way ends the process with status 1 instead.
    int run(int argc, char* argv[]);

    const crashkeep_opts& options() const { return opts_; }
    DebugLog& log() { return log_; }

private:
    void log_start(int argc, char* argv[]);
    int list_arguments(const CommandLine& cl);
    int print_version();
    int take_emergency_road(const CommandLine& cl);
    int take_rewrite_road(const CommandLine& cl);
    bool emergency_marker_exists() const;

    CollectorPaths paths_;
    Roads roads_;
    std::FILE* out_;
    DebugLog log_;
    crashkeep_opts opts_;
};

}  // namespace crashkeep
