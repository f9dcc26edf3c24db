// What a caller and the SysOp hear of a call beyond the host's own dialogue:
// RINGING while the call waits and NO ANSWER when nobody answers, the
// journal's line for every connection and every call's end, and the hold-off
// of an address that keeps failing its logon.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vmodem/vmodem_rig.h"
#include "vmodem/call_journal.h"
#include "vmodem/logon_guard.h"

namespace fg {
namespace {

using test::Client;
using test::has;

constexpr int64_t kMin = 60000;

// One modem with its journal, its host's input and callers.
struct Line {
    std::vector<std::string> journal;  // outlives the modem, which may write as it goes
    std::unique_ptr<VirtualModem> m;
    std::string host;
    test::Rig rig;

    explicit Line(VModemOptions o = test::raw_opts()) {
        m = test::open_modem(o);
        m->set_speed(9600, {});
        m->set_journal([this](std::string_view l) { journal.emplace_back(l); });
        rig.add(*m, host);
    }
    std::unique_ptr<Client> ring(const char* from = nullptr) {
        auto c = std::make_unique<Client>(m->port(), from);
        EXPECT_TRUE(rig.until([&] { return m->ri(); }));
        return c;
    }
    bool answer() {
        host.clear();
        return rig.host_send(*m, "ATA\r") && rig.until([&] { return has(host, "CONNECT"); });
    }
    bool gets(Client& c, const std::string& what) {
        return rig.until([&] {
            c.pull();
            return has(c.got, what);
        });
    }
    bool closed(Client& c) {
        return rig.until([&] { return !c.pull(); });
    }
    bool journaled(const std::string& what) {
        return rig.until([&] {
            for (const std::string& l : journal)
                if (has(l, what)) return true;
            return false;
        });
    }
    // The host's end of the call: DTR down past the half second.
    void hang_up() {
        m->set_dtr(false);
        rig.advance(600);
        m->set_dtr(true);
    }
};

size_t count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t i = s.find(what); i != std::string::npos; i = s.find(what, i + 1)) ++n;
    return n;
}

// Over telnet, raw TCP and an ISDN adapter alike: RINGING at once and every
// 6 s, on the caller's own cadence (the host's rings stay as they were),
// then NO ANSWER and the close after the 10th ring, with no NO CARRIER for
// the host and a journal line for each end.
TEST(VModemWaiting, UnansweredCallerHearsRingingThenNoAnswer) {
    struct Case {
        const char* name;
        bool raw;
        bool isdn;
    };
    for (const Case& c :
         {Case{"raw", true, false}, Case{"telnet", false, false}, Case{"isdn", true, true}}) {
        SCOPED_TRACE(c.name);
        VModemOptions o;
        o.raw = c.raw;
        o.isdn = c.isdn;
        Line k(o);
        if (c.isdn) k.m->set_dtr(false);  // the host is busy: nobody answers
        auto caller = k.ring();
        ASSERT_TRUE(k.gets(*caller, "RINGING\r\n"));
        for (int ring = 2; ring <= 10; ++ring) {
            k.rig.advance(5999);
            caller->pull();
            EXPECT_EQ(count(caller->got, "RINGING\r\n"), static_cast<size_t>(ring - 1));
            k.rig.advance(1);
            ASSERT_TRUE(k.rig.until([&] {
                caller->pull();
                return count(caller->got, "RINGING\r\n") == static_cast<size_t>(ring);
            })) << "ring "
                << ring;
        }
        EXPECT_TRUE(k.m->ri());
        k.rig.advance(5999);
        EXPECT_FALSE(has(caller->got, "NO ANSWER"));
        k.rig.advance(1);
        ASSERT_TRUE(k.closed(*caller));
        EXPECT_TRUE(caller->got.ends_with("RINGING\r\nNO ANSWER\r\n")) << caller->got;
        EXPECT_FALSE(k.m->ri());
        EXPECT_EQ(count(k.host, "RING\r\n"), c.isdn ? 0u : 10u) << k.host;
        EXPECT_FALSE(has(k.host, "NO CARRIER"));
        ASSERT_EQ(k.journal.size(), 2u);
        EXPECT_TRUE(
            k.journal[1].starts_with("vmodem: call 1 ended after 60 s, NO ANSWER, 0 bytes in,"))
            << k.journal[1];
        auto next = k.ring();
        EXPECT_TRUE(k.gets(*next, "RINGING\r\n")) << "the line is free again";
    }
}

