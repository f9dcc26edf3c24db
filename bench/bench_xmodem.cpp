// XMODEM throughput against lrzsz and against the line's own floor, in one
// run over the same links: lrzsz sx -> rx, our sender -> rx, sx -> our
// receiver, our engine against itself, and an ideal stop-and-wait pair
// (block out, one-byte ACK back, no processing), for XMODEM-CRC and
// 1K-XMODEM. Every side is a child process on the slave of its own raw
// pseudo-terminal; this process relays between the two masters, either
// directly (unpaced, 1 MiB) or through the virtual modem paced at 38400
// bit/s (64 KiB). The paced line also has a line's turnaround: nothing
// reaches the receiver sooner than two byte times after its last answer (the
// answer's own transmission, and the first byte of what follows), as on a
// serial line. Without it a block could start arriving while rx, which
// discards its input just after each ACK, was still about to discard, and rx
// gave up 1K transfers after a few such losses.
//
// A transfer is timed from the receiver's first byte on the line to the exit
// of both sides (each side is started with the other already waiting, so the
// second of quiet that our engine waits for at its start lies outside). The
// block rate is the file's size less 128 bytes over the time of the file
// less that of a 128-byte transfer: the rate of the blocks alone, without
// the fixed cost of the handshakes. CPU time is both children's, per MiB.
// Each figure is the median of the runs. rx's answers come back through a
// pipe: at its exit rx flushes its terminal both ways, which on a
// pseudo-terminal can destroy its last ACK.
//
// Usage: bench_xmodem [--runs N] [--unpaced-only | --paced-only] [--only PAIRING]
// (--only "ours -> rx": that pairing and the floor.)
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/dial_in.h"
#include "comm/xmodem.h"
#include "platform/clock.h"
#include "platform/dosfs.h"
#include "tests/support/xfer_pty.h"
#include "vmodem/virtual_modem.h"

