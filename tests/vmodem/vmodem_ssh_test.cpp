// SSH calls through the virtual modem over loopback: OpenSSH's client on a
// pseudo-terminal (the call rings at its shell request, UTF-8 both ways, the
// binary switch, BUSY, hang-up), the host key file, and hostile clients: ones
// that never get past the handshake and one that opens channel after channel.
#include <dirent.h>
#include <gtest/gtest.h>
#include <libssh/libssh.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/vmodem/pty_client.h"
#include "tests/vmodem/vmodem_rig.h"

namespace fg {
namespace {

using test::Client;
using test::has;
using test::open_fds;

// Runs SSH calls against a modem that listens on a free port, with three kinds of caller: the
// installed ssh program on a pseudo-terminal, bare TCP clients that stall in the handshake, and a
// libssh client on a thread. The Ssh fixture owns the key file, the modem and the rig, and the
// tests wait through rig.until(), which services the modem between checks. Two clocks are in play:
// until() spends real time, while advance() moves only the time the modem is told, so a minute's
// timeout passes at once. Refusals are counted from the modem's journal lines.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// ssh -tt on a pseudo-terminal.
struct SshClient : test::PtyClient {
    // The options keep ssh from asking or adding anything: the host key is new in each run, so it
    // is neither checked nor remembered, and BatchMode prevents prompts that would hang the test.
    // With "-e none" no typed byte is taken as ssh's own escape, which the binary part needs.
    explicit SshClient(int port)
        : PtyClient({"ssh", "-tt", "-e", "none", "-p", std::to_string(port), "-o",
                     "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o",
                     "LogLevel=ERROR", "-o", "BatchMode=yes", "caller@127.0.0.1"}) {}
};

// True once the server closed the connection, also by a reset (it closes
// with the client's banner unread).
bool gone(Client& k) {
    char buf[4096];
    for (;;) {
        ssize_t n = recv(k.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            k.got.append(buf, static_cast<size_t>(n));
            continue;
        }
        // Zero is an orderly close, and an error other than "nothing to read yet" counts as closed
        // too. Client::pull() takes every negative result as still open, so it would miss a reset.
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

bool have_ssh() { return access("/usr/bin/ssh", X_OK) == 0; }

struct Ssh {
    // The process id in the name keeps test processes that run side by side from sharing a key
    // file.
    std::string key =
        std::string(testing::TempDir()) + "fg-ssh-" + std::to_string(getpid()) + ".key";
    std::unique_ptr<VirtualModem> m;
    std::string host;
    // Declared after the modem and the host text, so the rig, which holds plain pointers to both,
    // is destroyed before them.
    test::Rig rig;
    Ssh() {
        // A file left by an earlier process with the same id would be read instead of a new key
        // being made.
        unlink(key.c_str());
        VModemOptions o = test::raw_opts();
        o.ssh_port = 0;
        o.host_key = key;
        m = test::open_modem(o);
        // A constructor cannot use ASSERT, so a failed start leaves m null and each test checks it
        // before going on.
        if (!m) return;
        m->set_speed(9600, {});
        rig.add(*m, host);
    }
    ~Ssh() { unlink(key.c_str()); }
    bool sees(SshClient& c, const std::string& what) {
        // The client's output must be pulled on each pass, or the screen would never change while
        // the rig steps.
        return rig.until(
            [&] {
                c.pull();
                return has(c.screen, what);
            },
            8000);
    }
};

TEST(VModemSsh, CallRingsAtTheShellCarriesUtf8GoesBinaryAndHangsUp) {
    if (!have_ssh()) GTEST_SKIP() << "no ssh client installed";
    Ssh s;
    ASSERT_TRUE(s.m);
    struct stat st {};
    ASSERT_EQ(stat(s.key.c_str(), &st), 0) << "the host key is made at the first start";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    SshClient c(s.m->ssh_port());
    ASSERT_TRUE(s.rig.until([&] { return has(s.host, "RING"); }, 8000));
    ASSERT_TRUE(s.rig.host_send(*s.m, "ATA\r"));
    ASSERT_TRUE(s.rig.until([&] { return has(s.host, "CONNECT 9600"); }));
    // In CP437 the bytes c9 cd bb are three box-drawing characters and 82 is an e with an acute
    // accent; the caller must get them as UTF-8.
    ASSERT_TRUE(s.rig.host_send(*s.m, "\xc9\xcd\xbb caf\x82!\r\n"));
    ASSERT_TRUE(s.sees(c, "\u2554\u2550\u2557 caf\u00e9!\r\n")) << c.screen;
    s.host.clear();
    c.type("\u00e9\u20ac\r");
    ASSERT_TRUE(s.rig.until([&] { return has(s.host, "\r"); }));
    EXPECT_EQ(s.host, "\x82\r") << "UTF-8 in, CP437 to the host; the euro sign has no form";
    // The SSH call holds the line, so a second caller on the plain port is told BUSY and closed.
    Client telnet(s.m->port());
    ASSERT_TRUE(s.rig.until([&] { return !telnet.pull(); }));
    EXPECT_EQ(telnet.got, "BUSY\r\n");
    s.m->set_binary(true);
    // Every byte value once, control codes and invalid UTF-8 included, so any conversion still at
    // work would show.
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    s.host.clear();
    c.type(all);
    // Waits for the length only, so that wrong bytes fail in the comparison below and not as a
    // timeout.
    ASSERT_TRUE(s.rig.until([&] { return s.host.size() >= all.size(); }, 8000)) << s.host.size();
    EXPECT_EQ(s.host, all) << "caller to host";
    c.screen.clear();
    ASSERT_TRUE(s.rig.host_send(*s.m, all));
    ASSERT_TRUE(s.rig.until(
        [&] {
            c.pull();
            return c.screen.size() >= all.size();
        },
        8000));
    EXPECT_EQ(c.screen, all) << "host to caller";
    s.m->set_binary(false);
    s.m->set_dtr(false);  // the host hangs up
    // The call must drop once DTR has been low for 501 ms of the rig's clock.
    s.rig.advance(501);
    EXPECT_TRUE(s.rig.until([&] { return !s.m->dcd(); }));
    EXPECT_TRUE(s.rig.until([&] { return c.ended(); }, 8000)) << "the client ends with the call";
    // The key is read again at the next start, not made anew.
    std::string before = read_file(s.key);
    std::string err;
    VModemOptions o = test::raw_opts();
    o.ssh_port = 0;
    o.host_key = s.key;
    // The second modem is a temporary that closes at the end of this statement; it needs the same
    // key path to show that the file is reused.
    EXPECT_TRUE(VirtualModem::open(o, err)) << err;
    EXPECT_EQ(read_file(s.key), before);
}

TEST(VModemSsh, BadOrUnreadableKeyFileStopsTheStart) {
    std::string path = std::string(testing::TempDir()) + "fg-bad.key";
    // The unnamed stream is closed at the end of the statement, so the text is on file before the
    // modem opens it.
    std::ofstream(path) << "not a key\n";
    VModemOptions o = test::raw_opts();
    o.ssh_port = 0;
    o.host_key = path;
    std::string err;
    EXPECT_FALSE(VirtualModem::open(o, err));
    EXPECT_TRUE(has(err, "not a readable SSH private key")) << err;
    EXPECT_EQ(read_file(path), "not a key\n") << "a file that is there is never overwritten";
    unlink(path.c_str());
}

TEST(VModemSsh, ScannersThatNeverAuthenticateAreLetGo) {
    // Declared before the fixture so that it outlives the modem, whose journal callback refers to
    // it.
    std::vector<std::string> journal;
    Ssh s;
    ASSERT_TRUE(s.m);
    s.m->set_journal([&](std::string_view l) { journal.emplace_back(l); });
    Client caller(s.m->port());  // the line's real call
    ASSERT_TRUE(s.rig.until([&] { return has(s.host, "RING"); }));
    ASSERT_TRUE(s.rig.host_send(*s.m, "ATA\r") &&
                s.rig.until([&] { return has(s.host, "CONNECT"); }));
    // Counted once the real call is up, so any difference later comes from the scanners. Both ends
    // of each connection are in this process, hence the inner block that destroys the clients
    // before the second count.
    const int fds = open_fds();
    {
        std::vector<std::unique_ptr<Client>> scanners;
        // Two from each of six address blocks: one block's own limit is not reached.
        const char* from[] = {"127.1.0.1", "127.2.0.1", "127.3.0.1",
                              "127.4.0.1", "127.5.0.1", "127.6.0.1"};
        for (int i = 0; i < 12; ++i) {
            scanners.push_back(std::make_unique<Client>(s.m->ssh_port(), from[i / 2]));
            scanners.back()->send("SSH-2.0-scanner\r\n");
            s.rig.step(0);
        }
        // A condition that never holds just keeps the rig running for 200 ms.
        s.rig.until([] { return false; }, 200);
        int shut = 0;
        for (auto& k : scanners) shut += gone(*k) ? 1 : 0;
        EXPECT_EQ(shut, 4) << "eight handshakes at once; none idle yet: the rest are closed";
        EXPECT_TRUE(has(scanners[0]->got, "SSH-2.0-")) << "the others got the banner";
        s.rig.advance(59000);
        EXPECT_FALSE(gone(*scanners[0])) << "still open before the minute";
        // 59000 and 1001 ms add up to 60001, just past the minute.
        s.rig.advance(1001);
        EXPECT_EQ(test::refusals(journal, "127.5.0.1", "too many handshakes") +
                      test::refusals(journal, "127.6.0.1", "too many handshakes"),
                  4u);
        for (auto& k : scanners) EXPECT_TRUE(s.rig.until([&] { return gone(*k); }));
    }
    s.rig.until([] { return false; }, 100);
    EXPECT_EQ(open_fds(), fds) << "no descriptor is left behind";
    s.host.clear();
    caller.send("undisturbed");
    EXPECT_TRUE(s.rig.until([&] { return has(s.host, "undisturbed"); }));
}

// One address block (an IPv4 /24) holding handshakes gets two, whichever of
// its addresses they come from; the rest of its connections are closed at
// once, and a client from another block still gets its banner.
TEST(VModemSsh, OneAddressHoldsTwoHandshakesAtMost) {
    std::vector<std::string> journal;
    Ssh s;
    ASSERT_TRUE(s.m);
    s.m->set_journal([&](std::string_view l) { journal.emplace_back(l); });
    std::vector<std::unique_ptr<Client>> holder;
    for (int i = 0; i < 10; ++i) {
        // Odd and even clients use different addresses of the same /24, so a limit kept per single
        // address would let four through, not two.
        holder.push_back(
            std::make_unique<Client>(s.m->ssh_port(), i % 2 ? "127.0.0.9" : "127.0.0.1"));
        s.rig.step(0);
    }
    s.rig.until([] { return false; }, 200);
    int shut = 0;
    for (auto& k : holder) shut += gone(*k) ? 1 : 0;
    EXPECT_EQ(shut, 8) << "two handshakes for the block, the rest closed at once";
    // The third number differs, which puts this caller in another /24.
    Client other(s.m->ssh_port(), "127.0.1.2");
    EXPECT_TRUE(s.rig.until([&] { return !gone(other) && has(other.got, "SSH-2.0-"); }))
        << "another address gets the banner";
    // Once the holder's slots are gone, the address gets them again.
    holder.clear();
    s.rig.until([] { return false; }, 200);
    Client again(s.m->ssh_port(), "127.0.0.1");
    EXPECT_TRUE(s.rig.until([&] { return !gone(again) && has(again.got, "SSH-2.0-"); }));
    // The modem is closed before counting, so the journal is complete up to its last line.
    s.m.reset();
    EXPECT_EQ(test::refusals(journal, "127.0.0.1", "too many handshakes from one address") +
                  test::refusals(journal, "127.0.0.9", "too many handshakes from one address"),
              8u);
}

// Silent handshakes from a few blocks that fill every slot make room for a
// caller who speaks: the oldest silent one is closed for it.
TEST(VModemSsh, FullSlotsCloseTheIdlestHandshake) {
    std::vector<std::string> journal;
    Ssh s;
    ASSERT_TRUE(s.m);
    s.m->set_journal([&](std::string_view l) { journal.emplace_back(l); });
    std::vector<std::unique_ptr<Client>> holder;
    for (int i = 0; i < 8; ++i) {
        // Two clients from each of 127.1 to 127.4 fill the eight slots without reaching the limit
        // of any block.
        const std::string from = "127." + std::to_string(i / 2 + 1) + ".0.1";
        holder.push_back(std::make_unique<Client>(s.m->ssh_port(), from.c_str()));
        s.rig.step(0);
    }
    s.rig.until([] { return false; }, 200);
    for (auto& k : holder) ASSERT_FALSE(gone(*k));
    // Makes the silent handshakes a second older than the new caller's.
    s.rig.advance(1000);
    Client caller(s.m->ssh_port(), "127.9.0.1");
    caller.send("SSH-2.0-caller\r\n");
    EXPECT_TRUE(s.rig.until([&] { return !gone(caller) && has(caller.got, "SSH-2.0-"); }));
    EXPECT_TRUE(s.rig.until([&] { return gone(*holder[0]); })) << "the oldest silent one";
    for (size_t i = 1; i < holder.size(); ++i) EXPECT_FALSE(gone(*holder[i])) << i;
    EXPECT_EQ(test::refusals(journal, "127.1.0.1", "idle handshake closed for a new one"), 1u);
}

// A libssh client on its own thread opens channels until refused.
TEST(VModemSsh, ClientOpeningChannelAfterChannelIsDisconnected) {
    Ssh s;
    ASSERT_TRUE(s.m);
    std::atomic<int> opened{0};
    std::atomic<bool> done{false};
    int port = s.m->ssh_port();
    // The libssh calls wait for the server, so they run on their own thread while this one keeps
    // stepping the rig.
    std::thread client([&] {
        ssh_session c = ssh_new();
        int verbosity = SSH_LOG_NOLOG;
        ssh_options_set(c, SSH_OPTIONS_HOST, "127.0.0.1");
        ssh_options_set(c, SSH_OPTIONS_PORT, &port);
        ssh_options_set(c, SSH_OPTIONS_USER, "scanner");
        ssh_options_set(c, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
        if (ssh_connect(c) == SSH_OK && ssh_userauth_none(c, nullptr) == SSH_AUTH_SUCCESS) {
            // The bound ends the loop even if the server never disconnects. A refused channel
            // alone does not end it; a lost connection does.
            for (int i = 0; i < 1000; ++i) {
                ssh_channel ch = ssh_channel_new(c);
                if (!ch) break;
                int rc = ssh_channel_open_session(ch);
                if (rc == SSH_OK) ++opened;
                if (rc != SSH_OK && !ssh_is_connected(c)) break;
            }
        }
        ssh_disconnect(c);
        ssh_free(c);
        done = true;
    });
    EXPECT_TRUE(s.rig.until([&] { return done.load(); }, 20000)) << "the server let it go";
    // Joined even after a failed wait, since destroying a running std::thread ends the whole
    // program.
    client.join();
    EXPECT_EQ(opened.load(), 1) << "one session channel, every other refused";
    EXPECT_EQ(s.host, "") << "no shell was asked for: no call";
}

}  // namespace
}  // namespace fg