// A host that answers stops the RINGING; a call that rings while the host
// sends its commands hears one RINGING per 6 s all the same.
TEST(VModemWaiting, AnswerEndsTheRingingAndPromptRingsAddNone) {
    Line k;
    auto caller = k.ring();
    ASSERT_TRUE(k.gets(*caller, "RINGING\r\n"));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(k.rig.host_send(*k.m, "AT\r"));
        k.rig.advance(1000);
    }
    EXPECT_EQ(count(k.host, "RING\r\n"), 4u) << "the host hears a ring after each OK";
    caller->pull();
    EXPECT_EQ(caller->got, "RINGING\r\n");
    k.rig.advance(3000);
    ASSERT_TRUE(k.gets(*caller, "RINGING\r\nRINGING\r\n"));
    ASSERT_TRUE(k.answer());
    k.rig.advance(60000);
    ASSERT_TRUE(k.rig.host_send(*k.m, "hello"));
    ASSERT_TRUE(k.gets(*caller, "hello"));
    EXPECT_EQ(caller->got, "RINGING\r\nRINGING\r\nhello");
    EXPECT_TRUE(k.m->dcd());
}

// Every connection gets its line as it arrives, naming the transport and the
// caller's address and port; every call gets one as it ends, with how long
// it lasted, when it was answered and the bytes each way.
TEST(VModemWaiting, JournalNamesEveryConnectionAndEveryEnd) {
    Line k;
    auto caller = k.ring();
    const std::string who = caller->name();
    ASSERT_TRUE(k.journaled("call 1"));
    EXPECT_EQ(k.journal[0], "vmodem: call 1 raw " + who + " ringing");
    k.rig.advance(8000);
    ASSERT_TRUE(k.answer());
    Client busy(k.m->port());
    ASSERT_TRUE(k.closed(busy));
    EXPECT_EQ(k.journal.at(1), "vmodem: call 2 raw " + busy.name() + " BUSY");
    caller->send("12345");
    ASSERT_TRUE(k.rig.until([&] { return has(k.host, "12345"); }));
    ASSERT_TRUE(k.rig.host_send(*k.m, "abc"));
    ASSERT_TRUE(k.gets(*caller, "abc"));
    k.rig.advance(300000);
    k.hang_up();
    ASSERT_TRUE(k.journaled("call 1 ended"));
    // RINGING twice (at once and at 6 s), then the host's three bytes.
    EXPECT_EQ(k.journal.at(2),
              "vmodem: call 1 ended after 308 s, answered after 8 s, 5 bytes in, 21 bytes out");
    // A caller who leaves while it rings.
    auto leaver = k.ring();
    ASSERT_TRUE(k.gets(*leaver, "RINGING"));
    leaver->hang_up();
    ASSERT_TRUE(k.journaled("call 3 ended"));
    EXPECT_TRUE(k.journal.back().starts_with("vmodem: call 3 ended after 0 s, not answered,"))
        << k.journal.back();
    // A call still ringing when the modem goes is journaled as ended.
    auto last = k.ring();
    ASSERT_TRUE(k.journaled("call 4 raw"));
    k.m.reset();
    k.rig.modems.clear();
    EXPECT_TRUE(k.journal.back().starts_with("vmodem: call 4 ended after 0 s, not answered"))
        << k.journal.back();
}

