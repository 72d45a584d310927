#include "seg_filter.h"

#include <elf.h>
#include <sys/stat.h>

#include <array>
#include <cstring>

#include "debug_log.h"
#include "safe_text.h"

namespace crashkeep {

namespace {

// Longest action name compared by str_to_action.
constexpr std::size_t kActionNameMax = 1024;
constexpr const char kDefaultSetName[] = "default";
constexpr std::size_t kPermsLength = 3;

struct ActionName {
    const char* upper;
    const char* lower;
};

constexpr std::array<ActionName, 8> kActionNames{{
    {"NONE", "none"},
    {"KEEP", "keep"},
    {"KEEP_FROM_PIPE", "keep_pipe"},
    {"KEEP_FROM_FILE", "keep_file"},
    {"DELETE", "delete"},
    {"DELAY_AND_READ_FROM_FILE", "delay_file"},
    {"DELAY_AND_READ_FROM_RCOW_SS", "delay_rcow"},
    {"DELAY_AND_READ_LOCAL", "delay_copy_local"},
}};

constexpr std::array<CriteriaTest, 8> kCriteriaTests{{
    {"filename_substr", SFCT_FILENAME_SUBSTR, SFVT_STRING},
    {"filename_regex", SFCT_FILENAME_REGEX, SFVT_STRING},
    {"file_perms", SFCT_FILE_PERMS, SFVT_STRING},
    {"is_rcow", SFCT_IS_RCOW, SFVT_INT},
    {"memsz_lt", SFCT_MEMSZ_LT, SFVT_SIZE},
    {"memsz_gt", SFCT_MEMSZ_GT, SFVT_SIZE},
    {"filesz_lt", SFCT_FILESZ_LT, SFVT_SIZE},
    {"filesz_gt", SFCT_FILESZ_GT, SFVT_SIZE},
}};

// Owner permission bits tested by the three places of a "file_perms"
// pattern, with the letter each place takes.
struct PermPlace {
    char letter;
    mode_t bit;
};
constexpr std::array<PermPlace, kPermsLength> kPermPlaces{{{'r', S_IRUSR}, {'w', S_IWUSR},
                                                           {'x', S_IXUSR}}};

const char* pass_fail(bool pass)
{
    return pass ? "pass" : "fail";
}

const std::string& text_value(const seg_filter_criteria& c)
{
    static const std::string kEmpty;
    const std::string* s = std::get_if<std::string>(&c.test_val);
    return s != nullptr ? *s : kEmpty;
}

std::size_t size_value(const seg_filter_criteria& c)
{
    const std::size_t* v = std::get_if<std::size_t>(&c.test_val);
    return v != nullptr ? *v : 0;
}

int int_value(const seg_filter_criteria& c)
{
    const int* v = std::get_if<int>(&c.test_val);
    return v != nullptr ? *v : 0;
}

bool valid_perms_pattern(const std::string& pattern)
{
    if (pattern.size() != kPermsLength)
        return false;
    for (std::size_t i = 0; i < kPermsLength; ++i) {
        char c = pattern[i];
        if (c != kPermPlaces[i].letter && c != '.' && c != '_')
            return false;
    }
    return true;
}

bool perms_fit(const std::string& pattern, mode_t mode)
{
    for (std::size_t i = 0; i < kPermsLength; ++i) {
        bool set = (mode & kPermPlaces[i].bit) != 0;
        if (pattern[i] == kPermPlaces[i].letter && !set)
            return false;
        if (pattern[i] == '_' && set)
            return false;
    }
    return true;
}

bool regex_passes(const seg_filter_criteria& c, const phdr_info& seg)
{
    if (seg.filename == nullptr)
        return false;
    if (!c.regex && !c.regex_invalid) {
        log_debug("    compiling regex \"%s\"", text_value(c).c_str());
        auto compiled = PosixRegex::compile(text_value(c).c_str(), 0);
        if (compiled) {
            c.regex = std::make_shared<const PosixRegex>(std::move(*compiled));
        } else {
            // A broken expression in the options must not cost the core:
            // the criterion fails and the next filter decides.
            log_error("Could not compile regex \"%s\" -- the criterion fails",
                      text_value(c).c_str());
            c.regex_invalid = true;
        }
    }
    return c.regex && c.regex->search(seg.filename);
}

bool perms_pass(const seg_filter_criteria& c, const phdr_info& seg)
{
    const std::string& pattern = text_value(c);
    if (!valid_perms_pattern(pattern)) {
        log_error("Invalid file permissions.  Permissions must match: [r._][w._][x._] (three "
                  "characters)");
        return false;
    }
    if (seg.filename == nullptr)
        return false;
    // The mapped file itself, not whatever its name leads to now.
    const char* path = seg.file_path.empty() ? seg.filename : seg.file_path.c_str();
    struct stat st {};
    return ::stat(path, &st) == 0 && perms_fit(pattern, st.st_mode);
}

bool criterion_passes(const seg_filter_criteria& c, const phdr_info& seg)
{
    switch (c.test) {
    case SFCT_FILENAME_SUBSTR: {
        bool pass = seg.filename != nullptr &&
                    std::strstr(seg.filename, text_value(c).c_str()) != nullptr;
        log_debug("    %s -- (filename_substr -- substr \"%s\")", pass_fail(pass),
                  text_value(c).c_str());
        return pass;
    }
    case SFCT_FILENAME_REGEX: {
        bool pass = regex_passes(c, seg);
        log_debug("    %s -- (filename regex -- \"%s\")", pass_fail(pass), text_value(c).c_str());
        return pass;
    }
    case SFCT_FILE_PERMS:
        return perms_pass(c, seg);
    case SFCT_IS_RCOW: {
        bool pass = (int_value(c) != 0) == (seg.is_rcow != 0);
        log_debug("     %s -- (rcow filter criteria)", pass_fail(pass));
        return pass;
    }
    case SFCT_MEMSZ_LT:
        return seg.p_memsz < size_value(c);
    case SFCT_MEMSZ_GT:
        return seg.p_memsz > size_value(c);
    case SFCT_FILESZ_LT:
        return seg.p_filesz < size_value(c);
    case SFCT_FILESZ_GT:
        return seg.p_filesz > size_value(c);
    }
    log_fatal("Unknown seg_filter_criteria_type %d", static_cast<int>(c.test));
}

bool may_read_vvar(seg_filter_action_type action)
{
    return action == SFAT_KEEP_FROM_PIPE || action == SFAT_DELETE ||
           action == SFAT_DELAY_AND_READ_LOCAL;
}

}  // namespace

const char* action_to_str(int action)
{
    if (action < 0 || static_cast<std::size_t>(action) >= kActionNames.size())
        return "UNKNOWN_ACTION";
    return kActionNames[static_cast<std::size_t>(action)].upper;
}

seg_filter_action_type str_to_action(const char* text)
{
    for (std::size_t i = 0; i < kActionNames.size(); ++i) {
        if (bounded_equals(text, kActionNames[i].upper, kActionNameMax) ||
            bounded_equals(text, kActionNames[i].lower, kActionNameMax))
            return static_cast<seg_filter_action_type>(i);
    }
    return SFAT_NONE;
}

const CriteriaTest* find_criteria_test(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (const CriteriaTest& t : kCriteriaTests) {
        if (std::strcmp(name, t.name) == 0)
            return &t;
    }
    return nullptr;
}

const seg_filter_set& keep_everything_set()
{
    static const seg_filter_set kKeepEverything = [] {
        seg_filter_set set;
        set.name = "(keep everything)";
        return set;
    }();
    return kKeepEverything;
}

const seg_filter_set& find_filter_set(const SegFilterSetList& sets, const std::string& procname)
{
    log_debug("  Filter: finding filter with name \"%s\"", procname.c_str());
    const seg_filter_set* def = nullptr;
    for (const seg_filter_set& set : sets) {
        log_debug("    Checking filter \"%s\"", set.name ? set.name->c_str() : "(null)");
        if (!set.name) {
            log_error("Found unnamed filter set (corrupted .opts file)");
            continue;
        }
        if (*set.name == kDefaultSetName) {
            def = &set;
            continue;
        }
        auto re = PosixRegex::compile(set.name->c_str(), REG_EXTENDED);
        if (!re) {
            log_error("Could not compile name regex \"%s\" -- skipping the set",
                      set.name->c_str());
            continue;
        }
        if (re->search(procname.c_str()))
            return set;
    }
    if (def != nullptr)
        return *def;
    log_error("No filter set for process \"%s\" and no \"default\" set -- keeping every segment",
              procname.c_str());
    return keep_everything_set();
}

seg_filter_action_type get_segment_action(const seg_filter_set& set, const phdr_info& seg)
{
    log_debug("  Checking phdr_info[%d] against filter set %s", seg.index,
              set.name ? set.name->c_str() : "(null)");
    if (seg.p_type != PT_LOAD) {
        log_debug("  keeping non-PT_LOAD segment");
        return SFAT_KEEP;
    }
    for (const seg_filter& filter : set.filters) {
        log_debug("  checking filter \"%s\"", filter.dbg_name ? filter.dbg_name->c_str() : "<NULL>");
        bool all = true;
        for (const seg_filter_criteria& c : filter.criteria) {
            if (!criterion_passes(c, seg)) {
                all = false;
                break;
            }
        }
        if (!all)
            continue;
        if (!may_read_vvar(filter.action) && seg.filename != nullptr &&
            std::strcmp(seg.filename, "[vvar]") == 0) {
            log_error("[vvar] segment must be read from pipe, deleted or read locally -- "
                      "overriding action to delete");
            return SFAT_DELETE;
        }
        log_debug("  All criteria matched.   Returning %s", action_to_str(filter.action));
        return filter.action;
    }
    log_debug("  Did not match any filters... returning SFAT_NONE");
    return SFAT_NONE;
}

void dump_filter_sets(const SegFilterSetList& sets)
{
    for (const seg_filter_set& set : sets) {
        log_debug("  SET: %s", set.name ? set.name->c_str() : "(null)");
        for (const seg_filter& f : set.filters) {
            log_debug("    FILTER: %s : %s", f.dbg_name ? f.dbg_name->c_str() : "(unnamed)",
                      action_to_str(f.action));
            for (const seg_filter_criteria& c : f.criteria) {
                switch (c.test) {
                case SFCT_FILENAME_SUBSTR:
                    log_debug("      filename has substring (%s)", text_value(c).c_str());
                    break;
                case SFCT_FILENAME_REGEX:
                    log_debug("      filename matches regex (%s)", text_value(c).c_str());
                    break;
                case SFCT_FILE_PERMS:
                    log_debug("      file has permissions (%s)", text_value(c).c_str());
                    break;
                case SFCT_IS_RCOW:
                    log_debug("      file is %srcow", int_value(c) != 0 ? "" : "not");
                    break;
                case SFCT_MEMSZ_LT:
                    log_debug("      memsize < 0x%zx", size_value(c));
                    break;
                case SFCT_MEMSZ_GT:
                    log_debug("      memsize > 0x%zx", size_value(c));
                    break;
                case SFCT_FILESZ_LT:
                    log_debug("      filesize < 0x%zx", size_value(c));
                    break;
                case SFCT_FILESZ_GT:
                    log_debug("      filesize > 0x%zx", size_value(c));
                    break;
                }
            }
        }
    }
}

}  // namespace crashkeep
