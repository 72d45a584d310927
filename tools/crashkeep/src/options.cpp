#include "options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "debug_log.h"
#include "unique_fd.h"

namespace crashkeep {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr const char kCommentPrefix[] = "_comment";
// Larger options files are refused rather than read whole into memory.
constexpr off_t kMaxOptionsFileSize = 16 * 1024 * 1024;

const char* json_text(json_object* value)
{
    return json_object_to_json_string(value);
}

bool is_type(json_object* value, json_type type)
{
    return json_object_is_type(value, type);
}

// A whole decimal number without sign; none for anything else.
std::optional<std::uint64_t> parse_decimal(const char* text, const char** rest)
{
    if (text == nullptr || *text < '0' || *text > '9')
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (errno == ERANGE)
        return std::nullopt;
    if (rest != nullptr)
        *rest = end;
    else if (*end != '\0')
        return std::nullopt;
    return value;
}

// "filebuf_size" as a string: a decimal number with an optional one-letter
// suffix (K or k: KiB, M or none: MiB, G: GiB). Another suffix is refused
// and the number taken as bytes.
std::size_t filebuf_size_from_text(const char* text)
{
    const char* suffix = nullptr;
    auto number = parse_decimal(text, &suffix);
    if (!number) {
        log_error("json: illegal value for filebuf_size (\"%s\")", text);
        return 0;
    }
    std::uint64_t unit = 0;
    if (std::strcmp(suffix, "") == 0 || std::strcmp(suffix, "M") == 0)
        unit = kMiB;
    else if (std::strcmp(suffix, "K") == 0 || std::strcmp(suffix, "k") == 0)
        unit = 1024;
    else if (std::strcmp(suffix, "G") == 0)
        unit = 1024 * kMiB;
    if (unit == 0) {
        log_error("json: illegal value for filebuf_size");
        return static_cast<std::size_t>(*number);
    }
    if (*number > std::numeric_limits<std::size_t>::max() / unit) {
        log_error("json: illegal value for filebuf_size (\"%s\" is too large)", text);
        return 0;
    }
    return static_cast<std::size_t>(*number * unit);
}

std::size_t filebuf_size_from_int(json_object* value)
{
    std::int64_t mib = json_object_get_int(value);
    if (mib < 0) {
        log_error("json: illegal value for filebuf_size (%" PRId64 ")", mib);
        return 0;
    }
    return static_cast<std::size_t>(static_cast<std::uint64_t>(mib) * kMiB);
}

bool read_int_value(json_object* value, seg_filter_criteria& c)
{
    if (is_type(value, json_type_int)) {
        c.test_val = json_object_get_int(value);
        return true;
    }
    if (is_type(value, json_type_string)) {
        const char* text = json_object_get_string(value);
        errno = 0;
        char* end = nullptr;
        long v = std::strtol(text, &end, 10);
        if (end == text || *end != '\0' || errno == ERANGE || v < std::numeric_limits<int>::min() ||
            v > std::numeric_limits<int>::max()) {
            log_error("json: test_val \"%s\" is not a decimal number", text);
            return false;
        }
        c.test_val = static_cast<int>(v);
        return true;
    }
    json_type t = json_object_get_type(value);
    log_error("json: test_val expected to be INT(%d), was %s(%d)", json_type_int,
              json_type_to_name(t), static_cast<int>(t));
    return false;
}

bool read_size_value(json_object* value, seg_filter_criteria& c)
{
    if (is_type(value, json_type_int)) {
        int v = json_object_get_int(value);
        if (v < 0) {
            log_error("json: test_val %d is not a size", v);
            return false;
        }
        c.test_val = static_cast<std::size_t>(v);
        return true;
    }
    if (is_type(value, json_type_string)) {
        const char* text = json_object_get_string(value);
        auto v = parse_decimal(text, nullptr);
        if (!v) {
            log_error("json: test_val \"%s\" is not a decimal number", text);
            return false;
        }
        c.test_val = static_cast<std::size_t>(*v);
        return true;
    }
    json_type t = json_object_get_type(value);
    log_error("json: test_val expected to be SIZE (int), was %s(%d)", json_type_to_name(t),
              static_cast<int>(t));
    return false;
}

bool read_string_value(json_object* value, seg_filter_criteria& c)
{
    if (!is_type(value, json_type_string)) {
        log_error("json: test_val expected to be STRING, was %d",
                  static_cast<int>(json_object_get_type(value)));
        return false;
    }
    c.test_val = std::string(json_object_get_string(value));
    return true;
}

// Every element must be an object; none after a logged error.
template <typename T, typename Parse>
std::optional<std::vector<T>> parse_object_array(json_object* array, const char* what,
                                                 Parse parse)
{
    std::vector<T> out;
    std::size_t n = json_object_array_length(array);
    for (std::size_t i = 0; i < n; ++i) {
        json_object* element = json_object_array_get_idx(array, i);
        if (!is_type(element, json_type_object)) {
            log_error("json: element %zu of %s must be an object", i, what);
            return std::nullopt;
        }
        auto parsed = parse(element);
        if (!parsed)
            return std::nullopt;
        out.push_back(std::move(*parsed));
    }
    return out;
}

Result<std::string> read_whole_file(const char* path)
{
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return Error{errno};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return Error{errno};
    KPQ_ASSERT_MSG(st.st_size >= 0, "len >= 0");
    if (st.st_size > kMaxOptionsFileSize)
        return Error{EFBIG};
    std::string text;
    char block[4096];
    ssize_t n;
    while ((n = ::read(fd.get(), block, sizeof block)) > 0) {
        text.append(block, static_cast<std::size_t>(n));
        if (text.size() > static_cast<std::size_t>(kMaxOptionsFileSize))
            return Error{EFBIG};
    }
    if (n < 0)
        return Error{errno};
    return text;
}

void read_sparse_read(json_object* value, crashkeep_opts& opts)
{
    if (is_type(value, json_type_string)) {
        const char* text = json_object_get_string(value);
        opts.sparse_read = std::strcmp(text, "on") == 0 || std::strcmp(text, "true") == 0;
    } else if (is_type(value, json_type_boolean)) {
        opts.sparse_read = json_object_get_boolean(value) ? 1 : 0;
    } else if (is_type(value, json_type_int)) {
        opts.sparse_read = json_object_get_int64(value) != 0;
    }
}

}  // namespace

