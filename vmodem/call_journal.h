// The virtual modem's journal: one line when a connection arrives (its
// transport, the caller's address and port, and whether it rings, is told
// BUSY or is refused), one when a call ends (how long, whether it was
// answered, the bytes each way), one for each caller's logon and failed
// logon (the account name as typed), and one when an address is held off for
// failed logons. The lines go to a sink (a headless host's standard output).
// A flood of connections cannot fill the journal: past a burst, lines are
// let through at a steady rate and the ones left out are counted. Calls,
// logons and hold-offs have a budget of their own, which refused
// connections never spend; and refusals from one address are written once
// and then summed up, so a flood of them shows as a few lines.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/line.h"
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

// A field a caller chose (a name, an SSH user name, an HTTP header's value)
// as a journal line shows it: control bytes, bytes above 0x7E and the
// backslash written as \xNN, and cut to at most max bytes (escapes kept
// whole, "..." at the end marking a cut), so that no field can break a line,
// forge one or run on without end.
constexpr size_t kJournalFieldMax = 64;
[[nodiscard]] std::string journal_field(std::string_view text, size_t max = kJournalFieldMax);

// What a journal line is about; each kind has its own budget.
enum class JournalKind {
    kCall = 0,     // a connection that rings or is told BUSY, a call's end
    kLogon = 1,    // a logon, a failed logon, an address held off
    kRefusal = 2,  // a connection a listener closed before it became a call
};

// "call 3 telnet 192.0.2.7:50412 ringing"
[[nodiscard]] std::string journal_arrival(int number, LinkKind kind, const PeerName& peer,
                                          std::string_view verdict);
// "call 3 ended after 312 s, answered after 8 s, 1204 bytes in, 48211 bytes out"
[[nodiscard]] std::string journal_end(const CallRecord& call, int64_t now_ms);
// "call 7 logon ALICE JOHNSON" or "call 8 failed logon MALLORY X": the name
// in upper case (ASCII letters) as a journal field (journal_field,
// kJournalFieldMax bytes at most).
[[nodiscard]] std::string journal_logon(int number, LogonOutcome outcome, std::string_view name);

class CallJournal {
public:
    // A refusal summary covers this long from an address's first refusal.
    static constexpr int64_t kRefusalWindowMs = 60'000;
    // Addresses (with a reason) whose refusals are summed up one by one; the
    // rest together.
    static constexpr size_t kRefusingAddresses = 64;

    void set_sink(JournalSink sink) { sink_ = std::move(sink); }
    // The number of the next connection.
    [[nodiscard]] int next_number() { return ++connections_; }
    // Writes "vmodem: " and text as one line, when the kind's budget allows
    // (bytes outside printable ASCII escaped as journal_field does, uncut; a
    // backslash is left as it is, so the escapes of fields read as made).
    void write(int64_t now_ms, std::string_view text, JournalKind kind = JournalKind::kCall);
    // A refused connection: the first from an address for a reason in a
    // window is written as its arrival line; the others are counted and
    // summed up in one line when the window ends (at a later refusal or tick).
    void refused(int64_t now_ms, int number, LinkKind kind, const PeerName& peer,
                 std::string_view why);
    // Writes the refusal summaries whose window has ended (all of them when
    // all is set: the modem closes).
    void tick(int64_t now_ms, bool all = false);

private:
    struct Budget {
        int64_t refilled = kNever;  // when the budget last grew
        int left = 0;
        long left_out = 0;
    };
    struct Refusing {
        int64_t since = 0;  // the window's start
        long more = 0;      // refusals after the one written
        std::string why;    // the reason (for others_, the last one's)
    };
    // who: the address, or "other addresses" for others_.
    void summarise(int64_t now_ms, const std::string& who, const Refusing& r);
    // By address and reason.
    JournalSink sink_;
    int connections_ = 0;
    std::array<Budget, 3> budgets_{};
    std::map<std::pair<std::string, std::string>, Refusing> refusing_;
    Refusing others_;  // from addresses beyond kRefusingAddresses
};

}  // namespace fg