// A call that ends while the host does not hang up (it does not watch the
// carrier) leaves the host's session up: the next call rings, but is not
// connected into that session, not by an ISDN adapter, nor by a modem that
// answers by itself, nor by an ATA, until the host has hung up; then the
// host's answer takes it.
TEST(VModemWaiting, NextCallIsNotConnectedIntoTheLastCallersSession) {
    struct Case {
        const char* name;
        bool isdn;
        const char* setup;  // what the host tells the modem first
        bool ata;           // the host answers with ATA
    };
    for (const Case& c :
         {Case{"isdn", true, nullptr, false}, Case{"auto-answer", false, "ATS0=1\r", false},
          Case{"ATA", false, nullptr, true}}) {
        SCOPED_TRACE(c.name);
        VModemOptions o = test::raw_opts();
        o.isdn = c.isdn;
        Line k(o);
        if (c.setup) {
            ASSERT_TRUE(k.rig.host_send(*k.m, c.setup));
            ASSERT_TRUE(k.rig.until([&] { return has(k.host, "OK"); }));
        }
        // Without ATA the call is connected as soon as it comes.
        auto first =
            c.ata ? k.ring("127.0.0.2") : std::make_unique<Client>(k.m->port(), "127.0.0.2");
        if (c.ata) {
            ASSERT_TRUE(k.answer());
        }
        ASSERT_TRUE(k.rig.until([&] { return k.m->dcd(); }));
        first->hang_up();
        ASSERT_TRUE(k.rig.until([&] { return !k.m->dcd(); }));
        auto next = k.ring("127.0.0.3");
        ASSERT_TRUE(k.gets(*next, "RINGING"));
        if (c.ata) {
            k.host.clear();
            ASSERT_TRUE(k.rig.host_send(*k.m, "ATA\r"));
            ASSERT_TRUE(k.rig.until([&] { return has(k.host, "NO CARRIER"); }));
        }
        k.rig.advance(20000);
        EXPECT_FALSE(k.m->dcd()) << "connected into the last caller's session";
        EXPECT_TRUE(k.journaled("call 2 waits for the host to hang up the last call"));
        k.hang_up();
        if (c.ata) {
            ASSERT_TRUE(k.answer());
        }
        if (c.setup) k.rig.advance(6000);  // the next ring answers it
        EXPECT_TRUE(k.rig.until([&] { return k.m->dcd(); }))
            << "the host's answer after its hang-up";
        ASSERT_TRUE(k.rig.host_send(*k.m, "hello"));
        EXPECT_TRUE(k.gets(*next, "hello"));
    }
}

// An address that fails 5 logons within 10 minutes is told BUSY for 15
// minutes, whatever the line is doing, while another address still rings.
// A good logon clears only the failures that named its own account: a
// caller who logs on as himself between guesses at another account is held
// off all the same.
TEST(VModemWaiting, GuessingAddressIsHeldOffAnotherStillRings) {
    Line k;
    auto logon_call = [&](const char* from, LogonOutcome outcome, const char* account) {
        auto c = k.ring(from);
        ASSERT_TRUE(k.answer());
        k.m->logon_outcome(outcome, account);
        k.hang_up();
        ASSERT_TRUE(k.closed(*c));
        k.rig.advance(30000);
    };
    for (int i = 0; i < 4; ++i) logon_call("127.0.0.1", LogonOutcome::kFailed, "ALICE JOHNSON");
    logon_call("127.0.0.1", LogonOutcome::kLoggedOn, "alice johnson");
    for (int i = 0; i < 4; ++i) logon_call("127.0.0.1", LogonOutcome::kFailed, "SYSOP PERSON");
    logon_call("127.0.0.1", LogonOutcome::kLoggedOn, "BOB BROWN");
    EXPECT_FALSE(has(k.journal.back(), "held off")) << "ALICE's own logon cleared her 4 failures";
    const int64_t held_at = k.rig.now;
    {
        auto c = k.ring("127.0.0.1");
        ASSERT_TRUE(k.answer());
        k.m->logon_outcome(LogonOutcome::kFailed, "SYSOP PERSON");
        k.hang_up();
        ASSERT_TRUE(k.closed(*c));
    }
    ASSERT_TRUE(k.journaled("127.0.0.1 held off for 15 min after 5 failed logons"))
        << "BOB's logon left the guesses at SYSOP counted";
    k.host.clear();
    Client held(k.m->port(), "127.0.0.1");
    ASSERT_TRUE(k.closed(held));
    EXPECT_EQ(held.got, "BUSY\r\n");
    EXPECT_TRUE(has(k.journal.back(), " raw " + held.name() + " BUSY, held off"))
        << k.journal.back();
    EXPECT_EQ(k.host, "") << "the host hears no ring of a held-off address";
    auto other = k.ring("127.0.0.2");
    ASSERT_TRUE(k.gets(*other, "RINGING"));
    ASSERT_TRUE(k.answer()) << "a second address still calls";
    k.m->logon_outcome(LogonOutcome::kLoggedOn, "ALICE JOHNSON");
    k.hang_up();
    ASSERT_TRUE(k.closed(*other));
    k.rig.advance(held_at + 15 * kMin - 1 - k.rig.now);
    Client still(k.m->port(), "127.0.0.1");
    ASSERT_TRUE(k.closed(still));
    EXPECT_EQ(still.got, "BUSY\r\n");
    k.rig.advance(1);
    auto again = k.ring("127.0.0.1");
    EXPECT_TRUE(k.gets(*again, "RINGING")) << "15 minutes later it rings again";
}

