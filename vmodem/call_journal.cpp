// The journal lines of the virtual modem and their budget.
#include "vmodem/call_journal.h"

#include <algorithm>
#include <cstdio>

namespace fg {

namespace {

// Each JournalKind has a budget of this size to itself, so a flood of refusals cannot use up the
// lines of another kind.
constexpr int kBurst = 30;              // lines written at once before the rate applies
constexpr int64_t kLineEveryMs = 2000;  // then one line every 2 s (30 a minute)
constexpr const char* kPrefix = "vmodem: ";

// Rounds down to whole seconds, so 1999 ms reads "1 s"; a negative span reads "0 s".
std::string seconds(int64_t ms) { return std::to_string(std::max<int64_t>(ms, 0) / 1000) + " s"; }

// Bytes outside printable ASCII as \xNN; with fields, the backslash too, so
// that a caller cannot write what reads as an escape. A whole line leaves
// the backslash alone: its caller-supplied parts are fields already, whose
// escapes must read as they were made.
void escape_into(std::string& out, std::string_view text, bool field) {
    for (char ch : text) {
        // Unsigned, because a plain char from 0x80 up may be negative and would print as more than
        // two hex digits.
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x20 && b < 0x7F && (b != '\\' || !field)) {
            out.push_back(ch);
            continue;
        }
        char esc[5];
        std::snprintf(esc, sizeof esc, "\\x%02X", b);
        out += esc;
    }
}

}  // namespace

// The result is never longer than max, escapes counted. With max 8, "abcdefgh" stays whole, while
// "abcdefghij" passes 8 at its ninth character, is cut back to keep = 5 and becomes "abcde...".
// Because keep is noted only between input bytes, an escape is never split.
std::string journal_field(std::string_view text, size_t max) {
    constexpr std::string_view kCut = "...";
    std::string out;
    size_t keep = 0;  // the length to cut back to: whole escapes, and room for the mark
    for (size_t i = 0; i < text.size(); ++i) {
        if (out.size() + std::min(max, kCut.size()) <= max) keep = out.size();
        escape_into(out, text.substr(i, 1), true);
        if (out.size() > max) {
            out.resize(keep);
            out += kCut.substr(0, max - keep);
            break;
        }
    }
    return out;
}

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
    // no_answer matters only while answered is still kNever.
    if (call.answered != kNever)
        line += "answered after " + seconds(call.answered - call.arrived);
    else
        line += call.no_answer ? "NO ANSWER" : "not answered";
    line +=
        ", " + std::to_string(call.in) + " bytes in, " + std::to_string(call.out) + " bytes out";
    return line;
}

std::string journal_logon(int number, LogonOutcome outcome, std::string_view name) {
    const bool on = outcome == LogonOutcome::kLoggedOn;
    std::string upper(name);  // as the activity log writes names
    // Raised before journal_field adds its escapes, whose "\x" would otherwise turn into "\X".
    // Bytes outside a to z stay as they are.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return "call " + std::to_string(number) + (on ? " logon " : " failed logon ") +
           journal_field(upper, kJournalFieldMax);
}

// Without a sink nothing is spent or counted. Otherwise the line costs one unit of its kind's
// budget, which starts full at the first write.
void CallJournal::write(int64_t now_ms, std::string_view text, JournalKind kind) {
    if (!sink_) return;
    Budget& b = budgets_[static_cast<size_t>(kind)];
    if (b.refilled == kNever) {
        b.refilled = now_ms;
        b.left = kBurst;
    }
    if (now_ms > b.refilled) {
        const int64_t grown = (now_ms - b.refilled) / kLineEveryMs;
        b.left = static_cast<int>(std::min<int64_t>(kBurst, b.left + grown));
        // The part of an interval not yet used is carried over: empty at 0 and asked at 5000 ms,
        // the budget gains 2 and refilled becomes 4000. A full budget restarts at now_ms, so quiet
        // time earns no credit beyond kBurst.
        b.refilled = b.left == kBurst ? now_ms : b.refilled + grown * kLineEveryMs;
    }
    if (b.left == 0) {
        ++b.left_out;
        return;
    }
    --b.left;
    // The count of dropped lines goes out just ahead of the next line of this kind that fits, and
    // costs no budget itself.
    if (b.left_out > 0) {
        sink_(kPrefix + std::to_string(b.left_out) + " lines left out: too many connections");
        b.left_out = 0;
    }
    std::string line = kPrefix;
    escape_into(line, text, false);
    sink_(line);
}

void CallJournal::refused(int64_t now_ms, int number, LinkKind kind, const PeerName& peer,
                          std::string_view why) {
    // Expired windows close first, so a refusal after its window gets a line of its own instead of
    // adding to the old count.
    tick(now_ms);
    auto key = std::make_pair(peer.addr, std::string(why));
    auto it = refusing_.find(key);
    if (it != refusing_.end()) {
        ++it->second.more;
        return;
    }
    // Bounds the map however many addresses call. Further pairs of address and reason get no line
    // of their own; they share one count, which keeps the time of the first and the reason of the
    // latest.
    if (refusing_.size() >= kRefusingAddresses) {
        if (others_.more++ == 0) others_.since = now_ms;
        others_.why = why;
        return;
    }
    refusing_.emplace(std::move(key), Refusing{now_ms, 0, std::string(why)});
    write(now_ms, journal_arrival(number, kind, peer, std::string("refused, ") + std::string(why)),
          JournalKind::kRefusal);
}

// With all set, windows are summed up whatever their age. An entry with no repeats goes silently,
// as its one refusal was already passed to write.
void CallJournal::tick(int64_t now_ms, bool all) {
    for (auto it = refusing_.begin(); it != refusing_.end();) {
        if (!all && now_ms - it->second.since < kRefusalWindowMs) {
            ++it;
            continue;
        }
        const std::string& addr = it->first.first;
        if (it->second.more > 0) summarise(now_ms, addr.empty() ? "unknown" : addr, it->second);
        // Erased only after summarise, since addr refers into this entry.
        it = refusing_.erase(it);
    }
    if (others_.more > 0 && (all || now_ms - others_.since >= kRefusalWindowMs)) {
        summarise(now_ms, "other addresses", others_);
        others_ = Refusing{};
    }
}

// "203.0.113.5: 57 more connections refused in 60 s: too many handshakes"
void CallJournal::summarise(int64_t now_ms, const std::string& who, const Refusing& r) {
    // Summaries draw on the refusal budget too. The span is the time really passed, which can
    // exceed the window if tick comes late.
    write(now_ms,
          who + ": " + std::to_string(r.more) + " more connections refused in " +
              seconds(now_ms - r.since) + ": " + r.why,
          JournalKind::kRefusal);
}

}  // namespace fg