std::optional<seg_filter_criteria> parse_seg_filter_criteria(json_object* obj)
{
    seg_filter_criteria c;
    json_object* test = nullptr;
    json_object* value = nullptr;
    bool have_test = false;
    bool have_value = false;
    if (json_object_object_get_ex(obj, "test", &test)) {
        if (!is_type(test, json_type_string)) {
            log_error("json: csfc test type not string");
            return std::nullopt;
        }
        const CriteriaTest* t = find_criteria_test(json_object_get_string(test));
        if (t == nullptr) {
            log_error("json: csfc unknown test: %s", json_object_get_string(test));
            return std::nullopt;
        }
        c.test = t->test;
        have_test = true;
        if (json_object_object_get_ex(obj, "test_val", &value)) {
            bool ok = t->value_type == SFVT_INT    ? read_int_value(value, c)
                      : t->value_type == SFVT_SIZE ? read_size_value(value, c)
                                                   : read_string_value(value, c);
            if (!ok)
                return std::nullopt;
            have_value = true;
        }
    }
    if (!have_test || !have_value) {
        log_error("json: test or test_val not specified");
        return std::nullopt;
    }
    return c;
}

std::optional<seg_filter> parse_seg_filter(json_object* obj)
{
    seg_filter filter;
    json_object_object_foreach(obj, key, value)
    {
        log_debug("Parsing seg_filter: %s: %s", key, json_text(value));
        if (std::strcmp(key, "dbg_name") == 0) {
            if (!is_type(value, json_type_string)) {
                log_error("json: csf dbg_name type not string");
                return std::nullopt;
            }
            filter.dbg_name = json_object_get_string(value);
        } else if (std::strcmp(key, "action") == 0) {
            if (!is_type(value, json_type_string)) {
                log_error("json: csf action type not string");
                return std::nullopt;
            }
            filter.action = str_to_action(json_object_get_string(value));
            if (filter.action == SFAT_NONE) {
                log_error("json: csf unknown action: %s", json_object_get_string(value));
                return std::nullopt;
            }
        } else if (std::strcmp(key, "criteria") == 0) {
            if (!is_type(value, json_type_array)) {
                log_error("json: csf criteria must be array");
                return std::nullopt;
            }
            auto criteria = parse_object_array<seg_filter_criteria>(value, "criteria",
                                                                    parse_seg_filter_criteria);
            if (!criteria)
                return std::nullopt;
            for (auto& c : *criteria)
                filter.criteria.push_back(std::move(c));
        }
    }
    return filter;
}

