// Line lending: a script ("/bin/sh SCRIPT ARG...", an external protocol or the
// remote shell) gets the caller's line for as long as it runs. Its standard
// input and output are a pseudo-terminal whose master side the host bridges to
// the Line inside the one wait (Clock::wait), so whatever the Line does itself
// (telnet, pacing) stays in force; standard error is the host's own (the local
// console). The child runs in a new session with the pseudo-terminal as its
// controlling terminal, so job control and Ctrl-C work there.
//
// The pseudo-terminal starts in the mode of a login terminal: echo, line
// editing (the caller's Backspace erases: DEL or Ctrl-H as the line has seen
// it typed, Ctrl-H until then, and learnt from the caller's typing while the
// script runs), CR read as newline, newline written as CR LF, Ctrl-C and
// Ctrl-S/Ctrl-Q; programs such as sz set their own mode. Its window size is
// the caller's (Line::terminal; 80 x 25 when the line does not know it), and
// follows the caller's window while the script runs.
//
// Bytes move through two bounded buffers with back-pressure: a side is not
// read while the other cannot take more, so a slow line slows the child down
// and a child that does not read leaves the caller's bytes in the line.
//
// Whoever lends the line must stop reading it meanwhile (com_suspend before,
// com_resume after): the lending services the Line itself. The line is
// binary (Line::set_binary) while the script runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/child.h"
#include "platform/clock.h"
#include "platform/line.h"

namespace fg {

// 2 s: what a script and every process it started get after SIGHUP to end
// themselves before SIGTERM.
constexpr int64_t kLendKillGraceMs = 2000;
// 1 s: what those still running get after SIGTERM before SIGKILL.
constexpr int64_t kLendTermGraceMs = 1000;
// 5 s: how long output left in the pseudo-terminal after the child ended may
// take to reach the line (a slow line is not waited for without end).
constexpr int64_t kLendDrainMs = 5000;
// How often a run that writes files (an upload) has the disk's room looked at.
constexpr int64_t kLendRoomCheckMs = 1000;

struct LendSpec {
    std::string script;             // run as "/bin/sh SCRIPT ARG..."
    std::vector<std::string> args;  // each one word, never split or expanded
    std::string cwd;                // the child's current directory; empty: the host's
    long speed_bps = 0;             // the speed the terminal reports (0: the system's default)
    std::function<bool()> stop_requested = [] { return false; };
    // Set for a program that receives a file: false once the disk has no more
    // room to give it. Asked every room_check_ms while the script runs.
    std::function<bool()> room_left;
    int64_t room_check_ms = kLendRoomCheckMs;
    // For such a program: the largest file it may write (ChildSpec), the
    // room the disk has for it when it starts; room_left is the watch over
    // what it writes in several files.
    std::optional<int64_t> file_size_limit;
    int64_t kill_grace_ms = kLendKillGraceMs;
    int64_t term_grace_ms = kLendTermGraceMs;
    int64_t drain_ms = kLendDrainMs;
};

// Why the lending ended.
enum class LendEnd {
    kNotStarted,   // the script could not be started; error says why
    kChildEnded,   // the script ended by itself
    kCarrierLost,  // the carrier dropped or the line went away; the script was ended
    kStopped,      // a stop was requested; the script was ended
    kNoRoom,       // the disk had no more room for what it receives; the script
                   // was ended
};

struct LendResult {
    LendEnd end = LendEnd::kNotStarted;
    // The script's exit code 0..255, kChildSignalBase + N after signal N, or
    // kChildNotStarted.
    int status = kChildNotStarted;
    std::string error;  // one line, when it was not started
    bool operator==(const LendResult&) const = default;
};

// Runs the script on a pseudo-terminal bridged to line and returns when it has
// ended (and been reaped), moving bytes and servicing line in clock's wait. A
// lost carrier (line.dcd() false, or the line reports gone) or a stop request
// ends the script; so does its own end, for what it leaves running. Either way
// every process it started ends before the return: the process groups of its
// session get SIGHUP (as at a terminal's hang-up), and after the kill grace
// every process that descends from it (background jobs, jobs that ignore
// SIGHUP, daemons with a session of their own, which the host inherits as
// their subreaper meanwhile) SIGTERM, and SIGKILL after the term grace; each
// is reaped. Nothing is started when the carrier is already gone or a stop is
// already requested (end says which).
[[nodiscard]] LendResult lend_line_run(Clock& clock, Line& line, const LendSpec& spec);

}  // namespace fg
