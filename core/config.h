// The configuration reader: the text of FERNGATE.CFG read into a new
// HostConfig (read_config, which has no other effect), and its loader, which
// takes the file from the current directory at start-up, or from the boot
// directory at a warm boot (only the warm-boot keywords), and swaps the new
// configuration into the Host. Also the list-slot set-up and the defaults that
// start-up applies before the first read.
//
// The line primitives work on C buffers: a line is at most 75 characters in a
// 76-byte buffer, and a field's limit is the capacity of its destination.
#pragma once

#include <array>
#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "platform/dosfs.h"

namespace fg {

constexpr const char* kConfigFileName = "FERNGATE.CFG";

// Results of load_config.
enum class ConfigStatus { Ok = 0, Error = 1 };

// Results of next_config_line.
enum class ConfigLine { Read = 0, EndOfFile = 1 };

// 75 characters and the terminator; a longer line is read in parts of 75.
constexpr int kConfigLineSize = 76;
constexpr size_t kConfigLineMax = kConfigLineSize - 1;

// next_field's result once the line is used up.
constexpr int kFieldLineEnd = -1;

// The text that next_config_line leaves at the end of the file.
constexpr const char* kEndOfFileText = "Fatal File Error!\n\n";

// Which read of the file: the start-up read (every keyword, then the
// end-of-read checks) or a warm boot's (its keywords only, no checks).
enum class ConfigPass { StartUp, WarmBoot };

// What a line of the file did to the reading, for a SysOp looking for the
// line to mend.
enum class ConfigRemarkKind {
    Stopped,  // the reading stopped at this line (with the error composed there, if any)
    Faulty,   // an error was composed at this line and the reading went on
    Warning,  // the line, or a part of it, was passed over or read as a SysOp may not expect
};

// One line that the reading remarks on.
struct ConfigRemark {
    ConfigRemarkKind kind = ConfigRemarkKind::Warning;
    int line = 0;    // its number in the file, from 1 (comment lines counted); 0: the whole file
    int column = 1;  // where the part read starts: 1, or 76, 151... in a longer line
    // The part as read, without its line end, control characters written as
    // \xNN and password fields masked; empty where the text is not shown.
    std::string text;
    std::string what;  // the error composed there, or what was passed over and why
    bool operator==(const ConfigRemark&) const = default;
};

// The lines of the file that the checks after the reading name (0: none was
// read): the last SHELL: line, and the EXTERNAL: line of each protocol.
struct ConfigLines {
    int shell = 0;
    int isdn = 0;         // the last ISDN:Y line
    int auto_answer = 0;  // the last INIT: line, when it sets the modem to answer (S0=N, N > 0)
    std::array<int, kMaxProtocols> protocols{};
};

// What one read gives: the configuration to run with (after an error, what
// was read up to it), the error text (empty when the file was read without
// error), the last activity time that a TIMEOUT: line notes, and the remarks
// on single lines in file order.
struct ConfigReadResult {
    HostConfig cfg;
    std::string error;
    std::optional<ClockTime> activity;
    std::vector<ConfigRemark> remarks;
    ConfigLines lines;
    bool ok() const { return error.empty(); }
};

// The lines of text that tell a SysOp about one remark, each ending in "\n":
// "FERNGATE.CFG:LINE[:COLUMN]: " with what happened, then the line's text
// (when shown) indented below it.
std::string config_remark_text(const ConfigRemark& remark);

// Reads the text of FERNGATE.CFG (as a text-mode read gives it; nullopt when
// the file could not be opened) over base, the configuration it starts from:
// at start-up the defaults of config_defaults with the boot directory noted,
// at a warm boot the running configuration, whose accounts, access rules,
// event state, log setting and call events are emptied first. now is the
// local time from which a TIMEOUT: span counts. No effect but the result.
[[nodiscard]] ConfigReadResult read_config(std::optional<std::string_view> text,
                                           const HostConfig& base, ConfigPass pass,
                                           const std::tm& now);

// Loads FERNGATE.CFG: at start-up from the current directory; at a warm
// boot from the boot directory, which it makes current (a
// directory that cannot be entered is the error "Error accessing Start-up
// directory!" and no line is read). The file is read by read_config over
// h.cfg; its result becomes h.cfg, and a TIMEOUT: line's activity time the
// last activity time of h.events.
// The start-up read expects the slots and settings of config_clear_lists and
// config_defaults, and the boot directory and drive already noted.
// Returns Ok, or Error after recording the error (set_error) and
// printing "Config file error occurred\n" and the error text on the console.
// A read without an error leaves the error text as it was. With remarks, the
// read's remarks on single lines are put there, in line order; a start-up
// read adds those on the files its lines name (config_file_remarks).
[[nodiscard]] ConfigStatus load_config(Host& h, ConfigPass pass,
                                       std::vector<ConfigRemark>* remarks = nullptr);

// The remarks on lines whose files are missing, for a start-up read whose
// result is cfg and lines, with the boot directory current: an EXTERNAL:
// protocol whose download or upload batch file is not in the boot directory,
// and a SHELL: level that callers can have while the start-up directory,
// where every session begins, holds no FGREMOTE.BAT (not looked for when the
// start-up directory is not there: start-up stops on that first). With
// them, the line that makes the line answer by itself (ISDN:Y, an INIT: with
// S0= not 0) while CARRIER: is off.
[[nodiscard]] std::vector<ConfigRemark> config_file_remarks(const HostConfig& cfg,
                                                            const ConfigLines& lines,
                                                            const DosFs& fs);

// Clears line (kConfigLineSize bytes) and takes lines of at most 75 characters
// (the newline included) from the front of text until one does not begin with
// '#'. Read with that line in the buffer, or EndOfFile after putting
// kEndOfFileText into eof_text.
[[nodiscard]] ConfigLine next_config_line(std::string_view& text, char* line,
                                          std::string& eof_text);

// Copies line from pos to its end (the newline included) into dest, which holds
// capacity bytes, and terminates it; what does not fit is left out.
void rest_of_line(char* dest, size_t capacity, const char* line, int pos);

// Moves the text of line from pos up to the first '#' (or the end), without its
// trailing white space, to the start of line. Leading spaces stay. Returns the
// length of the value.
size_t string_value(char* line, int pos);

// Collects one field of line from pos into dest (cleared by the caller, not
// terminated here; at most limit characters are stored, the rest of the field
// is passed over). The separator is ',' and, with spaces_separate, also ' '.
// Returns the position after the separator, or kFieldLineEnd when the field
// ended at '#', a carriage return, a newline or the end of the line; a call with
// pos kFieldLineEnd collects nothing.
[[nodiscard]] int next_field(int pos, const char* line, char* dest, size_t limit,
                             bool spaces_separate);

// Sets the list slots to their empty state: the access rules, accounts and
// call event, and with protocols (start-up, not a warm boot) the external
// protocols too.
void config_clear_lists(HostConfig& cfg, bool protocols);

// The settings start-up gives HostConfig before the first read: every setting
// and list back to its default, the start-up and current directories empty.
// The boot directory and boot drive are left as they are.
void config_defaults(HostConfig& cfg);

// The base name of an account's personal mail file: the first name's first
// characters (at most 8), and when it has fewer than 7 characters the last
// name's first characters until there are 8.
std::string mail_file_name(std::string_view first, std::string_view last);

}  // namespace fg
