// Child programs: the local shell on the terminal, and scripts run as
// "/bin/sh SCRIPT ARG..." with their standard input and output on a given
// descriptor (a pseudo-terminal lent the caller's line). Programs are always
// started from an argument vector, never from a command line that a shell
// would split. The child runs in the process's current directory, with the
// signals and descriptors of a fresh program: default signal actions, nothing
// blocked, only descriptors 0, 1 and 2 open.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace fg {

// Result of a program that could not be started (the error text says why).
constexpr int kChildNotStarted = -1;
// A child ended by signal N reports kChildSignalBase + N, as shells do.
constexpr int kChildSignalBase = 128;

// One change to the child's copy of the environment: set to a value, or
// removed when value is empty (nullopt). The host's own environment stays as it is.
struct EnvChange {
    std::string name;
    std::optional<std::string> value;
};

struct ChildSpec {
    std::vector<std::string> argv;  // argv[0] is the program's path
    std::vector<EnvChange> env;
    int io_fd = -1;  // when >= 0: the child's standard input and output
    // io_fd (a terminal) becomes the controlling terminal of a new session, so
    // that job control and Ctrl-C work there and not on the host's terminal.
    bool controlling_tty = false;
    // When not empty: the child's current directory (the host's stays as it is).
    std::string cwd;
    // When set: the largest file, in bytes, the child and what it starts may
    // write (RLIMIT_FSIZE, soft and hard, never above the host's own limit,
    // which stays as it is). SIGXFSZ keeps its default: a program that writes
    // past the limit ends with kChildSignalBase + SIGXFSZ, which tells its
    // caller why.
    std::optional<int64_t> file_size_limit;
};

// A started child. The wait can watch it (a pidfd), so that the host wakes when
// it ends while it bridges the child's terminal. A child still running when the
// object goes is killed (with its process group when it has its own session)
// and reaped.
class ChildProcess final : public Pollable {
public:
    ChildProcess() = default;
    ~ChildProcess() override;
    ChildProcess(ChildProcess&& o) noexcept;
    ChildProcess& operator=(ChildProcess&& o) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the program; false with a one-line reason when it cannot start
    // (no such program or directory, not executable, out of processes).
    [[nodiscard]] bool start(const ChildSpec& spec, std::string& error);
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Non-blocking: true once the child has ended; exit_status() then holds its result.
    bool poll_exit();
    // Blocks until the child ends; its result.
    [[nodiscard]] int wait();
    // The exit code 0 to 255, kChildSignalBase + N after signal N.
    int exit_status() const { return status_; }

    void poll_fds(std::vector<pollfd>& out) override;
    int64_t next_deadline() const override;
    // True when the child ended since the last call.
    bool service(int64_t now_ms) override;

private:
    void reaped(int wstatus);
    void kill_and_reap();
    pid_t pid_ = -1;
    int pidfd_ = -1;
    bool own_group_ = false;
    int status_ = kChildNotStarted;
    int64_t last_service_ms_ = 0;
};

// Runs a program and waits for it; its result, or kChildNotStarted with error set.
[[nodiscard]] int child_run(const ChildSpec& spec, std::string& error);

// The spec of "/bin/sh SCRIPT ARG..." (each argument its own word) with standard
// input and output on io_fd (when >= 0; its controlling terminal when it is one).
[[nodiscard]] ChildSpec child_script_spec(const std::string& script,
                                          const std::vector<std::string>& args, int io_fd);

// Runs "/bin/sh SCRIPT ARG..." (each argument its own word) with standard input
// and output on io_fd and standard error inherited, and waits for it.
[[nodiscard]] int child_run_script(const std::string& script, const std::vector<std::string>& args,
                                   int io_fd, std::string& error);

// PS1 for the local shell: a POSIX shell shows its directory followed by "$ ".
constexpr const char* kLocalShellPs1 = "$PWD$ ";

// The local shell: $SHELL (when it is an absolute path) or /bin/sh on the local
// terminal, with PROMPT and PS1 set for it alone. suspend() gives the terminal
// back before it starts, resume() takes it again after it ends; meanwhile the
// host ignores the terminal's interrupt and quit keys, and afterwards the
// terminal's foreground process group is the host's again.
[[nodiscard]] int child_run_local_shell(std::string_view prompt, std::string_view ps1,
                                        const std::function<void()>& suspend,
                                        const std::function<void()>& resume, std::string& error);

}  // namespace fg
