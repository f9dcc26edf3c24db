// The scripted side of a call event: lines of the remote, logon, directory
// changes, the request of each transfer, goodbye.
#include "events/remote_script.h"

#include <algorithm>
#include <cstdio>

#include "comm/modem.h"
#include "comm/timer.h"
#include "comm/uart.h"
#include "core/log.h"
#include "events/remote_transfer.h"

namespace fg {

namespace {

constexpr long kSendMs = 1000;            // per-character wait of every text sent
constexpr long kFirstByteMs = 10000;      // a line's first byte
constexpr long kNextByteMs = 1000;        // the bytes after it: silence ends the line
constexpr int kRemoteLineMax = 127;       // characters kept of a line
constexpr int kSilentReads = 6;           // empty reads in a row before giving up
constexpr int64_t kMenuPromptMs = 60000;  // await_menu_prompt
constexpr int kAttempts = 3;              // directory change and transfer request
constexpr long kRetryPauseMs = 500;       // after a failed directory change
constexpr size_t kRemoteNameMax = 12;     // a DOS file name: what the remote's U takes

bool has(const std::string& line, const char* word) { return line.find(word) != std::string::npos; }

// A send cut short by the end of the call: the next read returns at once.
void send(Host& h, const std::string& text) {
    (void)send_string(h, text.c_str(), kSendMs, Scope::Call);
}

// Stages of the phases (Phase::advance): each counts as progress once.
constexpr unsigned kStageName = 1, kStagePassword = 2;     // the logon
constexpr unsigned kStageOverwrite = 1, kStageBackup = 2;  // a transfer request
constexpr unsigned kStageGoodbye = 1;                      // the goodbye

// One read: the bytes up to a line feed, a silence or the 127th byte;
// nullopt once end has passed.
std::optional<std::string> read_one(Host& h, Deadline end) {
    std::string line;
    long wait = kFirstByteMs;
    for (;;) {
        const int64_t left = end.at - h.os.now_ms();
        if (left <= 0) return std::nullopt;
        const long ms = static_cast<long>(std::min<int64_t>(wait, left));
        // The call is over (carrier lost under carrier watch, a stop request).
        const ByteIn in = get_byte_timeout(h, ms, Scope::Call);
        if (in.over != CallOver::None) return std::nullopt;
        const int ch = in.byte;
        if (ch == kNoByte && ms < wait) return std::nullopt;  // cut short by end
        if (ch == kNoByte || ch == '\n') return line;
        line += static_cast<char>(ch);
        if (ch != '\r') wait = kNextByteMs;
        if (static_cast<int>(line.size()) >= kRemoteLineMax) return line;
    }
}

// A read of the phase that gave nothing: the step is over when the phase
// ran out of time (logged as the step's failure), else the attempt ends.
StepEnd read_ended(Host& h, const Phase& phase, const CallTransfer& t) {
    if (!phase.expired()) return StepEnd::Again;
    log_event_transfer(h, t.direction, t.file_name, false);
    return StepEnd::Failed;
}

// The begin phase after the protocol number: the transfer itself once
// "Begin" comes.
StepEnd begin_phase(Host& h, const EventRun& run, int j, const std::string& remote_name) {
    const CallTransfer& t = event_step(h, run.k, j);
    const Phase phase(h, run);
    for (;;) {
        const auto line = read_remote_line(h, phase.end());
        if (!line) return read_ended(h, phase, t);
        if (has(*line, "Select")) return StepEnd::Again;
        if (!has(*line, "Begin")) continue;
        return t.direction == TransferDirection::Receive ? receive_remote_file(h, run, j)
                                                         : send_remote_file(h, run, j, remote_name);
    }
}

// One attempt of a transfer request.
StepEnd request_once(Host& h, const EventRun& run, int j, const std::string& command,
                     const std::string& remote_name) {
    const CallTransfer& t = event_step(h, run.k, j);
    Phase phase(h, run);
    send(h, command);
    for (;;) {
        const auto line = read_remote_line(h, phase.end());
        if (!line) return read_ended(h, phase, t);
        if (has(*line, "not found")) {
            log_event_file(h, EventFileTrouble::NotFound, t.file_name);
        } else if (has(*line, "Overwrite")) {
            if (!t.replace) {
                send(h, "N\r");
                return StepEnd::Again;
            }
            send(h, "Y\r");
            phase.advance(kStageOverwrite);
        } else if (has(*line, "backup")) {
            send(h, "Y\r");
            phase.advance(kStageBackup);
        } else if (has(*line, "Select One")) {
            return StepEnd::Again;
        } else if (has(*line, "<ENTER>")) {
            send(h, "\r");
        } else if (has(*line, "number")) {
            send(h, std::to_string(static_cast<int>(t.protocol)) + "\r");
            return begin_phase(h, run, j, remote_name);
        }
    }
}

// The checks before a step; false (shown and logged) when the local file
// cannot serve it.
bool local_file_ready(Host& h, const CallTransfer& t, const std::string& remote_name) {
    if (t.direction == TransferDirection::Receive) {
        if (receive_check(h, t.file_name)) return true;
        h.os.console.out("Unable to open destination file\n");
        log_event_file(h, EventFileTrouble::NoDestination, t.file_name);
        return false;
    }
    DosFile f = h.os.fs.open(t.file_name, OpenMode::Read, false);
    if (!f.is_open()) {
        h.os.console.out("Unable to open source file\n");
        log_event_file(h, EventFileTrouble::NoSource, t.file_name);
        return false;
    }
    (void)f.close();
    // A name the remote's U command cannot take (a relative path longer than
    // a DOS file name) would be cut short into another name: refused here.
    if (remote_name.size() > kRemoteNameMax) {
        h.os.console.out("Source file name too long for the remote\n");
        log_event_file(h, EventFileTrouble::NameTooLong, t.file_name);
        return false;
    }
    return true;
}

}  // namespace

const CallTransfer& event_step(const Host& h, int k, int j) {
    return h.cfg.events[static_cast<size_t>(k)].transfers[static_cast<size_t>(j)];
}

std::optional<std::string> read_remote_line(Host& h, Deadline end) {
    for (int empty = 0;;) {
        auto line = read_one(h, end);
        if (!line) return std::nullopt;
        if (!line->empty()) {
            if (h.cfg.call_trace) h.os.console.mirror(*line + "\n");
            return line;
        }
        if (++empty == kSilentReads) return std::nullopt;
        send(h, "\r");
    }
}

bool await_menu_prompt(Host& h, Deadline end) {
    const int64_t start = h.os.now_ms();
    for (;;) {
        const auto line = read_remote_line(h, end);
        if (!line) return false;
        if (has(*line, "Select")) return true;
        if (h.os.now_ms() - start >= kMenuPromptMs) return false;
    }
}

bool script_logon(Host& h, const EventRun& run) {
    const CallEvent& ev = h.cfg.events[static_cast<size_t>(run.k)];
    Phase phase(h, run);
    for (;;) {
        const auto line = read_remote_line(h, phase.end());
        if (!line) {
            log_remote_logon_failure(h);
            return false;
        }
        if (has(*line, "Enter First Name")) {
            send(h, ev.remote_first + " " + ev.remote_last + "\r");
            phase.advance(kStageName);
        } else if (has(*line, "Enter Password")) {
            send(h, ev.remote_password + "\r");
            phase.advance(kStagePassword);
        } else if (has(*line, "<ENTER>")) {
            send(h, "\r");
        } else if (has(*line, "Select")) {
            send(h, "X\r");
            return true;
        }
    }
}

bool run_transfers(Host& h, const EventRun& run) {
    if (!await_menu_prompt(h, run.end)) return false;
    const CallEvent& ev = h.cfg.events[static_cast<size_t>(run.k)];
    for (int j = 0; j < ev.transfer_count && j < kMaxTransfers; ++j) {
        if (h.call.over != CallOver::None) break;  // the reason the reads found
        if (passed(h, run.end)) break;             // the event's time is up
        if (change_remote_dir(h, run, j)) (void)transfer_step(h, run, j);
    }
    return true;
}

bool change_remote_dir(Host& h, const EventRun& run, int j) {
    const CallTransfer& t = event_step(h, run.k, j);
    if (t.remote_dir.empty()) return true;
    const std::string command = "C " + t.remote_dir + "\r";
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const Phase phase(h, run);
        send(h, command);
        for (;;) {
            const auto line = read_remote_line(h, phase.end());
            if (!line && read_ended(h, phase, t) == StepEnd::Failed) return false;
            if (!line || has(*line, "<ENTER>") || has(*line, "Select One") ||
                has(*line, "Unable to access") || has(*line, "do not have permission"))
                break;
            if (has(*line, "successful")) {
                send(h, "\r");
                return await_menu_prompt(h, phase.end());
            }
        }
        if (delay_ms(h, kRetryPauseMs, Scope::Call) != CallOver::None) break;
    }
    return false;
}

