// A client program (ssh, telnet) run on a pseudo-terminal, as a caller runs
// it in a terminal window; killed and reaped when dropped. Header-only.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace fg::test {

struct PtyClient {
    pid_t pid = -1;
    int master = -1;
    std::string screen;  // what the program printed

    explicit PtyClient(std::vector<std::string> argv) {
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;
    ~PtyClient() { quit(); }

    void quit() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        if (master >= 0) close(master);
        master = -1;
    }
    // True once the program has ended by itself (it is reaped then).
    [[nodiscard]] bool ended() {
        if (pid <= 0) return true;
        if (waitpid(pid, nullptr, WNOHANG) != pid) return false;
        pid = -1;
        return true;
    }
    void type(const std::string& s) const { (void)!::write(master, s.data(), s.size()); }
    // Takes what the program printed so far into screen.
    void pull() {
        char buf[4096];
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) return;
            screen.append(buf, static_cast<size_t>(n));
        }
    }
};

}  // namespace fg::test
