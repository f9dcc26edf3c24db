// The sweep of a child's processes: /proc read as a table of parents,
// groups and sessions, the host's descendants found in it, and the signals.
#include "platform/process_sweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>

namespace fg {

namespace {

// Rounds of SIGKILL over the processes left: each round ends what a fork of
// the last one made; a fork faster than that is the unit's limits' business.
constexpr int kMaxKillRounds = 64;
constexpr size_t kStatMax = 1024;  // /proc/PID/stat is far shorter

bool parse_field(std::string_view& rest, long& out) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const char* end = rest.data() + rest.size();
    auto r = std::from_chars(rest.data(), end, out);
    if (r.ec != std::errc()) return false;
    rest.remove_prefix(static_cast<size_t>(r.ptr - rest.data()));
    return true;
}

// The text of /proc/PID/stat, empty when the process is gone.
std::string read_stat(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text(kStatMax, '\0');
    ssize_t n;
    do {
        n = ::read(fd, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

pid_t parse_pid(const char* name) {
    long v = 0;
    const char* end = name;
    while (*end) ++end;
    auto r = std::from_chars(name, end, v);
    return r.ec == std::errc() && r.ptr == end && v > 0 ? static_cast<pid_t>(v) : 0;
}

}  // namespace

bool proc_parse_stat(std::string_view text, ProcEntry& out) {
    // "PID (COMM) S PPID PGRP SESSION ...": COMM may hold anything, so the
    // fields after it begin after its last ')'.
    long pid = 0;
    std::string_view rest = text;
    if (!parse_field(rest, pid) || pid <= 0) return false;
    size_t close = rest.rfind(')');
    if (close == std::string_view::npos || rest.find('(') == std::string_view::npos) return false;
    rest.remove_prefix(close + 1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (rest.empty()) return false;
    char state = rest.front();
    rest.remove_prefix(1);
    long ppid = 0, pgrp = 0, sid = 0;
    if (!parse_field(rest, ppid) || !parse_field(rest, pgrp) || !parse_field(rest, sid))
        return false;
    out = {static_cast<pid_t>(pid), static_cast<pid_t>(ppid), static_cast<pid_t>(pgrp),
           static_cast<pid_t>(sid), state == 'Z' || state == 'X'};
    return true;
}

std::vector<ProcEntry> proc_entries() {
    std::vector<ProcEntry> all;
    DIR* d = ::opendir("/proc");
    if (!d) return all;
    while (const dirent* e = ::readdir(d)) {
        pid_t pid = parse_pid(e->d_name);
        if (pid == 0) continue;
        ProcEntry p;
        if (proc_parse_stat(read_stat(pid), p)) all.push_back(p);
    }
    ::closedir(d);
    return all;
}

std::vector<ProcEntry> proc_descendants(const std::vector<ProcEntry>& all, pid_t root,
                                        const std::vector<pid_t>& keep) {
    std::vector<ProcEntry> found;
    std::vector<pid_t> parents{root};
    // Breadth first from root; a pid appears once, so the walk ends.
    for (size_t at = 0; at < parents.size(); ++at) {
        for (const ProcEntry& p : all) {
            if (p.ppid != parents[at] || p.pid == root) continue;
            if (parents[at] == root && std::find(keep.begin(), keep.end(), p.pid) != keep.end())
                continue;
            if (std::find(parents.begin(), parents.end(), p.pid) != parents.end()) continue;
            found.push_back(p);
            parents.push_back(p.pid);
        }
    }
    return found;
}

ProcessSweep::ProcessSweep() {
    int was = 0;
    if (::prctl(PR_GET_CHILD_SUBREAPER, &was) == 0) was_subreaper_ = was != 0;
    (void)::prctl(PR_SET_CHILD_SUBREAPER, 1);
    for (const ProcEntry& p : proc_entries())
        if (p.ppid == ::getpid()) before_.push_back(p.pid);
}

ProcessSweep::~ProcessSweep() {
    (void)kill_all(0);
    if (!was_subreaper_) (void)::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

std::vector<ProcEntry> ProcessSweep::running() const {
    std::vector<ProcEntry> left = proc_descendants(proc_entries(), ::getpid(), before_);
    left.erase(
        std::remove_if(left.begin(), left.end(), [](const ProcEntry& p) { return p.zombie; }),
        left.end());
    return left;
}

void ProcessSweep::hang_up_session(pid_t sid) const {
    if (sid <= 0) return;
    std::vector<pid_t> groups{sid};
    for (const ProcEntry& p : running())
        if (p.sid == sid && std::find(groups.begin(), groups.end(), p.pgrp) == groups.end())
            groups.push_back(p.pgrp);
    for (pid_t g : groups) {
        (void)::kill(-g, SIGHUP);
        (void)::kill(-g, SIGCONT);
    }
}

void ProcessSweep::signal_all(int sig) const {
    for (const ProcEntry& p : running()) {
        (void)::kill(p.pid, sig);
        (void)::kill(p.pid, SIGCONT);
    }
}

void ProcessSweep::reap(pid_t mine) const {
    for (const ProcEntry& p : proc_descendants(proc_entries(), ::getpid(), before_)) {
        if (p.ppid != ::getpid() || p.pid == mine || !p.zombie) continue;
        int ws = 0;
        (void)::waitpid(p.pid, &ws, WNOHANG);
    }
}

bool ProcessSweep::kill_all(pid_t mine) {
    const pid_t self = ::getpid();
    for (int round = 0; round < kMaxKillRounds; ++round) {
        std::vector<ProcEntry> all = proc_descendants(proc_entries(), self, before_);
        bool left = false;
        for (const ProcEntry& p : all) {
            if (!p.zombie) (void)::kill(p.pid, SIGKILL);
            // mine is reaped by its own object; another ended process is
            // reaped here, or by its parent, or by the host once the parent
            // has gone too.
            left = left || (p.pid != mine && (!p.zombie || p.ppid == self));
        }
        if (!left) return true;
        // SIGKILL cannot be caught: each of the host's children ends at once.
        for (const ProcEntry& p : all) {
            if (p.ppid != self || p.pid == mine) continue;
            int ws = 0;
            pid_t r;
            do {
                r = ::waitpid(p.pid, &ws, 0);
            } while (r < 0 && errno == EINTR);
        }
    }
    return false;
}

}  // namespace fg
