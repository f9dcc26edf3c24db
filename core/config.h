// The configuration reader: FERNGATE.CFG in the current directory, read into
// the HostConfig of a Host at start-up and again (only the warm-boot keywords)
// by a warm boot. Also the list-slot set-up and the defaults that start-up
// applies before the first read.
//
// The line primitives work on C buffers: a line is at most 75 characters in a
// 76-byte buffer, and a field's limit is the capacity of its destination.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/host.h"
#include "platform/dosfs.h"

namespace fg {

constexpr const char* kConfigFileName = "FERNGATE.CFG";

// Results of load_config.
constexpr int kConfigOk = 0;
constexpr int kConfigError = 1;

// Results of next_config_line.
constexpr int kConfigLineRead = 0;
constexpr int kConfigEndOfFile = 1;

// 75 characters and the terminator; a longer line is read in parts of 75.
constexpr int kConfigLineSize = 76;
constexpr size_t kConfigLineMax = kConfigLineSize - 1;

// next_field's result once the line is used up.
constexpr int kFieldLineEnd = -1;

// The text that next_config_line leaves at the end of the file.
constexpr const char* kEndOfFileText = "Fatal File Error!\n\n";

// Reads FERNGATE.CFG: first_read 1 at start-up (every keyword, then the
// end-of-read checks), 0 at a warm boot (only EVENT:, TIMEOUT:, ACCESS:, USER:,
// LOG:, CALL:, SEND:, RECEIVE:, after the accounts, rules, event state, log and
// call events have been reset and the boot directory made current).
// The start-up read expects the slots and settings of config_clear_lists and
// config_defaults, and the boot directory and drive already noted.
// Returns kConfigOk, or kConfigError after recording the error (set_error) and
// printing "Config file error occurred\n" and the error text on the console.
// A read without an error leaves the error text as it was.
[[nodiscard]] int load_config(Host& h, int first_read);

// Clears line (kConfigLineSize bytes) and reads lines of at most 75 characters
// until one does not begin with '#'. kConfigLineRead with that line in the
// buffer, or kConfigEndOfFile after putting kEndOfFileText into eof_text.
[[nodiscard]] int next_config_line(DosFile& file, char* line, std::string& eof_text);

// Copies line from pos to its end (the newline included) into dest, which holds
// capacity bytes, and terminates it; what does not fit is left out.
void rest_of_line(char* dest, size_t capacity, const char* line, int pos);

// Moves the text of line from pos up to the first '#' (or the end), without its
// trailing white space, to the start of line. Leading spaces stay. Returns the
// length of the value.
size_t string_value(char* line, int pos);

// Collects one field of line from pos into dest (cleared by the caller, not
// terminated here; at most limit characters are stored, the rest of the field
// is passed over). The separator is ',' and, with spaces_separate 1, also ' '.
// Returns the position after the separator, or kFieldLineEnd when the field
// ended at '#', a carriage return, a newline or the end of the line; a call with
// pos kFieldLineEnd collects nothing.
[[nodiscard]] int next_field(int pos, const char* line, char* dest, size_t limit,
                             int spaces_separate);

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
