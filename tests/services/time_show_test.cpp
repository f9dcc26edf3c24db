// The TIME command: the time text of the host's clock in its line, and the
// Enter pause that expert mode leaves out.
#include "services/time_show.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/session_host.h"

namespace fg {
namespace {

constexpr int64_t kLeapDayNight = 1709251198000;  // Thu Feb 29 23:59:58 2024 (UTC)

TEST(TimeShow, CurrentTimeLineAndPause) {
    struct Case {
        const char* name;
        bool expert;
        std::string shown;
    };
    const std::string line = "\r\n\r\n\tCurrent system time is : Thu Feb 29 23:59:58 2024\n\r\n";
    const Case cases[] = {
        {"menu mode pauses", false, line + "\t\tPress <ENTER> to Continue...\r\n\r\n"},
        {"expert mode does not", true, line},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHost s;
        s.clock.set(kLeapDayNight);
        s.h.session.user = 0;
        s.h.session.expert = c.expert;
        if (!c.expert) s.caller->add("Press <ENTER>", "\r");
        show_time(s.h);
        EXPECT_TRUE(s.caller->script_done());
        EXPECT_EQ(s.sent(), c.shown);
    }
}

}  // namespace
}  // namespace fg