std::optional<seg_filter_set> parse_filter_set(json_object* obj)
{
    seg_filter_set set;
    json_object_object_foreach(obj, key, value)
    {
        log_debug("Parsing process_options: %s: %s", key, json_text(value));
        if (std::strcmp(key, "name") == 0) {
            if (!is_type(value, json_type_string)) {
                log_error("json: csf dbg_name type not string");
                return std::nullopt;
            }
            set.name = json_object_get_string(value);
        } else if (std::strcmp(key, "segment_filters") == 0) {
            if (!is_type(value, json_type_array)) {
                log_error("json: csfs filters must be array");
                return std::nullopt;
            }
            auto filters =
                parse_object_array<seg_filter>(value, "segment_filters", parse_seg_filter);
            if (!filters)
                return std::nullopt;
            for (auto& f : *filters)
                set.filters.push_back(std::move(f));
        } else if (std::strcmp(key, "filebuf_size") == 0) {
            if (is_type(value, json_type_int))
                set.filebuf_size = filebuf_size_from_int(value);
            else if (is_type(value, json_type_string))
                set.filebuf_size = filebuf_size_from_text(json_object_get_string(value));
        }
    }
    return set;
}

std::optional<SegFilterSetList> parse_process_options(json_object* array)
{
    if (!is_type(array, json_type_array)) {
        log_error("json: process_options must be an array");
        return std::nullopt;
    }
    auto sets = parse_object_array<seg_filter_set>(array, "process_options", parse_filter_set);
    if (!sets || sets->empty())
        return std::nullopt;
    return sets;
}

int read_options_file(const char* path, crashkeep_opts& opts)
{
    log_info("Reading options from \"%s\"", path);
    auto text = read_whole_file(path);
    if (!text) {
        // Without options the run keeps every segment: a missing file must
        // not cost the core.
        log_error("Could not open \"%s\" (%s) -- no filter sets", path,
                  std::strerror(text.error()));
        return -1;
    }
    log_debug("mapped data: \n %s", text.value().c_str());

    JsonDoc doc(json_tokener_parse(text.value().c_str()));
    log_debug("parsed data (%p)", static_cast<void*>(doc.get()));
    if (!doc) {
        log_error("Error parsing %s", path);
        return -1;
    }
    if (!is_type(doc.get(), json_type_object)) {
        log_error("Error parsing %s -- does not specify json file", path);
        return -1;
    }

    json_object_object_foreach(doc.get(), key, value)
    {
        if (std::strcmp(key, "process_options") == 0) {
            if (!is_type(value, json_type_array)) {
                log_error("json: csf process_options type not array");
                opts.seg_filter_head.clear();
                return -1;
            }
            auto sets = parse_process_options(value);
            if (!sets) {
                log_error("Error reading seg_filter_head");
                opts.seg_filter_head.clear();
                return -1;
            }
            opts.seg_filter_head = std::move(*sets);
        } else if (std::strcmp(key, "debug_level") == 0) {
            if (!is_type(value, json_type_string)) {
                log_error("json: debug_level must be string");
                return -1;
            }
            opts.debug_level = str_to_dbg_level(json_object_get_string(value));
            set_dbg_level(opts.debug_level);
        } else if (std::strcmp(key, "sparse_read") == 0) {
            read_sparse_read(value, opts);
        } else if (std::strncmp(key, kCommentPrefix, sizeof kCommentPrefix - 1) != 0) {
            log_error("unrecognized key in json file: \"%s\" -- ignoring", key);
        }
    }
    return 0;
}

void dump_options(const crashkeep_opts& opts)
{
    DebugLog* log = process_log();
    if (log == nullptr || log->dbg_level() < DBG_DEBUG)
        return;
    log_debug("--v-- CRASHKEEP OPTS: --v--");
    log_debug("  dbg_level: %s", dbg_level_to_str(opts.debug_level));
    dump_filter_sets(opts.seg_filter_head);
    log_debug("--^-- CRASHKEEP OPTS: --^--");
}

void free_options(crashkeep_opts& opts)
{
    opts = crashkeep_opts{};
}

}  // namespace crashkeep
