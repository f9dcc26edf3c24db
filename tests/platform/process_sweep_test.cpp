// The process table of a sweep: /proc/PID/stat as the kernel writes it (a
// command name may hold spaces and parentheses), and the descendants of a
// process in a table, without the trees of the children it keeps.
#include "platform/process_sweep.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

namespace fg {
namespace {

TEST(ProcStat, FieldsAfterTheCommandNameWhateverItHolds) {
    struct Case {
        const char* text;
        bool ok;
        ProcEntry want;
    };
    const Case cases[] = {
        {"4242 (sleep) S 4200 4242 4100 34816 4242 4194304 ...",
         true,
         {4242, 4200, 4242, 4100, false}},
        {"17 (a b) c) (d) Z 1 17 17 0 -1", true, {17, 1, 17, 17, true}},
        {"9 ()) R 8 7 6", true, {9, 8, 7, 6, false}},
        {"", false, {}},
        {"12 sleep S 1 2 3", false, {}},
        {"12 (sleep) S 1 2", false, {}},
        {"x (sleep) S 1 2 3", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ProcEntry got;
        EXPECT_EQ(proc_parse_stat(c.text, got), c.ok);
        if (c.ok) {
            EXPECT_EQ(got, c.want);
        }
    }
}

TEST(ProcStat, ThisProcessIsInTheTable) {
    std::vector<ProcEntry> all = proc_entries();
    auto self = std::find_if(all.begin(), all.end(),
                             [](const ProcEntry& p) { return p.pid == ::getpid(); });
    ASSERT_NE(self, all.end());
    EXPECT_EQ(self->ppid, ::getppid());
    EXPECT_EQ(self->pgrp, ::getpgrp());
    EXPECT_EQ(self->sid, ::getsid(0));
}

TEST(ProcDescendants, TheWholeTreeButTheChildrenKept) {
    // 10 is the host: 11 (kept) with 12 under it; 13 with 14 and 15 under it,
    // 16 under 15; 20 is another process's child.
    const std::vector<ProcEntry> all = {
        {10, 1, 10, 10, false},  {11, 10, 11, 10, false}, {12, 11, 11, 10, false},
        {13, 10, 13, 13, false}, {14, 13, 13, 13, true},  {15, 13, 15, 15, false},
        {16, 15, 15, 15, false}, {20, 2, 20, 20, false},
    };
    auto pids = [](const std::vector<ProcEntry>& v) {
        std::vector<pid_t> out;
        for (const ProcEntry& p : v) out.push_back(p.pid);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(pids(proc_descendants(all, 10, {11})), (std::vector<pid_t>{13, 14, 15, 16}));
    EXPECT_EQ(pids(proc_descendants(all, 10, {})), (std::vector<pid_t>{11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(pids(proc_descendants(all, 15, {})), (std::vector<pid_t>{16}));
    EXPECT_TRUE(proc_descendants(all, 16, {}).empty());
}

}  // namespace
}  // namespace fg