// A caller who is answered and leaves (or is dropped) before any logon, and
// calls again, is held off after 3 such calls within 10 minutes, so that
// another address gets the line; a call that tried a logon is no idle call.
TEST(VModemWaiting, CallsWithoutALogonAreHeldOffToo) {
    Line k;
    auto idle_call = [&](const char* from) {
        auto c = k.ring(from);
        ASSERT_TRUE(k.answer());
        k.rig.advance(20000);
        c->hang_up();
        ASSERT_TRUE(k.rig.until([&] { return !k.m->dcd(); }));
        k.hang_up();
        k.rig.advance(1000);
    };
    idle_call("127.0.0.1");
    {
        auto c = k.ring("127.0.0.1");
        ASSERT_TRUE(k.answer());
        k.m->logon_outcome(LogonOutcome::kLoggedOn, "BOB BROWN");
        k.hang_up();
        ASSERT_TRUE(k.closed(*c));
    }
    idle_call("127.0.0.1");
    EXPECT_FALSE(k.journaled("held off")) << "2 idle calls and one that logged on";
    idle_call("127.0.0.1");
    ASSERT_TRUE(k.journaled("127.0.0.1 held off for 15 min after 3 calls without a logon"));
    Client held(k.m->port(), "127.0.0.1");
    ASSERT_TRUE(k.closed(held));
    EXPECT_EQ(held.got, "BUSY\r\n");
    auto other = k.ring("127.0.0.2");
    EXPECT_TRUE(k.gets(*other, "RINGING")) << "a second address gets the line";
}

// Past the ceiling of failed logons an hour on the line (10 for each logon
// an address may fail), the line answers only addresses that logged on
// before, and every address again once the hour has moved on.
TEST(VModemWaiting, ManyGuessingAddressesShutTheLineToStrangers) {
    VModemOptions o = test::raw_opts();
    o.fails = 1;
    Line k(o);
    auto call = [&](const std::string& from, LogonOutcome outcome) {
        auto c = k.ring(from.c_str());
        ASSERT_TRUE(k.answer());
        k.m->logon_outcome(outcome, "SYSOP PERSON");
        k.hang_up();
        ASSERT_TRUE(k.closed(*c));
        k.rig.advance(10000);  // the journal's budget grows again
    };
    call("127.0.0.2", LogonOutcome::kLoggedOn);
    const int64_t first_fail = k.rig.now;
    for (int i = 0; i < 10; ++i) call("127.0.1." + std::to_string(i + 1), LogonOutcome::kFailed);
    ASSERT_TRUE(k.journaled(
        "vmodem: 10 failed logons within an hour: the line answers only addresses that logged "
        "on before"));
    Client stranger(k.m->port(), "127.0.2.1");
    ASSERT_TRUE(k.closed(stranger));
    EXPECT_EQ(stranger.got, "BUSY\r\n");
    EXPECT_TRUE(has(k.journal.back(), "BUSY, not known while too many logons fail"))
        << k.journal.back();
    auto known = k.ring("127.0.0.2");
    ASSERT_TRUE(k.gets(*known, "RINGING")) << "an address that logged on before still calls";
    ASSERT_TRUE(k.answer());
    k.hang_up();
    ASSERT_TRUE(k.closed(*known));
    k.rig.advance(first_fail + 60 * kMin - k.rig.now);
    auto later = k.ring("127.0.2.1");
    EXPECT_TRUE(k.gets(*later, "RINGING")) << "an hour later";
    EXPECT_TRUE(k.journaled("vmodem: the line answers every address again"));
}

