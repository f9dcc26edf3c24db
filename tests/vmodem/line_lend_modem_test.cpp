// The line lent to a script when it is the virtual modem: the telnet codec
// stays in force while the script has the line.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/line_lend.h"
#include "tests/vmodem/vmodem_rig.h"
#include "vmodem/virtual_modem.h"

namespace fg {
namespace {

namespace fs = std::filesystem;

class LendOnModemTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/fg_lend_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = fs::canonical(tmpl);
        spec_.drain_ms = 2000;
        spec_.kill_grace_ms = 300;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string script(const std::string& body) {
        fs::path p = dir_ / "job.sh";
        std::ofstream(p) << body;
        return p.string();
    }
    fs::path dir_;
    RealClock clock_;
    LendSpec spec_;
};

LendResult ended(int status) { return {LendEnd::kChildEnded, status, ""}; }

// Services the modem on the real clock until what the host read from it holds
// what (within_ms at most).
bool modem_until(RealClock& clock, VirtualModem& m, std::string& host_in, const std::string& what,
                 int64_t within_ms = 3000) {
    for (int64_t end = clock.now_ms() + within_ms; clock.now_ms() < end;) {
        std::vector<pollfd> fds;
        m.poll_fds(fds, false);
        ::poll(fds.data(), fds.size(), 2);
        m.service(clock.now_ms());
        uint8_t buf[256];
        for (int n; (n = m.read(buf, sizeof buf)) > 0;)
            host_in.append(reinterpret_cast<char*>(buf), n);
        if (host_in.find(what) != std::string::npos) return true;
    }
    return false;
}

TEST_F(LendOnModemTest, TelnetStaysInForce) {
    std::unique_ptr<VirtualModem> m = test::open_modem();
    ASSERT_TRUE(m);
    test::Client caller(m->port());
    std::string host_in;
    ASSERT_TRUE(modem_until(clock_, *m, host_in, "RING"));
    ASSERT_EQ(m->write(reinterpret_cast<const uint8_t*>("ATA\r"), 4), 4);
    ASSERT_TRUE(modem_until(clock_, *m, host_in, "CONNECT"));
    caller.send("ab\xff\xff\r\n");  // telnet: 0xFF doubled, end of line CR LF
    spec_.script = script("read x; printf '%s!\\377\\n' \"$x\"\n");
    EXPECT_EQ(lend_line_run(clock_, *m, spec_), ended(0));
    std::string want = "ab\xff\r\nab\xff!\xff\r\n";              // the host's bytes...
    std::string wire = "ab\xff\xff\r\nab\xff\xff!\xff\xff\r\n";  // ...doubled on the wire
    for (int i = 0; i < 100 && caller.got.find(wire) == std::string::npos; ++i) {
        ASSERT_TRUE(caller.pull());
        (void)modem_until(clock_, *m, host_in, "", 10);  // one short pass of the modem
    }
    EXPECT_TRUE(test::has(caller.got, wire))
        << "host bytes undoubled: " << test::has(caller.got, want);
}

}  // namespace
}  // namespace fg
