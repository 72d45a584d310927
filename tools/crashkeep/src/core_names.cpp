#include "core_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "debug_log.h"
#include "posix_regex.h"
#include "process_identity.h"
#include "safe_file.h"
#include "unique_fd.h"

namespace crashkeep {

namespace {

constexpr const char kProgressSuffix[] = ".gz.TEMP_IN_PROGRESS";
constexpr const char kCorelink[] = "corelink";
constexpr const char kPlainNamesProcess[] = "qvx";
constexpr const char kContainerCgroupMark[] = "machine";
constexpr std::size_t kAppIdMax = 29;
constexpr std::size_t kCpusetLineSize = 1024;
constexpr std::size_t kFileLineMax = 1022;
// A newline among the first characters of the application directory ends it.
constexpr std::size_t kDirNewlineWindow = 8;
constexpr mode_t kCoreDirMode = 0755;

// Expressions on the framework's files (POSIX basic).
constexpr const char kLibvirtAppId[] = "^.*-\\(\\S*\\)\\..*$";
constexpr const char kDockerAppId[] = "^.*\\/zelt\\/repo-docker\\/\\([^/]*\\)\\/.*$";
constexpr const char kSrcCoreDir[] = "^[^#s]*src_core_dir[^:]*:\\s*\\(\\S*\\).*$";
constexpr const char kSettingVariable[] = "^.*%(\\(\\S*\\)).*$";
constexpr const char kAfterLastS[] = "^.*s\\/\\(\\S*\\)";

[[noreturn]] void end_run(int status, const char* fmt, ...) CK_PRINTF(2, 3);
void end_run(int status, const char* fmt, ...)
{
    if (DebugLog* log = process_log()) {
        va_list args;
        va_start(args, fmt);
        log->vfatal_line(fmt, args);
        va_end(args);
        log->dbg_log_close();
    }
    std::exit(status);
}

bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string proc_file(const char* format, const char* pid_string, const char* fatal_text)
{
    char path[kCoreNameCap];
    int n = std::snprintf(path, sizeof path, format, pid_string);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof path)
        log_fatal("%s", fatal_text);
    return path;
}

bool all_digits(const char* text)
{
    if (text == nullptr || *text == '\0')
        return false;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9')
            return false;
    }
    return true;
}

std::string last_component(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string cut(std::string text, std::size_t capacity)
{
    if (capacity == 0)
        return {};
    if (text.size() > capacity - 1)
        text.resize(capacity - 1);
    return text;
}

bool allowed_graphic(unsigned char c)
{
    return std::isalnum(c) || c == '.' || c == '/' || c == '_' || c == '-';
}

// Turns path components made only of dots ("." and "..") into underscores.
void defuse_dot_components(std::string& name)
{
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        bool dots_only = end > start;
        for (std::size_t i = start; i < end && dots_only; ++i)
            dots_only = name[i] == '.';
        if (dots_only)
            for (std::size_t i = start; i < end; ++i)
                name[i] = '_';
        start = end + 1;
    }
}

