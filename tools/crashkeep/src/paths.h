// Every fixed file system path the collector uses, in one place.
//
// The program always runs with CollectorPaths::system(). Tests build their
// own CollectorPaths that point into a scratch directory; the installed
// program has no way to take paths from its environment.
#pragma once

#include <string>

namespace crashkeep {

namespace system_paths {
// Every run starts its debug log here.
inline constexpr const char kDebugLog[] = "/tmp/corelink/core_dbg.log";
// Where the log starts instead when its own place cannot be trusted (others
// can plant entries there); only root can write below /run.
inline constexpr const char kDebugLogFallback[] = "/run/crashkeep/core_dbg.log";
// Symbolic link to the moved debug log, made with --do_link.
inline constexpr const char kDebugLogLink[] = "/sysvol/kpq_dbg_link.log";
// While this file exists every core is copied raw, without filtering.
inline constexpr const char kEmergencyMarker[] = "/sysvol/do_emergency_coredump";
// Output of the raw copy when its own name cannot be created.
inline constexpr const char kEmergencyFallback[] = "/sysvol/emergency_core.gz";
// Options file read when -O does not name another.
inline constexpr const char kDefaultOptionsFile[] =
    "/usr/obrix/conf/cfg/coredump/crashkeep_opts.json";
// The system's core directory.
inline constexpr const char kSystemCoreDir[] = "/sysvol/core";
// Application-hosting framework: hook script and configuration.
inline constexpr const char kAppHostingHook[] = "/opt/tavrel/hvn/scripts/pdhooks/pd_zelt.sh";
inline constexpr const char kAppHostingConfig[] = "/opt/tavrel/hvn/config/system-config.ini";
}  // namespace system_paths

// Kernel files about the dying process (formats taking its pid as a long).
// They describe processes rather than places, so they are not movable; tests
// point them at processes of their own.
namespace proc_paths {
inline constexpr const char kCmdlineFormat[] = "/proc/%ld/cmdline";
inline constexpr const char kStatFormat[] = "/proc/%ld/stat";
inline constexpr const char kStatusFormat[] = "/proc/%ld/status";
inline constexpr const char kMapsFormat[] = "/proc/%ld/maps";
inline constexpr const char kMemFormat[] = "/proc/%ld/mem";
inline constexpr const char kPagemapFormat[] = "/proc/%ld/pagemap";
// One mapped file of the process, by its address range ("%lx-%lx").
inline constexpr const char kMapFilesFormat[] = "/proc/%ld/map_files/%lx-%lx";
// The same files by the pid text of the command line.
inline constexpr const char kRootByText[] = "/proc/%s/root";
inline constexpr const char kStatusByText[] = "/proc/%s/status";
inline constexpr const char kCgroupByText[] = "/proc/%s/cgroup";
inline constexpr const char kCpusetByText[] = "/proc/%s/cpuset";
inline constexpr const char kMountinfoByText[] = "/proc/%s/mountinfo";
// The collector's own map.
inline constexpr const char kSelfMaps[] = "/proc/self/maps";
}  // namespace proc_paths

struct CollectorPaths {
    std::string debug_log;
    std::string debug_log_fallback;
    std::string debug_log_link;
    std::string emergency_marker;
    std::string emergency_fallback;
    std::string default_options_file;
    std::string system_core_dir;
    std::string app_hosting_hook;
    std::string app_hosting_config;

    // The paths of the installed system.
    static CollectorPaths system();
};

inline CollectorPaths CollectorPaths::system()
{
    return CollectorPaths{
        .debug_log = system_paths::kDebugLog,
        .debug_log_fallback = system_paths::kDebugLogFallback,
        .debug_log_link = system_paths::kDebugLogLink,
        .emergency_marker = system_paths::kEmergencyMarker,
        .emergency_fallback = system_paths::kEmergencyFallback,
        .default_options_file = system_paths::kDefaultOptionsFile,
        .system_core_dir = system_paths::kSystemCoreDir,
        .app_hosting_hook = system_paths::kAppHostingHook,
        .app_hosting_config = system_paths::kAppHostingConfig,
    };
}

}  // namespace crashkeep
