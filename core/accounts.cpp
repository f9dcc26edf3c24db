// Account lookup and the caller's level.
#include "core/accounts.h"

#include <strings.h>

#include <string>

namespace fg {

namespace {
// Finds a caller's account by first and last name and derives the access level from it. Names
// match without regard to case but only at equal length; that check comes first, as a string_view
// need not end in NUL.
bool same_name(std::string_view typed, const std::string& stored) {
    return typed.size() == stored.size() &&
           strncasecmp(typed.data(), stored.data(), typed.size()) == 0;
}
}  // namespace

std::optional<int> account_find(const HostConfig& cfg, std::string_view first,
                                std::string_view last) {
    std::optional<int> found;
    for (int i = 0; i < cfg.account_count && i < kMaxAccounts; ++i) {
        const UserAccount& a = cfg.accounts[static_cast<size_t>(i)];
        // The search runs on after a hit, so the last duplicate wins: matches at 2 and 5 give 5.
        if (same_name(first, a.first_name) && same_name(last, a.last_name)) found = i;
    }
    return found;
}

const UserAccount* account_at(const HostConfig& cfg, std::optional<int> index) {
    if (!index || *index < 0 || *index >= cfg.account_count || *index >= kMaxAccounts)
        return nullptr;
    // Points into cfg, so it is valid only as long as the account table there.
    return &cfg.accounts[static_cast<size_t>(*index)];
}

const UserAccount* session_account(const Host& h) { return account_at(h.cfg, h.session.user); }

int account_level(const Host& h) {
    const UserAccount* a = session_account(h);
    // A session without a valid account still passes account_allows for levels up to
    // kLevelEverybody.
    return a != nullptr ? a->level : kLevelEverybody;
}

bool account_allows(const Host& h, int level) { return account_level(h) >= level; }

}  // namespace fg
