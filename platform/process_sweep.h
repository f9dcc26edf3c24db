// Ending everything a child program started, however it left the child's
// process group: background jobs, jobs that ignore SIGHUP, daemons that made
// a session of their own and double forks. While a sweep lives the host is
// the subreaper of its descendants (PR_SET_CHILD_SUBREAPER), so that what
// loses its parent becomes the host's child instead of init's, and every
// process of the sweep is found by walking /proc from the host down.
#pragma once

#include <sys/types.h>

#include <string_view>
#include <vector>

namespace fg {

// One process as /proc/PID/stat gives it.
struct ProcEntry {
    pid_t pid = 0;
    pid_t ppid = 0;
    pid_t pgrp = 0;
    pid_t sid = 0;
    bool zombie = false;
    bool operator==(const ProcEntry&) const = default;
};

// Parses the text of /proc/PID/stat (the command's name in parentheses may
// hold spaces and parentheses of its own); false when it is not one.
[[nodiscard]] bool proc_parse_stat(std::string_view text, ProcEntry& out);

// Every process /proc shows this one (its own user's at least).
[[nodiscard]] std::vector<ProcEntry> proc_entries();

// The processes of all that descend from root, without the trees of root's
// children named in keep.
[[nodiscard]] std::vector<ProcEntry> proc_descendants(const std::vector<ProcEntry>& all, pid_t root,
                                                      const std::vector<pid_t>& keep);

class ProcessSweep {
public:
    // Makes the host a subreaper and notes the children it has already:
    // they and what they start are not the sweep's.
    ProcessSweep();
    // Kills and reaps what is left; the host is a subreaper again only if
    // it was one before.
    ~ProcessSweep();
    ProcessSweep(const ProcessSweep&) = delete;
    ProcessSweep& operator=(const ProcessSweep&) = delete;

    // The processes of the sweep that have not ended.
    [[nodiscard]] std::vector<ProcEntry> running() const;
    // SIGHUP to every process group of session sid (a terminal's hang-up),
    // with SIGCONT so that a stopped job sees it.
    void hang_up_session(pid_t sid) const;
    // sig, and SIGCONT after it, to every process of the sweep.
    void signal_all(int sig) const;
    // SIGKILL to every process of the sweep, over again as long as processes
    // are left (a fork in between), reaping each of the host's children but
    // mine; true once none is left.
    bool kill_all(pid_t mine);
    // Reaps the ended processes of the sweep that are the host's children,
    // except mine (whose own object reaps it).
    void reap(pid_t mine) const;

private:
    std::vector<pid_t> before_;  // the host's children when the sweep began
    bool was_subreaper_ = false;
};

}  // namespace fg
