// The user list and the paging after the 21st name.
#include "services/user_list.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/session_host.h"

namespace fg {
namespace {

// Runs list_users for a host with generated accounts and judges the list by the text sent to the
// caller. The accounts are numbered, so counting the tabbed "F" prefixes gives the names shown,
// and counting "Continue?" gives the pauses. The accounts must be in place before the list runs,
// since the caller is the account at index 0, whose level 5 decides the view check.
int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A host with count accounts named F<i> L<i> (the fixture's three replaced).
void fill_accounts(SessionHost& s, int count) {
    s.h.cfg.account_count = 0;
    for (int i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        const std::string f = std::string("F") + n, l = std::string("L") + n;
        s.add_account(f.c_str(), l.c_str(), "pw", 5);
    }
    s.h.session.user = 0;
    s.h.session.expert = true;
}

TEST(UserList, PagesAfterThe21stName) {
    struct Case {
        const char* name;
        int accounts;
        const char* answer;  // to every Continue question
        int questions;
        int names_shown;
    };
    // The question comes after the 21st name and each later one that still has a successor: 25
    // names give questions after 21, 22, 23 and 24.
    const Case cases[] = {
        {"twenty names, no question", 20, "\r", 0, 20},
        {"twenty-one names, no question after the last", 21, "\r", 0, 21},
        {"twenty-five names, four questions", 25, "\r", 4, 25},
        {"N after the 21st stops", 25, "N\r", 1, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHost s;
        fill_accounts(s, c.accounts);
        for (int i = 0; i < c.questions; ++i) s.caller->add("Continue? ({Y}/[N]) ", c.answer);
        list_users(s.h);
        EXPECT_EQ(count_of(s.sent(), "Continue?"), c.questions);
        EXPECT_EQ(count_of(s.sent(), "\t\tF"), c.names_shown);
        const std::string last =
            "\t\tF" + std::to_string(c.names_shown) + " L" + std::to_string(c.names_shown);
        // The line end is part of the match, so a name cut short or run on would not pass.
        EXPECT_NE(s.sent().find(last + "\r\n"), std::string::npos);
    }
}

// The VIEW: level is the command table's (tests/session/command_table_test).
TEST(UserList, LongNamesInFull) {
    SessionHost s;
    s.add_account("ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD", "pw", 1);
    s.h.session.user = 0;
    s.h.session.expert = true;
    list_users(s.h);
    EXPECT_NE(s.sent().find("\t\tABCDEFGHIJKLMNO ABCDEFGHIJKLMNOPQRSTUVWXYZABCD\r\n"),
              std::string::npos);
}

}  // namespace
}  // namespace fg