// Where a container core goes when the framework names no directory: the
// system core directory, which the container's "corelink" entry points to.
// The entry lives in a tree the container's owner controls, so it is never
// followed: it is made when missing, and anything else found under its name
// is left alone.
std::string corelink_directory(const ProcessPlacement& placement, const CollectorPaths& paths)
{
    std::string root = placement.root;
    if (!root.empty() && root.back() == '/')
        root.pop_back();
    std::string link = root + "/" + kCorelink;
    const std::string& core_dir = paths.system_core_dir;

    UniqueFd root_fd(::open(placement.proc_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root_fd.valid()) {
        log_error("Could not open the root of the process (%s) -- writing to %s",
                  std::strerror(errno), core_dir.c_str());
        return core_dir;
    }
    struct stat st {};
    if (::fstatat(root_fd.get(), kCorelink, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        char target[kCoreNameCap];
        ssize_t n = S_ISLNK(st.st_mode)
                        ? ::readlinkat(root_fd.get(), kCorelink, target, sizeof target - 1)
                        : -1;
        if (n < 0 || core_dir.compare(0, std::string::npos, target, static_cast<std::size_t>(n)) != 0)
            log_warning("%s is not a link to %s -- writing to %s", link.c_str(), core_dir.c_str(),
                        core_dir.c_str());
        return core_dir;
    }
    if (!exists(core_dir)) {
        log_info("creating %s directory", core_dir.c_str());
        if (::mkdir(core_dir.c_str(), kCoreDirMode) != 0)
            log_error("Could not create directory %s", core_dir.c_str());
    }
    log_info("symlinking %s -> %s", link.c_str(), core_dir.c_str());
    if (::symlinkat(core_dir.c_str(), root_fd.get(), kCorelink) != 0)
        log_error("symlink failed.  Attempting to create directly in %s", core_dir.c_str());
    return core_dir;
}

std::string join_fitting(const std::string& dir, const std::string& file, const char* fatal_text)
{
    std::string joined = dir + "/" + file;
    if (joined.size() >= kCoreNameCap)
        log_fatal("%s", fatal_text);
    return joined;
}

}  // namespace

int sanitize_core_name(const char* raw, std::string& out, std::size_t capacity)
{
    out.clear();
    if (raw == nullptr || capacity == 0)
        return -1;
    std::size_t len = strnlen(raw, capacity - 1);
    std::string_view text(raw, len);
    std::size_t first = text.find('!');
    std::size_t last = text.rfind('!');
    bool replaced = false;
    for (std::size_t i = 0; i < len; ++i) {
        if (first != std::string_view::npos && i >= first && i <= last)
            continue;
        auto c = static_cast<unsigned char>(text[i]);
        if (std::isgraph(c) && !allowed_graphic(c))
            replaced = true;
        out.push_back(std::isgraph(c) && allowed_graphic(c) ? static_cast<char>(c) : '_');
    }
    defuse_dot_components(out);
    if (replaced)
        log_warning("core name \"%s\" holds characters that are not allowed in a core name -- "
                    "using \"%s\"",
                    raw, out.c_str());
    return static_cast<int>(out.size());
}

std::string epoch_to_str(std::time_t epoch)
{
    std::tm tm {};
    char text[128];
    std::size_t n = 0;
    if (::localtime_r(&epoch, &tm) != nullptr)
        n = std::strftime(text, sizeof text, "%Y%m%d-%H%M%S-%Z", &tm);
    if (n == 0) {
        log_error("Unable to convert epoch time to string");
        return {};
    }
    return std::string(text, n);
}

int read_first_line(const std::string& path, std::string& out, std::size_t size)
{
    out.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        log_error("Error opening %s", path.c_str());
        return -1;
    }
    std::string line;
    if (!std::getline(in, line) && line.empty()) {
        log_error("Error reading %s", path.c_str());
        return -1;
    }
    if (!in.eof())
        line.push_back('\n');
    out = cut(std::move(line), size);
    return 0;
}

int regex_capture(const char* expression, const char* text, std::string* out,
                  std::size_t capacity)
{
    if (out != nullptr)
        out->clear();
    auto re = PosixRegex::compile(expression, 0);
    if (!re) {
        log_error("Could not compile regex /%s/", expression);
        return -1;
    }
    auto group = re->first_group(text);
    if (!group)
        return -1;
    if (out != nullptr)
        *out = cut(std::move(*group), capacity);
    return 0;
}

int regex_capture_in_file(const char* expression, const std::string& path, std::string* out,
                          std::size_t capacity)
{
    log_debug("Looking for /%s/ in %s", expression, path.c_str());
    if (out != nullptr)
        out->clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        log_error("could not open %s", path.c_str());
        return -1;
    }
    auto re = PosixRegex::compile(expression, 0);
    if (!re) {
        log_error("Could not compile regex /%s/", expression);
        return -1;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > kFileLineMax)
            line.resize(kFileLineMax);
        auto group = re->first_group(line.c_str());
        if (!group)
            continue;
        if (out != nullptr)
            *out = cut(std::move(*group), capacity);
        log_debug("   ... found: \"%s\"", out != nullptr ? out->c_str() : "<no match buffer>");
        return 0;
    }
    log_debug("   ... not found");
    return -1;
}

