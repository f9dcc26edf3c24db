// The one cancellation of a call: at every prompt of a session a lost carrier
// (under carrier watch) or a stop request ends the dialogue at once, nothing
// more reaches the line, and the call ends with the logoff line the session
// rules give it. A time-out at a prompt takes its own course instead. The
// waits of a call event before its call is up end at once on a stop. And a
// step of the system clock neither ends a wait early nor stretches it.
#include <gtest/gtest.h>

#include <string>

#include "comm/call.h"
#include "comm/line_input.h"
#include "events/call_event.h"
#include "session/session.h"
#include "tests/support/session_host.h"

namespace fg {
namespace {

enum class Reason { Carrier, Stop };

struct Prompt {
    const char* name;
    const char* text;   // the prompt as the caller receives it
    const char* typed;  // what the caller types to reach it, after the logon line
    bool logon = true;  // the logon line is typed first
    bool bulletin = false;
    const char* logoff;  // closing line of the entry; "" none; nullptr no entry at all
};

const Prompt kPrompts[] = {
    {"names", "Enter First Name : ", "", false, false, nullptr},
    {"password", "Enter Password : ", "alice johnson\r", false, false, ""},
    {"menu", "Select : ", "", true, false, "\tOff abnormally on "},
    {"mail kind", "Select One : ", "E\r", true, false, "\tOff abnormally on "},
    {"recipient", "Send message to : ", "E P\r", true, false, "\tOff abnormally on "},
    {"editor line", " 1[", "E U\r", true, false, "\tOff abnormally on "},
    {"page pause", "Press <ENTER> to Continue...", "", true, true, "\tOff abnormally on "},
    {"press Enter", "Press <ENTER> to Continue...", "I\r", true, false, "\tOff abnormally on "},
    {"goodbye question", "[R]eturn to Ferngate?  ", "G\r", true, false, "\tOff normally on "},
    {"kill confirmation", "Continue ([Y]/{N}) ? : ", "K U\r", true, false, "\tOff abnormally on "},
    {"page", "to cancel.\r\n\a", "O\r", true, false, "\tOff abnormally on "},
};

std::string numbered(int n) {
    std::string out;
    for (int i = 1; i <= n; ++i) out += "bulletin line " + std::to_string(i) + "\r\n";
    return out;
}

TEST(Cancellation, EveryPromptEndsAtOnceForEveryReason) {
    for (const Prompt& p : kPrompts) {
        for (Reason why : {Reason::Carrier, Reason::Stop}) {
            SCOPED_TRACE(std::string(p.name) + (why == Reason::Carrier ? ", carrier" : ", stop"));
            SessionHost s;
            s.h.cfg.log_enabled = true;
            s.h.cfg.carrier_watch = true;
            s.h.cfg.sysop_level = 5;            // Alice may kill public mail
            s.h.console.chat_available = true;  // the page rings
            // Public mail to kill (and its notice at logon) only where it is killed.
            const bool mail = std::string(p.typed) == "K U\r";
            if (mail) s.write_file("PUBLIC.FG", "FROM: x\r\n\r\n\r\nhello\r\n.\r\n");
            if (p.bulletin) s.write_file("FERNGATE.BUL", numbered(30));
            if (p.logon) s.caller->add("First Name : ", "alice johnson wonder\r");
            if (mail) s.caller->add("mail to read", "\r");
            if (std::string(p.typed).size() > 0) {
                s.caller->add(p.logon ? "Select : " : "First Name : ", p.typed);
            }
            size_t prompt_end = std::string::npos;
            int64_t prompt_at = 0;
            // The stop is asked for once the prompt has gone out (its first
            // appearance; every one is a prompt of its kind).
            auto seen = [&] {
                if (prompt_end != std::string::npos) return true;
                const size_t found = s.sent().find(p.text);
                if (found == std::string::npos) return false;
                prompt_end = found + std::string(p.text).size();
                prompt_at = s.clock.now_ms();
                return true;
            };
            if (why == Reason::Carrier) {
                s.caller->hang_up_after(p.text);
            } else {
                s.os.stop_requested = seen;
            }
            s.caller->add("AT\r", "OK\r\n");
            run_session(s.h);
            if (why == Reason::Carrier) {
                prompt_end = s.sent().rfind(p.text);
                ASSERT_NE(prompt_end, std::string::npos);
                prompt_end += std::string(p.text).size();
            }
            ASSERT_NE(prompt_end, std::string::npos) << s.sent();
            // Nothing for the caller after the prompt: only the modem's test.
            EXPECT_EQ(s.sent().substr(prompt_end), "AT\r");
            if (why == Reason::Stop) {
                // Every prompt waits 60 s or more; the call ended well before.
                EXPECT_LT(s.clock.now_ms() - prompt_at, 30000);
            }
            const std::string log = s.read_file("FERNGATE.LOG");
            if (p.logoff == nullptr) {
                EXPECT_EQ(log, "");
            } else if (std::string(p.logoff).empty()) {
                EXPECT_NE(log.find("ALICE JOHNSON on at"), std::string::npos) << log;
                EXPECT_EQ(log.find("\tOff"), std::string::npos) << log;
            } else {
                EXPECT_NE(log.find(p.logoff), std::string::npos) << log;
            }
            EXPECT_FALSE(s.file_exists("FERNGATE.TMP"));
            EXPECT_FALSE(s.h.call.active);
        }
    }
}

// A call event's waits before a call is up (the dialing, the redial wait)
// end at once on a stop request: no call is up, so the stop takes effect at
// once, with the event's log entry closed.
TEST(Cancellation, CallEventWaitsEndAtOnceOnAStop) {
    struct Case {
        const char* name;
        const char* answer;  // the modem's answer to the dial command
        int64_t stop_after;  // ms after the start of the event
    };
    const Case cases[] = {
        {"dialing", "", 3000},                   // the modem says nothing yet
        {"redial wait", "\r\nBUSY\r\n", 20000},  // inside the minute before the redial
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHost s;
        s.h.cfg.log_enabled = true;
        CallEvent& ev = s.h.cfg.events[0];
        ev.dial = "ATDT5551212";
        ev.redials = 1;
        s.h.cfg.event_count = 1;
        s.h.cfg.call_defined = true;
        s.caller->add("ATDT5551212\r", c.answer);
        const int64_t stop_at = s.clock.now_ms() + c.stop_after;
        s.console.schedule_key(stop_at, 0x7F7F);  // the signal wakes the wait, as a key does
        s.os.stop_requested = [&] { return s.clock.now_ms() >= stop_at; };
        (void)run_call_event(s.h, 0);
        EXPECT_LT(s.clock.now_ms() - stop_at, 100)
            << "the event ended " << s.clock.now_ms() - stop_at << " ms after the stop";
        EXPECT_EQ(s.sent().find("ATDT", 5), std::string::npos) << "dialled once";
        EXPECT_NE(s.read_file("FERNGATE.LOG").find("\tEvent concluded on "), std::string::npos);
        EXPECT_FALSE(s.h.call.active);
    }
}

TEST(Cancellation, OnceOverEveryCallerWaitReturnsAtOnce) {
    SessionHost s;
    call_begin(s.h);
    call_end(s.h, CallOver::Timeout);
    const int64_t t0 = s.clock.now_ms();
    EXPECT_EQ(input_line(s.h, 10, kEchoOn, 60000).end, LineEnd::Timeout);
    EditLines lines{};
    EXPECT_FALSE(input_wrapped_line(s.h, lines, 70, kWrapEditor, 60000).ok());
    EXPECT_EQ(s.clock.now_ms(), t0);
    EXPECT_EQ(s.sent(), "") << "no prompt text, echo or line number reaches the line";
    call_end(s.h, CallOver::Stop);
    EXPECT_EQ(call_over(s.h), CallOver::Timeout) << "the first reason stays";
    call_finish(s.h);
    EXPECT_EQ(call_over(s.h), CallOver::None);
}

TEST(Cancellation, SystemClockStepsDoNotMoveAMenuWait) {
    for (int64_t step : {3600000LL, -3600000LL}) {
        SCOPED_TRACE(step);
        SessionHost s;
        s.h.cfg.log_enabled = true;
        s.caller->add("First Name : ", "alice johnson wonder\r");
        s.caller->add("mail to read", "\r");
        int64_t menu_at = -1;
        int64_t goodbye_at = -1;
        bool stepped = false;
        // The administrator sets the clock 10 s into the menu's 120 s wait.
        s.os.stop_requested = [&] {
            if (menu_at < 0 && s.sent().find("Select : ") != std::string::npos)
                menu_at = s.clock.now_ms();
            if (menu_at >= 0 && !stepped && s.clock.now_ms() >= menu_at + 10000) {
                s.clock.step_wall(step);
                stepped = true;
            }
            if (goodbye_at < 0 && s.sent().find("[R]eturn to Ferngate?") != std::string::npos)
                goodbye_at = s.clock.now_ms();
            return false;
        };
        s.console.schedule_key(s.clock.now_ms() + 3600000, 0);  // keeps the wait finite
        s.caller->add("[R]eturn to Ferngate?  ", "");
        s.caller->add("AT\r", "OK\r\n");
        run_session(s.h);
        ASSERT_GE(menu_at, 0);
        EXPECT_TRUE(stepped);
        // The goodbye question follows the menu after its full 120 s, measured
        // on the monotonic clock, whichever way the wall clock went.
        ASSERT_GE(goodbye_at, 0);
        EXPECT_GE(goodbye_at - menu_at, 120000);
        EXPECT_LE(goodbye_at - menu_at, 120100);
        const std::string log = s.read_file("FERNGATE.LOG");
        EXPECT_NE(log.find("\tFell asleep on "), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace fg
