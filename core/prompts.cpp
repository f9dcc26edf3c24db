// The small prompts that every caller command uses: the Enter pause, the
// Continue question of paged listings, upper-casing and the file-name check.
#include "core/prompts.h"

#include <cctype>
#include <cstring>

#include "comm/call.h"
#include "comm/line_input.h"
#include "comm/modem.h"
#include "comm/output.h"
#include "console/console_prompts.h"

namespace fg {
namespace {

constexpr long kScreenPauseMs = 120000;
constexpr long kContinueTimeoutMs = 300000;
constexpr long kSendMs = 1000;
constexpr size_t kMaxFileName = 12;

bool legal_name_char(unsigned char c) {
    // strchr also matches the terminating NUL of its set, so without the '\0' test a NUL inside a
    // name would count as legal.
    return std::isalnum(c) || (c != '\0' && std::strchr(".!#$%&'()-@^_`{}~", c) != nullptr);
}

}  // namespace

bool press_enter(Host& h, long timeout_ms) {
    // Keys typed ahead on the line must not answer a prompt the caller has not yet seen.
    if (!h.session.local) drain_input(h);
    put_both(h, "\t\tPress <ENTER> to Continue...");
    const LineInput answer = input_line(h, 1, 0, timeout_ms);
    put_newlines(h, 1, 0);
    return answer.ok();
}

int ask_continue(Host& h) {
    // Room for one character and its terminator; zeroed, so an empty local answer reads as go on.
    char answer[2] = {};
    if (h.session.local) {
        put_both(h, "\t\tContinue? ({Y}/[N]) ");
        console_input_line(h, 1, answer);
        h.os.console.mirror("\r\n");
        return (answer[0] == 'N' || answer[0] == 'n') ? kStop : kGoOn;
    }
    drain_input(h);
    put_both(h, "\t\tContinue? ({Y}/[N]) ");
    const LineInput in = input_line(h, 1, kEchoOn, kContinueTimeoutMs);
    (void)send_string(h, "\r\n", kSendMs, Scope::Call);  // nothing once the call is over
    // Tested before the text, so that a silent or lost caller stops the listing instead of
    // counting as a bare Enter, which goes on.
    if (!in.ok()) return kStop;
    return (!in.text.empty() && (in.text[0] == 'N' || in.text[0] == 'n')) ? kStop : kGoOn;
}

std::string upper_case(std::string_view text) {
    std::string out(text);
    // toupper is undefined for negative values, which a signed char above 127 would give.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

int check_file_name(Host& h, std::string_view name) {
    const size_t len = name.size();
    bool legal = len > 0 && len <= kMaxFileName;
    // An empty or overlong name skips the loop, and the first illegal character ends it: "A*B.TXT"
    // stops at index 1.
    for (size_t i = 0; legal && i < len; ++i)
        legal = legal_name_char(static_cast<unsigned char>(name[i]));
    if (legal) return 0;
    put_newlines(h, 1, 1);
    put_both(h, "\tIllegal path/filename!");
    put_newlines(h, 2, 0);
    // The name is rejected however this pause ends.
    if (!h.session.expert) (void)press_enter(h, kScreenPauseMs);
    return 1;
}

}  // namespace fg