std::string get_status_name(const char* pid_string)
{
    std::string path =
        proc_file(proc_paths::kStatusByText, pid_string, "unable to form proc status string");
    std::ifstream in(path);
    if (!in)
        log_fatal("Unable to open proc status for reading: %s", path.c_str());
    std::string line;
    if (!std::getline(in, line))
        return {};
    char name[kCoreNameCap] = {};
    if (std::sscanf(line.c_str(), "%*s\t%4095s", name) != 1)
        return {};
    return name;
}

int cgroup_contains(const char* pid_string, const char* text)
{
    std::string path =
        proc_file(proc_paths::kCgroupByText, pid_string, "Unable to form proc cgroup string");
    std::ifstream in(path);
    if (!in) {
        // A kernel built without control groups has no such file, and then
        // no process is in a container: the core goes to the system's
        // directory rather than being lost.
        log_warning("Could not open %s (%s) -- taking the process as outside any container",
                    path.c_str(), std::strerror(errno));
        return 0;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(text) != std::string::npos)
            return 1;
    }
    return 0;
}

int app_core_dir_for(const std::string& app_id, const std::string& config_path, std::string& out,
                     std::size_t capacity)
{
    out.clear();
    std::string setting;
    if (regex_capture_in_file(kSrcCoreDir, config_path, &setting, kCoreNameCap) != 0 ||
        setting.empty()) {
        log_warning("src_core_dir not found");
        return -1;
    }
    if (setting.find('%') != std::string::npos) {
        std::string variable;
        if (regex_capture(kSettingVariable, setting.c_str(), &variable, kCoreNameCap) != 0 ||
            variable.empty()) {
            log_error("src_core_dir malformed: %s", setting.c_str());
            return -1;
        }
        std::string expression = "^" + variable + ":\\s*\\(\\S*\\).*$";
        std::string value;
        if (regex_capture_in_file(expression.c_str(), config_path, &value, kCoreNameCap) != 0 ||
            value.empty()) {
            log_error("could not find regex /%s/ in %s", expression.c_str(), config_path.c_str());
            return -1;
        }
        std::string rest;
        (void)regex_capture(kAfterLastS, setting.c_str(), &rest, kCoreNameCap);
        setting = value + "/" + rest;
    }
    std::string dir = cut(setting + "/" + app_id, capacity);
    auto newline = dir.find('\n');
    if (newline != std::string::npos && newline < kDirNewlineWindow)
        dir.resize(newline);

    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        log_error("Could not open %s", dir.c_str());
        return -1;
    }
    ::closedir(d);
    log_debug("ZELT dir: %s", dir.c_str());
    out = std::move(dir);
    return 0;
}

int get_app_core_dir(const char* pid_string, std::string& out, std::size_t capacity,
                     const CollectorPaths& paths)
{
    out.clear();
    if (!exists(paths.app_hosting_config)) {
        log_warning("could not find file \"%s\"", paths.app_hosting_config.c_str());
        return -1;
    }
    std::string cpuset =
        proc_file(proc_paths::kCpusetByText, pid_string, "unable to form proc cpuset string");
    if (!exists(cpuset)) {
        log_warning("could not find file \"%s\"", cpuset.c_str());
        return -1;
    }
    std::string line;
    (void)read_first_line(cpuset, line, kCpusetLineSize);

    std::string app_id;
    if (line.find("libvirt-lxc") != std::string::npos ||
        line.find("libvirt-qemu") != std::string::npos) {
        if (regex_capture(kLibvirtAppId, line.c_str(), &app_id, kAppIdMax + 1) != 0 ||
            app_id.empty()) {
            log_error("could not find /-.*\\./ in \"%s\"", line.c_str());
            return -1;
        }
    } else {
        std::string mountinfo = proc_file(proc_paths::kMountinfoByText, pid_string,
                                          "unable to form proc mountinfo string");
        if (regex_capture_in_file(kDockerAppId, mountinfo, &app_id, kAppIdMax + 1) != 0 ||
            app_id.empty()) {
            log_warning("could not find /zelt/repo-docker in \"%s\"", mountinfo.c_str());
            return -1;
        }
    }
    // The id names a directory below the core directory: it may not lead
    // anywhere else.
    if (app_id == "." || app_id == ".." || app_id.find('/') != std::string::npos) {
        log_error("application id \"%s\" is not a directory name", app_id.c_str());
        return -1;
    }
    return app_core_dir_for(app_id, paths.app_hosting_config, out, capacity);
}

