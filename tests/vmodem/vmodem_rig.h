// Test rig for the virtual modem: drives one or more modems with a time the
// test sets, over real loopback sockets, with short real waits in poll().
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vmodem/virtual_modem.h"

namespace fg::test {

constexpr int64_t kT0 = 1'000'000'000;  // the rig's clock starts here (ms)

// The descriptors this process has open (a leak shows as a difference).
inline int open_fds() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (readdir(d)) ++n;
    closedir(d);
    return n;
}

// The connections the journal says were refused for why from addr: the
// lines of each and the counts of the summaries.
inline size_t refusals(const std::vector<std::string>& journal, const std::string& addr,
                       const std::string& why) {
    size_t n = 0;
    const std::string summary = "vmodem: " + addr + ": ";
    for (const std::string& l : journal) {
        if (l.find(" " + addr + ":") != std::string::npos && l.ends_with(" refused, " + why)) ++n;
        if (l.starts_with(summary) &&
            l.find(" more connections refused in ") != std::string::npos && l.ends_with(": " + why))
            n += std::stoul(l.substr(summary.size()));
    }
    return n;
}

// A plain TCP client on loopback, non-blocking after the connect; from is
// the loopback address it calls from (127.0.0.1 unless given).
struct Client {
    int fd = -1;
    std::string got;
    // from: the loopback address to call from (127.0.0.2 is a second caller).
    explicit Client(int port, const char* from = nullptr) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        if (from) {
            sockaddr_in src{};
            src.sin_family = AF_INET;
            inet_pton(AF_INET, from, &src.sin_addr);
            (void)bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            fd = -1;
            return;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    ~Client() { hang_up(); }
    void hang_up() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    // "127.0.0.1:PORT": the address and port the modem sees this caller at.
    std::string name() const {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
    }
    void send(const std::string& s) const { (void)::send(fd, s.data(), s.size(), MSG_NOSIGNAL); }
    // Takes what has arrived; false once the modem closed the connection.
    bool pull() {
        char buf[65536];
        for (;;) {
            ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0)
                got.append(buf, static_cast<size_t>(n));
            else
                return n < 0;  // 0: closed; -1 (EAGAIN): still open
        }
    }
};

struct Rig {
    std::vector<VirtualModem*> modems;
    std::vector<std::string*> host_in;  // what each host has read
    int64_t now = kT0;

    void add(VirtualModem& m, std::string& in) {
        modems.push_back(&m);
        host_in.push_back(&in);
    }
    // One pass: a short real wait for the sockets, then every modem serviced.
    void step(int wait_ms = 2) {
        std::vector<pollfd> fds;
        for (VirtualModem* m : modems) m->poll_fds(fds, false);
        poll(fds.data(), fds.size(), wait_ms);
        for (size_t i = 0; i < modems.size(); ++i) {
            modems[i]->service(now);
            uint8_t buf[4096];
            for (int n; (n = modems[i]->read(buf, sizeof buf)) > 0;)
                host_in[i]->append(reinterpret_cast<char*>(buf), n);
        }
    }
    // Steps until cond holds or 3 s of real time pass; returns cond.
    bool until(const std::function<bool()>& cond, int real_ms = 3000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(real_ms);
        while (!cond()) {
            if (std::chrono::steady_clock::now() > end) return false;
            step();
        }
        return true;
    }
    // Moves the rig's clock on and services.
    void advance(int64_t ms) {
        now += ms;
        step(0);
    }
    // The host writes s, waiting for the modem to take all of it.
    bool host_send(VirtualModem& m, const std::string& s) {
        size_t done = 0;
        return until([&] {
            int n = m.write(reinterpret_cast<const uint8_t*>(s.data()) + done,
                            static_cast<int>(s.size() - done));
            if (n > 0) done += static_cast<size_t>(n);
            return done == s.size();
        });
    }
};

inline bool has(const std::string& s, const std::string& what) {
    return s.find(what) != std::string::npos;
}

inline std::unique_ptr<VirtualModem> open_modem(VModemOptions o = {}) {
    std::string err;
    auto m = VirtualModem::open(o, err);
    if (m) m->set_dtr(true);
    return m;
}

inline VModemOptions raw_opts() {
    VModemOptions o;
    o.raw = true;
    return o;
}

}  // namespace fg::test
