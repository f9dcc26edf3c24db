// Modem set-up and restart against a scripted modem: the attempts and their
// order, the paced init, the debug lines, the error texts and ISDN mode.
#include "core/modem_setup.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "comm/uart.h"
#include "tests/support/line_host.h"

namespace fg {
namespace {

// Plays the modem: collects each command line the host writes (up to its
// carriage return) and answers it with the next scripted reply.
class ModemDouble {
public:
    // Both times come from the host's clock. Their difference is the time the host took to write
    // one command, which is how the tests tell a paced attempt from a fast one.
    struct Command {
        std::string text;
        int64_t first_ms;  // when its first character was written
        int64_t last_ms;   // when its carriage return was written
    };

    // The callback keeps this pointer, so a double must not be copied or moved once built. The
    // tests declare it after its LineHost, which it refers to and which must outlive it.
    explicit ModemDouble(LineHost& t) : t_(t) {
        t.line->set_responder(
            [this](TestLine& line, std::string_view bytes) { on_write(line, bytes); });
    }
    // An empty reply is silence.
    void reply(std::vector<std::string> r) { replies_.insert(replies_.end(), r.begin(), r.end()); }
    // Tests compare the whole list at once, carriage returns included, so a missing, extra or
    // misplaced attempt fails as surely as a wrong text.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Command& c : commands) out.push_back(c.text);
        return out;
    }

    std::vector<Command> commands;

private:
    // The host may write a command whole or character by character. partial_ carries an unfinished
    // command from one call to the next, so both give one Command at the carriage return.
    void on_write(TestLine& line, std::string_view bytes) {
        for (char c : bytes) {
            if (partial_.empty()) first_ms_ = t_.now();
            partial_ += c;
            if (c != '\r') continue;
            commands.push_back({partial_, first_ms_, t_.now()});
            partial_.clear();
            // With the script used up, later commands get no answer, just as with an empty reply.
            if (replies_.empty()) continue;
            if (!replies_.front().empty()) line.feed(replies_.front());
            // The entry is taken off even when it was silence, so in a script loaded beforehand
            // the n-th reply belongs to the n-th command.
            replies_.pop_front();
        }
    }

