// Finding the recipient of personal mail by the name the writer types.
#include "mail/recipient.h"

#include <strings.h>

#include <cstring>

#include "comm/line_input.h"
#include "comm/output.h"
#include "comm/words.h"
#include "services/prompts.h"

namespace fg {

namespace {

constexpr int kNameLineMax = 48;
constexpr long kNameTimeoutMs = 60000;
constexpr long kNotFoundPauseMs = 60000;

// The last account whose names equal both words (case-insensitively), or -1.
int find_account(const Host& h, const char* first, const char* last) {
    if (std::strlen(first) > kFirstNameMax || std::strlen(last) > kLastNameMax) return -1;
    int found = -1;
    for (int i = 0; i < h.cfg.account_count && i < kMaxAccounts; ++i) {
        const UserAccount& a = h.cfg.accounts[static_cast<size_t>(i)];
        if (strcasecmp(first, a.first_name.c_str()) == 0 &&
            strcasecmp(last, a.last_name.c_str()) == 0)
            found = i;
    }
    return found;
}

void copy_name(char* out, const char* word, size_t cap) {
    std::strncpy(out, word, cap - 1);
    out[cap - 1] = 0;
}

}  // namespace

int lookup_recipient(Host& h, char* first, char* last) {
    put_newlines(h, 1, 0);
    put_both(h, "\tSend message to : ");
    char line[kNameLineMax + 1] = {};
    if (h.session.local) {
        local_input_line(h, kNameLineMax, line, kEchoOn);
        if (line[0] == 0) return kRecipientNotFound;
    } else if (input_line(h, kNameLineMax, line, kEchoOn, kNameTimeoutMs) != kInputOk) {
        return kRecipientNotFound;
    }
    // Words are taken whole so that an overlong one matches nobody; a line of
    // one word gives that word for both names (next_word starts over).
    char w1[kNameLineMax + 1] = {};
    char w2[kNameLineMax + 1] = {};
    int next = next_word(w1, sizeof w1, line, 0);
    (void)next_word(w2, sizeof w2, line, next);
    copy_name(first, w1, kFirstNameMax + 1);
    copy_name(last, w2, kLastNameMax + 1);
    if (w1[0] == 0) return kRecipientEmpty;
    int found = find_account(h, w1, w2);
    if (found >= 0) return found;
    put_newlines(h, 2, 1);
    put_both(h, "\tSorry! Could not find ");
    put_both(h, line);
    put_newlines(h, 2, 0);
    if (!h.session.expert) press_enter(h, kNotFoundPauseMs);
    return kRecipientNotFound;
}

}  // namespace fg
