// The journal lines of the virtual modem and their budget.
#include "vmodem/call_journal.h"

#include <algorithm>

namespace fg {

namespace {

// Builds the text for a call's arrival and end, and passes lines to the sink under a budget. Each
// line let through costs one unit, and units grow back with the time the caller passes in. There
// is no timer, so a count of dropped lines appears only with the next line let through.
constexpr int kBurst = 30;              // lines written at once before the rate applies
constexpr int64_t kLineEveryMs = 2000;  // then one line every 2 s (30 a minute)
constexpr const char* kPrefix = "vmodem: ";

// Negative spans become 0 and fractions are cut: 1999 ms gives "1 s".
std::string seconds(int64_t ms) { return std::to_string(std::max<int64_t>(ms, 0) / 1000) + " s"; }

}  // namespace

const char* link_kind_name(LinkKind kind) {
    switch (kind) {
        case LinkKind::kTelnet:
            return "telnet";
        case LinkKind::kRaw:
            return "raw";
        case LinkKind::kSsh:
            return "ssh";
        case LinkKind::kWeb:
            return "web";
    }
    return "?";
}

std::string journal_arrival(int number, LinkKind kind, const PeerName& peer,
                            std::string_view verdict) {
    std::string line = "call " + std::to_string(number) + " " + link_kind_name(kind) + " ";
    line += peer.text();
    line += " ";
    line += verdict;
    return line;
}

std::string journal_end(const CallRecord& call, int64_t now_ms) {
    std::string line = "call " + std::to_string(call.number) + " ended after " +
                       seconds(now_ms - call.arrived) + ", ";
    if (call.answered != kNever)
        line += "answered after " + seconds(call.answered - call.arrived);
    else
        line += call.no_answer ? "NO ANSWER" : "not answered";
    line +=
        ", " + std::to_string(call.in) + " bytes in, " + std::to_string(call.out) + " bytes out";
    return line;
}

void CallJournal::write(int64_t now_ms, std::string_view text) {
    if (!sink_) return;
    // The first line written with a sink set starts the budget full.
    if (refilled_ == kNever) {
        refilled_ = now_ms;
        budget_ = kBurst;
    }
    if (now_ms > refilled_) {
        const int64_t grown = (now_ms - refilled_) / kLineEveryMs;
        budget_ = static_cast<int>(std::min<int64_t>(kBurst, budget_ + grown));
        // Below the cap only whole steps are used up: 5000 ms adds 2 lines and moves the mark
        // 4000, keeping 1000 ms towards the next. At the cap, spare time is dropped.
        refilled_ = budget_ == kBurst ? now_ms : refilled_ + grown * kLineEveryMs;
    }
    if (budget_ == 0) {
        ++left_out_;
        return;
    }
    --budget_;
    // This notice costs no budget, so one unit can emit two lines.
    if (left_out_ > 0) {
        sink_(kPrefix + std::to_string(left_out_) + " lines left out: too many connections");
        left_out_ = 0;
    }
    sink_(kPrefix + std::string(text));
}

}  // namespace fg
