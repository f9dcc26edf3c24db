// How close the virtual modem's pacing comes to the line speed: 64 KiB each
// way at speed=38400 through a loopback call, timed on the real clock and
// printed against the ideal of 10 bits a byte. Also shows the CPU time used,
// which stays small because the wait sleeps until the pacer's next deadline.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/dial_in.h"
#include "platform/clock.h"
#include "vmodem/virtual_modem.h"

namespace {

constexpr long kSpeed = 38400;         // bit/s
constexpr size_t kBytes = 64 * 1024;   // each way
constexpr double kBitsPerByte = 10.0;  // start, 8 data, stop

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The host and the caller of the call, moved along by the one wait.
struct Transfer final : fg::Pollable {
    fg::VirtualModem& m;
    int caller;
    std::string payload = std::string(kBytes, 'p');
    size_t host_sent = 0, host_got = 0, caller_sent = 0, caller_got = 0;
    int64_t start = 0, host_done = 0, caller_done = 0;
    bool online = false;

    Transfer(fg::VirtualModem& modem, int fd) : m(modem), caller(fd) {}
    void poll_fds(std::vector<pollfd>& out) override {
        m.poll_fds(out, true);
        out.push_back(
            {caller, static_cast<short>(POLLIN | (caller_sent < kBytes ? POLLOUT : 0)), 0});
    }
    int64_t next_deadline() const override { return m.next_deadline(); }
    bool service(int64_t now) override {
        (void)m.service(now);
        uint8_t buf[8192];
        for (int n; (n = m.read(buf, sizeof buf)) > 0;) {
            if (online) host_got += static_cast<size_t>(n);
        }
        if (!online) return false;
        if (host_sent < kBytes) {
            int n = m.write(reinterpret_cast<const uint8_t*>(payload.data()) + host_sent,
                            static_cast<int>(kBytes - host_sent));
            if (n > 0) host_sent += static_cast<size_t>(n);
        }
        if (caller_sent < kBytes) {
            ssize_t n = send(caller, payload.data() + caller_sent, kBytes - caller_sent,
                             MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) caller_sent += static_cast<size_t>(n);
        }
        for (ssize_t n; (n = recv(caller, buf, sizeof buf, MSG_DONTWAIT)) > 0;)
            caller_got += static_cast<size_t>(n);
        if (host_got >= kBytes && host_done == 0) host_done = now;
        if (caller_got >= kBytes && caller_done == 0) caller_done = now;
        return false;
    }
};

}  // namespace

int main() {
    fg::VModemOptions o;
    o.raw = true;
    o.speed = kSpeed;
    std::string err;
    auto m = fg::VirtualModem::open(o, err);
    if (!m) {
        std::fprintf(stderr, "bench_pacing: %s\n", err.c_str());
        return 1;
    }
    m->set_dtr(true);
    int caller = fg::dial_in(m->port());
    fg::RealClock clock;
    Transfer t(*m, caller);
    clock.add(&t);
    while (!m->ri()) clock.wait(clock.now_ms() + 100);
    (void)m->write(reinterpret_cast<const uint8_t*>("ATA\r"), 4);
    while (!m->dcd()) clock.wait(clock.now_ms() + 100);
    t.online = true;
    t.start = clock.now_ms();
    double cpu0 = cpu_seconds();
    while (t.host_done == 0 || t.caller_done == 0) clock.wait(clock.now_ms() + 1000);
    double ideal = kBytes * kBitsPerByte / kSpeed;
    double to_caller = (t.caller_done - t.start) / 1000.0;
    double to_host = (t.host_done - t.start) / 1000.0;
    std::printf("64 KiB each way at %ld bit/s, ideal %.3f s\n", kSpeed, ideal);
    std::printf("host -> caller: %.3f s, ratio %.4f\n", to_caller, to_caller / ideal);
    std::printf("caller -> host: %.3f s, ratio %.4f\n", to_host, to_host / ideal);
    std::printf("CPU time during the transfer: %.3f s\n", cpu_seconds() - cpu0);
    close(caller);
    return 0;
}
