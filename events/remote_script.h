// The caller's part against a remote host of the same kind, played by a call
// event: reading the remote's lines, the scripted logon, the directory change
// and the request of each transfer with the remote's own commands, and the
// goodbye. Everything is driven by fixed words in the lines the remote sends.
#pragma once

#include <optional>
#include <string>

#include "events/event_run.h"
#include "host/host.h"

namespace fg {

// The next non-empty line of the remote (a line feed ends it, a carriage
// return is kept in it; 1 s of silence after a byte ends it too, so a prompt
// without a line end counts as a line). An empty read is answered with a "\r"
// nudge; nullopt after six empty reads of 10 s, at once when the carrier is
// lost under carrier watch or the call is over, and when end passes.
[[nodiscard]] std::optional<std::string> read_remote_line(Host& h, Deadline end = {});
// True once a line containing "Select" came; false when none did within 60 s
// or by end, or the remote fell silent.
[[nodiscard]] bool await_menu_prompt(Host& h, Deadline end = {});
// Answers the remote's logon prompts with the event's names and password and
// switches it to expert mode; false (logged) when the remote fell silent or
// the logon made no progress within the phase limit.
[[nodiscard]] bool script_logon(Host& h, const EventRun& run);
// The transfers of the event in order; false when the remote's command
// prompt never came.
bool run_transfers(Host& h, const EventRun& run);
// Changes the remote directory of step j (nothing to do for an empty path);
// false when it failed three times, or (logged as the step's failure) ran
// out of time.
[[nodiscard]] bool change_remote_dir(Host& h, const EventRun& run, int j);
// Requests and runs transfer step j, up to three attempts; true when the
// file was transferred. A phase out of time ends the step (logged).
bool transfer_step(Host& h, const EventRun& run, int j);
// The name a send step gives the remote: after the last backslash when the
// local name starts with a drive letter ("" without a backslash), else the
// local name itself.
[[nodiscard]] std::string remote_send_name(const std::string& local);
// Says goodbye to the remote (no comment) and hangs up, within a phase
// limit; Stop when a stop was asked for by the end of the hang-up.
[[nodiscard]] CallOver remote_goodbye(Host& h, const EventRun& run);

// Transfer step j of event k.
[[nodiscard]] const CallTransfer& event_step(const Host& h, int k, int j);

}  // namespace fg
