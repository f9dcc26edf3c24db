// The command line: where the platform finds COM ports and drives, and what
// the program is asked to do.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk_space.h"

namespace fg {

// The call-event limits' defaults, in seconds: a whole event, and a phase of
// its script that makes no progress.
constexpr int kEventLimitDefaultSec = 30 * 60;
constexpr int kEventPhaseDefaultSec = 120;
// The mail one call may save, in bytes, by default: some twenty messages of
// twenty full lines.
constexpr int64_t kMailLimitDefaultBytes = int64_t{32} << 10;

struct Options {
    std::array<std::string, 4> com = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
    std::vector<std::pair<char, std::string>> drives;  // letter (upper case), host directory
    std::string web_assets;  // xterm.js and xterm.css for browser callers; empty: installed copy
    int event_limit_sec = kEventLimitDefaultSec;
    int event_phase_sec = kEventPhaseDefaultSec;
    DiskReserve disk_reserve;                     // kept free under a file being received
    int64_t mail_limit = kMailLimitDefaultBytes;  // mail saved in one call; 0: no limit
    bool headless = false;
    bool attach = false;      // ferngate --attach [PATH]
    std::string attach_path;  // empty: the console socket of the current directory
    bool check = false;
    bool help = false;
    bool version = false;
};

constexpr int kExitOk = 0;
constexpr int kExitAborted = 1;
constexpr int kExitUsage = 2;

// Parses argv. On a bad command line returns false with a one-line message in error.
bool parse_options(int argc, char** argv, Options& opts, std::string& error);
// The --help text, with the virtual modem's SPEC grammar (which the virtual
// modem states: vmodem_spec_grammar) where --comN describes it.
std::string usage_text(std::string_view modem_spec);

}  // namespace fg
