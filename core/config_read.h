// The state of one pass over the text of FERNGATE.CFG and the keyword table,
// shared by the reader (core/config.cpp) and the keyword handlers
// (core/config_keywords.cpp, core/config_lists.cpp): the handlers change only
// this record. Internal to the configuration module.
#pragma once

#include <array>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "host/host_config.h"

namespace fg {

struct ConfigRead {
    ConfigRead(const HostConfig& base, const std::tm& clock_now) : cfg(base), now(clock_now) {}
    HostConfig cfg;                     // the configuration being read
    std::tm now;                        // the local time a TIMEOUT: span counts from
    std::optional<ClockTime> activity;  // the last activity time a TIMEOUT: line notes
    bool first_read = true;
    bool error = false;  // an error was noted
    bool stop = false;   // a handler ended the reading
    std::string text;    // the error text composed while reading
    // What the end-of-read checks need to know about the lines read.
    bool port_read = false;
    bool baud_read = false;
    bool init_read = false;
    bool user_read = false;  // a USER: line was read, faulty or not
    bool start_read = false;
    bool ringback_read = false;
    bool chdir_read = false;
    // Where the lines stand that later remarks name: each stored account's
    // line, and the lines that the file checks after the reading remark on.
    int line = 0;  // the number of the line being read
    std::array<int, kMaxAccounts> account_lines{};
    ConfigLines lines;
    // What the handler of the line being read says of it, for its remark.
    bool composed = false;    // it composed the error text
    std::string passed_over;  // what of it was passed over, and why
    std::vector<ConfigRemark> remarks;
    int remarks_left_out = 0;  // remarks past the most that are kept
};

// Notes an error with its text and ends the reading.
void config_fail(ConfigRead& r, std::string text);
// Notes an error with its text; the reading goes on.
void config_note_error(ConfigRead& r, std::string text);
// Says why the line being read, or a part of it, is passed over or read as
// a SysOp may not expect; a second text for the same line is joined to the
// first with "; ".
void config_pass_over(ConfigRead& r, std::string why);
// Says so (config_pass_over) when a level does not read as written: written
// is the value as the keyword reads it (from where its digits should start,
// up to a '#' or the line end, without trailing white space; leading white
// space only where the keyword skips it), level what it reads as. Nothing
// is said of a level written as the number it reads as.
void config_level_remark(ConfigRead& r, std::string_view written, int level, int lo = kLevelMin,
                         int hi = kLevelMax);
// What config_level_remark finds at fault ("no level", "the level \"ten\" is
// not a number", "the level 12 is outside 0 to 10"), empty when nothing.
std::string config_level_fault(std::string_view written, int level, int lo = kLevelMin,
                               int hi = kLevelMax);
// The value of line from pos as config_level_remark takes it.
std::string_view config_level_text(const char* line, int pos, bool skip_spaces);

// One keyword: compared case-insensitively with the start of a line.
using KeywordHandler = void (*)(ConfigRead& r, char* line, int pos);
// What a keyword's value is.
enum class KeywordKind {
    Marker,  // the keyword alone (DBUG, CALLDBUG)
    Flag,    // Y or N right after the colon
    Level,   // a security level
    Number,  // a port or a speed
    Text,    // a modem command string
    Path,    // a directory
    Time,    // HHMM
    List,    // one entry of a list (accounts, rules, protocols, call events)
};
struct ConfigKeyword {
    const char* word;
    bool first_read_only;
    KeywordKind kind;
    // A level keyword without a handler of its own is read by
    // config_read_level; then runs afterwards (SHELL: notes its line).
    KeywordHandler handle;
    // A level keyword: its setting, the level without a line, the range it
    // reads, and what a value outside the range reads as.
    int HostConfig::*level = nullptr;
    int missing = 0;
    int lo = kLevelMin, hi = kLevelMax;
    int outside = 0;
    KeywordHandler then = nullptr;
};

// Every keyword, in the order the lines are tested.
[[nodiscard]] std::span<const ConfigKeyword> config_keywords();
// Reads the line of a level keyword into its setting: lo to hi as written,
// anything else the keyword's outside value; a value that does not read as
// the number written is remarked on (config_level_remark).
void config_read_level(ConfigRead& r, const ConfigKeyword& k, const char* line, int pos);
// Every level keyword's setting to its value without a line.
void config_level_defaults(HostConfig& cfg);

// The keyword that line begins with, in the order the keywords are tested, or
// null when it begins with none.
const ConfigKeyword* config_keyword(const char* line);

// Helpers of the handlers.
// A decimal number as the C library's atoi reads it (leading white space, an
// optional sign, digits up to the first other character; none gives 0), but
// held within the range of an int instead of overflowing.
int config_number(const char* s);
// The next field of line (at most a line's length), advancing pos.
std::string config_field(int& pos, const char* line, bool spaces_separate);
// True when the character right after the keyword is 'Y' or 'y'.
bool config_flag(const char* line, int pos);
// Notes (config_pass_over) a flag line whose letter stands after white space
// instead of right after the colon, where it is not read.
void config_flag_spacing(ConfigRead& r, const char* line, int pos);
// Text of the file as a remark may show it: control characters as \xNN.
std::string config_shown(std::string_view text);
// Text of a message with one or two numbers ("... #%d").
std::string config_text(const char* format, int a, int b = 0);

// Handlers of the list keywords (core/config_lists.cpp).
void config_access(ConfigRead& r, char* line, int pos);
void config_external(ConfigRead& r, char* line, int pos);
void config_user(ConfigRead& r, char* line, int pos);
void config_call(ConfigRead& r, char* line, int pos);
void config_send(ConfigRead& r, char* line, int pos);
void config_receive(ConfigRead& r, char* line, int pos);

}  // namespace fg
