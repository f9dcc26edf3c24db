// AT command lines: collection with echo, execution against the settings,
// and the result texts.
#include "vmodem/hayes.h"

#include <cctype>
#include <cstdio>

namespace fg {

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kBs = 8;
constexpr uint8_t kEscapePlus = '+';
constexpr uint8_t kGuard50ths = 50;  // 1 s
constexpr uint8_t kCarrierWaitS = 30;
constexpr long kNoNumber = -1;
constexpr long kTooBig = 100000;  // any value past every register's range
constexpr int kMaxSetting = 255;

// The modem's identification for I.
constexpr const char* kIdent = "Ferngate Plus virtual modem";

// Hardware settings a real modem has and this one accepts without effect.
constexpr std::string_view kPlainLenient = "BCLMNPTWXY";
constexpr std::string_view kAmpLenient = "ABCDGJKLMPQRSTVWXY";

// At the end peek() and next() return NUL, which is neither digit nor letter, so the scanning
// loops below stop without a bounds test of their own.
struct Cursor {
    std::string_view s;
    size_t i = 0;
    bool done() const { return i >= s.size(); }
    char peek() const { return done() ? '\0' : s[i]; }
    char next() { return done() ? '\0' : s[i++]; }
};

// A decimal number at the cursor, kNoNumber when none, kTooBig when huge.
long read_number(Cursor& c) {
    if (!std::isdigit(static_cast<unsigned char>(c.peek()))) return kNoNumber;
    long v = 0;
    while (std::isdigit(static_cast<unsigned char>(c.peek()))) {
        v = v * 10 + (c.next() - '0');
        // Clamping on each digit keeps v from overflowing however long the number is, while all
        // its digits are still consumed.
        if (v > kTooBig) v = kTooBig;
    }
    return v;
}

// A 0/1 switch such as E1: absent means 0.
bool read_switch(Cursor& c, bool& out) {
    long n = read_number(c);
    if (n == kNoNumber) n = 0;
    // A bare E therefore means E0. E2 and a clamped number both fail here.
    if (n > 1) return false;
    out = n == 1;
    return true;
}

std::string reg_text(const HayesSettings& s, int value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%03d", value);
    return s.verbose ? "\r\n" + std::string(buf) + "\r\n" : std::string(buf) + "\r\n";
}

// Sn=v or Sn? after the S.
bool run_sreg(HayesSettings& s, Cursor& c, HayesReply& r) {
    long reg = read_number(c);
    // Also stops a clamped number, so reg is a valid index into sreg below. S256 fails.
    if (reg == kNoNumber || reg >= kSRegCount) return false;
    char op = c.next();
    if (op == '?') {
        r.info += reg_text(s, s.sreg[reg]);
        return true;
    }
    if (op != '=') return false;
    long v = read_number(c);
    // "S0=" with no value stores 0.
    if (v == kNoNumber) v = 0;
    if (v > kMaxSetting) return false;
    s.sreg[reg] = static_cast<uint8_t>(v);
    return true;
}

bool is_in(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }

// The dial string after D: a leading T or P (tone, pulse) is not part of it.
std::string dial_string(std::string_view rest) {
    size_t i = 0;
    while (i < rest.size() && rest[i] == ' ') ++i;
    // Removes one letter only and keeps what follows: "T 555" gives " 555" with its space.
    if (i < rest.size() && is_in("TPtp", rest[i])) ++i;
    return std::string(rest.substr(i));
}

// An extended command (+NAME, +NAME=values, +NAME?, +NAME=?): settings of a
// real modem's data pump, accepted and ignored up to the next ';'.
bool skip_extended(Cursor& c) {
    if (!std::isalpha(static_cast<unsigned char>(c.peek()))) return false;
    while (std::isalnum(static_cast<unsigned char>(c.peek()))) c.next();
    // Without '=' or '?' only the name is skipped, and the characters after it run as ordinary
    // commands. Otherwise the cursor stops on the ';', which run_one accepts as a command that
    // does nothing.
    if (c.peek() != '=' && c.peek() != '?') return true;
    while (!c.done() && c.peek() != ';') c.next();
    return true;
}

// One command at the cursor; false when it is not understood.
bool run_one(HayesSettings& s, Cursor& c, HayesReply& r) {
    // Taking a character before anything else means each call moves the cursor on, so the loop in
    // hayes_run ends.
    char cmd = static_cast<char>(std::toupper(static_cast<unsigned char>(c.next())));
    bool sw = false;
    switch (cmd) {
        case ' ':
            return true;
        case 'E':
            return read_switch(c, s.echo);
        case 'V':
            return read_switch(c, s.verbose);
        case 'Q':
            return read_switch(c, s.quiet);
        case 'H':
            if (!read_switch(c, sw)) return false;
            // An H1 later in the line does not cancel the hang-up an earlier H or Z asked for.
            r.hang_up = r.hang_up || !sw;  // H1 (off hook) has nothing to do here
            return true;
        case 'Z':
            // The profile number is read only to move past it; left in place, its digit would run
            // as a command and fail the line.
            read_number(c);
            // The rest of the line still runs, now against the defaults: "ZE0" ends with factory
            // settings and echo off.
            s = hayes_defaults();
            r.hang_up = true;
            return true;
        case 'A':
            r.action = HayesAction::kAnswer;
            // A, D and O move the cursor to the end, so nothing after them runs and a line has at
            // most one action. hang_up may still be set beside it, as in "H0DT5".
            c.i = c.s.size();
            return true;
        case 'D':
            r.action = HayesAction::kDial;
            r.dial = dial_string(c.s.substr(c.i));
            c.i = c.s.size();
            return true;
        case 'O':
            // O and O1 ask for the same thing; O2 fails before the action is set.
            if (!read_switch(c, sw)) return false;
            r.action = HayesAction::kOnline;
            c.i = c.s.size();
            return true;
        case 'S':
            return run_sreg(s, c, r);
        case 'I':
            read_number(c);
            r.info +=
                s.verbose ? "\r\n" + std::string(kIdent) + "\r\n" : std::string(kIdent) + "\r\n";
            return true;
        case '&': {
            char sub = static_cast<char>(std::toupper(static_cast<unsigned char>(c.next())));
            if (sub == 'F') {
                read_number(c);
                // Unlike Z, this resets the settings without asking for a hang-up.
                s = hayes_defaults();
                return true;
            }
            // A lone '&' at the end of the line gives NUL here, which is not in the set, so the
            // line fails.
            if (!is_in(kAmpLenient, sub)) return false;
            // A missing number is accepted. Only one that reached the clamp, 100000 or more, is
            // refused.
            return read_number(c) != kTooBig;
        }
        case ';':
            return true;
        case '+':
            return skip_extended(c);
        case '\\':
        case '%':
            // A letter must follow the prefix: "\N3" passes and "\3" does not.
            if (!std::isalpha(static_cast<unsigned char>(c.next()))) return false;
            return read_number(c) != kTooBig;
        default:
            if (!is_in(kPlainLenient, cmd)) return false;
            return read_number(c) != kTooBig;
    }
}

}  // namespace