    LineHost& t_;
    std::deque<std::string> replies_;
    std::string partial_;
    int64_t first_ms_ = 0;
};

const std::string kOk = "\r\nOK\r\n";

// sent and debug are complete expectations, not fragments. An empty error also demands that the
// error flag stays off.
struct SetupCase {
    const char* name;
    std::string reset;
    bool isdn;
    std::vector<std::string> replies;
    int result;
    std::vector<std::string> sent;
    std::string debug;
    std::string error;
};

// A reset string gets up to three attempts, and init follows only if one of them is answered with
// OK. Init gets three fast attempts and then three paced ones, numbered S1 to S3. The debug line
// shows the response without its line ends, so an echo and its answer run together: ATZ, CR, CR
// LF, OK, CR LF is printed as ATZOK.
TEST(ModemSetup, AttemptSequences) {
    const std::string z = "ATZ\r", init = "ATE1Q0S0=0\r";
    const std::vector<std::string> silent(6, "");
    const SetupCase cases[] = {
        {"reset then init, echo joined with OK",
         z,
         false,
         {"ATZ\r\r\nOK\r\n", "ATE1Q0S0=0\r\r\nOK\r\n"},
         kModemOk,
         {z, init},
         "Reset attempt #1\tResponse:ATZOK\nInit. attempt #1\tResponse:ATE1Q0S0=0OK\n",
         ""},
        {"empty reset string skips the reset",
         "",
         false,
         {kOk},
         kModemOk,
         {init},
         "Init. attempt #1\tResponse:OK\n",
         ""},
        {"reset answered on the second attempt",
         z,
         false,
         {"", kOk, kOk},
         kModemOk,
         {z, z, init},
         "Reset attempt #1\tResponse:\nReset attempt #2\tResponse:OK\nInit. attempt "
         "#1\tResponse:OK\n",
         ""},
        {"paced init after three fast failures",
         "",
         false,
         {"", "\r\nERROR\r\n", "", kOk},
         kModemOk,
         {init, init, init, init},
         "Init. attempt #1\tResponse:\nInit. attempt #2\tResponse:ERROR\n"
         "Init. attempt #3\tResponse:\nInit. attempt #S1\tResponse:OK\n",
         ""},
        {"lower-case ok is no answer",
         "",
         false,
         {"\r\nok\r\n", "\r\nok\r\n", "\r\nok\r\n", kOk},
         kModemOk,
         {init, init, init, init},
         "Init. attempt #1\tResponse:ok\nInit. attempt #2\tResponse:ok\n"
         "Init. attempt #3\tResponse:ok\nInit. attempt #S1\tResponse:OK\n",
         ""},
        {"six failures",
         "",
         false,
         silent,
         kModemFailed,
         {init, init, init, init, init, init},
         "Init. attempt #1\tResponse:\nInit. attempt #2\tResponse:\nInit. attempt #3\tResponse:\n"
         "Init. attempt #S1\tResponse:\nInit. attempt #S2\tResponse:\nInit. attempt "
         "#S3\tResponse:\n",
         "Error in modem init command string\n"},
        {"reset never answered: init not tried",
         z,
         false,
         {"\r\nERROR\r\n", "", ""},
         kModemFailed,
         {z, z, z},
         "Reset attempt #1\tResponse:ERROR\nReset attempt #2\tResponse:\nReset attempt "
         "#3\tResponse:\n",
         "Error in modem reset command string\n"},
        {"ISDN: the reset only",
         z,
         true,
         {kOk},
         kModemOk,
         {z},
         "Reset attempt #1\tResponse:OK\n",
         ""},
        {"ISDN without reset sends nothing", "", true, {}, kModemOk, {}, "", ""},
    };
    for (const SetupCase& c : cases) {
        LineHost t;
        ModemDouble modem(t);
        t.h.cfg.debug = true;
        t.h.cfg.reset = c.reset;
        t.h.cfg.init = init;
        t.h.cfg.isdn = c.isdn;
        modem.reply(c.replies);
        // Whatever the host printed while being built is discarded, so the exact comparison below
        // sees the debug lines of modem_setup alone.
        t.console.take_output();
        EXPECT_EQ(modem_setup(t.h), c.result) << c.name;
        EXPECT_EQ(modem.texts(), c.sent) << c.name;
        EXPECT_EQ(t.console.output(), c.debug) << c.name;
        EXPECT_EQ(t.h.run.error_text, c.error) << c.name;
        EXPECT_EQ(t.h.run.error, !c.error.empty()) << c.name;
    }
}

TEST(ModemSetup, OnlyTheSlowAttemptsArePaced) {
    LineHost t;
    ModemDouble modem(t);
    t.h.cfg.init = "AT&F\r";
    // Three silences use up the fast attempts, so the fourth command is the first paced one.
    modem.reply({"", "", "", kOk});
    EXPECT_EQ(modem_setup(t.h), kModemOk);
    // Stops here on a wrong count, because the loop and the checks below index commands 0 to 3.
    ASSERT_EQ(modem.commands.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_LT(modem.commands[i].last_ms - modem.commands[i].first_ms, 50);
    // 50 ms after every character: the carriage return follows the first one by 4 x 50 ms.
    EXPECT_GE(modem.commands[3].last_ms - modem.commands[3].first_ms, 200);
    // The margin of 60 ms allows a little overhead, yet a pace of 65 ms a character would already
    // fail: 4 x 65 = 260.
    EXPECT_LT(modem.commands[3].last_ms - modem.commands[3].first_ms, 260);
}

TEST(ModemSetup, WithoutDebugNothingIsPrinted) {
    LineHost t;
    ModemDouble modem(t);
    t.h.cfg.init = "AT\r";
    // The silent first attempt forces a retry, so the check covers a failed attempt as well as a
    // good one.
    modem.reply({"", kOk});
    t.console.take_output();
    EXPECT_EQ(modem_setup(t.h), kModemOk);
    EXPECT_EQ(t.console.output(), "");
    EXPECT_EQ(t.line->output(), "AT\rAT\r") << "nothing for the modem but the commands";
}

struct RestartCase {
    const char* name;
    bool isdn;
    std::vector<std::string> replies;
    int result;
    int attempts;
    std::string debug;
};

TEST(ModemRestart, AfterACall) {
    const RestartCase cases[] = {
        {"first attempt",
         false,
         {"AT\r\r\nOK\r\n"},
         kModemOk,
         1,
         "Restart attempt #1\tResponse:ATOK\n"},
        {"third attempt",
         false,
         {"", "\r\nERROR\r\n", kOk},
         kModemOk,
         3,
         "Restart attempt #1\tResponse:\nRestart attempt #2\tResponse:ERROR\n"
         "Restart attempt #3\tResponse:OK\n"},
        {"never",
         false,
         {"", "", ""},
         kModemFailed,
         3,
         "Restart attempt #1\tResponse:\nRestart attempt #2\tResponse:\n"
         "Restart attempt #3\tResponse:\n"},
        {"ISDN: no AT", true, {}, kModemOk, 0, ""},
    };
    for (const RestartCase& c : cases) {
        LineHost t;
        ModemDouble modem(t);
        t.h.cfg.debug = true;
        t.h.cfg.isdn = c.isdn;
        modem.reply(c.replies);
        // The call connected at 9600 and has just ended.
        com_set_line(t.h, *t.h.port, 9600, 'N', 8, 1);
        // DTR has to be up before the restart, or there would be no drop for the ISDN case to
        // observe below.
        if (c.isdn) {
            EXPECT_EQ(com_answer_dtr(t.h, *t.h.port), 1);  // the adapter's call
        }
        // One leftover is waiting already and another comes 300 ms later. Debug output is compared
        // exactly, so either of them showing up in the response to AT would fail the case.
        t.line->feed("garbage from the call");
        t.line->feed_at(t.now() + 300, "\r\nNO CARRIER\r\n");
        t.console.take_output();
        // The history length before the restart is the index of the first change the restart
        // makes.
        const size_t dtr_changes = t.line->dtr_history().size();
        EXPECT_EQ(modem_restart(t.h), c.result) << c.name;
        EXPECT_EQ(modem.texts(), std::vector<std::string>(c.attempts, "AT\r")) << c.name;
        EXPECT_EQ(t.console.output(), c.debug) << c.name;
        EXPECT_EQ(t.line->speed(), 2400) << c.name << ": back at the configured speed";
        // The call was hung up by dropping DTR; a Hayes modem gets it back.
        const auto& dtr = t.line->dtr_history();
        ASSERT_GT(dtr.size(), dtr_changes) << c.name;
        EXPECT_FALSE(dtr[dtr_changes].on) << c.name;
        EXPECT_EQ(t.line->dtr(), !c.isdn) << c.name;
        if (c.result == kModemFailed) {
            EXPECT_EQ(t.h.run.error_text, "Modem would not restart\n");
            EXPECT_TRUE(t.h.run.error);
        } else {
            EXPECT_FALSE(t.h.run.error) << c.name;
        }
    }
}

TEST(ModemRestart, LeftoverResponseIsNotTakenForTheAnswer) {
    // An "OK" still on its way from the call's end must not pass for the
    // answer to "AT": it is read and drained before the test.
    LineHost t;
    ModemDouble modem(t);
    // All three attempts meet silence, so the OK fed below is the one thing that could turn the
    // result into kModemOk.
    modem.reply({"", "", ""});
    t.line->feed("\r\nOK\r\n");
    EXPECT_EQ(modem_restart(t.h), kModemFailed);
}

}  // namespace
}  // namespace fg
