// What the rewrite can do with a segment, and what a filter can test.
#pragma once

namespace crashkeep {

enum seg_filter_action_type : int {
    SFAT_NONE = 0,                         // no filter matched: kept
    SFAT_KEEP = 1,                         // from the pipe or the process's memory
    SFAT_KEEP_FROM_PIPE = 2,               // always from the pipe
    SFAT_KEEP_FROM_FILE = 3,               // p_memsz bytes from the segment's file
    SFAT_DELETE = 4,                       // dropped
    SFAT_DELAY_AND_READ_FROM_FILE = 5,     // after the pipe closes, from a file mapping
    SFAT_DELAY_AND_READ_FROM_RCOW_SS = 6,  // after the pipe closes, from a snapshot
    SFAT_DELAY_AND_READ_LOCAL = 7,         // after the pipe closes, from our own area
};

enum seg_filter_criteria_type : int {
    SFCT_FILENAME_SUBSTR = 0,
    SFCT_FILENAME_REGEX = 1,
    SFCT_FILE_PERMS = 2,
    SFCT_IS_RCOW = 3,
    SFCT_MEMSZ_LT = 4,
    SFCT_MEMSZ_GT = 5,
    SFCT_FILESZ_LT = 6,
    SFCT_FILESZ_GT = 7,
};

// Type of a criterion's test_val.
enum seg_filter_value_type : int {
    SFVT_INT = 1,
    SFVT_SIZE = 2,
    SFVT_STRING = 3,
};

}  // namespace crashkeep
