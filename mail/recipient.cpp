// Finding the recipient of personal mail by the name the writer types.
#include "mail/recipient.h"

#include <strings.h>

#include <cstring>

#include "comm/line_input.h"
#include "comm/output.h"
#include "comm/words.h"
#include "core/accounts.h"
#include "core/prompts.h"

namespace fg {

namespace {

constexpr int kNameLineMax = 48;
constexpr long kNameTimeoutMs = 60000;
constexpr long kNotFoundPauseMs = 60000;

void copy_name(char* out, const char* word, size_t cap) {
    std::strncpy(out, word, cap - 1);
    out[cap - 1] = 0;
}

}  // namespace

Recipient lookup_recipient(Host& h, char* first, char* last) {
    put_newlines(h, 1, 0);
    put_both(h, "\tSend message to : ");
    const LineInput in = session_input(h, kNameLineMax, kEchoOn, kNameTimeoutMs);
    if (!in.ok() || (h.session.local && in.text.empty())) return {};
    const char* line = in.text.c_str();
    // Words are taken whole so that an overlong one matches nobody; a line of
    // one word gives that word for both names (next_word starts over).
    char w1[kNameLineMax + 1] = {};
    char w2[kNameLineMax + 1] = {};
    int next = next_word(w1, sizeof w1, line, 0);
    (void)next_word(w2, sizeof w2, line, next);
    copy_name(first, w1, kFirstNameMax + 1);
    copy_name(last, w2, kLastNameMax + 1);
    if (w1[0] == 0) return {RecipientEnd::Empty, std::nullopt};
    if (const std::optional<int> found = account_find(h.cfg, w1, w2))
        return {RecipientEnd::Found, found};
    put_newlines(h, 2, 1);
    put_both(h, "\tSorry! Could not find ");
    put_both(h, line);
    put_newlines(h, 2, 0);
    if (!h.session.expert) (void)press_enter(h, kNotFoundPauseMs);
    return {};
}

}  // namespace fg
