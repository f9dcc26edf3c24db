// Stop signals: the flag, the wake-up of the wait, and the handlers put back.
#include "platform/signals.h"

#include <gtest/gtest.h>

namespace fg {
namespace {

using Handler = void (*)(int);

Handler handler_of(int sig) {
    struct sigaction sa = {};
    ::sigaction(sig, nullptr, &sa);
    return sa.sa_handler;
}

TEST(SignalWatch, StopSignalWakesTheWaitOnce) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        SignalWatch watch;
        RealClock clock;
        clock.add(&watch);
        EXPECT_FALSE(watch.stop_requested());
        ::raise(sig);
        int64_t start = clock.now_ms();
        clock.wait(start + 10000);  // the pipe is ready: returns at once
        EXPECT_LT(clock.now_ms() - start, 5000);
        EXPECT_TRUE(watch.stop_requested());
        EXPECT_EQ(watch.last_signal(), sig);
        EXPECT_FALSE(watch.service(0));  // drained
        clock.remove(&watch);
    }
}

TEST(SignalWatch, HandlersArePutBack) {
    Handler term = handler_of(SIGTERM), pipe = handler_of(SIGPIPE);
    {
        SignalWatch watch;
        EXPECT_NE(handler_of(SIGTERM), term);
        EXPECT_EQ(handler_of(SIGPIPE), SIG_IGN);
    }
    EXPECT_EQ(handler_of(SIGTERM), term);
    EXPECT_EQ(handler_of(SIGPIPE), pipe);
}

}  // namespace
}  // namespace fg