HayesSettings hayes_defaults() {
    HayesSettings s;
    s.sreg[kSRegEscape] = kEscapePlus;
    s.sreg[kSRegCr] = kCr;
    s.sreg[kSRegLf] = kLf;
    s.sreg[kSRegBackspace] = kBs;
    s.sreg[kSRegCarrierWait] = kCarrierWaitS;
    s.sreg[kSRegGuard] = kGuard50ths;
    return s;
}

std::string hayes_result(const HayesSettings& s, HayesCode code, long speed) {
    struct Entry {
        HayesCode code;
        int number;
        const char* text;
    };
    static constexpr Entry kTable[] = {
        {HayesCode::kOk, 0, "OK"},
        {HayesCode::kConnect, 1, "CONNECT"},
        {HayesCode::kRing, 2, "RING"},
        {HayesCode::kNoCarrier, 3, "NO CARRIER"},
        {HayesCode::kError, 4, "ERROR"},
        {HayesCode::kBusy, 7, "BUSY"},
        {HayesCode::kNoAnswer, 8, "NO ANSWER"},
    };
    if (s.quiet) return {};
    for (const Entry& e : kTable) {
        if (e.code != code) continue;
        // The numeric form leaves the speed out: CONNECT at 9600 is "1\r" here and "\r\nCONNECT
        // 9600\r\n" in the verbose form.
        if (!s.verbose) return std::to_string(e.number) + "\r";
        std::string text = e.text;
        if (code == HayesCode::kConnect && speed > 0)
            text.append(" ").append(std::to_string(speed));
        return "\r\n" + text + "\r\n";
    }
    return {};
}