namespace {

using fg::XferPty;

constexpr long kPacedSpeed = 38400;  // bit/s, 10 bits a byte
constexpr size_t kSmall = 128;

enum class Side { Lrzsz, Ours, Floor };
struct Pairing {
    const char* name;
    Side sender;
    Side receiver;
};
const Pairing kPairings[] = {
    {"sx -> rx", Side::Lrzsz, Side::Lrzsz},  {"ours -> rx", Side::Ours, Side::Lrzsz},
    {"sx -> ours", Side::Lrzsz, Side::Ours}, {"ours -> ours", Side::Ours, Side::Ours},
    {"floor", Side::Floor, Side::Floor},
};
struct Mode {
    const char* name;
    int block;
    int frame;
};
const Mode kModes[] = {{"XMODEM-CRC", 128, 133}, {"1K-XMODEM", 1024, 1029}};

struct Child {
    pid_t pid = -1;
    int pidfd = -1;  // readable once the child has ended
    int status = 0;
    double cpu = 0;
    bool done = true;
    void start(pid_t p) {
        pid = p;
        pidfd = static_cast<int>(syscall(SYS_pidfd_open, p, 0));
        done = false;
    }
    ~Child() {
        if (pidfd >= 0) ::close(pidfd);
    }
};

double cpu_of(const rusage& u) {
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One direction of a hop: bytes read from src, waiting to be written to dst.
struct Endpoint {
    int rd = -1, wr = -1;            // descriptors, or
    fg::VirtualModem* vm = nullptr;  // the modem's host side
    int read(uint8_t* b, int n) {
        if (vm) return vm->read(b, n);
        ssize_t r = ::read(rd, b, static_cast<size_t>(n));
        return r > 0 ? static_cast<int>(r) : 0;
    }
    int write(const uint8_t* b, int n) {
        if (vm) return std::max(vm->write(b, n), 0);
        ssize_t w = ::write(wr, b, static_cast<size_t>(n));
        return w > 0 ? static_cast<int>(w) : 0;
    }
};

struct Hop {
    Endpoint a, b;
    std::string ab, ba;  // pending a -> b and b -> a
    int64_t* first_from_b = nullptr;
    bool discard = false;
    // A line's turnaround: nothing reaches b sooner than this after b's last
    // answer (0: at once).
    int64_t turnaround_us = 0;
    int64_t hold_ab_until_us = 0;
    void move(Endpoint& from, Endpoint& to, std::string& pending, int64_t* first) {
        uint8_t buf[65536];
        const bool to_b = &to == &b;
        if (pending.size() < sizeof buf) {
            int n = from.read(buf, static_cast<int>(sizeof buf - pending.size()));
            if (n > 0) {
                if (first && *first == 0) *first = fg::mono_us();
                if (!to_b && turnaround_us > 0) hold_ab_until_us = fg::mono_us() + turnaround_us;
                if (!discard) pending.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
            }
        }
        if (to_b && turnaround_us > 0 && fg::mono_us() < hold_ab_until_us) return;
        if (!pending.empty()) {
            int w = to.write(reinterpret_cast<const uint8_t*>(pending.data()),
                             static_cast<int>(pending.size()));
            pending.erase(0, static_cast<size_t>(w));
        }
    }
    void service() {
        move(a, b, ab, nullptr);
        move(b, a, ba, first_from_b);
    }
    void fds(std::vector<pollfd>& out) {
        const bool held = turnaround_us > 0 && fg::mono_us() < hold_ab_until_us;
        for (Endpoint* e : {&a, &b}) {
            if (e->vm) continue;
            const bool want = (e == &a ? !ba.empty() : !ab.empty() && !held);
            if (e->rd == e->wr) {
                out.push_back({e->rd, static_cast<short>(POLLIN | (want ? POLLOUT : 0)), 0});
            } else {
                out.push_back({e->rd, POLLIN, 0});
                if (want) out.push_back({e->wr, POLLOUT, 0});
            }
        }
    }
};

// The links and children of one transfer, serviced by the one wait.
struct Bench final : fg::Pollable {
    std::vector<Hop*> hops;
    fg::VirtualModem* vm = nullptr;
    Child* kids[2] = {nullptr, nullptr};
    int64_t last_exit_us = 0;
    void poll_fds(std::vector<pollfd>& out) override {
        if (vm) vm->poll_fds(out, true);
        for (Hop* h : hops) h->fds(out);
        for (Child* c : kids) {
            if (c && !c->done && c->pidfd >= 0) out.push_back({c->pidfd, POLLIN, 0});
        }
    }
    int64_t next_deadline() const override {
        int64_t t = vm ? vm->next_deadline() : fg::kNever;
        for (const Hop* h : hops) {
            if (h->turnaround_us > 0 && !h->ab.empty() && h->hold_ab_until_us > fg::mono_us())
                t = std::min(t, fg::mono_ms() + 1);
        }
        return t;
    }
    bool service(int64_t now) override {
        if (vm) (void)vm->service(now);
        for (int pass = 0; pass < 4; ++pass) {
            for (Hop* h : hops) h->service();
        }
        for (Child* c : kids) {
            if (!c || c->done) continue;
            rusage u{};
            if (wait4(c->pid, &c->status, WNOHANG, &u) == c->pid) {
                c->done = true;
                c->cpu = cpu_of(u);
                last_exit_us = fg::mono_us();
            }
        }
        return false;
    }
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string strip_padding(std::string s) {
    while (!s.empty() && s.back() == static_cast<char>(fg::kXferPad)) s.pop_back();
    return s;
}

// Our engine in a child on fd; exits with the result code. The file goes
// through the host's DosFile in 64 KiB pieces, as a buffered file layer would.
// bps is the line's speed when it is paced (0 when not): the receiver sleeps
// for the rest of a block instead of waking for each delivery of the line.
pid_t fork_ours(int fd, bool send, int block, const std::string& path, long bps) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    fg::FdXferLink io(fd);
    io.paced(bps);
    fg::XferLink link = io.link();
    fg::XferResult r;
    std::string buf;
    size_t pos = 0;
    if (send) {
        fg::DosFile f(::open(path.c_str(), O_RDONLY), false);
        r = fg::xmodem_send(
            block,
            [&](uint8_t* out, int n) {
                if (pos == buf.size()) {
                    buf.resize(65536);
                    int got = f.read(buf.data(), static_cast<int>(buf.size()));
                    if (got < 0) return -1;
                    buf.resize(static_cast<size_t>(got));
                    pos = 0;
                }
                size_t k = std::min(buf.size() - pos, static_cast<size_t>(n));
                std::memcpy(out, buf.data() + pos, k);
                pos += k;
                return static_cast<int>(k);
            },
            link);
    } else {
        fg::DosFile f(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), false);
        bool ok = true;
        r = fg::xmodem_receive(
            [&](const uint8_t* in, int n) {
                buf.append(reinterpret_cast<const char*>(in), static_cast<size_t>(n));
                if (buf.size() >= 65536) {
                    ok = ok && f.write(buf.data(), static_cast<int>(buf.size()));
                    buf.clear();
                }
                return ok ? n : 0;
            },
            link);
        ok = ok && f.write(buf.data(), static_cast<int>(buf.size()));
        if (!f.close() || !ok) r = fg::XferResult::WriteError;
    }
    _exit(static_cast<int>(r));
}

// The ideal pair: the receiver sends one start byte, then per block the
// sender writes frame bytes and the receiver answers each with one byte.
pid_t fork_floor(int fd, bool send, int frame, size_t blocks) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    std::vector<uint8_t> buf(static_cast<size_t>(frame), 0x55);
    uint8_t b = fg::kXferAck;
    auto read_n = [&](uint8_t* p, size_t n) {
        while (n > 0) {
            ssize_t r = ::read(fd, p, n);
            if (r <= 0) _exit(1);
            p += r;
            n -= static_cast<size_t>(r);
        }
    };
    if (send) {
        read_n(&b, 1);
        for (size_t i = 0; i < blocks; ++i) {
            if (::write(fd, buf.data(), buf.size()) != frame) _exit(1);
            read_n(&b, 1);
        }
    } else {
        if (::write(fd, "C", 1) != 1) _exit(1);
        for (size_t i = 0; i < blocks; ++i) {
            read_n(buf.data(), buf.size());
            if (::write(fd, &b, 1) != 1) _exit(1);
        }
    }
    _exit(0);
}

