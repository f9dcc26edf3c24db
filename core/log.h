// The activity log: each call or call event is written to the session file
// FERNGATE.TMP in the boot directory while it lasts, and then put in front of
// FERNGATE.LOG, newest entry first.
//
// Whether to log (LOG: in the configuration) is decided here: log_logon and
// log_event open no entry while the log is disabled, and every line does
// nothing while no entry is open. The callers give the values of a line
// (log_download(name, ok)); its words and framing are this module's. A log that
// cannot be written (read-only boot directory, full disk) is silent: the host
// goes on serving and nothing committed is ever lost.
#pragma once

#include <string_view>

#include "host/host.h"

namespace fg {

// Logoff reasons.
constexpr int kOffNormal = 0;
constexpr int kOffAbnormal = 1;
constexpr int kOffAsleep = 2;
constexpr int kOffEvent = 3;
constexpr int kOffNoLine = 4;
constexpr int kOffWarmBoot = 6;

constexpr const char* kLogSessionName = "FERNGATE.TMP";
constexpr const char* kLogName = "FERNGATE.LOG";

// Builds h.log.path (the session file's full name) from the boot directory.
void log_path_init(Host& h);
// Start-up: builds the log path and, when a session file was left behind by an
// interrupted run, merges it into the log at once, whatever the configuration
// said and whether or not an error was recorded.
void log_startup_merge(Host& h);

// Opens an entry with the logon line: the names upper-cased, each at most
// its account field's width.
void log_logon(Host& h, std::string_view first, std::string_view last);
// Opens an entry with the call-event line (index 0-based).
void log_event(Host& h, int event_index);

// Why a logon was refused: its line, and the entry closes without a closing line.
enum class LogonRefusal {
    NoSuchUser = 0,  // "No such user account!"
    Password = 1,    // "Password failure!"
};
void log_logon_refused(Host& h, LogonRefusal why);

// A caller's transfer: its start with the protocol's label (as the protocol
// menu holds it, a space in front), then its end.
void log_download_start(Host& h, std::string_view name, std::string_view label);
void log_download(Host& h, std::string_view name, bool ok);
void log_upload_start(Host& h, std::string_view name, std::string_view label);
void log_upload(Host& h, std::string_view name, bool ok);

// A call event's lines: the dial that found no remote host, the remote
// host's refusal of the logon, each transfer's end, and a transfer that could
// not start for want of its file.
void log_connect_failure(Host& h);
void log_remote_logon_failure(Host& h);
void log_event_transfer(Host& h, TransferDirection direction, std::string_view name, bool ok);
enum class EventFileTrouble {
    NotFound = 0,       // "NAME not found"
    NoDestination = 1,  // "Unable to open destination file NAME"
    NoSource = 2,       // "Unable to open source file NAME"
    NameTooLong = 3,    // "Source file name too long for the remote NAME"
};
void log_event_file(Host& h, EventFileTrouble trouble, std::string_view name);

// Writes the closing line of the reason, closes the entry and merges it;
// nothing when no entry is open.
void log_logoff(Host& h, int reason);
// Closes a stale entry, merges a session file still on disk, then opens a new
// one for appending (h.log.file stays closed when that fails).
void log_open(Host& h);
// Puts the session file in front of the log. The files are reached by their
// full names in the boot directory: the current directory stays as it is.
void log_merge(Host& h);
// Flushes the open session file and forces it to the disk.
void log_commit(Host& h);

}  // namespace fg
