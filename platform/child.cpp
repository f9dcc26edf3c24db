// Child programs: fork and exec from an argument vector, with an error pipe so
// that a program that cannot start is reported to the caller (errno) instead
// of being mistaken for one that ran and failed. Between fork and exec the
// child calls only async-signal-safe functions.
#include "platform/child.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

extern char** environ;

namespace fg {

namespace {

constexpr int kExecFailedStatus = 127;  // what shells report for a program not run
constexpr int64_t kReapPollMs = 100;    // without a pidfd the wait looks this often
constexpr int kFallbackMaxFd = 1024;    // where close_range is missing
constexpr const char* kSystemShell = "/bin/sh";

std::vector<std::string> child_environment(const std::vector<EnvChange>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry = *e;
        std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const EnvChange& c : changes) replaced = replaced || name == c.name;
        if (!replaced) env.emplace_back(entry);
    }
    for (const EnvChange& c : changes)
        if (c.value) env.push_back(c.name + "=" + *c.value);
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> out;
    for (std::string& w : words) out.push_back(w.data());
    out.push_back(nullptr);
    return out;
}

// Makes descriptor fd the child's descriptor target, open across exec.
void put_fd(int fd, int target) {
    if (fd == target)
        ::fcntl(fd, F_SETFD, 0);
    else
        ::dup2(fd, target);
}

// What the child reports through the error pipe when it cannot become the program.
enum class StartStep : int { Exec, Chdir, FileSizeLimit };
struct StartFailure {
    StartStep step;  // the step that failed
    int err;         // errno
};

[[noreturn]] void start_failed(int err_fd, StartStep step) {
    StartFailure f{step, errno};
    (void)!::write(err_fd, &f, sizeof f);
    ::_exit(kExecFailedStatus);
}

// The child's file size limit: the one it is started with, kept under the
// host's own; nothing when it is started with none.
std::optional<rlimit> file_size_rlimit(const ChildSpec& spec) {
    if (!spec.file_size_limit) return std::nullopt;
    rlimit host{};
    if (::getrlimit(RLIMIT_FSIZE, &host) != 0) host = {RLIM_INFINITY, RLIM_INFINITY};
    rlim_t want = static_cast<rlim_t>(std::max<int64_t>(*spec.file_size_limit, 0));
    if (host.rlim_max != RLIM_INFINITY) want = std::min(want, host.rlim_max);
    return rlimit{want, want};
}

// The child's side, after fork: never returns.
[[noreturn]] void exec_child(const ChildSpec& spec, const std::optional<rlimit>& fsize, char** argv,
                             char** envp, int err_fd) {
    if (spec.controlling_tty && spec.io_fd >= 0) {
        ::setsid();
        (void)::ioctl(spec.io_fd, TIOCSCTTY, 0);  // without it only job control is missing
    }
    if (spec.io_fd >= 0) {
        put_fd(spec.io_fd, STDIN_FILENO);
        put_fd(spec.io_fd, STDOUT_FILENO);
    }
    if (!spec.cwd.empty() && ::chdir(spec.cwd.c_str()) != 0) start_failed(err_fd, StartStep::Chdir);
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
    // Soft and hard alike, so that the program cannot raise it again.
    if (fsize && ::setrlimit(RLIMIT_FSIZE, &*fsize) != 0)
        start_failed(err_fd, StartStep::FileSizeLimit);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        for (int fd = 3; fd < kFallbackMaxFd; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::execve(argv[0], argv, envp);
    start_failed(err_fd, StartStep::Exec);
}

// Ignores one signal in the host for as long as it lives.
class IgnoredSignal {
public:
    explicit IgnoredSignal(int sig) : sig_(sig) {
        struct sigaction ign = {};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        ::sigaction(sig_, &ign, &old_);
    }
    ~IgnoredSignal() { ::sigaction(sig_, &old_, nullptr); }
    IgnoredSignal(const IgnoredSignal&) = delete;
    IgnoredSignal& operator=(const IgnoredSignal&) = delete;

private:
    int sig_;
    struct sigaction old_ = {};
};

// Gives the terminal back to process group pgrp when a child left another
// group in the foreground.
void reclaim_terminal(int tty, pid_t pgrp) {
    if (tty < 0 || pgrp <= 0 || ::tcgetpgrp(tty) == pgrp) return;
    IgnoredSignal quiet(SIGTTOU);  // a background group may not otherwise set it
    (void)::tcsetpgrp(tty, pgrp);
}

}  // namespace

ChildProcess::~ChildProcess() { kill_and_reap(); }

