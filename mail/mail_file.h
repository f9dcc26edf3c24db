// The mail files of the boot directory: one personal file per mail-file name
// of the accounts, PUBLIC.FG and COMMENTS.FG. Text files of CR LF lines; each
// message is a "FROM:" header, two empty lines, its text lines and a "." line.
// A file exists and is not empty exactly when there is mail of its kind; it
// only grows by appending until it is deleted as a whole.
#pragma once

#include <optional>
#include <string>

#include "host/host.h"

namespace fg {

enum class MailKind { Personal, Public, Comments };

constexpr int kMailLineMax = 70;   // characters of one message line
constexpr int kMailLinesMax = 20;  // lines of one message

constexpr int kMailSaved = 0;
constexpr int kMailOpenFailed = -1;
constexpr int kMailNoRoom = -2;     // the disk keeps its room for the log
constexpr int kMailOverLimit = -3;  // the caller has saved the call's share of mail

// The kind chosen by a menu letter (P, U or C in either case); false for any
// other character.
[[nodiscard]] bool mail_kind_from_letter(char letter, MailKind* kind);
// The base name ("PUBLIC", "COMMENTS" or the account's mail-file name); empty
// for personal mail of no account or one that is not configured.
std::string mail_base_name(const Host& h, MailKind kind, std::optional<int> account);
// The full name: the boot directory, the base name and ".FG"; empty when the
// base name is.
std::string mail_path(const Host& h, MailKind kind, std::optional<int> account);
// True when the kind's file can be opened for reading and is not empty.
[[nodiscard]] bool mail_exists(Host& h, MailKind kind, std::optional<int> account);
// Appends one message of count lines (1 to 20, lines[i] the text of line i + 1)
// from the current user, in one write that is committed to the disk before it
// returns kMailSaved; kMailOpenFailed when the file could not be opened or
// the message could not be written and committed (the file is then as it was,
// and a file that the save created is removed again).
// Mail is bounded twice, and nothing is written past either bound:
// kMailOverLimit when a caller's mail in this session would pass the
// per-call limit (RunLimits; local sessions have none), and kMailNoRoom when
// the message would leave the disk less free space than the log's share of
// the reserve, so that the log can always write a call's entry.
[[nodiscard]] int mail_append(Host& h, MailKind kind, std::optional<int> account,
                              const char* const* lines, int count);

}  // namespace fg