// Each logon the host reports is journaled with the number of the call it
// answered, so that the journal ties an address to the account name typed;
// a failure that starts a hold-off comes before the hold-off's line, and a
// report after the caller has gone still names that call.
TEST(VModemWaiting, EachLogonIsJournaledWithItsCall) {
    VModemOptions o = test::raw_opts();
    o.fails = 2;
    Line k(o);
    auto call = [&](LogonOutcome outcome, std::string_view name, bool caller_leaves_first) {
        auto c = k.ring("127.0.0.1");
        ASSERT_TRUE(k.answer());
        if (caller_leaves_first) {
            c.reset();
            ASSERT_TRUE(k.journaled("ended after"));
        }
        k.m->logon_outcome(outcome, name);
        k.hang_up();
        if (c) {
            ASSERT_TRUE(k.closed(*c));
        }
        k.rig.advance(1000);
    };
    call(LogonOutcome::kLoggedOn, "ALICE JOHNSON", false);
    call(LogonOutcome::kFailed, "MALLORY X", false);
    call(LogonOutcome::kFailed, "MALLORY X", true);
    std::vector<std::string> lines;
    for (const std::string& l : k.journal)
        if (!has(l, " ringing") && !has(l, " ended after")) lines.push_back(l);
    const std::vector<std::string> want = {
        "vmodem: call 1 logon ALICE JOHNSON",
        "vmodem: call 2 failed logon MALLORY X",
        "vmodem: call 3 failed logon MALLORY X",
        "vmodem: 127.0.0.1 held off for 15 min after 2 failed logons",
    };
    EXPECT_EQ(lines, want);
}

// The same count for the calls themselves, as the table keeps it: failures
// older than 10 minutes drop out, 0 in either number turns the guard off,
// and many addresses cannot grow the table past its bound.
TEST(LogonGuard, CountsWithinTheWindowAndStaysBounded) {
    LogonGuard g(5, 15 * kMin);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(g.failed("a", "X", i * 3 * kMin).held);
    EXPECT_FALSE(g.failed("a", "X", 12 * kMin).held)
        << "the first failure, at 0, is over 10 minutes old";
    EXPECT_FALSE(g.held("a", 12 * kMin));
    EXPECT_TRUE(g.failed("a", "X", 12 * kMin + 1).held);
    EXPECT_TRUE(g.held("a", 27 * kMin));
    EXPECT_FALSE(g.held("a", 27 * kMin + 1));
    EXPECT_FALSE(g.held("b", 13 * kMin));
    for (LogonGuard off : {LogonGuard(0, 15 * kMin), LogonGuard(5, 0)}) {
        for (int i = 0; i < 100; ++i) EXPECT_FALSE(off.failed("a", "X", i).held);
        for (int i = 0; i < 10; ++i) EXPECT_FALSE(off.idle_call("a", i).held);
        EXPECT_FALSE(off.held("a", 100));
        EXPECT_FALSE(off.at_ceiling(100));
    }
    LogonGuard many(5, 15 * kMin);
    for (int i = 0; i < 5; ++i) (void)many.failed("held", "X", i);
    for (int i = 0; i < 5000; ++i) (void)many.failed("10.0." + std::to_string(i), "X", 10 + i);
    for (int i = 0; i < 5000; ++i) many.succeeded("10.1." + std::to_string(i), "X", 10 + i);
    EXPECT_LE(many.size(), 4096u);
    EXPECT_LE(many.known(), 4096u);
}

