// AT command lines as the host types them, and what the modem answers
// (echo and result texts); the SPEC and dial-string forms.
#include <gtest/gtest.h>

#include "tests/vmodem/vmodem_rig.h"
#include "vmodem/line_factory.h"
#include "vmodem/vmodem_options.h"

namespace fg {
namespace {

// Plays typed command lines to a modem and compares everything it sends back, then checks the SPEC
// and dial-string parsers against tables of input and result. For the command cases, talk() hands
// over the bytes in one write, services the modem once at the rig's start time and drains read(),
// so echo and results come back as one string in the order the host sees them. The modems come
// from the rig's open_modem(), which raises DTR; while DTR is low the modem answers nothing. The
// parser tests need no modem: they fill a struct and compare it with the expected one.
std::string talk(VirtualModem& m, const std::string& typed) {
    (void)m.write(reinterpret_cast<const uint8_t*>(typed.data()), static_cast<int>(typed.size()));
    (void)m.service(test::kT0);
    std::string out;
    uint8_t buf[1024];
    for (int n; (n = m.read(buf, sizeof buf)) > 0;) out.append(reinterpret_cast<char*>(buf), n);
    return out;
}

TEST(VModemHayes, CommandLinesAndAnswers) {
    struct Case {
        const char* name;
        std::string typed;
        // Echo and results in sequence: "ATS0=2S0?\r" gives the line back with its CR, then the
        // register as three digits, "\r\n002\r\n", then OK.
        std::string answer;
    };
    const std::string ok = "\r\nOK\r\n", error = "\r\nERROR\r\n";
    // Rows with two lines in one write show when a setting takes effect: "ATE0\rAT\r" still echoes
    // its first line, but the second gets a bare OK. The length rows sit on both sides of the
    // limit: "AT" and 253 letters make 255 characters and pass, one more gives ERROR, though the
    // whole line is still echoed.
    const Case cases[] = {
        {"plain AT", "AT\r", "AT\r" + ok},
        {"lower case", "at\r", "at\r" + ok},
        {"mixed case is no command", "At\r", ""},
        {"echo off answers without echo", "ATE0\rAT\r", "ATE0\r" + ok + ok},
        {"chained settings", "ATE1Q0S0=0V1\r", "ATE1Q0S0=0V1\r" + ok},
        {"quiet mode has no result", "ATQ1\rAT\r", "ATQ1\rAT\r"},
        {"numeric results", "ATV0\rAT\r", "ATV0\r0\rAT\r0\r"},
        {"register set and read", "ATS0=2S0?\r", "ATS0=2S0?\r\r\n002\r\n" + ok},
        {"guard time default", "ATS12?\r", "ATS12?\r\r\n050\r\n" + ok},
        {"escape character default", "ATS2?\r", "ATS2?\r\r\n043\r\n" + ok},
        {"register past 255", "ATS256=1\r", "ATS256=1\r" + error},
        {"value past 255", "ATS0=256\r", "ATS0=256\r" + error},
        {"hardware settings accepted", "AT&C1&D2X4M0L0&K3\\N3%C0B0\r",
         "AT&C1&D2X4M0L0&K3\\N3%C0B0\r" + ok},
        {"extended settings accepted", "AT+MS=V34;+FCLASS=0;E1\r", "AT+MS=V34;+FCLASS=0;E1\r" + ok},
        {"extended without a name", "AT+=1\r", "AT+=1\r" + error},
        {"unknown command", "ATJ\r", "ATJ\r" + error},
        {"unknown ampersand command", "AT&Z\r", "AT&Z\r" + error},
        {"switch out of range", "ATE2\r", "ATE2\r" + error},
        {"spaces between commands", "AT E1 Q0\r", "AT E1 Q0\r" + ok},
        {"text that is no command is not heard", "hello there\r\nAT\r", "AT\r" + ok},
        {"A then another letter", "Ax\rAT\r", "AT\r" + ok},
        {"AT in mid line is not a command", "xAT\r", ""},
        {"backspace edits the line", "ATJ\bE1\r", "ATJ\bE1\r" + ok},
        {"hang up on hook", "ATH\rATH0\r", "ATH\r" + ok + "ATH0\r" + ok},
        {"answer with nobody calling", "ATA\r", "ATA\r\r\nNO CARRIER\r\n"},
        {"online with no call", "ATO\r", "ATO\r\r\nNO CARRIER\r\n"},
        {"dial string that is no host:port", "ATDT5551234\r", "ATDT5551234\r\r\nNO CARRIER\r\n"},
        {"reset brings echo back", "ATE0\rATZ\rAT\r", "ATE0\r" + ok + ok + "AT\r" + ok},
        {"factory defaults", "ATS0=3&F\rATS0?\r", "ATS0=3&F\r" + ok + "ATS0?\r\r\n000\r\n" + ok},
        {"line of 255 characters", "AT" + std::string(253, 'M') + "\r",
         "AT" + std::string(253, 'M') + "\r" + ok},
        {"line of 256 characters", "AT" + std::string(254, 'M') + "\r",
         "AT" + std::string(254, 'M') + "\r" + error},
        {"identification", "ATI\r", "ATI\r\r\nFerngate Plus virtual modem\r\n" + ok},
    };
    for (const Case& c : cases) {
        // A new modem for each row, or the ATE0, ATQ1 and ATV0 of one row would change the answers
        // of the next.
        auto m = test::open_modem();
        ASSERT_TRUE(m);
        EXPECT_EQ(talk(*m, c.typed), c.answer) << c.name;
    }
}

// The last answer holds just one echo and one OK, so the line typed while DTR was low is dropped,
// not kept and answered when DTR rises.
TEST(VModemHayes, NothingIsAnsweredWhileDtrIsLow) {
    auto m = test::open_modem();
    m->set_dtr(false);
    EXPECT_EQ(talk(*m, "AT\r"), "");
    m->set_dtr(true);
    EXPECT_EQ(talk(*m, "AT\r"), "AT\r\r\nOK\r\n");
}

// Not even an echo comes back: with isdn set, an AT line is not taken as a command at all.
TEST(VModemHayes, IsdnHasNoCommandMode) {
    VModemOptions o;
    o.isdn = true;
    auto m = test::open_modem(o);
    EXPECT_EQ(talk(*m, "AT\r"), "");
}

TEST(VModemSpec, Forms) {
    struct Case {
        const char* spec;
        std::string error_start;  // empty: valid
        // Compared only when error_start is empty; the error rows leave it at {}.
        VModemOptions want;
    };
    // Only the fields of the SPEC; the rest keep their defaults.
    auto opts = [](const char* addr, int port, bool raw, long speed, bool isdn, int ssh = -1,
                   int web = -1, bool utf8 = false) {
        VModemOptions o;
        // A port of -1 is what the parser must leave for an ssh or web listener that the SPEC does
        // not name. Zero would not do as that mark, since the SSH tests open a listener with
        // ssh_port 0.
        o.addr = addr, o.port = port, o.raw = raw, o.speed = speed, o.isdn = isdn;
        o.ssh_port = ssh, o.web_port = web, o.utf8 = utf8;
        return o;
    };
    const Case cases[] = {
        {"modem:2323", "", opts("127.0.0.1", 2323, false, 0, false)},
        {"modem:0.0.0.0:23,raw", "", opts("0.0.0.0", 23, true, 0, false)},
        {"modem:localhost:2323,speed=38400,isdn", "", opts("localhost", 2323, false, 38400, true)},
        {"modem:[::1]:2323", "", opts("::1", 2323, false, 0, false)},
        {"modem:2323,ssh=2222,web=8023", "", opts("127.0.0.1", 2323, false, 0, false, 2222, 8023)},
        {"modem:2323,utf8,ssh=22", "", opts("127.0.0.1", 2323, false, 0, false, 22, -1, true)},
        {"modem:2323,fails=3,holdoff=60", "",
         [&] {
             VModemOptions o = opts("127.0.0.1", 2323, false, 0, false);
             o.fails = 3, o.holdoff_min = 60;
             return o;
         }()},
        {"modem:2323,fails=0", "",
         [&] {
             VModemOptions o = opts("127.0.0.1", 2323, false, 0, false);
             o.fails = 0;
             return o;
         }()},
        {"modem:2323,fails=", "bad count", {}},
        {"modem:2323,fails=1001", "bad count", {}},
        {"modem:2323,holdoff=-1", "bad minutes", {}},
        {"modem:2323,holdoff=10081", "bad minutes", {}},
        {"modem:2323,web=8023,host=bbs.example.org,host=bbs2", "",
         [&] {
             VModemOptions o = opts("127.0.0.1", 2323, false, 0, false, -1, 8023);
             // A repeated host= adds to the list in the order given; it does not replace the
             // earlier name.
             o.web_hosts = {"bbs.example.org", "bbs2"};
             return o;
         }()},
        {"modem:2323,web=8023,host=", "bad host name", {}},
        {"modem:2323,web=8023,host=a/b", "bad host name", {}},
        {"modem:2323,host=bbs.example.org", "host= in modem SPEC names the web listener", {}},
        {"modem:2323,web=8023,proxy=127.0.0.1,proxy=2001:db8::/64,proxy=10.1.2.3/8", "",
         [&] {
             VModemOptions o = opts("127.0.0.1", 2323, false, 0, false, -1, 8023);
             o.web_proxies = {"127.0.0.1/32", "2001:db8::/64", "10.0.0.0/8"};
             return o;
         }()},
        {"modem:2323,web=8023,proxy=", "bad proxy address", {}},
        {"modem:2323,web=8023,proxy=proxy.lan", "bad proxy address", {}},
        {"modem:2323,web=8023,proxy=10.0.0.1/40", "bad proxy address", {}},
        {"modem:2323,proxy=127.0.0.1", "proxy= in modem SPEC is for the web listener", {}},
        {"modem:", "bad address", {}},
        {"modem:0", "bad address", {}},
        {"modem:70000", "bad address", {}},
        {"modem:host:", "bad address", {}},
        {"modem:2323,speed=", "bad speed", {}},
        {"modem:2323,speed=fast", "bad speed", {}},
        {"modem:2323,fast", "unknown modem option", {}},
        {"modem:2323,", "unknown modem option", {}},
        {"modem:2323,ssh=", "bad port", {}},
        {"modem:2323,web=0", "bad port", {}},
        {"modem:2323,ssh=70000", "bad port", {}},
        {"modem:2323,ssh=2323", "modem SPEC gives one port to two listeners", {}},
        {"modem:2323,ssh=80,web=80", "modem SPEC gives one port to two listeners", {}},
        {"/dev/ttyS0", "not a modem SPEC", {}},
    };
    for (const Case& c : cases) {
        VModemOptions got;
        std::string err = vmodem_parse_options(c.spec, got);
        if (c.error_start.empty()) {
            EXPECT_EQ(err, "") << c.spec;
            EXPECT_EQ(got, c.want) << c.spec;
        } else {
            // Only the start of the message is fixed, so the parser may add detail after it.
            EXPECT_TRUE(err.starts_with(c.error_start)) << c.spec << ": " << err;
        }
    }
}

// The grammar that --help and the documents show comes from the parser's own
// table: each option it names parses with a value of its kind.
TEST(VModemSpec, GrammarIsTheParsersOptions) {
    const std::string g = vmodem_spec_grammar();
    // The exact text is compared first, because the loop below can only test the options that the
    // grammar names.
    EXPECT_EQ(g,
              "modem:[ADDR:]PORT[,raw][,speed=BPS][,isdn][,ssh=PORT][,web=PORT][,host=NAME]..."
              "[,proxy=ADDR[/BITS]]...[,utf8][,fails=N][,holdoff=MIN]");
    const std::pair<const char*, const char*> values[] = {
        {"BPS", "9600"}, {"PORT", "4000"}, {"NAME", "bbs.example.org"},
        {"N", "3"},      {"MIN", "30"},    {"ADDR[/BITS]", "10.0.0.0/8"}};
    // Walks from one "[," to the next; the leading "[ADDR:]" has no comma and is passed over. For
    // the last option find() gives npos, and substr() then cuts the oversized length at the end of
    // the text.
    for (size_t at = g.find("[,"); at != std::string::npos; at = g.find("[,", at + 1)) {
        // The option up to the next one: "proxy=ADDR[/BITS]]..." less its
        // closing bracket and repeat mark.
        std::string item = g.substr(at + 2, g.find("[,", at + 1) - at - 2);
        if (item.ends_with("...")) item.resize(item.size() - 3);
        item.pop_back();
        // Swaps the placeholder for a real value: "ssh=PORT" becomes "ssh=4000". Options with no
        // "=", such as raw, go to the parser as they are.
        if (const size_t eq = item.find('='); eq != std::string::npos)
            for (const auto& [word, value] : values)
                if (item.substr(eq + 1) == word) item = item.substr(0, eq + 1) + value;
        VModemOptions o;
        // The base SPEC has web=8023 because host= and proxy= are errors without a web listener.
        // The sample port 4000 differs from 2323 and 8023, as two listeners on one port would be
        // refused.
        EXPECT_EQ(vmodem_parse_options("modem:2323,web=8023," + item, o), "") << item;
    }
}

// The command line's COM specs: a malformed virtual modem names its port;
// device paths are not checked here (the device is opened at start-up).
TEST(VModemSpec, CommandLineSpecs) {
    std::string err;
    // An empty entry and a path that does not exist both pass; only the modem entry is parsed.
    EXPECT_TRUE(check_line_specs({"/dev/ttyS0", "modem:2323,raw", "", "/dev/nowhere"}, err));
    EXPECT_EQ(err, "");
    EXPECT_FALSE(check_line_specs({"/dev/ttyS0", "/dev/ttyS1", "modem:", "/dev/ttyS3"}, err));
    // Entries count from one, so the bad third entry is reported as --com3. Searching backwards
    // from position 0 can match only at the start of the text.
    EXPECT_EQ(err.rfind("--com3: ", 0), 0u) << err;
}

// The reason of a failed address is not left behind when a later one (or a
// second try) listens: the program reports a non-empty reason as a fault.
TEST(VModemSpec, ListeningLeavesNoStaleReason) {
    std::string err = "earlier failure";
    // Port 0 lets the system choose a free port, so the test cannot fail over one already in use.
    SocketFd s = net_listen("127.0.0.1", 0, err);
    EXPECT_TRUE(s.valid());
    EXPECT_EQ(err, "");
}

TEST(VModemSpec, DialStrings) {
    struct Case {
        const char* dial;
        bool ok;
        DialTarget want;
    };
    // Blanks around the host and the port are dropped. A lone number, an empty host, a port of 0
    // or 99999 and a semicolon in the host name are all refused.
    const Case cases[] = {
        {"localhost:2323", true, {"localhost", 2323}},
        {" 127.0.0.1 : 23 ", true, {"127.0.0.1", 23}},
        {"[::1]:23", true, {"::1", 23}},
        {"bbs.example.org:2323", true, {"bbs.example.org", 2323}},
        {"5551234", false, {}},
        {"host:0", false, {}},
        {"host:99999", false, {}},
        {":23", false, {}},
        {"ho;st:23", false, {}},
    };
    for (const Case& c : cases) {
        DialTarget got;
        EXPECT_EQ(vmodem_parse_dial(c.dial, got), c.ok) << c.dial;
        // The target is checked only after success; what a failed parse leaves in it is not
        // tested.
        if (c.ok) {
            EXPECT_EQ(got, c.want) << c.dial;
        }
    }
}

}  // namespace
}  // namespace fg