CoreNames place_core_names(const std::string& cleaned, const std::string& final_candidate,
                           const ProcessPlacement& placement, const char* pid_string,
                           const CollectorPaths& paths)
{
    std::string progress_candidate = cut(cleaned + kProgressSuffix, kCoreNameCap);
    if (placement.name == kPlainNamesProcess || !placement.in_container)
        return CoreNames{.final_name = final_candidate, .progress_name = progress_candidate};

    log_debug("Getting ZELT corepath");
    std::string dir;
    if (exists(paths.app_hosting_hook) &&
        get_app_core_dir(pid_string, dir, kCoreNameCap, paths) != 0)
        log_warning("Could not set path from ZELT");
    if (!dir.empty()) {
        log_info("path is set by zelt to %s", dir.c_str());
    } else {
        log_info("path is NOT set by zelt");
        dir = corelink_directory(placement, paths);
    }
    return CoreNames{
        .final_name = join_fitting(dir, last_component(final_candidate),
                                   "unable to form final core filename"),
        .progress_name = join_fitting(dir, last_component(progress_candidate),
                                      "unable to form gzip filename"),
    };
}

CoreNames numbered_core_names(const CoreNames& names, int n)
{
    if (n == 0)
        return names;
    return CoreNames{.final_name = numbered_name(names.final_name, n),
                     .progress_name = numbered_name(names.progress_name, n)};
}

CoreNames make_core_filenames(const char* raw_name, const char* pid_string,
                              const CollectorPaths& paths)
{
    if (raw_name == nullptr)
        log_fatal("Invalid core filename");
    if (!all_digits(pid_string))
        log_fatal("Invalid pid");

    std::string cleaned;
    if (sanitize_core_name(raw_name, cleaned, kCoreNameCap) < 1)
        end_run(2, "core name \"%s\" is empty once cleaned", raw_name);

    // The crash time follows the last "_". A name without one keeps its
    // core all the same, stamped with the time of this run.
    std::string prefix = cleaned;
    std::time_t epoch = std::time(nullptr);
    auto underscore = cleaned.rfind('_');
    const char* digits = underscore == std::string::npos ? nullptr : cleaned.c_str() + underscore + 1;
    if (all_digits(digits)) {
        prefix = cleaned.substr(0, underscore);
        epoch = static_cast<std::time_t>(std::strtoll(digits, nullptr, 10));
    } else {
        log_warning("no crash time at the end of core name \"%s\" -- using the current time",
                    cleaned.c_str());
    }
    std::string final_candidate = prefix + "_" + epoch_to_str(epoch) + ".core.gz";
    if (final_candidate.size() >= kCoreNameCap)
        log_fatal("unable to form new core gzip filename");

    ProcessPlacement placement;
    placement.proc_root = proc_file(proc_paths::kRootByText, pid_string,
                                    "Process root path construct error or truncated");
    char root[kCoreNameCap];
    ssize_t n = ::readlink(placement.proc_root.c_str(), root, sizeof root);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof root)
        log_fatal("Unable to perform readlink on process root");
    placement.root.assign(root, static_cast<std::size_t>(n));
    placement.name = get_status_name(pid_string);
    placement.in_container = cgroup_contains(pid_string, kContainerCgroupMark) == 1;

    CoreNames names = place_core_names(cleaned, final_candidate, placement, pid_string, paths);
    log_info("corefile name: %s  (progress: %s)", names.final_name.c_str(),
             names.progress_name.c_str());
    return names;
}

}  // namespace crashkeep
