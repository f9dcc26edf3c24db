// A call from the system's own telnet client, run on a pseudo-terminal: its
// negotiation never reaches the host, its Enter reaches the host as one CR,
// and every byte value survives both ways once it has negotiated BINARY.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/vmodem/pty_client.h"
#include "tests/vmodem/vmodem_rig.h"

namespace fg {
namespace {

using test::has;

// telnet on a pseudo-terminal. -8: eight-bit input and output; -E: no
// escape character, so every byte is data.
struct TelnetClient : test::PtyClient {
    explicit TelnetClient(int port)
        : PtyClient({"telnet", "-8", "-E", "127.0.0.1", std::to_string(port)}) {}
};

bool have_telnet() { return access("/usr/bin/telnet", X_OK) == 0; }

TEST(VModemTelnetClient, RealTelnetCallsIn) {
    if (!have_telnet()) GTEST_SKIP() << "no telnet client installed";
    auto m = test::open_modem();
    ASSERT_TRUE(m);
    m->set_speed(2400, {});
    std::string host;
    test::Rig rig;
    rig.add(*m, host);
    TelnetClient t(m->port());
    ASSERT_GT(t.pid, 0);
    ASSERT_TRUE(rig.until([&] { return has(host, "RING"); }, 5000));
    ASSERT_TRUE(rig.host_send(*m, "ATA\r"));
    ASSERT_TRUE(rig.until([&] { return has(host, "CONNECT 2400"); }));
    ASSERT_TRUE(rig.host_send(*m, "Welcome \xff caller\r\n"));
    ASSERT_TRUE(rig.until(
        [&] {
            t.pull();
            return has(t.screen, "Welcome \xff caller");
        },
        5000))
        << t.screen;
    // Let the negotiation settle, then type a line.
    rig.until([] { return false; }, 300);
    host.clear();
    t.type("hello\r");
    ASSERT_TRUE(rig.until([&] { return has(host, "hello"); }, 5000));
    rig.until([] { return false; }, 300);
    EXPECT_EQ(host, "hello\r") << "Enter reaches the host as one CR, no negotiation bytes";
    host.clear();
    t.type("\xff\r");
    ASSERT_TRUE(rig.until([&] { return has(host, "\r"); }, 5000));
    EXPECT_EQ(host, "\xff\r");
    // The client negotiated BINARY both ways: every byte value passes unchanged.
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    all += "\r\n\r" + std::string(1, '\0');
    host.clear();
    t.type(all);
    ASSERT_TRUE(rig.until([&] { return host.size() >= all.size(); }, 5000)) << host.size();
    EXPECT_EQ(host, all) << "caller to host";
    t.screen.clear();
    ASSERT_TRUE(rig.host_send(*m, all));
    ASSERT_TRUE(rig.until(
        [&] {
            t.pull();
            return t.screen.size() >= all.size();
        },
        5000));
    EXPECT_EQ(t.screen, all) << "host to caller";
    t.quit();
    EXPECT_TRUE(rig.until([&] { return has(host, "\r\nNO CARRIER\r\n"); }, 5000));
    EXPECT_FALSE(m->dcd());
}

}  // namespace
}  // namespace fg
