// Filter sets: per crashing process, a set chosen by its name; per segment,
// the first filter of the set whose criteria all pass decides the action.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "posix_regex.h"
#include "seg_filter_types.h"
#include "segment_info.h"

namespace crashkeep {

struct seg_filter_criteria {
    seg_filter_criteria_type test = SFCT_FILENAME_SUBSTR;
    // int for "is_rcow", size_t for the size tests, text for the others.
    std::variant<int, std::size_t, std::string> test_val{};
    // The compiled "filename_regex", made on first use; copies share it.
    mutable std::shared_ptr<const PosixRegex> regex{};
    // The expression did not compile: the criterion fails from then on.
    mutable bool regex_invalid = false;
};

struct seg_filter {
    std::optional<std::string> dbg_name;
    std::vector<seg_filter_criteria> criteria;  // all must pass; none passes
    seg_filter_action_type action = SFAT_NONE;  // SFAT_NONE without "action"
};

struct seg_filter_set {
    // POSIX extended expression matched against the process name, or
    // exactly "default".
    std::optional<std::string> name;
    std::vector<seg_filter> filters;
    std::size_t filebuf_size = 0;  // output buffer in bytes; 0: none
};

// The filter sets in file order.
using SegFilterSetList = std::vector<seg_filter_set>;

// Upper-case name; "UNKNOWN_ACTION" above 7.
const char* action_to_str(int action);
// The action whose upper- or lower-case name equals text; 0 when none does
// (so "none" and "NONE" also give 0).
seg_filter_action_type str_to_action(const char* text);

struct CriteriaTest {
    const char* name;
    seg_filter_criteria_type test;
    seg_filter_value_type value_type;
};
// The test of the given name, or none.
const CriteriaTest* find_criteria_test(const char* name);

// The set used when the options hold none for the process: it keeps every
// segment, so that a missing or broken options file never costs a core.
const seg_filter_set& keep_everything_set();

// The set whose expression matches procname, else the last "default" set,
// else keep_everything_set() (logged at ERROR).
const seg_filter_set& find_filter_set(const SegFilterSetList& sets, const std::string& procname);

// The action of the first filter of set whose criteria all pass for the
// segment; SFAT_KEEP for a segment that is not PT_LOAD, SFAT_NONE when no
// filter passes.
seg_filter_action_type get_segment_action(const seg_filter_set& set, const phdr_info& segment);

// Writes the sets to the log at DEBUG.
void dump_filter_sets(const SegFilterSetList& sets);

}  // namespace crashkeep
