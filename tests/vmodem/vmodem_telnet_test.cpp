// The telnet codec alone: negotiation answers, commands split anywhere,
// IAC escapes and the end-of-line forms before and after BINARY.
#include <gtest/gtest.h>

#include "vmodem/telnet.h"

namespace fg {
namespace {

// Tests the codec as plain functions on byte strings, with no socket or clock. A test gets a
// Telnet state from telnet_start, mostly through started(), passes wire bytes through feed() and
// compares two outputs: data for the host and replies for the peer. The state carries over from
// call to call, so the table tests run each input whole and in small pieces and expect the same
// result. The random tests use fixed seeds, so a failing trial number can be repeated.
constexpr char IAC = '\xff', WILL = '\xfb', WONT = '\xfc', DO = '\xfd', DONT = '\xfe', SB = '\xfa',
               SE = '\xf0';
constexpr char BIN = 0, ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31, LINEMODE = 34;

// Takes the length from the list, so zero bytes such as BIN stay in the string; a plain C string
// would end at the first one.
std::string s(std::initializer_list<char> b) { return std::string(b); }

// What one run of the decoder put out: host is the data for the host, peer the answers to send
// back.
struct Decoded {
    std::string host, peer;
};

// Feeds the bytes in pieces of `piece` bytes (0: all at once) after the opening offers.
Decoded feed(Telnet& t, const std::string& in, size_t piece = 0) {
    Decoded d;
    if (piece == 0) piece = in.size() ? in.size() : 1;
    // Both outputs are appended to across the pieces, and substr shortens the last one: 5 bytes in
    // pieces of 2 go in as 2, 2 and 1.
    for (size_t i = 0; i < in.size(); i += piece) {
        std::string part = in.substr(i, piece);
        telnet_decode(t, reinterpret_cast<const uint8_t*>(part.data()), part.size(), d.host,
                      d.peer);
    }
    return d;
}

// The opening offers are thrown away, so the peer output of a later feed() holds answers only.
Telnet started() {
    Telnet t;
    std::string offers;
    telnet_start(t, offers);
    return t;
}

TEST(VModemTelnet, OpeningOffers) {
    Telnet t;
    std::string offers;
    telnet_start(t, offers);
    // The order of the offers is checked as well as their content.
    EXPECT_EQ(offers, s({IAC, WILL, ECHO, IAC, WILL, SGA, IAC, WILL, BIN, IAC, DO, BIN}));
}

TEST(VModemTelnet, Negotiation) {
    struct Case {
        const char* name;
        std::string in;
        std::string host;
        std::string peer;
    };
    // An answer is due only when an option changes state or a request is refused. DO SGA agrees to
    // our offer and gets nothing; DONT SGA then turns it off and gets WONT; a further DO SGA turns
    // it on and gets WILL. Inside a subnegotiation a doubled IAC is data, and only IAC SE ends it.
    const Case cases[] = {
        {"agreements to our offers need no answer",
         s({IAC, DO, ECHO, IAC, DO, SGA, IAC, DO, BIN, IAC, WILL, BIN}), "", ""},
        {"other options are refused", s({IAC, DO, TTYPE, IAC, WILL, LINEMODE, IAC, DO, NAWS}), "",
         s({IAC, WONT, TTYPE, IAC, DONT, LINEMODE, IAC, WONT, NAWS})},
        {"the peer may report its window size", s({IAC, WILL, NAWS}), "", s({IAC, DO, NAWS})},
        {"a refusal of an offer is not answered", s({IAC, DONT, ECHO, IAC, WONT, BIN}), "", ""},
        {"peer echo is refused once, not again", s({IAC, WILL, ECHO, IAC, WONT, ECHO}), "",
         s({IAC, DONT, ECHO})},
        {"repeated agreement does not loop", s({IAC, DO, ECHO, IAC, DO, ECHO, IAC, DO, ECHO}), "",
         ""},
        {"turning on and off again", s({IAC, DO, SGA, IAC, DONT, SGA, IAC, DO, SGA}), "",
         s({IAC, WONT, SGA, IAC, WILL, SGA})},
        {"peer offers SGA", s({IAC, WILL, SGA}), "", s({IAC, DO, SGA})},
        {"subnegotiation vanishes", s({'a', IAC, SB, TTYPE, 0, 'x', IAC, IAC, 'y', IAC, SE, 'b'}),
         "ab", ""},
        {"other commands vanish", s({'a', IAC, '\xf1', IAC, '\xf9', 'b'}), "ab", ""},
        {"doubled IAC is one data byte", s({'a', IAC, IAC, 'b'}), s({'a', IAC, 'b'}), ""},
    };
    for (const Case& c : cases) {
        // Pieces of 1 and 2 bytes cut through the three-byte commands, so a half-read command has
        // to be kept in the state.
        for (size_t piece : {size_t{0}, size_t{1}, size_t{2}}) {
            Telnet t = started();
            Decoded d = feed(t, c.in, piece);
            EXPECT_EQ(d.host, c.host) << c.name << " piece " << piece;
            EXPECT_EQ(d.peer, c.peer) << c.name << " piece " << piece;
        }
    }
}

// The window size the peer reports once asked (RFC 1073): read wherever
// the bytes are split, a 255 doubled inside, the last report counting; a
// report of another length, or one never agreed to, changes nothing.
TEST(VModemTelnet, WindowSizeReports) {
    struct Case {
        const char* name;
        std::string in;
        uint16_t cols, rows;
    };
    // Each size is two bytes, high byte first. In the doubled case 1, 255 gives 1 * 256 + 255 =
    // 511 columns and 0, 40 gives 40 rows. Zero in both fields means that no report was accepted.
    const Case cases[] = {
        {"agreed and reported", s({IAC, WILL, NAWS, IAC, SB, NAWS, 0, 100, 0, 30, IAC, SE}), 100,
         30},
        {"a 255 inside is doubled",
         s({IAC, WILL, NAWS, IAC, SB, NAWS, 1, IAC, IAC, 0, 40, IAC, SE, 'x'}), 511, 40},
        {"the last report counts", s({IAC, WILL, NAWS, IAC,  SB, NAWS,      0, 80, 0,   24, IAC,
                                      SE,  IAC,  SB,   NAWS, 0,  (char)132, 0, 50, IAC, SE}),
         132, 50},
        {"too short", s({IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, IAC, SE}), 0, 0},
        {"too long", s({IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, 24, 0, 0, IAC, SE}), 0, 0},
        {"refused by the peer", s({IAC, WONT, NAWS, IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE}), 0, 0},
        {"another option's data", s({IAC, WILL, NAWS, IAC, SB, TTYPE, 0, 80, 0, 24, IAC, SE}), 0,
         0},
    };
    for (const Case& c : cases) {
        for (size_t piece : {size_t{0}, size_t{1}, size_t{3}}) {
            Telnet t = started();
            std::string ask;
            // Asking first makes the peer's WILL NAWS an agreement, which needs no answer.
            // Unasked, as in the Negotiation test, the same WILL is answered with DO.
            telnet_ask_window(t, ask);
            EXPECT_EQ(ask, s({IAC, DO, NAWS})) << c.name;
            Decoded d = feed(t, c.in, piece);
            EXPECT_EQ(d.peer, "") << c.name << " piece " << piece;
            // One input has an x after its IAC SE: data must flow to the host again once the
            // report is closed.
            EXPECT_EQ(d.host, c.in.ends_with("x") ? "x" : "") << c.name << " piece " << piece;
            EXPECT_EQ(t.cols, c.cols) << c.name << " piece " << piece;
            EXPECT_EQ(t.rows, c.rows) << c.name << " piece " << piece;
        }
    }
    Telnet t = started();
    std::string ask;
    telnet_ask_window(t, ask);
    // Both calls append to the same string, so a second request would show up as three more bytes.
    telnet_ask_window(t, ask);
    EXPECT_EQ(ask, s({IAC, DO, NAWS})) << "asked once";
}

TEST(VModemTelnet, EndOfLineFormsBeforeBinary) {
    struct Case {
        const char* name;
        std::string in;
        std::string host;
    };
    // Each line end becomes one CR for the host. The LF or NUL after a CR is swallowed, even with
    // a command in between, and in CR CR LF the second CR starts a new pair, which leaves two CRs.
    const Case cases[] = {
        {"CR NUL", s({'a', '\r', 0, 'b'}), "a\rb"},
        {"CR LF", "a\r\nb", "a\rb"},
        {"lone LF", "a\nb", "a\rb"},
        {"lone CR", "a\rb", "a\rb"},
        {"two lines", "x\r\ny\r\n", "x\ry\r"},
        {"CR then IAC command then LF", s({'a', '\r', IAC, '\xf1', '\n'}), "a\r"},
        {"NUL not after CR stays", s({'a', 0, 'b'}), s({'a', 0, 'b'})},
        {"CR CR LF", "\r\r\n", "\r\r"},
    };
    for (const Case& c : cases) {
        // One byte at a time puts the CR and its LF or NUL in separate calls, so the decoder must
        // remember the CR.
        for (size_t piece : {size_t{0}, size_t{1}}) {
            Telnet t = started();
            EXPECT_EQ(feed(t, c.in, piece).host, c.host) << c.name << " piece " << piece;
        }
    }
}

TEST(VModemTelnet, BinaryFromPeerPassesEverythingButIac) {
    Telnet t = started();
    std::string payload;
    // Every third byte is 0xff, and the others count up with i. Two rounds of 256 bring in each
    // byte value, NUL, CR and LF among them: i = 0 gives 0xff, but i = 256 gives NUL.
    for (int i = 0; i < 512; ++i) payload += static_cast<char>(i % 3 == 0 ? 0xff : i & 0xff);
    // The peer's WILL BIN agrees to the DO BIN sent at the start, so it switches the decoder to
    // binary and no reply is expected.
    std::string wire = s({IAC, WILL, BIN});
    for (char c : payload) {
        wire += c;
        if (c == IAC) wire += IAC;
    }
    // Pieces of 7 drift against the payload's repeating four-byte pattern, so some cuts fall
    // between the two halves of a doubled IAC.
    Decoded d = feed(t, wire, 7);
    EXPECT_TRUE(telnet_peer_binary(t));
    EXPECT_EQ(d.host, payload);
    EXPECT_EQ(d.peer, "");
}

TEST(VModemTelnet, EncodeDoublesIacOnly) {
    std::string out;
    // The encoder takes one byte at a time and appends. CR and LF get no line-end treatment here;
    // the only byte that grows is IAC.
    for (char c : s({'a', IAC, '\r', 0, '\n', IAC})) telnet_encode(static_cast<uint8_t>(c), out);
    EXPECT_EQ(out, s({'a', IAC, IAC, '\r', 0, '\n', IAC, IAC}));
}

}  // namespace
}  // namespace fg