ChildProcess::ChildProcess(ChildProcess&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      pidfd_(std::exchange(o.pidfd_, -1)),
      own_group_(o.own_group_),
      status_(o.status_),
      last_service_ms_(o.last_service_ms_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
    if (this != &o) {
        kill_and_reap();
        pid_ = std::exchange(o.pid_, -1);
        pidfd_ = std::exchange(o.pidfd_, -1);
        own_group_ = o.own_group_;
        status_ = o.status_;
        last_service_ms_ = o.last_service_ms_;
    }
    return *this;
}

bool ChildProcess::start(const ChildSpec& spec, std::string& error) {
    if (running()) {
        error = "a child program is already running";
        return false;
    }
    if (spec.argv.empty() || spec.argv[0].empty()) {
        error = "no program to run";
        return false;
    }
    std::vector<std::string> args = spec.argv;
    std::vector<std::string> env = child_environment(spec.env);
    std::vector<char*> argv = pointers(args), envp = pointers(env);
    const std::optional<rlimit> fsize = file_size_rlimit(spec);
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        error = std::string("cannot run ") + spec.argv[0] + ": " + std::strerror(errno);
        return false;
    }
    // Keep the error pipe clear of 0 and 1, which the child overwrites.
    int err_w = ::fcntl(pipe_fds[1], F_DUPFD_CLOEXEC, 3);
    ::close(pipe_fds[1]);
    // Signals wait until the child has put back the default actions, so that
    // no host handler ever runs in the child.
    sigset_t all, old_mask;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old_mask);
    pid_t pid = err_w < 0 ? -1 : ::fork();
    if (pid == 0) exec_child(spec, fsize, argv.data(), envp.data(), err_w);
    int fork_errno = errno;
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    if (err_w >= 0) ::close(err_w);
    if (pid < 0) {
        ::close(pipe_fds[0]);
        error = std::string("cannot run ") + spec.argv[0] + ": " + std::strerror(fork_errno);
        return false;
    }
    StartFailure failure{};
    ssize_t n;
    do {
        n = ::read(pipe_fds[0], &failure, sizeof failure);
    } while (n < 0 && errno == EINTR);
    ::close(pipe_fds[0]);
    pid_ = pid;
    own_group_ = spec.controlling_tty && spec.io_fd >= 0;
    if (n == static_cast<ssize_t>(sizeof failure)) {
        (void)wait();
        status_ = kChildNotStarted;
        switch (failure.step) {
            case StartStep::Chdir:
                error = "cannot change to directory " + spec.cwd;
                break;
            case StartStep::FileSizeLimit:
                error = std::string("cannot limit the file size of ") + spec.argv[0];
                break;
            case StartStep::Exec:
                error = std::string("cannot run ") + spec.argv[0];
                break;
        }
        error += std::string(": ") + std::strerror(failure.err);
        return false;
    }
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    status_ = kChildNotStarted;
    return true;
}

void ChildProcess::reaped(int wstatus) {
    if (WIFEXITED(wstatus))
        status_ = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        status_ = kChildSignalBase + WTERMSIG(wstatus);
    pid_ = -1;
    if (pidfd_ >= 0) ::close(std::exchange(pidfd_, -1));
}

bool ChildProcess::poll_exit() {
    if (!running()) return true;
    int ws = 0;
    pid_t r = ::waitpid(pid_, &ws, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR)) return false;
    if (r < 0) ws = kExecFailedStatus << 8;  // reaped elsewhere: the result is lost
    reaped(ws);
    return true;
}

int ChildProcess::wait() {
    if (!running()) return status_;
    int ws = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &ws, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) ws = kExecFailedStatus << 8;
    reaped(ws);
    return status_;
}

void ChildProcess::kill_and_reap() {
    if (!running()) return;
    ::kill(own_group_ ? -pid_ : pid_, SIGKILL);
    (void)wait();
}

void ChildProcess::poll_fds(std::vector<pollfd>& out) {
    if (running() && pidfd_ >= 0) out.push_back({pidfd_, POLLIN, 0});
}

int64_t ChildProcess::next_deadline() const {
    return running() && pidfd_ < 0 ? last_service_ms_ + kReapPollMs : kNever;
}

bool ChildProcess::service(int64_t now_ms) {
    last_service_ms_ = now_ms;
    return running() && poll_exit();
}

int child_run(const ChildSpec& spec, std::string& error) {
    ChildProcess child;
    if (!child.start(spec, error)) return kChildNotStarted;
    return child.wait();
}

ChildSpec child_script_spec(const std::string& script, const std::vector<std::string>& args,
                            int io_fd) {
    ChildSpec spec;
    spec.argv = {kSystemShell, script};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.io_fd = io_fd;
    spec.controlling_tty = io_fd >= 0 && ::isatty(io_fd);
    return spec;
}

int child_run_script(const std::string& script, const std::vector<std::string>& args, int io_fd,
                     std::string& error) {
    return child_run(child_script_spec(script, args, io_fd), error);
}

int child_run_local_shell(std::string_view prompt, std::string_view ps1,
                          const std::function<void()>& suspend, const std::function<void()>& resume,
                          std::string& error) {
    const char* shell = std::getenv("SHELL");
    ChildSpec spec;
    spec.argv = {shell && shell[0] == '/' ? shell : kSystemShell};
    spec.env = {{"PROMPT", std::string(prompt)}, {"PS1", std::string(ps1)}};
    // As with system(): the terminal's interrupt and quit keys are the shell's.
    IgnoredSignal no_int(SIGINT), no_quit(SIGQUIT);
    int tty = ::isatty(STDIN_FILENO) ? STDIN_FILENO : -1;
    pid_t host_group = tty >= 0 && ::tcgetpgrp(tty) == ::getpgrp() ? ::getpgrp() : -1;
    if (suspend) suspend();
    int result = child_run(spec, error);
    reclaim_terminal(tty, host_group);
    if (resume) resume();
    return result;
}

}  // namespace fg
