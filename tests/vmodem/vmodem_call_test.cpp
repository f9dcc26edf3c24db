// Calls through the virtual modem over loopback: ringing and answering,
// BUSY, dialing, data mode with escape, DTR, ISDN, pacing and bad peers.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>

#include "tests/vmodem/vmodem_rig.h"

namespace fg {
namespace {

using test::Client;
using test::has;

// One modem, its host's input and a caller.
struct Call {
    std::unique_ptr<VirtualModem> m;
    std::string host;
    test::Rig rig;
    std::unique_ptr<Client> c;

    explicit Call(VModemOptions o = test::raw_opts()) {
        m = test::open_modem(o);
        m->set_speed(9600, {});
        rig.add(*m, host);
    }
    bool ring() {
        c = std::make_unique<Client>(m->port());
        return c->fd >= 0 && rig.until([&] { return m->ri(); });
    }
    bool answer() {
        if (!ring() || !rig.host_send(*m, "ATA\r")) return false;
        bool up = rig.until([&] { return has(host, "CONNECT"); }) && m->dcd();
        host.clear();
        return up;
    }
    bool caller_gets(const std::string& what) {
        return rig.until([&] {
            c->pull();
            return has(c->got, what);
        });
    }
    bool caller_closed() {
        return rig.until([&] { return !c->pull(); });
    }
    bool host_gets(const std::string& what) {
        return rig.until([&] { return has(host, what); });
    }
    // The host's "+++" with a second of silence before and after.
    bool escape() {
        rig.advance(1000);
        if (!rig.host_send(*m, "+++")) return false;
        rig.advance(1000);
        return true;
    }
};

TEST(VModemCall, IncomingCallRingsAnswersCarriesAndEnds) {
    Call k;
    ASSERT_TRUE(k.ring());
    EXPECT_EQ(k.host, "\r\nRING\r\n");
    k.c->send("typed before the answer");
    k.rig.step(20);
    k.rig.advance(2001);
    EXPECT_FALSE(k.m->ri()) << "RI is on for 2 s of a ring";
    k.rig.advance(3998);
    EXPECT_EQ(k.host, "\r\nRING\r\n");
    k.rig.advance(2);
    EXPECT_EQ(k.host, "\r\nRING\r\n\r\nRING\r\n") << "a ring every 6 s";
    EXPECT_TRUE(k.m->ri());
    ASSERT_TRUE(k.rig.host_send(*k.m, "ATA\r"));
    ASSERT_TRUE(k.host_gets("ATA\r\r\nCONNECT 9600\r\n"));
    EXPECT_TRUE(k.m->dcd());
    EXPECT_FALSE(k.m->ri());
    k.host.clear();
    k.c->send("hello");
    ASSERT_TRUE(k.host_gets("hello"));
    EXPECT_EQ(k.host, "hello") << "bytes before the answer are dropped";
    ASSERT_TRUE(k.rig.host_send(*k.m, "world\r\n"));
    EXPECT_TRUE(k.caller_gets("world\r\n"));
    k.c->hang_up();
    EXPECT_TRUE(k.host_gets("hello\r\nNO CARRIER\r\n"));
    EXPECT_FALSE(k.m->dcd());
}

// A telnet call that rings sends its offers at once and leaves nothing for
// the wait to watch but the caller's input: a writable socket with nothing to
// write would wake the wait at once, again and again, for as long as it rings.
TEST(VModemCall, RingingTelnetCallLeavesTheWaitAsleep) {
    Call k(VModemOptions{});
    ASSERT_TRUE(k.ring());
    EXPECT_TRUE(k.caller_gets(std::string("\xff\xfb\x01", 3))) << "offers go out while it rings";
    k.rig.step(5);
    std::vector<pollfd> fds;
    k.m->poll_fds(fds, false);
    EXPECT_EQ(poll(fds.data(), fds.size(), 0), 0) << "nothing is ready while the call rings";
    // A caller that floods refusable requests while ringing and reads nothing
    // is no longer read once a few kilobytes of answers wait.
    int small = 4096;
    setsockopt(k.c->fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string requests;
    for (int i = 0; i < 20000; ++i) requests += std::string("\xff\xfb\x18", 3);
    size_t sent = 0;
    auto reading = [&] {
        fds.clear();
        k.m->poll_fds(fds, false);
        return fds.size() == 2 && (fds[1].events & POLLIN) != 0;
    };
    EXPECT_TRUE(k.rig.until([&] {
        ssize_t n = send(k.c->fd, requests.data(), requests.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) sent += static_cast<size_t>(n);
        return !reading();
    })) << "answers pile up no further";
    EXPECT_LT(sent, size_t{8} << 20) << sent;
}

TEST(VModemCall, AutoAnswerAfterS0Rings) {
    Call k;
    ASSERT_TRUE(k.rig.host_send(*k.m, "ATS0=2\r"));
    k.rig.step(0);
    k.host.clear();
    ASSERT_TRUE(k.ring());
    EXPECT_FALSE(k.m->dcd());
    k.rig.advance(6000);
    EXPECT_EQ(k.host, "\r\nRING\r\n\r\nRING\r\n\r\nCONNECT 9600\r\n");
    EXPECT_TRUE(k.m->dcd());
}

TEST(VModemCall, SecondCallerGetsBusyWhileRingingAndInCall) {
    Call k;
    ASSERT_TRUE(k.ring());
    for (int phase = 0; phase < 2; ++phase) {
        Client second(k.m->port());
        ASSERT_TRUE(k.rig.until([&] { return !second.pull(); })) << "phase " << phase;
        EXPECT_EQ(second.got, "BUSY\r\n") << "phase " << phase;
        if (phase == 0) {
            ASSERT_TRUE(k.rig.host_send(*k.m, "ATA\r") && k.host_gets("CONNECT"));
        }
    }
    EXPECT_TRUE(k.m->dcd()) << "the first call stays up";
}

TEST(VModemCall, CallerWhoLeavesEndsTheRinging) {
    Call k;
    ASSERT_TRUE(k.ring());
    k.c->hang_up();
    ASSERT_TRUE(k.rig.until([&] { return !k.m->ri(); }));
    k.rig.advance(6000);
    EXPECT_EQ(k.host, "\r\nRING\r\n") << "no more rings, no NO CARRIER";
    ASSERT_TRUE(k.rig.host_send(*k.m, "ATA\r"));
    EXPECT_TRUE(k.host_gets("ATA\r\r\nNO CARRIER\r\n"));
    EXPECT_TRUE(k.answer()) << "the next caller rings again";
}

TEST(VModemCall, ResetAndHalfClosedPeersEndTheCall) {
    for (bool reset : {true, false}) {
        Call k;
        ASSERT_TRUE(k.answer());
        if (reset) {
            linger l{1, 0};
            setsockopt(k.c->fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            k.c->hang_up();
        } else {
            shutdown(k.c->fd, SHUT_WR);
        }
        EXPECT_TRUE(k.host_gets("\r\nNO CARRIER\r\n")) << (reset ? "reset" : "half closed");
        EXPECT_FALSE(k.m->dcd());
    }
}

TEST(VModemCall, TelnetCallerWithIacHeavyPayload) {
    Call k(VModemOptions{});
    ASSERT_TRUE(k.answer());
    const std::string offers("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00", 12);
    ASSERT_TRUE(k.caller_gets(offers));
    // Before the caller sends BINARY its line ends fold to CR; negotiation never reaches the host.
    k.c->send(std::string("a\r\0b\r\nc\nd\xff\xff", 11) + "\xff\xfd\x18" + "e");
    ASSERT_TRUE(k.host_gets("e"));
    EXPECT_EQ(k.host,
              "a\rb\rc\rd\xff"
              "e");
    EXPECT_TRUE(k.caller_gets("\xff\xfc\x18")) << "an unknown option is refused";
    k.host.clear();
    std::string payload;
    for (int i = 0; i < 3000; ++i) payload += static_cast<char>(i % 2 ? 0xff : (i * 7) & 0xff);
    std::string wire;
    for (char ch : payload) wire += ch == '\xff' ? std::string("\xff\xff") : std::string(1, ch);
    k.c->send(std::string("\xff\xfb\x00", 3) + wire);
    ASSERT_TRUE(k.rig.until([&] { return k.host.size() >= payload.size(); }));
    EXPECT_EQ(k.host, payload) << "after WILL BINARY the caller's bytes pass unchanged";
    k.c->got.clear();
    ASSERT_TRUE(k.rig.host_send(*k.m, payload));
    ASSERT_TRUE(k.rig.until([&] {
        k.c->pull();
        return k.c->got.size() >= wire.size();
    }));
    EXPECT_EQ(k.c->got, wire) << "0xFF is doubled going out";
}

// An incoming telnet call is asked for its window size; the size it reports
// and the Backspace it types are what the line tells of the caller's
// terminal. Bytes of a file (binary on) teach no Backspace.
TEST(VModemCall, TelnetCallerTellsItsWindowAndBackspace) {
    Call k(VModemOptions{});
    ASSERT_TRUE(k.answer());
    ASSERT_TRUE(k.caller_gets(std::string("\xff\xfd\x00\xff\xfd\x1f", 6))) << "DO NAWS";
    EXPECT_EQ(k.m->terminal(), CallerTerminal{});
    k.c->send(std::string("\xff\xfb\x1f\xff\xfa\x1f\x00\x78\x00\x28\xff\xf0", 12) + "ab\x7f");
    ASSERT_TRUE(k.host_gets("\x7f"));
    EXPECT_EQ(k.m->terminal(), (CallerTerminal{120, 40, 0x7f}));
    k.m->set_binary(true);
    k.c->send("\x08");
    ASSERT_TRUE(k.host_gets("\x08"));
    EXPECT_EQ(k.m->terminal().erase, 0x7f);
    k.m->set_binary(false);
    k.c->send("x\x08");
    ASSERT_TRUE(k.host_gets("x\x08"));
    EXPECT_EQ(k.m->terminal().erase, 0x08);
    // The next call starts knowing nothing (after the host's hang-up).
    k.c->hang_up();
    ASSERT_TRUE(k.host_gets("NO CARRIER"));
    k.m->set_dtr(false);
    k.rig.advance(600);
    k.m->set_dtr(true);
    ASSERT_TRUE(k.answer());
    EXPECT_EQ(k.m->terminal(), CallerTerminal{});
}

TEST(VModemCall, TwoModemsDialEachOther) {
    auto a = test::open_modem(), b = test::open_modem();
    std::string ha, hb;
    test::Rig rig;
    rig.add(*a, ha);
    rig.add(*b, hb);
    a->set_speed(19200, {});
    ASSERT_TRUE(rig.host_send(*a, "ATDT 127.0.0.1:" + std::to_string(b->port()) + "\r"));
    ASSERT_TRUE(rig.until([&] { return has(hb, "RING"); }));
    ASSERT_TRUE(rig.until([&] { return has(ha, "CONNECT 19200"); }));
    // The far modem's RINGING is for a person calling: the dialing host sees
    // silence until the far host answers.
    rig.advance(6000);
    rig.advance(6000);
    ASSERT_TRUE(rig.until([&] { return has(hb, "RING\r\n\r\nRING\r\n\r\nRING\r\n"); }));
    rig.until([] { return false; }, 50);
    EXPECT_TRUE(ha.ends_with("\r\nCONNECT 19200\r\n")) << ha;
    ASSERT_TRUE(rig.host_send(*b, "ATA\r"));
    ASSERT_TRUE(rig.until([&] { return has(hb, "CONNECT"); }));
    ha.clear();
    hb.clear();
    std::string payload;
    for (int i = 0; i < 5000; ++i) payload += static_cast<char>(i % 3 ? 0xff : i & 0xff);
    ASSERT_TRUE(rig.host_send(*a, payload));
    ASSERT_TRUE(rig.host_send(*b, payload));
    ASSERT_TRUE(
        rig.until([&] { return ha.size() >= payload.size() && hb.size() >= payload.size(); }));
    EXPECT_EQ(hb, payload);
    EXPECT_EQ(ha, payload);
    b->set_dtr(false);
    rig.advance(501);
    EXPECT_TRUE(
        rig.until([&] { return has(ha, "\r\nNO CARRIER\r\n") && has(hb, "\r\nNO CARRIER\r\n"); }));
    EXPECT_FALSE(a->dcd());
    EXPECT_FALSE(b->dcd());
}

TEST(VModemCall, DialResults) {
    // A port with nobody listening: bind, learn the port, close.
    int port;
    {
        std::string err;
        SocketFd s = net_listen("127.0.0.1", 0, err);
        port = net_local_port(s.get());
    }
    Call k;
    ASSERT_TRUE(k.rig.host_send(*k.m, "ATD127.0.0.1:" + std::to_string(port) + "\r"));
    EXPECT_TRUE(k.host_gets("\r\nBUSY\r\n")) << "a refused connection is BUSY";
    k.host.clear();
    ASSERT_TRUE(k.rig.host_send(*k.m, "ATDTno.such.host.invalid:23\r"));
    EXPECT_TRUE(k.host_gets("\r\nNO CARRIER\r\n")) << "a name that does not resolve";
    // A name is looked up without holding the line up; every address is tried.
    Call callee;
    k.host.clear();
    ASSERT_TRUE(
        k.rig.host_send(*k.m, "ATDTlocalhost:" + std::to_string(callee.m->port()) + "\r\n"));
    EXPECT_TRUE(k.host_gets("\r\nCONNECT 9600\r\n")) << k.host;
    EXPECT_TRUE(callee.rig.until([&] { return callee.m->ri(); }));
    k.m->set_dtr(false);
    k.rig.advance(501);
    ASSERT_FALSE(k.m->dcd());
    k.m->set_dtr(true);
    // A key pressed while the dial is being made abandons it.
    k.host.clear();
    ASSERT_TRUE(k.rig.host_send(*k.m, "ATDTlocalhost:" + std::to_string(callee.m->port()) + "\rx"));
    EXPECT_TRUE(k.host_gets("\r\nNO CARRIER\r\n")) << k.host;
    EXPECT_FALSE(k.m->dcd());
    // No answer: the connect is still pending when the 30 s run out.
    k.host.clear();
    (void)k.m->write(reinterpret_cast<const uint8_t*>("ATDP127.0.0.1:"), 14);
    std::string rest = std::to_string(callee.m->port()) + "\r";
    (void)k.m->write(reinterpret_cast<const uint8_t*>(rest.data()), static_cast<int>(rest.size()));
    k.rig.now += 30000;
    k.rig.step(0);
    EXPECT_TRUE(has(k.host, "\r\nNO ANSWER\r\n")) << k.host;
    EXPECT_FALSE(k.m->dcd());
}

TEST(VModemCall, EscapeNeedsGuardTimes) {
    struct Case {
        const char* name;
        std::vector<std::pair<int64_t, std::string>> steps;  // wait ms, then the host writes
        int64_t then_ms;                                     // wait before looking
        bool escapes;
    };
    const Case cases[] = {
        {"guard before and after", {{0, "abc"}, {1000, "+++"}}, 1000, true},
        {"plus signs 50 ms apart", {{0, "abc"}, {1000, "+"}, {50, "+"}, {50, "+"}}, 1000, true},
        {"not yet a second after", {{0, "abc"}, {1000, "+++"}}, 999, false},
        {"too soon after data", {{0, "abc"}, {999, "+++"}}, 2000, false},
        {"data right after", {{0, "abc"}, {1000, "+++"}, {500, "x"}}, 2000, false},
        {"gap between plus signs", {{0, "abc"}, {1000, "++"}, {1001, "+"}}, 2000, false},
        {"four plus signs", {{0, "abc"}, {1000, "++++"}}, 2000, false},
        {"other escape character", {{0, "abc"}, {1000, "ATS2=45\r"}}, 0, false},
    };
    for (const Case& c : cases) {
        Call k;
        ASSERT_TRUE(k.answer()) << c.name;
        for (const auto& [wait, bytes] : c.steps) {
            k.rig.advance(wait);
            ASSERT_TRUE(k.rig.host_send(*k.m, bytes)) << c.name;
        }
        k.rig.advance(c.then_ms);
        k.rig.step(5);
        EXPECT_EQ(has(k.host, "\r\nOK\r\n"), c.escapes) << c.name;
        EXPECT_TRUE(k.m->dcd()) << c.name;
    }
}

TEST(VModemCall, CommandModeDuringCallThenOnlineAndHangUp) {
    Call k;
    ASSERT_TRUE(k.answer());
    ASSERT_TRUE(k.escape());
    ASSERT_EQ(k.host, "\r\nOK\r\n");
    k.c->send("held");
    k.rig.step(20);
    ASSERT_TRUE(k.rig.host_send(*k.m, "ATO\r"));
    EXPECT_TRUE(k.host_gets("ATO\r\r\nCONNECT 9600\r\nheld")) << "caller data waits for ATO";
    ASSERT_TRUE(k.escape());
    k.host.clear();
    ASSERT_TRUE(k.rig.host_send(*k.m, "ATH\r"));
    EXPECT_TRUE(k.caller_closed());
    k.rig.step(5);
    EXPECT_EQ(k.host, "ATH\r\r\nOK\r\n") << "ATH answers OK, no NO CARRIER";
    EXPECT_FALSE(k.m->dcd());
}

// A caller that resets while the modem holds a full buffer of its data (the
// host in command mode) is noticed once reading resumes; until then the wait
// must not be woken by the dead socket's error, again and again.
TEST(VModemCall, ResetWhileNotReadingLeavesTheWaitAsleep) {
    Call k;
    ASSERT_TRUE(k.answer());
    ASSERT_TRUE(k.escape());
    ASSERT_EQ(k.host, "\r\nOK\r\n");
    k.c->send(std::string(6000, 'q'));
    auto polled = [&] {
        std::vector<pollfd> fds;
        k.m->poll_fds(fds, false);
        return fds;
    };
    ASSERT_TRUE(k.rig.until([&] {
        std::vector<pollfd> fds = polled();
        return fds.size() == 1 || (fds[1].events & POLLIN) == 0;
    })) << "no more is read";
    linger l{1, 0};
    setsockopt(k.c->fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    k.c->hang_up();
    k.rig.step(20);
    std::vector<pollfd> fds = polled();
    EXPECT_EQ(poll(fds.data(), fds.size(), 0), 0);
    ASSERT_TRUE(k.rig.host_send(*k.m, "ATO\r"));
    EXPECT_TRUE(k.host_gets("\r\nNO CARRIER\r\n"));
    EXPECT_FALSE(k.m->dcd());
}

// A caller that resets while both directions are full (it reads nothing and
// the host reads nothing) is gone as soon as a send fails: the call ends at
// once instead of a writable-looking error waking the wait for a minute.
TEST(VModemCall, FailedSendEndsTheCall) {
    Call k;
    ASSERT_TRUE(k.ring());
    int small = 4096;
    setsockopt(k.c->fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(k.rig.host_send(*k.m, "ATA\r") && k.host_gets("CONNECT"));
    // From here the host reads nothing: services by hand.
    auto service = [&](int wait_ms) {
        std::vector<pollfd> fds;
        k.m->poll_fds(fds, false);
        poll(fds.data(), fds.size(), wait_ms);
        (void)k.m->service(k.rig.now);
    };
    k.c->send(std::string(6000, 'q'));
    std::string block(65536, 'z');
    int zero_writes = 0;
    for (int i = 0; i < 20000 && zero_writes < 3; ++i) {
        int n = k.m->write(reinterpret_cast<const uint8_t*>(block.data()),
                           static_cast<int>(block.size()));
        zero_writes = n == 0 ? zero_writes + 1 : 0;
        service(0);
    }
    ASSERT_EQ(zero_writes, 3) << "the socket takes no more";
    linger l{1, 0};
    setsockopt(k.c->fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    k.c->hang_up();
    for (int i = 0; i < 20 && k.m->dcd(); ++i) service(2);
    EXPECT_FALSE(k.m->dcd());
}

TEST(VModemCall, DtrDropEndsCallsButNotRinging) {
    Call k;
    ASSERT_TRUE(k.ring());
    ASSERT_TRUE(k.rig.host_send(*k.m, "ATH\rATZ\r"));
    k.rig.advance(6000);
    EXPECT_TRUE(k.m->ri()) << "ATH and ATZ on hook leave a ringing call alone";
    k.rig.step(20);
    EXPECT_TRUE(k.c->pull()) << "the caller is still connected";
    EXPECT_EQ(k.host,
              "\r\nRING\r\nATH\r\r\nOK\r\n\r\nRING\r\nATZ\r\r\nOK\r\n\r\nRING\r\n\r\nRING\r\n")
        << "each OK is followed by the ring of the waiting call";
    k.m->set_dtr(false);
    k.rig.advance(6000);
    EXPECT_TRUE(k.m->ri()) << "a ringing call survives DTR low";
    k.m->set_dtr(true);
    ASSERT_TRUE(k.rig.host_send(*k.m, "ATA\r") && k.host_gets("CONNECT"));
    k.host.clear();
    k.m->set_dtr(false);
    k.rig.advance(500);
    k.m->set_dtr(true);
    k.rig.advance(1000);
    EXPECT_TRUE(k.m->dcd()) << "half a second of DTR low is no hang-up";
    k.m->set_dtr(false);
    k.rig.advance(501);
    EXPECT_EQ(k.host, "\r\nNO CARRIER\r\n");
    EXPECT_FALSE(k.m->dcd());
    EXPECT_TRUE(k.caller_closed());
}

TEST(VModemCall, IsdnAdapterAnswersByDtr) {
    VModemOptions o = test::raw_opts();
    o.isdn = true;
    Call k(o);
    k.m->set_dtr(false);
    ASSERT_TRUE(k.ring());
    k.rig.advance(3000);
    EXPECT_TRUE(k.m->ri()) << "RI stays on while the call waits";
    EXPECT_FALSE(k.m->dcd());
    k.m->set_dtr(true);
    k.rig.step(0);
    EXPECT_TRUE(k.m->dcd());
    k.c->send("abc");
    ASSERT_TRUE(k.host_gets("abc"));
    EXPECT_EQ(k.host, "abc") << "no RING or CONNECT texts";
    ASSERT_TRUE(k.rig.host_send(*k.m, "+++"));
    k.rig.advance(2000);
    EXPECT_TRUE(k.caller_gets("+++")) << "no escape, no command mode";
    k.m->set_dtr(false);
    k.rig.advance(600);
    EXPECT_FALSE(k.m->dcd());
    EXPECT_TRUE(k.caller_closed());
    EXPECT_EQ(k.host, "abc");
}

TEST(VModemCall, SpeedOptionReportsAndPaces) {
    VModemOptions o = test::raw_opts();
    o.speed = 9600;
    Call k(o);
    k.m->set_speed(2400, {});
    ASSERT_TRUE(k.ring());
    ASSERT_TRUE(k.rig.host_send(*k.m, "ATA\r"));
    ASSERT_TRUE(k.host_gets("CONNECT 9600\r\n"));
    k.host.clear();
    k.c->send(std::string(2000, 'x'));
    k.rig.step(50);
    k.rig.step(50);
    size_t burst = k.host.size();
    EXPECT_LE(burst, 97u) << "no more than the line carries in 100 ms (and its first byte)";
    // The host's wait wakes at the modem's deadlines: a backlog comes in runs
    // of line time, not a wake-up for every byte.
    int wakes = 0;
    for (int64_t end = k.rig.now + 1000; k.rig.now < end; ++wakes) {
        k.rig.now = std::min(end, std::max(k.rig.now, k.m->next_deadline()));
        k.rig.step(0);
    }
    EXPECT_NEAR(static_cast<double>(k.host.size() - burst), 960.0, 2.0)
        << "9600 bit/s is 960 bytes a second";
    EXPECT_LE(wakes, 1000 / Pacer::kRunMs + 4);
    // The host's side: a second of writes, each when the modem's deadline
    // says, takes 960 bytes, in runs as well.
    std::string big(5000, 'y');
    size_t taken = 0;
    wakes = 0;
    for (int64_t end = k.rig.now + 1000; k.rig.now < end; ++wakes) {
        (void)k.m->service(k.rig.now);
        taken += static_cast<size_t>(k.m->write(reinterpret_cast<const uint8_t*>(big.data()), 100));
        const int64_t next = k.m->next_deadline();
        ASSERT_GT(next, k.rig.now) << "refused bytes wait for credit";
        EXPECT_LE(next, k.rig.now + Pacer::kRunMs + 1);
        k.rig.now = std::min(end, next);
    }
    // Never more than the line carries; short of it by at most the run that
    // would have gone at the end of the second.
    EXPECT_LE(taken, 961u);
    EXPECT_GE(taken, 960u - Pacer(9600).slice() - 1);
    EXPECT_LE(wakes, 1000 / Pacer::kRunMs + 4);
}

TEST(VModemCall, PeerThatStopsReadingIsDroppedAfterAMinute) {
    Call k;
    ASSERT_TRUE(k.ring());
    int small = 4096;
    setsockopt(k.c->fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(k.rig.host_send(*k.m, "ATA\r") && k.host_gets("CONNECT"));
    k.host.clear();
    std::string block(65536, 'z');
    int zero_writes = 0;
    for (int i = 0; i < 2000 && zero_writes < 20; ++i) {
        int n = k.m->write(reinterpret_cast<const uint8_t*>(block.data()),
                           static_cast<int>(block.size()));
        zero_writes = n == 0 ? zero_writes + 1 : 0;
        k.rig.step(1);
    }
    ASSERT_EQ(zero_writes, 20) << "a full buffer accepts nothing, like a busy UART";
    k.rig.advance(59000);
    EXPECT_TRUE(k.m->dcd());
    k.rig.advance(1001);
    EXPECT_EQ(k.host, "\r\nNO CARRIER\r\n");
    EXPECT_FALSE(k.m->dcd());
}

TEST(VModemCall, FloodingPeerIsReadOnlyAsFastAsTheHostTakes) {
    VModemOptions o = test::raw_opts();
    auto m = test::open_modem(o);
    test::Rig rig;
    std::string unused;
    Client c(m->port());
    // Drive by hand so the host does not read.
    auto service = [&] {
        std::vector<pollfd> fds;
        m->poll_fds(fds, false);
        poll(fds.data(), fds.size(), 2);
        (void)m->service(rig.now);
    };
    for (int i = 0; i < 50 && !m->ri(); ++i) service();
    (void)m->write(reinterpret_cast<const uint8_t*>("ATA\r"), 4);
    service();
    uint8_t buf[65536];
    while (m->read(buf, sizeof buf) > 0) {
    }
    std::string sent;
    for (int i = 0; i < 400000; ++i) sent += static_cast<char>('a' + i % 26);
    size_t off = 0;
    for (int i = 0; i < 200; ++i) {
        ssize_t n = send(c.fd, sent.data() + off, sent.size() - off, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) off += static_cast<size_t>(n);
        service();
    }
    std::vector<pollfd> fds;
    m->poll_fds(fds, false);
    EXPECT_TRUE(fds.size() == 1 || (fds[1].events & POLLIN) == 0)
        << "a full input buffer stops reading the caller";
    std::string got;
    for (int i = 0; i < 100000 && got.size() < sent.size(); ++i) {
        int n = m->read(buf, sizeof buf);
        if (n > 0) got.append(reinterpret_cast<char*>(buf), n);
        EXPECT_LE(n, 4096);
        if (off < sent.size()) {
            ssize_t s =
                send(c.fd, sent.data() + off, sent.size() - off, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (s > 0) off += static_cast<size_t>(s);
        }
        service();
    }
    EXPECT_EQ(got, sent);
}

}  // namespace
}  // namespace fg

namespace fg {
namespace {

// The modem as a source of the simulated clock's wait.
struct ModemSource final : Pollable {
    VirtualModem& m;
    std::string& host;
    ModemSource(VirtualModem& modem, std::string& in) : m(modem), host(in) {}
    int64_t next_deadline() const override { return m.next_deadline(); }
    bool service(int64_t now) override {
        bool fresh = m.service(now);
        uint8_t buf[1024];
        for (int n; (n = m.read(buf, sizeof buf)) > 0;)
            host.append(reinterpret_cast<char*>(buf), n);
        return fresh;
    }
};

// Every timer of the modem is a deadline the simulated clock can jump to; a
// deadline that service() does not settle would make the clock's wait abort.
TEST(VModemCall, TimersRunOnTheSimulatedClock) {
    Call k;
    ASSERT_TRUE(k.ring());
    SimClock clock(k.rig.now);
    ModemSource src(*k.m, k.host);
    clock.add(&src);
    for (int64_t end = clock.now_ms() + 20000; clock.now_ms() < end;) clock.wait(end);
    EXPECT_EQ(k.host, "\r\nRING\r\n\r\nRING\r\n\r\nRING\r\n\r\nRING\r\n")
        << "rings at 0, 6, 12 and 18 s";
    k.host.clear();
    (void)k.m->write(reinterpret_cast<const uint8_t*>("ATA\r"), 4);
    clock.wait(clock.now_ms() + 1000);
    ASSERT_TRUE(has(k.host, "CONNECT")) << k.host;
    k.host.clear();
    clock.wait(clock.now_ms() + 1000);
    (void)k.m->write(reinterpret_cast<const uint8_t*>("+++"), 3);
    int64_t plus_at = clock.now_ms();
    while (!has(k.host, "OK")) clock.wait(clock.now_ms() + 5000);
    EXPECT_EQ(clock.now_ms(), plus_at + 1000) << "the guard time after the escape";
    (void)k.m->write(reinterpret_cast<const uint8_t*>("ATO\r"), 4);
    k.host.clear();
    k.m->set_dtr(false);
    int64_t drop_at = clock.now_ms();
    while (!has(k.host, "NO CARRIER")) clock.wait(clock.now_ms() + 5000);
    EXPECT_EQ(clock.now_ms(), drop_at + 501);
    clock.remove(&src);
}

}  // namespace
}  // namespace fg

namespace fg {
namespace {

// Regression: the answer to a command written between two services did not end
// the wait, so the host saw it only when its own timeout ran out.
TEST(VModemCall, AnswerToACommandEndsTheWait) {
    auto m = test::open_modem();
    std::string host;
    (void)m->service(test::kT0);
    (void)m->write(reinterpret_cast<const uint8_t*>("AT\r"), 3);
    EXPECT_LE(m->next_deadline(), test::kT0);
    SimClock clock(test::kT0);
    ModemSource src(*m, host);
    clock.add(&src);
    clock.wait(test::kT0 + 5000);
    EXPECT_EQ(clock.now_ms(), test::kT0);
    EXPECT_EQ(host, "AT\r\r\nOK\r\n");
    clock.remove(&src);
}

}  // namespace
}  // namespace fg

namespace fg {
namespace {

// Regression: a call that rang while the host was busy restarting its modem
// (DTR low, then a command) waited a whole ring period, in silence, for the
// next RING; it now rings as soon as the host listens again.
TEST(VModemCall, WaitingCallRingsAtOnceWhenTheHostListensAgain) {
    struct Case {
        const char* name;
        bool drop_dtr;        // DTR low at 1 s
        const char* command;  // written at 2 s (or DTR raised at 2 s when null)
        std::vector<int64_t> rings;
    };
    const Case cases[] = {
        {"the OK of a command", false, "AT\r", {0, 2000, 8000, 14000}},
        {"DTR back up", true, nullptr, {0, 2000, 8000, 14000}},
        {"DTR raised while up", false, nullptr, {0, 6000, 12000}},
        {"a command not understood", false, "ATJ\r", {0, 6000, 12000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Call k;
        ASSERT_TRUE(k.ring());
        SimClock clock(k.rig.now);
        ModemSource src(*k.m, k.host);
        clock.add(&src);
        const int64_t t0 = clock.now_ms();
        std::vector<int64_t> rings;
        size_t seen = 0;
        auto note_rings = [&] {
            for (size_t at; (at = k.host.find("RING", seen)) != std::string::npos; seen = at + 4)
                rings.push_back(clock.now_ms() - t0);
        };
        auto run_to = [&](int64_t t) {
            do {
                clock.wait(t0 + t);
                note_rings();
            } while (clock.now_ms() < t0 + t);
        };
        note_rings();
        run_to(1000);
        if (c.drop_dtr) k.m->set_dtr(false);
        run_to(2000);
        if (c.command)
            (void)k.m->write(reinterpret_cast<const uint8_t*>(c.command),
                             static_cast<int>(std::strlen(c.command)));
        else
            k.m->set_dtr(true);
        run_to(c.rings.back() + 1000);
        EXPECT_EQ(rings, c.rings);
        EXPECT_TRUE(k.m->ri()) << "RI is on with the ring";
        clock.remove(&src);
    }
}

// Command mode reached during a call may come from the host echoing its
// caller's typing: no dial is made from there, with or without a hang-up first.
TEST(VModemCall, NoDialFromACallHeldInCommandMode) {
    Call callee;
    const std::string number = "127.0.0.1:" + std::to_string(callee.m->port());
    struct Case {
        const char* name;
        std::string line;
        bool call_stays;
    };
    const Case cases[] = {
        {"dial", "ATDT" + number + "\r", true},
        {"dial with pulse and spaces", "ATDP " + number + "\r", true},
        {"hang up, then dial", "ATHDT" + number + "\r", false},
        {"reset, then dial", "ATZ D" + number + "\r", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Call k;
        ASSERT_TRUE(k.answer());
        ASSERT_TRUE(k.escape());
        k.host.clear();
        ASSERT_TRUE(k.rig.host_send(*k.m, c.line));
        ASSERT_TRUE(k.host_gets("\r\nERROR\r\n")) << k.host;
        callee.rig.step(20);
        EXPECT_FALSE(callee.m->ri()) << "nobody was called";
        EXPECT_EQ(k.m->dcd(), c.call_stays);
        if (c.call_stays) {
            ASSERT_TRUE(k.rig.host_send(*k.m, "ATO\r"));
            EXPECT_TRUE(k.host_gets("\r\nCONNECT 9600\r\n")) << "the call goes on";
        }
    }
    // On hook the same modem dials.
    Call k;
    ASSERT_TRUE(k.rig.host_send(*k.m, "ATDT" + number + "\r"));
    EXPECT_TRUE(k.host_gets("\r\nCONNECT 9600\r\n")) << k.host;
    EXPECT_TRUE(callee.rig.until([&] { return callee.m->ri(); }));
}

}  // namespace
}  // namespace fg
