// The activity log: each call or call event is written to the session file
// FERNGATE.TMP in the boot directory while it lasts, and then put in front of
// FERNGATE.LOG, newest entry first.
//
// The callers decide whether to log (LOG: in the configuration); on top of
// that, log_logon and log_event open no entry while the log is disabled, and
// every operation does nothing while no session file is open. A log that
// cannot be written (read-only boot directory, full disk) is silent: the host
// goes on serving and nothing committed is ever lost.
#pragma once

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

// Opens an entry with the logon line; upper-cases both names in place.
void log_logon(Host& h, char* first, char* last);
// Opens an entry with the call-event line (index 0-based).
void log_event(Host& h, int event_index);
// Appends a complete line ("\t...\n") to the open entry.
void log_text(Host& h, const char* text);
// Writes the closing line of the reason, closes the entry and merges it.
void log_logoff(Host& h, int reason);
// Closes a stale entry, merges a session file still on disk, then opens a new
// one for appending (h.log.file stays closed when that fails).
void log_open(Host& h);
// Puts the session file in front of the log; ends in the start-up directory.
void log_merge(Host& h);
// Flushes the open session file and forces it to the disk.
void log_commit(Host& h);

}  // namespace fg