HayesReply hayes_run(HayesSettings& s, std::string_view cmds) {
    HayesReply r;
    Cursor c{cmds};
    while (!c.done()) {
        if (!run_one(s, c, r)) {
            // A fresh reply drops the texts, action and hang-up gathered so far, but changes
            // already made to s stay. "E0K" fails at K, yet echo is off afterwards.
            HayesReply bad;
            bad.ok = false;
            return bad;
        }
    }
    return r;
}

void hayes_line_start(HayesInput& in) {
    // A line already past its "AT" goes on undisturbed; a lone A or a skipped line is forgotten.
    if (in.state != HayesInput::State::kLine) in.state = HayesInput::State::kStart;
}

HayesFeed hayes_feed(HayesInput& in, const HayesSettings& s, uint8_t b, std::string& echo) {
    using State = HayesInput::State;
    // Read from S3 for every byte, so a new value counts from the next byte fed.
    const uint8_t cr = s.sreg[kSRegCr];
    switch (in.state) {
        case State::kStart:
            if (b == 'A' || b == 'a') {
                in.first = static_cast<char>(b);
                in.state = State::kGotA;
            } else if (b != cr && b != kLf && b != 0 && b != ' ') {
                in.state = State::kSkip;
            }
            return HayesFeed::kNone;
        case State::kGotA:
            // Both letters must have the same case, so "At" is skipped. The A is echoed only here,
            // together with the T, which keeps text that is not a command from being echoed.
            if ((in.first == 'A' && b == 'T') || (in.first == 'a' && b == 't')) {
                if (s.echo) echo += {in.first, static_cast<char>(b)};
                in.line.clear();
                in.too_long = false;
                in.state = State::kLine;
            } else {
                // A CR right after the A already ends that line; skipping from here would swallow
                // the next one.
                in.state = b == cr ? State::kStart : State::kSkip;
            }
            return HayesFeed::kNone;
        case State::kLine:
            if (b == cr) {
                if (s.echo) echo += static_cast<char>(b);
                // in.line is left as it is for the caller to run, and is cleared only when the
                // next "AT" arrives.
                in.state = State::kStart;
                return in.too_long ? HayesFeed::kTooLong : HayesFeed::kLine;
            }
            if (b == s.sreg[kSRegBackspace]) {
                if (s.echo) echo += static_cast<char>(b);
                // Backspace on an empty line is echoed but removes nothing, and the "AT" cannot be
                // erased. It does not clear too_long either.
                if (!in.line.empty()) in.line.pop_back();
                return HayesFeed::kNone;
            }
            // Must come after the CR and backspace tests, since those characters are normally
            // control bytes and would be dropped here.
            if (b < ' ' || b >= 127) return HayesFeed::kNone;  // control bytes and noise
            if (s.echo) echo += static_cast<char>(b);
            // The 2 counts the "AT". With 252 characters stored, 254 is below 255 and one more
            // fits; at 253 the line is marked too long. Later characters are still echoed but not
            // stored.
            if (in.line.size() + 2 >= kHayesMaxLine)
                in.too_long = true;
            else
                in.line += static_cast<char>(b);
            return HayesFeed::kNone;
        case State::kSkip:
            if (b == cr) in.state = State::kStart;
            return HayesFeed::kNone;
    }
    return HayesFeed::kNone;
}

}  // namespace fg
