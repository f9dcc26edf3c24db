// The virtual modem's journal: one line when a connection arrives (its
// transport, the caller's address and port, and whether it rings, is told
// BUSY or is refused), one when a call ends (how long, whether it was
// answered, the bytes each way), and one when an address is held off for
// failed logons. The lines go to a sink (a headless host's standard output).
// A flood of connections cannot fill the journal: past a burst, lines are
// let through at a steady rate and the ones left out are counted.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "vmodem/call_link.h"
#include "vmodem/net.h"

namespace fg {

using JournalSink = std::function<void(std::string_view line)>;

// "telnet", "raw", "ssh" or "web".
[[nodiscard]] const char* link_kind_name(LinkKind kind);

// One incoming call, from its arrival to its end.
struct CallRecord {
    int number = 0;
    LinkKind kind = LinkKind::kTelnet;
    PeerName peer;
    int64_t arrived = 0;
    int64_t answered = kNever;
    bool no_answer = false;  // ended by the modem after ringing unanswered
    uint64_t in = 0;         // bytes from the caller
    uint64_t out = 0;        // bytes to the caller
};

// "call 3 telnet 192.0.2.7:50412 ringing"
[[nodiscard]] std::string journal_arrival(int number, LinkKind kind, const PeerName& peer,
                                          std::string_view verdict);
// "call 3 ended after 312 s, answered after 8 s, 1204 bytes in, 48211 bytes out"
[[nodiscard]] std::string journal_end(const CallRecord& call, int64_t now_ms);

class CallJournal {
public:
    void set_sink(JournalSink sink) { sink_ = std::move(sink); }
    // The number of the next connection.
    [[nodiscard]] int next_number() { return ++connections_; }
    // Writes "vmodem: " and text as one line, when the budget allows.
    void write(int64_t now_ms, std::string_view text);

private:
    JournalSink sink_;
    int connections_ = 0;
    int64_t refilled_ = kNever;  // when the budget last grew
    int budget_ = 0;
    long left_out_ = 0;
};

}  // namespace fg
