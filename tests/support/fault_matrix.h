// The fault matrix of a write path: the path is run once on a clean disk to
// count its file operations, then once for every operation it made, with
// that operation failing, for each way an operation of its kind can fail.
// The path's own test builds a fresh rig for each run, arms the fault and
// checks what the disk holds and what the caller or SysOp was told; EINTR
// and short counts must leave the same result as the clean run (they are
// retried, never reported). Header-only.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/fault_ops.h"

namespace fg {

using OpCounts = std::array<int, kFileOpKinds>;

// The ways a call of the kind can fail. None for lseek on a regular file,
// flock with LOCK_NB (its refusal is the lock's answer, not a fault) and the
// fcntl of descriptor flags.
inline std::vector<Fault> faults_of(FileOp op) {
    switch (op) {
        case FileOp::Open:
        case FileOp::Fsync:
        case FileOp::Close:
            return {Fault::Eio, Fault::Enospc, Fault::Edquot, Fault::Eintr};
        case FileOp::Read:
            return {Fault::Eio, Fault::Eintr, Fault::Short};
        case FileOp::Write:
        case FileOp::Copy:
            return {Fault::Eio,   Fault::Enospc, Fault::Edquot,
                    Fault::Eintr, Fault::Short,  Fault::Fills};
        case FileOp::Truncate:
            return {Fault::Eio, Fault::Eintr};
        case FileOp::Stat:
        case FileOp::Unlink:
            return {Fault::Eio};
        case FileOp::Rename:
        case FileOp::Link:
            return {Fault::Eio, Fault::Enospc, Fault::Edquot};
        case FileOp::Seek:
        case FileOp::Lock:
        case FileOp::Control:
            return {};
    }
    return {};
}

struct FaultCase {
    FileOp op = FileOp::Open;
    int nth = 0;
    Fault fault = Fault::Eio;
    // The clean run's result is due: the fault is one that is ridden out.
    bool ridden_out() const { return fault == Fault::Eintr || fault == Fault::Short; }
    std::string name() const {
        std::string out(file_op_name(op));
        out += " #";
        out += std::to_string(nth);
        out += ' ';
        out += fault_name(fault);
        return out;
    }
};

// Arms the case's fault, or none for the counting run.
inline void fault_arm(FaultOps& files, const FaultCase* c) {
    if (c != nullptr)
        files.fail(c->op, c->nth, c->fault);
    else
        files.clear();
}

// The end of a run: the armed fault struck, no file took a name before its
// data was committed; returns the counts of the run's operations.
inline OpCounts fault_done(const FaultOps& files, const FaultCase* c) {
    if (c != nullptr) {
        EXPECT_TRUE(files.struck());
    }
    EXPECT_EQ(files.unsynced_renames(), 0) << "a file was renamed before its data was committed";
    OpCounts n{};
    for (int k = 0; k < kFileOpKinds; ++k) n[static_cast<size_t>(k)] = files.calls(FileOp(k));
    return n;
}

// Runs one write path's matrix. run(nullptr) is the clean run and returns
// its counts; run(&c) is the run with case c, on a rig of its own. Prints one
// line with the path's failure points (operations of each kind, cases run)
// and whether every case held.
inline void fault_matrix(const std::string& path,
                         const std::function<OpCounts(const FaultCase*)>& run) {
    const OpCounts counts = run(nullptr);
    const bool failed_before = ::testing::Test::HasFailure();
    int cases = 0;
    std::string points;
    for (int k = 0; k < kFileOpKinds; ++k) {
        const FileOp op = FileOp(k);
        const int n = counts[static_cast<size_t>(k)];
        const std::vector<Fault> faults = faults_of(op);
        if (n == 0 || faults.empty()) continue;
        points += ' ';
        points += file_op_name(op);
        points += " x";
        points += std::to_string(n);
        for (int nth = 1; nth <= n; ++nth) {
            for (Fault f : faults) {
                const FaultCase c{op, nth, f};
                std::string trace = path;
                trace += ": ";
                trace += c.name();
                SCOPED_TRACE(trace);
                (void)run(&c);
                ++cases;
            }
        }
    }
    const bool held = !failed_before && !::testing::Test::HasFailure();
    std::printf("[fault matrix] %s:%s; %d cases, %s\n", path.c_str(), points.c_str(), cases,
                held ? "held" : "NOT held");
}

}  // namespace fg
