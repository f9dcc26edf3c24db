// Logon: the three ways of typing names and password, case rules, wrong
// names and passwords, timeouts and the local SysOp's empty first name.
#include "services/logon.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/session_host.h"

namespace fg {
namespace {

// One exchange with the scripted caller: the prompt it waits for and what it types in answer. A
// reply carries its own \r, so a case decides how many words share a line.
struct Step {
    const char* expect;
    const char* reply;
};

// One logon from the first prompt to the outcome. An empty must_show or must_not_show switches
// that check off. The second is looked for on the local console as well as in what the caller
// received.
struct Case {
    const char* name;
    std::vector<Step> steps;
    std::optional<int> result;  // the account logged on, none when the logon failed
    const char* must_show;      // in what the caller received, or ""
    const char* must_not_show;  // never in what the caller received, or ""
};

// The cases rely on the accounts SessionHost starts with: 0 is Alice Johnson, 1 Bob Smith, 2 Sysop
// Operator. The mask shows one star per character typed, so "wonder" gives six and "builder"
// seven. Names and passwords match in either case, and a space, a comma or a hyphen may separate
// the words.
TEST(Logon, FormsAndChecks) {
    const std::vector<Case> cases = {
        {"three words on one line: the password echoes masked",
         {{"First Name : ", "alice johnson wonder\r"}},
         0,
         "alice johnson ******",
         "wonder"},
        {"password after the last name on its own line echoes masked",
         {{"First Name : ", "bob\r"}, {"Last Name  : ", "smith, builder\r"}},
         1,
         "smith, *******",
         "builder"},
        {"names on one line, password at its prompt",
         {{"First Name : ", "ALICE JOHNSON\r"}, {"Password : ", "Wonder\r"}},
         0,
         "******",
         "wonder"},
        {"each at its own prompt",
         {{"First Name : ", "bob\r"}, {"Last Name  : ", "smith\r"}, {"Password : ", "builder\r"}},
         1,
         "",
         "builder"},
        {"hyphen separates the names",
         {{"First Name : ", "sysop-operator\r"}, {"Password : ", "FERN\r"}},
         2,
         "",
         "Last Name"},
        {"empty line prompts again",
         {{"First Name : ", "\r"}, {"First Name : ", "bob smith builder\r"}},
         1,
         "",
         ""},
        {"unknown name asks no password",
         {{"First Name : ", "carol king\r"}},
         std::nullopt,
         "\tSorry - you are not registered here!",
         "Password"},
        {"punctuation only gives an empty first name",
         {{"First Name : ", "...\r"}, {"Last Name  : ", "smith\r"}},
         std::nullopt,
         "not registered",
         "Password"},
        {"wrong password",
         {{"First Name : ", "alice johnson\r"}, {"Password : ", "wrong\r"}},
         std::nullopt,
         "\r\n\r\n\t\tInvalid Logon!!\r\n\r\n",
         "wrong"},
        {"password longer than any is refused",
         {{"First Name : ", "alice johnson wonderxyz\r"}},
         std::nullopt,
         "Invalid Logon!!",
         ""},
        {"masked answer of nine characters never matches",
         {{"First Name : ", "alice johnson\r"}, {"Password : ", "wonderabc\r"}},
         std::nullopt,
         "Invalid Logon!!",
         ""},
        {"first name longer than the field does not match by its first 15",
         {{"First Name : ", "alicealicealiceX johnson wonder\r"}},
         std::nullopt,
         "not registered",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each case, so that neither output nor an unused step of one case can
        // satisfy the checks of the next.
        SessionHost s;
        // The whole script is laid down first, because logon() returns only when the attempt is
        // over.
        for (const Step& st : c.steps) s.caller->add(st.expect, st.reply);
        EXPECT_EQ(logon(s.h).account, c.result);
        // A failed logon has no account wherever it stopped. The finished script shows that it got
        // as far as the case means: "wrong password" must have reached the password prompt, not
        // failed at the names.
        EXPECT_TRUE(s.caller->script_done());
        if (*c.must_show) {
            EXPECT_NE(s.sent().find(c.must_show), std::string::npos) << s.sent();
        }
        // The guard is needed: find("") returns 0, not npos, so an empty text would fail this
        // check every time.
        if (*c.must_not_show) {
            EXPECT_EQ(s.sent().find(c.must_not_show), std::string::npos) << s.sent();
            // The local screen must not show it either: masking the echo to the caller alone would
            // still reveal the password at the host.
            EXPECT_EQ(s.console.output().find(c.must_not_show), std::string::npos);
        }
    }
}

TEST(Logon, SameNameTwiceTakesTheLaterAccount) {
    SessionHost s;
    // The new account gets index 3, after the three already there, and differs from account 0 in
    // its password. A search that settled on the first match would compare "other" with "wonder"
    // and refuse the logon.
    s.add_account("ALICE", "JOHNSON", "other", 3);
    s.caller->add("First Name : ", "alice johnson other\r");
    EXPECT_EQ(logon(s.h).account, 3);
}

TEST(Logon, LogLinesNeverHoldThePassword) {
    struct LogCase {
        const char* name;
        const char* line;
        // Empty when the logon ends before the password prompt, as it does for an unknown name; no
        // step is then added for it.
        const char* pw;
        const char* log_has;
    };
    const LogCase cases[] = {
        {"no such user", "carol king\r", "", "\tNo such user account!\r\n"},
        {"wrong password", "alice johnson\r", "secretx\r", "\tPassword failure!\r\n"},
    };
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHost s;
        s.h.cfg.log_enabled = true;
        s.caller->add("First Name : ", c.line);
        if (*c.pw) s.caller->add("Password : ", c.pw);
        EXPECT_EQ(logon(s.h).end, LogonEnd::Failed);
        // After a failed logon the lines are in FERNGATE.LOG and no FERNGATE.TMP is left behind.
        EXPECT_FALSE(s.file_exists("FERNGATE.TMP"));
        const std::string log = s.read_file("FERNGATE.LOG");
        EXPECT_NE(log.find(c.log_has), std::string::npos) << log;
        EXPECT_EQ(log.find("secretx"), std::string::npos);
        EXPECT_EQ(log.find("Off"), std::string::npos);  // reason 4 writes no closing line
    }
}

// The caller answers the listed prompts and then falls silent; with no steps that is at the first
// name.
TEST(Logon, TimeoutsEndWithoutMessage) {
    struct TimeoutCase {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<TimeoutCase> cases = {
        {"at the first name", {}},
        {"at the last name", {{"First Name : ", "alice\r"}}},
        {"at the password", {{"First Name : ", "alice johnson\r"}}},
    };
    for (const TimeoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHost s;
        for (const Step& st : c.steps) s.caller->add(st.expect, st.reply);
        const int64_t start = s.clock.now_ms();
        EXPECT_EQ(logon(s.h).end, LogonEnd::Failed);
        EXPECT_GE(s.clock.now_ms() - start, 60000);
        // Each prompt has its own 60 s, and the limit allows 62 s for each one reached. With one
        // step answered, two prompts were shown, so the limit is 124000 ms.
        EXPECT_LT(s.clock.now_ms() - start, 62000 * static_cast<int64_t>(c.steps.size() + 1));
        EXPECT_EQ(s.sent().find("Sorry"), std::string::npos);
    }
}

TEST(Logon, CarrierLossEndsAtOnce) {
    // The modem reports the loss as text after dropping the carrier; that
    // text is not the caller typing a name or a password.
    struct LossCase {
        const char* name;
        std::vector<Step> steps;
        // The prompt after the last answered one, so the carrier drops while logon() waits for
        // that input.
        const char* drop_after;
    };
    const std::vector<LossCase> cases = {
        {"at the first name", {}, "First Name : "},
        {"at the last name", {{"First Name : ", "alice\r"}}, "Last Name  : "},
        {"at the password", {{"First Name : ", "alice johnson\r"}}, "Password : "},
    };
    for (const LossCase& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHost s;
        // Set before the logon starts, since the case depends on the loss being noticed.
        s.h.cfg.carrier_watch = true;
        s.h.cfg.log_enabled = true;
        for (const Step& st : c.steps) s.caller->add(st.expect, st.reply);
        s.caller->hang_up_after(c.drop_after, "\r\nNO CARRIER\r\n");
        const int64_t start = s.clock.now_ms();
        EXPECT_EQ(logon(s.h).end, LogonEnd::Failed);
        // Less than one prompt's time-out, which tells an end by carrier loss from one by silence;
        // both give Failed.
        EXPECT_LT(s.clock.now_ms() - start, 60000);
        EXPECT_EQ(s.sent().find("Sorry"), std::string::npos) << s.sent();
        EXPECT_EQ(s.sent().find("Invalid"), std::string::npos) << s.sent();
        // Both files are searched, so the checks hold whichever of them has the lines when the
        // logon ends.
        const std::string log = s.read_file("FERNGATE.LOG") + s.read_file("FERNGATE.TMP");
        // Taken as typing, "NO CARRIER" at the first prompt would be a first and a last name and
        // log "No such user"; at the password prompt it would log "Password failure!".
        EXPECT_EQ(log.find("NO CARRIER"), std::string::npos) << log;
        EXPECT_EQ(log.find("failure"), std::string::npos) << log;
        EXPECT_EQ(log.find("No such user"), std::string::npos) << log;
    }
}

TEST(Logon, LocalEmptyFirstNameStopsTheHost) {
    // At the keyboard an empty line and a silent minute end alike. A remote caller is prompted
    // again after the first and gets Failed after the second.
    for (bool typed_enter : {true, false}) {
        SCOPED_TRACE(typed_enter ? "Enter" : "60 s without a key");
        SessionHost s;
        s.h.session.local = true;
        if (typed_enter) s.console.push_keys("\r");
        EXPECT_EQ(logon(s.h).end, LogonEnd::LocalEmpty);
        EXPECT_EQ(s.sent().find("First Name"), std::string::npos);  // nothing to the modem
    }
}

TEST(Logon, LocalLogonFromTheKeyboard) {
    SessionHost s;
    s.h.session.local = true;
    s.console.push_keys("sysop operator\r");
    // The password comes a second after the names, so it is typed at its own prompt and must be
    // masked there, as four stars.
    s.console.schedule_keys(s.clock.now_ms() + 1000, "fern\r");
    EXPECT_EQ(logon(s.h).account, 2);
    EXPECT_NE(s.console.output().find("****"), std::string::npos);
    EXPECT_EQ(s.console.output().find("fern"), std::string::npos);
}

// The line hears how each caller's logon went, a failure before its message
// goes out, with the two names as typed (whole, never the password); a logon that never got to the
// check (timed out, carrier lost) and the SysOp's own at the keyboard tell it nothing.
TEST(Logon, TheLineHearsEachCallersOutcomeAndName) {
    using O = LogonOutcome;
    // heard and names run in parallel, one entry for each report to the line; both are empty when
    // the logon never reached the check.
    struct OutcomeCase {
        const char* name;
        std::vector<Step> steps;
        const char* drop_after;  // the carrier goes after this text ("": at once), or null
        std::vector<O> heard;
        std::vector<std::string> names;
    };
    const std::vector<OutcomeCase> cases = {
        {"logged on",
         {{"First Name : ", "alice johnson wonder\r"}},
         nullptr,
         {O::kLoggedOn},
         {"alice johnson"}},
        {"no such user", {{"First Name : ", "Mallory x\r"}}, nullptr, {O::kFailed}, {"Mallory x"}},
        {"wrong password",
         {{"First Name : ", "alice johnson wrong\r"}},
         nullptr,
         {O::kFailed},
         {"alice johnson"}},
        {"each at its prompt, a wrong password",
         {{"First Name : ", "alice\r"},
          {"Last Name  : ", " johnson.\r"},
          {"Password : ", "secret\r"}},
         nullptr,
         {O::kFailed},
         {"alice johnson"}},
        {"a last name longer than the account's, whole",
         {{"First Name : ", "alice qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq\r"}},
         nullptr,
         {O::kFailed},
         {"alice qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq"}},
        {"one name only",
         {{"First Name : ", "mallory\r"}, {"Last Name  : ", "\r"}},
         nullptr,
         {O::kFailed},
         {"mallory"}},
        {"carrier lost with the password: it is never checked",
         {{"First Name : ", "alice johnson wrong\r"}},
         "",
         {},
         {}},
        {"timed out at the password", {{"First Name : ", "alice johnson\r"}}, nullptr, {}, {}},
        {"carrier lost at the password",
         {{"First Name : ", "alice johnson\r"}},
         "Password : ",
         {},
         {}},
    };
    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHost s;
        s.h.cfg.carrier_watch = true;
        for (const Step& st : c.steps) s.caller->add(st.expect, st.reply);
        // The pointer is tested, not its first character, because "" is a real value here: it
        // drops the carrier at once, while null leaves it up.
        if (c.drop_after) s.caller->hang_up_after(c.drop_after, "\r\nNO CARRIER\r\n");
        (void)logon(s.h);
        // Whole lists are compared, so a second report of the same logon fails the test as much as
        // a missing one.
        EXPECT_EQ(s.caller->logons, c.heard);
        // The names keep the case typed but lose stray separators: "alice" and then " johnson."
        // are reported as "alice johnson", and an empty last name leaves "mallory" with no space
        // after it.
        EXPECT_EQ(s.caller->logon_names, c.names);
    }
    // The same three-word form succeeds at the keyboard, so the empty list comes from the session
    // being local, not from a failed logon.
    SessionHost local;
    local.h.session.local = true;
    local.console.push_keys("sysop operator fern\r");
    EXPECT_EQ(logon(local.h).account, 2);
    EXPECT_TRUE(local.caller->logons.empty());
}

}  // namespace
}  // namespace fg