// A success forgets only the failures that named its account (names in any
// case), and idle calls are counted apart, at 3.
TEST(LogonGuard, SuccessClearsOnlyItsOwnAccount) {
    LogonGuard g(5, 15 * kMin);
    for (int i = 0; i < 3; ++i) (void)g.failed("a", "SYSOP PERSON", i);
    (void)g.failed("a", "Bob Brown", 10);
    g.succeeded("a", "BOB BROWN", 20);
    EXPECT_FALSE(g.failed("a", "SYSOP PERSON", 21).held) << "3 + 1 for SYSOP, BOB's forgotten";
    EXPECT_TRUE(g.failed("a", "carol king", 22).held);
    LogonGuard idle(5, 15 * kMin);
    EXPECT_FALSE(idle.idle_call("a", 0).held);
    EXPECT_FALSE(idle.idle_call("a", 1).held);
    idle.succeeded("a", "BOB BROWN", 2);
    EXPECT_TRUE(idle.idle_call("a", 3).held) << "a logon names no idle call";
    EXPECT_FALSE(idle.idle_call("b", 10 * kMin + 3).held);
    EXPECT_FALSE(idle.idle_call("b", 10 * kMin + 4).held);
    EXPECT_FALSE(idle.idle_call("b", 20 * kMin + 4).held) << "the first is 10 minutes old";
}

