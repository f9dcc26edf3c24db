// The list keywords of FERNGATE.CFG: access rules, external protocols, user
// accounts, the call event and its transfers, and the mail-file name of an
// account. A value longer than its field is refused with the line's error
// text (never cut short), so a name, password, path or batch name is always
// used exactly as written.
#include <strings.h>

#include <cstring>

#include "core/config_read.h"

namespace fg {

namespace {

constexpr int kRedialMax = 120;
constexpr int kFirstCheckHour = 99;  // a call event that runs at the first check
constexpr size_t kLevelDigitsMax = 3;
constexpr size_t kMailFullFirstName = 7;  // from this length on no last-name letter is added
constexpr size_t kDefaultLevelPos = 15;   // right after "ACCESS:DEFAULT,"

bool digit(char c) { return c >= '0' && c <= '9'; }

// The number made of the run of digits at s (none gives 0), held at a value
// above every level.
int digit_run(const char* s) {
    int n = 0;
    for (; digit(*s); ++s) n = n < 1000 ? n * 10 + (*s - '0') : n;
    return n;
}

// A clock time HHMM at the start of text: false when it has fewer than four
// characters or a non-digit among them.
bool clock_time(const std::string& text, int& hour, int& minute) {
    if (text.size() < 4) return false;
    for (int i = 0; i < 4; ++i) {
        if (!digit(text[i])) return false;
    }
    hour = (text[0] - '0') * 10 + (text[1] - '0');
    minute = (text[2] - '0') * 10 + (text[3] - '0');
    return true;
}

bool fits(const std::string& s, size_t max) { return !s.empty() && s.size() <= max; }

// Names as logon compares them: whole, without regard to case.
bool same_text(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

void read_rule(ConfigRead& r, char* line, int pos) {
    HostConfig& cfg = r.cfg;
    if (cfg.rule_count >= kMaxAccessRules)
        return config_pass_over(r, "a 26th access rule: the host keeps 25; line ignored");
    const char* comma = std::strchr(line + pos, ',');
    // A rule without a comma names no level: it is left out, so the directory
    // keeps the default access level rather than a level nobody wrote.
    if (comma == nullptr) return config_pass_over(r, "a rule without \",LEVEL\": line ignored");
    std::string path(static_cast<const char*>(line + pos), comma);
    if (path.size() > 3 && path.back() == '\\') path.pop_back();
    if (path.size() > kRulePathMax)
        return config_fail(r, config_text("Error in Access rule #%d", cfg.rule_count + 1));
    int level = digit_run(comma + 1);
    if (level > kLevelMax) return config_pass_over(r, "a level above 10: rule dropped");
    config_level_remark(r, config_level_text(comma + 1, 0, false), level);
    cfg.rules[cfg.rule_count++] = AccessRule{path, level};
}

// The transfer of a SEND: or RECEIVE: line.
void read_transfer(ConfigRead& r, char* line, int pos, TransferDirection direction) {
    HostConfig& cfg = r.cfg;
    if (cfg.event_count == 0) return config_fail(r, "Call Transfer defined before Call Event");
    CallEvent& ev = cfg.events[cfg.event_count - 1];
    int event_no = cfg.event_count, number = ev.transfer_count;
    if (number >= kMaxTransfers)
        return config_fail(
            r, config_text("Call Transfer error! Call #%d, Transfer #%d", event_no, number));
    CallTransfer t;
    t.direction = direction;
    t.remote_dir = config_field(pos, line, true);
    t.file_name = config_field(pos, line, true);
    const int protocol = config_number(config_field(pos, line, true).c_str());
    std::string replace = config_field(pos, line, true);
    t.replace = !replace.empty() && (replace[0] == 'Y' || replace[0] == 'y');

    const bool send = direction == TransferDirection::Send;
    const char* fault = nullptr;
    if (t.remote_dir.size() > kRemoteDirMax) fault = "Invalid path in Call #%d, Transfer #%d";
    if (!fits(t.file_name, send ? kSendNameMax : kReceiveNameMax))
        fault = "Invalid filename in Call #%d, Transfer #%d";
    if (fault == nullptr && protocol != static_cast<int>(RemoteProtocol::Xmodem) &&
        protocol != static_cast<int>(RemoteProtocol::Xmodem1K))
        fault = "Invalid protocol in Call #%d, Transfer #%d";
    if (fault != nullptr) return config_fail(r, config_text(fault, event_no, number));
    t.protocol = static_cast<RemoteProtocol>(protocol);
    ev.transfers[ev.transfer_count++] = t;
}

}  // namespace

std::string mail_file_name(std::string_view first, std::string_view last) {
    std::string name(first.substr(0, kMailNameMax));
    if (first.size() < kMailFullFirstName) {
        name.append(last.substr(0, kMailNameMax - name.size()));
    }
    return name;
}

void config_access(ConfigRead& r, char* line, int pos) {
    if (std::strstr(line, "DEFAULT,") == nullptr) return read_rule(r, line, pos);
    if (std::strlen(line) < kDefaultLevelPos)
        return config_pass_over(r, "no level after \"ACCESS:DEFAULT,\": line ignored");
    int level = digit_run(line + kDefaultLevelPos);
    if (level > kLevelMax) return config_pass_over(r, "a default level above 10: line ignored");
    config_level_remark(r, config_level_text(line, kDefaultLevelPos, false), level);
    r.cfg.default_access = level;
}

void config_external(ConfigRead& r, char* line, int pos) {
    HostConfig& cfg = r.cfg;
    if (cfg.protocol_count >= kMaxProtocols)
        return config_pass_over(r, "a 7th external protocol: the host keeps 6; line ignored");
    std::string label = config_field(pos, line, false);
    std::string download = config_field(pos, line, false);
    std::string upload = config_field(pos, line, false);
    if (!fits(label, kLabelMax) || !fits(download, kBatchMax) || !fits(upload, kBatchMax))
        return config_fail(r,
                           config_text("Error in External Protocol #%d", cfg.protocol_count + 1));
    r.lines.protocols[static_cast<size_t>(cfg.protocol_count)] = r.line;
    ExternalProtocol& p = cfg.protocols[cfg.protocol_count++];
    p.label = " " + label + " ";
    p.download_batch = download;
    p.upload_batch = upload;
}

void config_user(ConfigRead& r, char* line, int pos) {
    HostConfig& cfg = r.cfg;
    if (cfg.account_count >= kMaxAccounts) {
        r.stop = true;  // a 26th account ends the reading without an error
        return config_pass_over(
            r, "a 26th account: the host keeps 25; this line and every line after it are ignored");
    }
    r.user_read = true;
    UserAccount a;
    a.first_name = config_field(pos, line, true);
    a.last_name = config_field(pos, line, true);
    a.password = config_field(pos, line, true);
    std::string level = config_field(pos, line, true);
    a.level = config_number(level.c_str());
    if (!fits(a.first_name, kFirstNameMax) || !fits(a.last_name, kLastNameMax) ||
        !fits(a.password, kPasswordMax) || level.size() > kLevelDigitsMax || a.level < 0 ||
        a.level > kLevelMax)
        return config_fail(r, config_text("Error in user account #%d", cfg.account_count + 1));
    a.mail_name = mail_file_name(a.first_name, a.last_name);
    if (std::string why = config_level_fault(level, a.level); !why.empty())
        config_pass_over(r, why + ": the account has level " + std::to_string(a.level));
    // Logon takes the last account of a name: an earlier one is never used.
    int earlier = 0;
    for (int i = 0; i < cfg.account_count; ++i) {
        const UserAccount& b = cfg.accounts[static_cast<size_t>(i)];
        if (same_text(a.first_name, b.first_name) && same_text(a.last_name, b.last_name))
            earlier = r.account_lines[static_cast<size_t>(i)];
    }
    if (earlier > 0)
        config_pass_over(r, "the same name as the account of line " + std::to_string(earlier) +
                                ": logon takes this one, never that one");
    r.account_lines[static_cast<size_t>(cfg.account_count)] = r.line;
    cfg.accounts[cfg.account_count++] = a;
}

void config_call(ConfigRead& r, char* line, int pos) {
    HostConfig& cfg = r.cfg;
    // The list holds one event; a second one is refused rather than dropped,
    // since its SEND:/RECEIVE: lines would otherwise join the first event.
    if (cfg.event_count >= kMaxCallEvents)
        return config_fail(r, "Only one Call Event can be defined");
    CallEvent ev;
    int hour = -1, minute = -1;
    bool timed = clock_time(config_field(pos, line, true), hour, minute);
    ev.dial = config_field(pos, line, true);
    ev.remote_first = config_field(pos, line, true);
    ev.remote_last = config_field(pos, line, true);
    ev.remote_password = config_field(pos, line, true);
    ev.redials = config_number(config_field(pos, line, true).c_str());
    bool hour_ok = (hour >= 0 && hour <= 23) || hour == kFirstCheckHour;
    if (!timed || !hour_ok || minute < 0 || minute > 59 || !fits(ev.dial, kDialMax) ||
        !fits(ev.remote_first, kFirstNameMax) || !fits(ev.remote_last, kLastNameMax) ||
        !fits(ev.remote_password, kPasswordMax) || ev.redials < 0 || ev.redials > kRedialMax)
        return config_fail(r, config_text("Error in Call Event #%d", cfg.event_count + 1));
    if (hour != kFirstCheckHour) ev.time = ClockTime{hour, minute};
    cfg.events[cfg.event_count++] = ev;
    cfg.call_defined = true;
}

void config_send(ConfigRead& r, char* line, int pos) {
    read_transfer(r, line, pos, TransferDirection::Send);
}

void config_receive(ConfigRead& r, char* line, int pos) {
    read_transfer(r, line, pos, TransferDirection::Receive);
}

}  // namespace fg
