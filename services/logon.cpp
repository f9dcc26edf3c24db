// Logon: the names and the password may come as three words on one line, the
// names on one line and the password at its prompt, or each at its own prompt.
// The password is compared and wiped; it is never logged or echoed by the host.
#include "services/logon.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "comm/call.h"
#include "comm/line_input.h"
#include "comm/modem.h"
#include "comm/output.h"
#include "comm/uart.h"
#include "comm/words.h"
#include "core/accounts.h"
#include "core/log.h"

namespace fg {
namespace {

constexpr long kLogonTimeoutMs = 60000;
constexpr int kLineMax = 60;
constexpr int kMaskedMax =
    9;  // one more than a password can hold, so a longer answer never matches

// One logon's work buffers. Words are kept whole (up to the line length), so a
// word longer than its account field never matches by being cut short.
// Overwrites a string's characters with volatile stores, so that a password
// is really gone from memory.
void wipe_string(std::string& text) {
    volatile char* p = text.data();
    for (size_t i = 0; i < text.size(); ++i) p[i] = '\0';
}

struct LogonInput {
    char line[kLineMax + 1] = {};
    char first[kLineMax + 1] = {};
    char last[kLineMax + 1] = {};
    char password[kLineMax + 1] = {};
    int next = 0;       // where the next word of the line just read starts, 0 for none
    bool lost = false;  // the last read ended by timeout or carrier loss

    ~LogonInput() { wipe(); }
    void wipe() {
        // volatile stores so that the password is really gone from memory
        volatile char* p = password;
        for (size_t i = 0; i < sizeof password; ++i) p[i] = '\0';
        volatile char* l = line;
        for (size_t i = 0; i < sizeof line; ++i) l[i] = '\0';
    }
};

bool read_line(Host& h, LogonInput& in, int max, int mode) {
    std::memset(in.line, 0, sizeof in.line);
    LineInput typed = input_line(h, max, mode, kLogonTimeoutMs);
    std::memcpy(in.line, typed.text.data(), std::min(typed.text.size(), sizeof in.line - 1));
    wipe_string(typed.text);
    in.lost = !typed.ok();
    // The logon is the call's first dialogue: no answer in time ends the call.
    if (typed.end == LineEnd::Timeout) call_end(h, CallOver::Timeout);
    return !in.lost;
}

// First-name prompt until a non-empty line comes; returns how the logon ends
// when it ends here, none when it goes on.
std::optional<LogonEnd> ask_first_name(Host& h, LogonInput& in) {
    for (;;) {
        put_newlines(h, 1, 0);
        put_both(h, "    Enter First Name : ");
        const bool ok = read_line(h, in, kLineMax, kEchoNames2);
        if (in.line[0] == '\0' && h.session.local) return LogonEnd::LocalEmpty;
        if (!ok) return LogonEnd::Failed;
        if (in.line[0] != '\0') break;
    }
    in.next = next_word(in.first, sizeof in.first, in.line, 0);
    return std::nullopt;
}

// False when the line was lost.
bool ask_last_name(Host& h, LogonInput& in) {
    if (in.next == 0) {
        put_both(h, "    Enter Last Name  : ");
        if (!read_line(h, in, kLineMax, kEchoNames1)) return false;
        in.next = next_word(in.last, sizeof in.last, in.line, 0);
    } else {
        in.next = next_word(in.last, sizeof in.last, in.line, in.next);
    }
    return true;
}

void write_logon_line(Host& h, const LogonInput& in) { log_logon(h, in.first, in.last); }

// Tells the caller's line how the logon went, before anything is sent: the
// outcome is the call's, also when the caller hangs up at once.
void tell_line(Host& h, const LogonInput& in, LogonOutcome outcome) {
    SerialPort* p = caller_line(h);
    if (p == nullptr || !p->line) return;
    std::string account = in.first;
    if (in.last[0] != '\0') account += std::string(" ") + in.last;  // one name: no blank after it
    p->line->logon_outcome(outcome, account);
}

// False when the line was lost.
bool ask_password(Host& h, LogonInput& in) {
    if (in.next != 0) {
        (void)next_word(in.password, sizeof in.password, in.line, in.next);
    } else {
        put_both(h, "    Enter Password : ");
        if (!read_line(h, in, kMaskedMax, kEchoMask)) return false;
        std::memcpy(in.password, in.line, sizeof in.line);
    }
    put_newlines(h, 1, 0);
    return true;
}

// The matched account, none when the logon failed.
std::optional<int> check_user(Host& h, LogonInput& in) {
    write_logon_line(h, in);
    const std::optional<int> user = account_find(h.cfg, in.first, in.last);
    const UserAccount* account = account_at(h.cfg, user);
    if (account == nullptr) {
        tell_line(h, in, LogonOutcome::kFailed);
        put_newlines(h, 2, 0);
        put_both(h, "\tSorry - you are not registered here!");
        put_newlines(h, 2, 0);
        log_logon_refused(h, LogonRefusal::NoSuchUser);
        return std::nullopt;
    }
    if (!ask_password(h, in)) return std::nullopt;
    const bool match = strcasecmp(in.password, account->password.c_str()) == 0;
    in.wipe();
    tell_line(h, in, match ? LogonOutcome::kLoggedOn : LogonOutcome::kFailed);
    if (match) return user;
    put_both(h, "\r\n\r\n\t\tInvalid Logon!!\r\n\r\n");
    log_logon_refused(h, LogonRefusal::Password);
    return std::nullopt;
}

}  // namespace

LogonResult logon(Host& h) {
    LogonInput in;
    drain_input(h);
    if (const std::optional<LogonEnd> end = ask_first_name(h, in)) return {*end, std::nullopt};
    if (!ask_last_name(h, in)) return {};
    const std::optional<int> user = check_user(h, in);
    if (in.lost || !user) return {};
    return {LogonEnd::LoggedOn, user};
}

}  // namespace fg
