// The collector's command line, as the kernel's core pattern passes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace crashkeep {

// Bits of the test mask (-t). Each is acted on by the stage that names it.
enum TestBits : std::uint32_t {
    TEST_SLEEP_AFTER_RELEASE = 0x1,   // log the freed state, sleep 20 s, log again
    TEST_READ_WHOLE_PIPE = 0x2,       // read the rest of the pipe before closing it
    TEST_CHECK_PROCESS_GONE = 0x8,    // check that the dying process is gone
    TEST_LOG_APP_CORE_PATH = 0x10,    // log the application-hosting core path
    TEST_STOP_AFTER_APP_PATH = 0x20,  // with 0x10: stop right after that line
    TEST_LIST_ARGUMENTS = 0x40,       // whole mask: list the arguments, exit 1
    TEST_RAISE_SEGV = 0x80,           // raise SIGSEGV after the pipe is closed
};

// Level override meaning "no -d on the command line".
inline constexpr int kNoDbgLevelOverride = 6;

struct CommandLine {
    std::optional<std::string> raw_core_filename;  // first non-option argument
    std::optional<std::string> pid_string;         // second non-option argument
    std::optional<std::string> opts_filename;      // -O
    std::optional<std::string> dbg_filename;       // -F
    int dbg_level_override = kNoDbgLevelOverride;  // -d, 0..5
    std::uint32_t test = 0;                        // -t
    bool force_flush = true;                       // -X (already on by default)
    int dump_orig = 0;
    int do_link = 0;
    int version = 0;

    bool has_dbg_level_override() const { return dbg_level_override != kNoDbgLevelOverride; }
};

// Parses argv. Unrecognised options and surplus arguments are logged at
// ERROR and ignored. Not reentrant (getopt_long keeps global state).
CommandLine parse_command_line(int argc, char* argv[]);

// Parses a -t value: "0x%x", else "%u"; 0 when neither reads.
std::uint32_t parse_test_mask(const char* text, std::uint32_t previous);

}  // namespace crashkeep
