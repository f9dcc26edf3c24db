// The poll's report to the sources: a source hears what the poll said of its
// own descriptors, and a descriptor it did not watch counts as unknown.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/clock.h"

namespace fg {
namespace {

TEST(PollReport, WhatThePollSaidOrUnknown) {
    PollReport r;
    EXPECT_TRUE(r.may(5, POLLIN));  // no poll yet: anything may be tried
    const pollfd fds[] = {
        {5, POLLIN, 0}, {6, POLLIN, POLLIN}, {7, POLLOUT, 0}, {8, POLLIN, POLLHUP}};
    r.set(fds);
    struct Case {
        int fd;
        short events;
        bool may;
    } cases[] = {
        {5, POLLIN, false},                      // watched, nothing came
        {6, POLLIN, true},                       // readable
        {7, POLLIN, true},                       // watched for writing only: reading is unknown
        {7, POLLOUT, false}, {8, POLLIN, true},  // a hang-up is read to be seen
        {9, POLLIN, true},                       // not watched at all
        {-1, POLLIN, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fd);
        EXPECT_EQ(r.may(c.fd, c.events), c.may);
    }
    r.clear();
    EXPECT_TRUE(r.may(5, POLLIN));
}

// A pipe as a source that counts the reads its service makes.
struct PipeSource final : Pollable {
    int fds[2] = {-1, -1};
    PollReport report;
    int reads = 0;
    PipeSource() { EXPECT_EQ(::pipe2(fds, O_NONBLOCK), 0); }
    ~PipeSource() override {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void poll_fds(std::vector<pollfd>& out) override { out.push_back({fds[0], POLLIN, 0}); }
    void polled(std::span<const pollfd> mine) override { report.set(mine); }
    bool service(int64_t now_ms) override {
        (void)now_ms;
        bool got = false;
        if (report.may(fds[0], POLLIN)) {
            char buf[16];
            ++reads;
            got = ::read(fds[0], buf, sizeof buf) > 0;
        }
        report.clear();
        return got;
    }
};

TEST(PollReport, EachSourceReadsOnlyWhenItsDescriptorIsReady) {
    RealClock clock;
    PipeSource quiet, busy;
    clock.add(&quiet);
    clock.add(&busy);
    ASSERT_EQ(::write(busy.fds[1], "x", 1), 1);
    clock.wait(clock.now_ms() + 5000);  // busy's byte ends the wait at once
    EXPECT_EQ(busy.reads, 1);
    EXPECT_EQ(quiet.reads, 0);
    clock.wait(clock.now_ms() + 20);  // a time-out: nobody reads
    EXPECT_EQ(busy.reads, 1);
    EXPECT_EQ(quiet.reads, 0);
    clock.remove(&quiet);
    clock.remove(&busy);
}

}  // namespace
}  // namespace fg