struct Link {
    bool paced = false;
    fg::VirtualModem* vm = nullptr;
    int caller = -1;  // the modem's far side
};

struct Result {
    double seconds = 0;
    double cpu = 0;
    bool ok = false;
    std::string why;  // of a failure
};

std::string exit_text(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

Result run_once(fg::RealClock& clock, const Link& link, const Pairing& p, const Mode& m,
                const std::string& dir, const std::string& name, size_t size) {
    XferPty s, r;
    int answers[2] = {-1, -1};
    if (pipe(answers) != 0) return {};
    for (int fd : {s.master, r.master, answers[0]})
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const std::string src = dir + "/" + name, dst = dir + "/out";
    ::unlink(dst.c_str());
    Hop direct, host_hop, far_hop;
    Bench b;
    b.vm = link.vm;
    int64_t first = 0;
    const bool rx = p.receiver == Side::Lrzsz;
    Endpoint s_end{s.master, s.master, nullptr};
    Endpoint r_end{rx ? answers[0] : r.master, r.master, nullptr};
    if (link.paced) {
        host_hop.a = s_end;
        host_hop.b.vm = link.vm;
        far_hop.a = Endpoint{link.caller, link.caller, nullptr};
        far_hop.b = r_end;
        far_hop.first_from_b = &first;
        far_hop.turnaround_us = 2 * 10 * 1000000 / kPacedSpeed;
        b.hops = {&host_hop, &far_hop};
    } else {
        direct.a = s_end;
        direct.b = r_end;
        direct.first_from_b = &first;
        b.hops = {&direct};
    }
    clock.add(&b);
    Child snd, rcv;
    const long bps = link.paced ? kPacedSpeed : 0;
    const size_t blocks = (size + static_cast<size_t>(m.block) - 1) / static_cast<size_t>(m.block);
    switch (p.sender) {
        case Side::Lrzsz:
            snd.start(m.block == 1024
                          ? fg::xfer_spawn(s.slave, s.slave, {"sx", "-q", "-k", name}, dir)
                          : fg::xfer_spawn(s.slave, s.slave, {"sx", "-q", name}, dir));
            break;
        case Side::Ours:
            snd.start(fork_ours(s.slave, true, m.block, src, bps));
            break;
        case Side::Floor:
            snd.start(fork_floor(s.slave, true, m.frame, blocks));
            break;
    }
    b.kids[0] = &snd;
    // The sender waits for its start; ours first needs a second of quiet.
    int64_t until = clock.now_ms() + 1200;
    while (clock.now_ms() < until) clock.wait(until);
    switch (p.receiver) {
        case Side::Lrzsz:
            rcv.start(fg::xfer_spawn(r.slave, answers[1], {"rx", "-q", "-c", "out"}, dir));
            break;
        case Side::Ours:
            rcv.start(fork_ours(r.slave, false, m.block, dst, bps));
            break;
        case Side::Floor:
            rcv.start(fork_floor(r.slave, false, m.frame, blocks));
            break;
    }
    ::close(answers[1]);
    b.kids[1] = &rcv;
    while (!snd.done || !rcv.done) clock.wait(clock.now_ms() + 200);
    Result res;
    res.seconds = (b.last_exit_us - first) / 1e6;
    res.cpu = snd.cpu + rcv.cpu;
    const bool exits = WIFEXITED(snd.status) && WEXITSTATUS(snd.status) == 0 &&
                       WIFEXITED(rcv.status) && WEXITSTATUS(rcv.status) == 0;
    res.ok = exits && (p.receiver == Side::Floor || strip_padding(slurp(dst)) == slurp(src));
    if (!exits)
        res.why = "sender " + exit_text(snd.status) + ", receiver " + exit_text(rcv.status);
    else if (!res.ok)
        res.why = "the file received differs";
    // Let the line go quiet before the next transfer.
    for (Hop* h : b.hops) h->discard = true;
    until = clock.now_ms() + (link.paced ? 600 : 100);
    while (clock.now_ms() < until) clock.wait(until);
    clock.remove(&b);
    ::close(answers[0]);
    return res;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string make_file(const std::string& dir, const std::string& name, size_t n) {
    std::mt19937 rng(static_cast<uint32_t>(n));
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    for (size_t i = 0; i + 300 < n; i += 8192) s.replace(i, 300, 300, '\xFF');
    if (n > 0 && s.back() == static_cast<char>(fg::kXferPad)) s.back() = 'z';
    std::ofstream(dir + "/" + name, std::ios::binary) << s;
    return name;
}

void bench_link(fg::RealClock& clock, const Link& link, size_t big, int runs,
                const std::string& dir, const std::string& only) {
    const std::string big_name = make_file(dir, "big", big);
    const std::string small_name = make_file(dir, "small", kSmall);
    const double line_rate = kPacedSpeed / 10.0;
    std::printf("\n%s, %zu KiB, median of %d runs\n",
                link.paced ? "virtual modem paced at 38400 bit/s" : "unpaced pseudo-terminals",
                big / 1024, runs);
    std::printf("%-11s %-13s %12s %12s %9s %9s %s\n", "mode", "pairing", "whole B/s", "blocks B/s",
                "vs floor", "CPU s/MiB", link.paced ? "whole/line blocks/line" : "");
    for (const Mode& m : kModes) {
        struct Row {
            const char* name;
            double whole, blocks, cpu;
            int failed;
        };
        // The pairings take turns within each round, so that a busy moment
        // of the machine falls on all of them alike.
        const size_t n = std::size(kPairings);
        std::vector<std::vector<double>> whole(n), blocks(n), cpu(n);
        std::vector<int> failed(n, 0);
        for (int i = 0; i < runs; ++i) {
            for (size_t k = 0; k < n; ++k) {
                const Pairing& p = kPairings[k];
                if (!only.empty() && only != p.name && p.sender != Side::Floor) continue;
                Result rb = run_once(clock, link, p, m, dir, big_name, big);
                Result rs = run_once(clock, link, p, m, dir, small_name, kSmall);
                std::fprintf(
                    stderr, "%s %s: %.3f s, %.3f s%s %s\n", m.name, p.name, rb.seconds, rs.seconds,
                    rb.ok && rs.ok ? "" : " FAILED",
                    (rb.why + (rb.why.empty() || rs.why.empty() ? "" : "; ") + rs.why).c_str());
                failed[k] += !rb.ok + !rs.ok;
                whole[k].push_back(big / rb.seconds);
                blocks[k].push_back((big - kSmall) / std::max(rb.seconds - rs.seconds, 1e-6));
                cpu[k].push_back(rb.cpu / (big / 1048576.0));
            }
        }
        std::vector<Row> rows;
        double floor_rate = 0;
        for (size_t k = 0; k < n; ++k) {
            if (whole[k].empty()) continue;
            rows.push_back({kPairings[k].name, median(whole[k]), median(blocks[k]), median(cpu[k]),
                            failed[k]});
            if (kPairings[k].sender == Side::Floor) floor_rate = rows.back().blocks;
        }
        for (const Row& r : rows) {
            std::printf("%-11s %-13s %12.0f %12.0f %9.3f %9.3f", m.name, r.name, r.whole, r.blocks,
                        floor_rate > 0 ? r.blocks / floor_rate : 0.0, r.cpu);
            if (link.paced)
                std::printf(" %10.3f %11.3f", r.whole / line_rate, r.blocks / line_rate);
            if (r.failed) std::printf("  (%d failed)", r.failed);
            std::printf("\n");
        }
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    bool unpaced = true, paced = true;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--unpaced-only"))
            paced = false;
        else if (!std::strcmp(argv[i], "--paced-only"))
            unpaced = false;
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
            only = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: bench_xmodem [--runs N] [--unpaced-only | --paced-only] "
                         "[--only PAIRING]\n");
            return 2;
        }
    }
    char tmpl[] = "/tmp/fg-bench-xmodem-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    fg::RealClock clock;
    if (unpaced) bench_link(clock, Link{}, 1 << 20, runs, dir, only);
    if (paced) {
        fg::VModemOptions o;
        o.raw = true;
        o.speed = kPacedSpeed;
        std::string err;
        auto m = fg::VirtualModem::open(o, err);
        if (!m) {
            std::fprintf(stderr, "bench_xmodem: %s\n", err.c_str());
            return 1;
        }
        m->set_dtr(true);
        Link link{true, m.get(), fg::dial_in(m->port())};
        struct Answer final : fg::Pollable {
            fg::VirtualModem& m;
            explicit Answer(fg::VirtualModem& vm) : m(vm) {}
            void poll_fds(std::vector<pollfd>& out) override { m.poll_fds(out, true); }
            int64_t next_deadline() const override { return m.next_deadline(); }
            bool service(int64_t now) override {
                (void)m.service(now);
                uint8_t buf[256];
                while (m.read(buf, sizeof buf) > 0) {
                }
                return false;
            }
        } answer(*m);
        clock.add(&answer);
        while (!m->ri()) clock.wait(clock.now_ms() + 100);
        (void)m->write(reinterpret_cast<const uint8_t*>("ATA\r"), 4);
        while (!m->dcd()) clock.wait(clock.now_ms() + 100);
        clock.wait(clock.now_ms() + 300);
        clock.remove(&answer);
        bench_link(clock, link, 64 * 1024, runs, dir, only);
        ::close(link.caller);
    }
    (void)std::system(("rm -rf " + dir).c_str());
    return 0;
}