// IPv6 callers are counted by their /64, IPv4 ones one by one.
TEST(LogonGuard, GroupsIPv6ByItsSlash64) {
    struct Case {
        const char* addr;
        const char* key;
    };
    for (const Case& c : {Case{"192.0.2.7", "192.0.2.7"}, Case{"::1", "::/64"},
                          Case{"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
                          Case{"2001:DB8:1:2::ffff", "2001:db8:1:2::/64"},
                          Case{"fe80::1:2:3:4", "fe80::/64"}, Case{"unknown", "unknown"}}) {
        EXPECT_EQ(LogonGuard::key(c.addr), c.key) << c.addr;
    }
    LogonGuard g(5, 15 * kMin);
    for (int i = 0; i < 5; ++i) (void)g.failed("2001:db8:1:2::" + std::to_string(i + 1), "X", i);
    EXPECT_TRUE(g.held("2001:db8:1:2:aaaa:bbbb:cccc:dddd", 10));
    EXPECT_FALSE(g.held("2001:db8:1:3::1", 10));
    EXPECT_FALSE(g.held("192.0.2.1", 10));
}

// Handshake slots count an IPv4 address by its /24 and an IPv6 one by its
// /64; whole addresses and text that is no address stay as they are.
TEST(NetBlock, KeepsTheLeadingBits) {
    struct Case {
        const char* addr;
        int v4, v6;
        const char* block;
    };
    for (const Case& c :
         {Case{"192.0.2.77", 24, 64, "192.0.2.0/24"}, Case{"192.0.2.77", 20, 64, "192.0.0.0/20"},
          Case{"192.0.2.77", 32, 64, "192.0.2.77"},
          Case{"2001:db8:1:2:3::9", 24, 64, "2001:db8:1:2::/64"},
          Case{"2001:db8:1:2:3::9", 24, 48, "2001:db8:1::/48"}, Case{"::1", 24, 128, "::1"},
          Case{"", 24, 64, ""}, Case{"not.an.address", 24, 64, "not.an.address"}}) {
        EXPECT_EQ(net_block(c.addr, c.v4, c.v6), c.block) << c.addr << " " << c.v4 << " " << c.v6;
    }
    EXPECT_EQ(handshake_block("127.0.0.9"), handshake_block("127.0.0.1"));
    EXPECT_NE(handshake_block("127.0.1.1"), handshake_block("127.0.0.1"));
}

// The line's ceiling counts failures from every address within an hour;
// a known address (one that logged on) is never shut out by it.
TEST(LogonGuard, CeilingShutsOutOnlyStrangers) {
    LogonGuard g(2, 15 * kMin);
    ASSERT_EQ(g.ceiling(), 20);
    g.succeeded("2001:db8::1", "ALICE JOHNSON", 0);
    for (int i = 0; i < 19; ++i)
        EXPECT_FALSE(g.failed("10.0.0." + std::to_string(i), "X", kMin + i).ceiling);
    EXPECT_FALSE(g.at_ceiling(kMin + 19));
    EXPECT_TRUE(g.failed("10.0.1.1", "X", kMin + 19).ceiling);
    EXPECT_FALSE(g.failed("10.0.1.2", "X", kMin + 20).ceiling) << "news once";
    EXPECT_TRUE(g.stranger_shut_out("10.9.9.9", kMin + 21));
    EXPECT_FALSE(g.stranger_shut_out("2001:db8::77", kMin + 21)) << "its /64 logged on";
    EXPECT_TRUE(g.at_ceiling(61 * kMin)) << "20 within the hour, from 1 min + 1 ms";
    EXPECT_FALSE(g.at_ceiling(61 * kMin + 1));
    EXPECT_FALSE(g.stranger_shut_out("10.9.9.9", 61 * kMin + 1));
}

// A flood of connections is written at a steady rate, and what is left out
// is counted in the next line that goes.
TEST(CallJournal, FloodIsSummedUpNotListed) {
    std::vector<std::string> got;
    CallJournal j;
    j.set_sink([&](std::string_view l) { got.emplace_back(l); });
    for (int i = 0; i < 100; ++i) j.write(0, "line " + std::to_string(i));
    ASSERT_EQ(got.size(), 30u);
    EXPECT_EQ(got[29], "vmodem: line 29");
    j.write(1999, "early");
    EXPECT_EQ(got.size(), 30u);
    j.write(2000, "later");
    ASSERT_EQ(got.size(), 32u);
    EXPECT_EQ(got[30], "vmodem: 71 lines left out: too many connections");
    EXPECT_EQ(got[31], "vmodem: later");
    for (int i = 0; i < 40; ++i) j.write(10 * kMin, "quiet again");
    EXPECT_EQ(got.size(), 62u) << "a quiet spell refills the whole burst";
}

// A flood of refused connections spends a budget of its own and is summed
// up per address: the calls, logons and hold-offs between still show.
TEST(CallJournal, RefusalsAreSummedUpPerAddressAndNeverCrowdOutCalls) {
    std::vector<std::string> got;
    CallJournal j;
    j.set_sink([&](std::string_view l) { got.emplace_back(l); });
    int n = 0;
    for (int i = 0; i < 500; ++i) {
        j.refused(i, ++n, LinkKind::kWeb, {"198.51.100.1", 1000 + i}, "too many handshakes");
        j.refused(i, ++n, LinkKind::kWeb, {"198.51.100." + std::to_string(2 + i % 3), 9},
                  "too many requests");
    }
    j.write(600, journal_arrival(++n, LinkKind::kTelnet, {"203.0.113.5", 4000}, "ringing"));
    j.write(700, "203.0.113.5 held off for 15 min after 5 failed logons", JournalKind::kLogon);
    EXPECT_EQ(got, (std::vector<std::string>{
                       "vmodem: call 1 web 198.51.100.1:1000 refused, too many handshakes",
                       "vmodem: call 2 web 198.51.100.2:9 refused, too many requests",
                       "vmodem: call 4 web 198.51.100.3:9 refused, too many requests",
                       "vmodem: call 6 web 198.51.100.4:9 refused, too many requests",
                       "vmodem: call 1001 telnet 203.0.113.5:4000 ringing",
                       "vmodem: 203.0.113.5 held off for 15 min after 5 failed logons",
                   }));
    got.clear();
    j.tick(CallJournal::kRefusalWindowMs - 1);
    EXPECT_TRUE(got.empty()) << "summed up when the window ends";
    j.tick(CallJournal::kRefusalWindowMs + 2);  // the last address's window began at 2
    EXPECT_EQ(got, (std::vector<std::string>{
                       "vmodem: 198.51.100.1: 499 more connections refused in 60 s: "
                       "too many handshakes",
                       "vmodem: 198.51.100.2: 166 more connections refused in 60 s: "
                       "too many requests",
                       "vmodem: 198.51.100.3: 166 more connections refused in 60 s: "
                       "too many requests",
                       "vmodem: 198.51.100.4: 165 more connections refused in 60 s: "
                       "too many requests",
                   }));
    // Beyond the addresses summed up one by one, the rest go together.
    got.clear();
    const int64_t t = 10 * CallJournal::kRefusalWindowMs;
    for (size_t i = 0; i < CallJournal::kRefusingAddresses + 20; ++i)
        j.refused(t, ++n, LinkKind::kSsh, {"10.0.0." + std::to_string(i), 22}, "too many");
    j.tick(t + CallJournal::kRefusalWindowMs);
    EXPECT_EQ(got.back(), "vmodem: other addresses: 20 more connections refused in 60 s: too many");
    // However many addresses, the refusals' own budget bounds the lines.
    got.clear();
    for (int i = 0; i < 5000; ++i)
        j.refused(20 * CallJournal::kRefusalWindowMs + i, ++n, LinkKind::kWeb,
                  {"2001:db8::" + std::to_string(i), 1}, "too many");
    EXPECT_LE(got.size(), 32u);
    j.write(20 * CallJournal::kRefusalWindowMs + 5000, "call 9 failed logon X Y",
            JournalKind::kLogon);
    EXPECT_EQ(got.back(), "vmodem: call 9 failed logon X Y");
}

// What a caller chose comes out on one line of bounded length, with nothing
// that a terminal or a reader of the journal would take for more.
TEST(CallJournal, CallerFieldsAreEscapedAndCut) {
    struct Case {
        const char* name;
        std::string in;
        std::string want;
    };
    const Case cases[] = {
        {"plain", "MALLORY X", "MALLORY X"},
        {"line break forging a line", "X\n2027-01-01 vmodem: 203.0.113.5 held off",
         "X\\x0A2027-01-01 vmodem: 203.0.113.5 held off"},
        {"escape sequences", "\x1b]0;t\x07\x1b[2J", "\\x1B]0;t\\x07\\x1B[2J"},
        {"carriage return, delete, high bytes", "a\rb\x7f\xc3\xa9", "a\\x0Db\\x7F\\xC3\\xA9"},
        {"the backslash itself", "a\\x41", "a\\x5Cx41"},
        {"cut", std::string(100, 'A'), std::string(kJournalFieldMax - 3, 'A') + "..."},
        {"cut keeps escapes whole", std::string(60, 'A') + "\x01\x02",
         std::string(60, 'A') + "..."},
        {"just fits", std::string(kJournalFieldMax, 'A'), std::string(kJournalFieldMax, 'A')},
    };
    for (const Case& c : cases) EXPECT_EQ(journal_field(c.in), c.want) << c.name;
    EXPECT_EQ(journal_field("abcdef", 5), "ab...");
    EXPECT_EQ(journal_field("abcdef", 6), "abcdef");

    // The line itself is escaped too, whoever built it.
    std::vector<std::string> got;
    CallJournal j;
    j.set_sink([&](std::string_view l) { got.emplace_back(l); });
    j.write(0, "call 1 failed logon A\nB", JournalKind::kLogon);
    // A field's escapes read as they were made, not escaped a second time.
    j.write(0, "call 2 failed logon " + journal_field("A\nB\\C"), JournalKind::kLogon);
    EXPECT_EQ(got, (std::vector<std::string>{"vmodem: call 1 failed logon A\\x0AB",
                                             "vmodem: call 2 failed logon A\\x0AB\\x5CC"}));
}

// A logon's line: the call's number, the outcome and the name, in upper
// case, as a field.
TEST(CallJournal, LogonLines) {
    EXPECT_EQ(journal_logon(7, LogonOutcome::kLoggedOn, "Alice Johnson"),
              "call 7 logon ALICE JOHNSON");
    EXPECT_EQ(journal_logon(8, LogonOutcome::kFailed, "mallory x"),
              "call 8 failed logon MALLORY X");
    EXPECT_EQ(journal_logon(9, LogonOutcome::kFailed, std::string(100, 'm')),
              "call 9 failed logon " + std::string(kJournalFieldMax - 3, 'M') + "...");
}

TEST(CallJournal, PeerNames) {
    EXPECT_EQ(journal_arrival(7, LinkKind::kSsh, {"2001:db8::7", 50412, {}}, "ringing"),
              "call 7 ssh [2001:db8::7]:50412 ringing");
    EXPECT_EQ(journal_arrival(9, LinkKind::kWeb, {"2001:db8::9", 0, "127.0.0.1:50433"}, "ringing"),
              "call 9 web 2001:db8::9 via 127.0.0.1:50433 ringing")
        << "a client a proxy named, with the proxy";
    EXPECT_EQ(journal_arrival(8, LinkKind::kWeb, {}, "refused, too many requests"),
              "call 8 web unknown refused, too many requests");
}

}  // namespace
}  // namespace fg
