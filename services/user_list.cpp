// Command V: every configured account's first and last name, with a Continue
// question after each name from the 21st on (the VIEW: level is the command
// table's, session/dispatch.cpp).
#include "services/user_list.h"

#include "comm/output.h"
#include "core/accounts.h"
#include "core/prompts.h"

namespace fg {
namespace {

constexpr long kListPauseMs = 60000;

void show_names(Host& h) {
    put_newlines(h, 3, 0);
    put_both(h, "\t\tCurrent User list : ");
    put_newlines(h, 2, 0);
    const int count = h.cfg.account_count < kMaxAccounts ? h.cfg.account_count : kMaxAccounts;
    for (int i = 0; i < count; ++i) {
        const UserAccount& a = h.cfg.accounts[i];
        put_bothf(h, "\t\t%s %s", a.first_name.c_str(), a.last_name.c_str());
        put_newlines(h, 1, 0);
        const bool last = i == count - 1;
        if (i >= kUserListPage && !last && ask_continue(h) == kStop) break;
    }
}

}  // namespace

void list_users(Host& h) {
    show_names(h);
    if (!h.session.expert) (void)press_enter(h, kListPauseMs);
}

}  // namespace fg
