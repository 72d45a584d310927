#include "command_line.h"

#include <getopt.h>

#include <cstdio>

#include "debug_log.h"

namespace crashkeep {

namespace {

// getopt_long codes of the options without a short form.
enum : int {
    OPT_DUMP_ORIG = 0x100,
    OPT_VERSION,
};

// With the leading "-" getopt_long hands back every non-option argument in
// order, as code 1, instead of moving it to the end.
constexpr const char kShortOptions[] = "-F:d:O:t:LX";

constexpr option kLongOptions[] = {
    {"dbg_filename", required_argument, nullptr, 'F'},
    {"dbg_level", required_argument, nullptr, 'd'},
    {"opts_filename", required_argument, nullptr, 'O'},
    {"test", required_argument, nullptr, 't'},
    {"dbg_force_flush", no_argument, nullptr, 'X'},
    {"do_link", no_argument, nullptr, 'L'},
    {"dump_orig", no_argument, nullptr, OPT_DUMP_ORIG},
    {"version", no_argument, nullptr, OPT_VERSION},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

std::uint32_t parse_test_mask(const char* text, std::uint32_t previous)
{
    unsigned int value = 0;
    if (std::sscanf(text, "0x%x", &value) == 1)
        return value;
    if (std::sscanf(text, "%u", &value) == 1)
        return value;
    return previous;
}

CommandLine parse_command_line(int argc, char* argv[])
{
    CommandLine cl;
    int positional = 0;

    optind = 0;  // full re-initialisation of getopt's state
    opterr = 0;  // nobody reads the collector's standard error
    for (;;) {
        int code = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
        if (code == -1)
            break;
        switch (code) {
        case 1:
            if (positional == 0)
                cl.raw_core_filename = optarg;
            else if (positional == 1)
                cl.pid_string = optarg;
            else
                log_error("Unrecognized command line option %c", code);
            ++positional;
            break;
        case 'F':
            cl.dbg_filename = optarg;
            break;
        case 'd':
            cl.dbg_level_override = str_to_dbg_level(optarg);
            break;
        case 'O':
            cl.opts_filename = optarg;
            break;
        case 't':
            cl.test = parse_test_mask(optarg, cl.test);
            break;
        case 'X':
            cl.force_flush = true;
            break;
        case 'L':
            cl.do_link = 1;
            break;
        case OPT_DUMP_ORIG:
            cl.dump_orig = 1;
            break;
        case OPT_VERSION:
            cl.version = 1;
            break;
        default:
            log_error("Unrecognized command line option %c", code);
            break;
        }
    }
    return cl;
}

}  // namespace crashkeep