std::string remote_send_name(const std::string& local) {
    if (local.size() >= 2 && local[1] == ':') {
        const size_t slash = local.rfind('\\');
        return slash == std::string::npos ? std::string() : local.substr(slash + 1);
    }
    return local;
}

bool transfer_step(Host& h, const EventRun& run, int j) {
    const CallTransfer& t = event_step(h, run.k, j);
    drain_input(h);
    const bool receive = t.direction == TransferDirection::Receive;
    const std::string remote_name = receive ? t.file_name : remote_send_name(t.file_name);
    if (!local_file_ready(h, t, remote_name)) return false;
    const std::string command = (receive ? "D " : "U ") + remote_name + "\r";
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const StepEnd e = request_once(h, run, j, command, remote_name);
        if (e == StepEnd::Done) return true;
        if (e == StepEnd::Failed) break;
        if (h.call.over != CallOver::None) break;  // the reason the reads found
    }
    return false;
}

CallOver remote_goodbye(Host& h, const EventRun& run) {
    Phase phase(h, run);
    send(h, "\r");
    for (;;) {
        const auto line = read_remote_line(h, phase.end());
        if (!line) break;
        if (has(*line, "Select")) {
            send(h, "G\r");
            phase.advance(kStageGoodbye);
        } else if (has(*line, "comment")) {
            send(h, "\r");
            break;
        }
    }
    return hang_up(h).over;
}

}  // namespace fg