namespace fg {
namespace {

// Two codecs talking to each other settle: the answers die out in a few
// rounds, also after random requests injected into both directions (line
// noise that leaves the two ends disagreeing about an option).
TEST(VModemTelnet, TwoEndsNeverLoop) {
    uint32_t seed = 12345;
    auto rnd = [&seed] {
        seed = seed * 1103515245 + 12345;
        // The upper bits are used because the low bits of such a generator repeat after short
        // periods.
        return (seed >> 16) & 0x7fff;
    };
    for (int trial = 0; trial < 200; ++trial) {
        Telnet a, b;
        std::string to_b, to_a;
        telnet_start(a, to_b);
        telnet_start(b, to_a);
        for (int i = 0; i < 8; ++i) {
            const char verbs[] = {WILL, WONT, DO, DONT};
            // Options 0 to 5 mix the ones the codec offers, BIN, ECHO and SGA, with ones it must
            // refuse.
            std::string req = s({IAC, verbs[rnd() % 4], static_cast<char>(rnd() % 6)});
            (rnd() % 2 ? to_a : to_b) += req;
        }
        int rounds = 0;
        while (!to_a.empty() || !to_b.empty()) {
            // The limit turns an endless exchange into a failed test instead of a hang.
            ASSERT_LT(++rounds, 40) << "trial " << trial;
            std::string host, next_a, next_b;
            // Each end reads what was sent to it, and its answers wait in next_a or next_b until
            // the following round, so the two directions cross as on a real line.
            telnet_decode(b, reinterpret_cast<const uint8_t*>(to_b.data()), to_b.size(), host,
                          next_a);
            telnet_decode(a, reinterpret_cast<const uint8_t*>(to_a.data()), to_a.size(), host,
                          next_b);
            // Only commands are in flight, so any host data would mean a command was misread.
            EXPECT_EQ(host, "") << "trial " << trial;
            to_a = next_a;
            to_b = next_b;
        }
    }
}

// Noise from the line never breaks the codec: after any garbage, a clean
// IAC IAC and text come through once a command has had its bytes.
TEST(VModemTelnet, RandomBytesThenCleanData) {
    uint32_t seed = 777;
    for (int trial = 0; trial < 100; ++trial) {
        Telnet t = started();
        std::string junk;
        for (int i = 0; i < 300; ++i) {
            seed = seed * 1664525 + 1013904223;
            junk += static_cast<char>(seed >> 24);
        }
        Decoded d = feed(t, junk, 13);
        // End any subnegotiation or command the junk left open.
        feed(t, s({IAC, SE, 'x', 'x'}));
        // d is replaced, so data that came out of the junk or of the closing bytes does not count.
        // The doubled IAC must arrive as one byte.
        d = feed(t, s({'o', 'k', IAC, IAC}));
        EXPECT_EQ(d.host, s({'o', 'k', IAC})) << "trial " << trial;
    }
}

}  // namespace
}  // namespace fg
