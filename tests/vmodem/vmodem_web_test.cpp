// Browser calls through the virtual modem over loopback: the page and its
// assets, the WebSocket call with UTF-8 and the binary switch, BUSY, and
// hostile clients (oversized and endless heads, too many connections, bad
// frames, a reader that stops), each refused or closed in bounded time while
// the line's real call goes on.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "platform/options.h"
#include "tests/vmodem/vmodem_rig.h"
#include "vmodem/http_request.h"
#include "vmodem/vmodem_options.h"
#include "vmodem/web_listener.h"

namespace fg {
namespace {

using test::Client;
using test::has;
using test::open_fds;
using test::refusals;

// A client frame: FIN as given, masked unless told otherwise.
std::string frame(uint8_t opcode, const std::string& payload, bool fin = true, bool mask = true) {
    std::string f(1, static_cast<char>((fin ? 0x80 : 0) | opcode));
    uint8_t m = mask ? 0x80 : 0;
    if (payload.size() < 126) {
        f += static_cast<char>(m | payload.size());
    } else {
        f += static_cast<char>(m | 126);
        f += static_cast<char>(payload.size() >> 8);
        f += static_cast<char>(payload.size() & 0xff);
    }
    const char key[4] = {0x11, 0x22, 0x33, 0x44};
    if (mask) f.append(key, 4);
    for (size_t i = 0; i < payload.size(); ++i) f += mask ? payload[i] ^ key[i % 4] : payload[i];
    return f;
}

// The payloads of the server's frames in s (unmasked, as a server sends),
// and the close code if a close frame came.
struct Frames {
    std::string data;
    int close_code = 0;
};
Frames server_frames(const std::string& s) {
    Frames out;
    size_t i = s.find("\r\n\r\n");
    i = i == std::string::npos ? 0 : i + 4;
    while (i + 2 <= s.size()) {
        uint8_t op = s[i] & 0x0f;
        size_t len = s[i + 1] & 0x7f, at = i + 2;
        if (len == 126) {
            if (at + 2 > s.size()) break;
            len = (uint8_t(s[at]) << 8) | uint8_t(s[at + 1]);
            at += 2;
        }
        if (at + len > s.size()) break;
        if (op == 8)
            out.close_code = len >= 2 ? (uint8_t(s[at]) << 8 | uint8_t(s[at + 1])) : 1005;
        else
            out.data += s.substr(at, len);
        i = at + len;
    }
    return out;
}

const std::string kUpgrade =
    "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

struct Web {
    std::string assets = std::string(testing::TempDir()) + "fg-web-assets";
    std::unique_ptr<VirtualModem> m;
    std::string host;
    test::Rig rig;
    Web() {
        mkdir(assets.c_str(), 0700);
        std::ofstream(assets + "/xterm.js") << "// terminal\n";
        VModemOptions o = test::raw_opts();
        o.web_port = 0;
        o.web_assets = assets;
        m = test::open_modem(o);
        m->set_speed(9600, {});
        rig.add(*m, host);
    }
    bool gets(Client& c, const std::string& what, int real_ms = 3000) {
        return rig.until(
            [&] {
                c.pull();
                return has(c.got, what);
            },
            real_ms);
    }
    // 10 s of real time: under the sanitizers on a loaded machine a refusal
    // can take longer than the rig's usual 3 s to reach the client.
    bool closed(Client& c) {
        return rig.until([&] { return !c.pull(); }, 10000);
    }
    std::unique_ptr<Client> call() {
        auto c = std::make_unique<Client>(m->web_port());
        c->send(kUpgrade);
        return c;
    }
    bool answer(std::unique_ptr<Client>& c) {
        c = call();
        if (!gets(*c, "\r\n\r\n") || !rig.until([&] { return has(host, "RING"); })) return false;
        return rig.host_send(*m, "ATA\r") && rig.until([&] { return has(host, "CONNECT"); });
    }
};

// --help names the place the page's files are taken from without --web-assets.
TEST(VModemWeb, HelpNamesTheAssetsDefaultInUse) {
    const std::string help = usage_text(vmodem_spec_grammar());
    EXPECT_NE(help.find(std::string("(default ") + kWebAssetsDefault + ")"), std::string::npos)
        << help;
}

// Counts the journal lines that hold what.
size_t lines_with(const std::vector<std::string>& journal, const std::string& what) {
    return static_cast<size_t>(std::count_if(journal.begin(), journal.end(),
                                             [&](const std::string& l) { return has(l, what); }));
}

TEST(VModemWeb, PageAssetsAndRefusals) {
    std::vector<std::string> journal;
    Web w;
    ASSERT_TRUE(w.m);
    w.m->set_journal([&](std::string_view l) { journal.emplace_back(l); });
    struct Case {
        std::string request, status, body;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 200 OK",
         "<title>Ferngate Plus</title>"},
        {"GET /xterm/xterm.js HTTP/1.1\r\nHost: localhost\r\n\r\n", "HTTP/1.1 200 OK",
         "// terminal"},
        {"GET /xterm/../secret.js HTTP/1.1\r\nHost: localhost\r\n\r\n", "HTTP/1.1 404", ""},
        {"GET /xterm/missing.js HTTP/1.1\r\nHost: localhost\r\n\r\n", "HTTP/1.1 404", ""},
        {"GET /FERNGATE.CFG HTTP/1.1\r\nHost: localhost\r\n\r\n", "HTTP/1.1 404", ""},
        {"POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 2\r\n\r\nab", "HTTP/1.1 405", ""},
        {std::string("\x16\x03\x01\x00\x05hello\r\n\r\n", 14), "HTTP/1.1 400", ""},
        {"GET /ws HTTP/1.1\r\nHost: localhost\r\n\r\n", "HTTP/1.1 400", ""},
        {"GET /ws HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: upgrade\r\n"
         "Sec-WebSocket-Key: a\r\nSec-WebSocket-Version: 8\r\n\r\n",
         "HTTP/1.1 426", ""},
        {"GET /ws HTTP/1.1\r\nHost: 127.0.0.1:1\r\nOrigin: http://evil.example\r\n"
         "Upgrade: websocket\r\nConnection: upgrade\r\nSec-WebSocket-Key: a\r\n"
         "Sec-WebSocket-Version: 13\r\n\r\n",
         "HTTP/1.1 403", ""},
    };
    for (const Case& c : cases) {
        Client k(w.m->web_port());
        k.send(c.request);
        ASSERT_TRUE(w.closed(k)) << c.request;
        EXPECT_TRUE(k.got.starts_with(c.status)) << c.request << k.got.substr(0, 60);
        EXPECT_TRUE(has(k.got, c.body)) << c.request;
    }
    EXPECT_EQ(w.host, "") << "no request but the upgrade is a call";
    w.m.reset();  // the refusals still summed up are written as the modem closes
    EXPECT_EQ(lines_with(journal, " web 127.0.0.1:"), 1u) << "a page is no call";
    EXPECT_EQ(refusals(journal, "127.0.0.1", "WebSocket upgrade refused"), 3u);
}

// A request is served only for a Host that names the listener: a name that
// points here from elsewhere (DNS rebinding) is refused before any upgrade,
// whatever its Origin says.
TEST(VModemWeb, HostMustNameTheListener) {
    std::string assets = std::string(testing::TempDir()) + "fg-web-assets";
    VModemOptions o = test::raw_opts();
    o.web_port = 0;
    o.web_assets = assets;
    o.web_hosts = {"bbs.example.org"};
    std::unique_ptr<VirtualModem> m = test::open_modem(o);
    ASSERT_TRUE(m);
    std::string host;
    test::Rig rig;
    rig.add(*m, host);
    const std::string port = std::to_string(m->web_port());
    auto upgrade = [](const std::string& h, const std::string& origin) {
        return "GET /ws HTTP/1.1\r\nHost: " + h + "\r\nOrigin: " + origin +
               "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    };
    struct Case {
        const char* name;
        std::string request, status;
    } cases[] = {
        {"the rebinding name", upgrade("evil.example:" + port, "http://evil.example:" + port),
         "HTTP/1.1 421"},
        {"the rebinding name, page", "GET / HTTP/1.1\r\nHost: evil.example:" + port + "\r\n\r\n",
         "HTTP/1.1 421"},
        {"no Host", "GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 400"},
        {"another address", "GET / HTTP/1.1\r\nHost: 10.1.2.3:" + port + "\r\n\r\n",
         "HTTP/1.1 421"},
        {"a name that only ends like ours", "GET / HTTP/1.1\r\nHost: xbbs.example.org\r\n\r\n",
         "HTTP/1.1 421"},
        {"the address reached", "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n",
         "HTTP/1.1 200"},
        {"localhost on loopback", "GET / HTTP/1.1\r\nHost: LocalHost:" + port + "\r\n\r\n",
         "HTTP/1.1 200"},
        {"a name given with host=", "GET / HTTP/1.1\r\nHost: BBS.example.org\r\n\r\n",
         "HTTP/1.1 200"},
        {"our name, another site's page", upgrade("localhost:" + port, "http://evil.example"),
         "HTTP/1.1 403"},
    };
    for (const Case& c : cases) {
        Client k(m->web_port());
        k.send(c.request);
        ASSERT_TRUE(rig.until([&] { return !k.pull(); }, 10000)) << c.name;
        EXPECT_TRUE(k.got.starts_with(c.status)) << c.name << ": " << k.got.substr(0, 40);
    }
    EXPECT_EQ(host, "") << "none of them became a call";
    // The proxy's name upgrades, with the page's Origin under https.
    Client k(m->web_port());
    k.send(upgrade("bbs.example.org", "https://bbs.example.org"));
    EXPECT_TRUE(rig.until([&] {
        k.pull();
        return has(host, "RING");
    }));
    EXPECT_TRUE(k.got.starts_with("HTTP/1.1 101")) << k.got.substr(0, 40);
}

// The page gives its terminal's size with the upgrade; a size that is not
// a number in range is not known.
TEST(VModemWeb, PageTellsItsTerminalSize) {
    struct Case {
        std::string query;
        CallerTerminal want;
    } cases[] = {
        {"?cols=100&rows=30", {100, 30, 0}},
        {"?rows=50", {0, 50, 0}},
        {"?cols=-1&rows=99999", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        Web w;
        auto k = std::make_unique<Client>(w.m->web_port());
        std::string req = kUpgrade;
        req.replace(req.find("/ws") + 3, 0, c.query);
        k->send(req);
        ASSERT_TRUE(w.rig.until([&] { return has(w.host, "RING"); })) << c.query;
        ASSERT_TRUE(w.rig.host_send(*w.m, "ATA\r") &&
                    w.rig.until([&] { return has(w.host, "CONNECT"); }));
        EXPECT_EQ(w.m->terminal(), c.want) << c.query;
    }
}

// One address block (an IPv4 /24) gets two connections at once; the rest of
// its connections are closed at once, and a browser from another block is
// served meanwhile.
// A connection that has had all of its answer gives way to the next one of
// its address, as a browser loading the page opens them.
TEST(VModemWeb, OneAddressHoldsTwoConnectionsAtMost) {
    std::vector<std::string> journal;
    Web w;
    w.m->set_journal([&](std::string_view l) { journal.emplace_back(l); });
    std::vector<std::unique_ptr<Client>> holder;
    for (int i = 0; i < 20; ++i) {
        holder.push_back(
            std::make_unique<Client>(w.m->web_port(), i % 2 ? "127.0.0.9" : "127.0.0.1"));
        w.rig.step(0);
    }
    w.rig.until([] { return false; }, 200);
    int shut = 0;
    for (auto& k : holder) shut += k->pull() ? 0 : 1;
    EXPECT_EQ(shut, 18) << "two for the block, the rest closed at once";
    Client other(w.m->web_port(), "127.0.1.2");
    other.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(w.closed(other));
    EXPECT_TRUE(other.got.starts_with("HTTP/1.1 200")) << other.got.substr(0, 40);
    holder.clear();
    w.rig.until([] { return false; }, 200);
    // Answered and left open by their client: each gives way to the next.
    std::vector<std::unique_ptr<Client>> pages;
    for (int i = 0; i < 5; ++i) {
        pages.push_back(std::make_unique<Client>(w.m->web_port(), "127.0.2.3"));
        pages.back()->send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        ASSERT_TRUE(w.gets(*pages.back(), "</html>")) << "page " << i;
    }
    w.m.reset();
    EXPECT_EQ(refusals(journal, "127.0.0.1", "too many requests from one address") +
                  refusals(journal, "127.0.0.9", "too many requests from one address"),
              18u);
}

// Silent connections from a few blocks that take every slot make room for
// a browser that sends its request: the oldest silent one is closed for it.
TEST(VModemWeb, FullSlotsCloseTheIdlestConnection) {
    std::vector<std::string> journal;
    Web w;
    w.m->set_journal([&](std::string_view l) { journal.emplace_back(l); });
    std::vector<std::unique_ptr<Client>> holder;
    for (int i = 0; i < 16; ++i) {
        const std::string from = "127." + std::to_string(i / 2 + 1) + ".0.1";
        holder.push_back(std::make_unique<Client>(w.m->web_port(), from.c_str()));
        w.rig.step(0);
    }
    w.rig.until([] { return false; }, 200);
    for (auto& k : holder) ASSERT_TRUE(k->pull());
    Client young(w.m->web_port(), "127.20.0.1");
    ASSERT_TRUE(w.closed(young)) << "none has been idle for a second yet";
    EXPECT_EQ(refusals(journal, "127.20.0.1", "too many requests"), 1u);
    w.rig.advance(1000);
    Client other(w.m->web_port(), "127.20.0.1");
    other.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(w.closed(other));
    EXPECT_TRUE(other.got.starts_with("HTTP/1.1 200")) << other.got.substr(0, 40);
    EXPECT_FALSE(holder[0]->pull()) << "the oldest silent one made room";
    for (size_t i = 1; i < holder.size(); ++i) EXPECT_TRUE(holder[i]->pull()) << i;
    EXPECT_EQ(refusals(journal, "127.1.0.1", "idle request closed for a new one"), 1u);
}

TEST(VModemWeb, BrowserCallCarriesUtf8GoesBinaryAndEnds) {
    Web w;
    std::unique_ptr<Client> c;
    ASSERT_TRUE(w.answer(c));
    EXPECT_TRUE(has(c->got, "HTTP/1.1 101 Switching Protocols\r\n"));
    EXPECT_TRUE(has(c->got, "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"));
    w.host.clear();
    ASSERT_TRUE(w.rig.host_send(*w.m, "\xc9\xcd\xbb caf\x82\r\n"));
    ASSERT_TRUE(w.rig.until([&] {
        c->pull();
        return has(server_frames(c->got).data, "\r\n");
    }));
    EXPECT_EQ(server_frames(c->got).data, "RINGING\r\n\u2554\u2550\u2557 caf\u00e9\r\n")
        << "the browser heard its call ring before the answer";
    // A character split across two messages, one with no CP437 form, a text message.
    c->send(frame(2, "\xc3") + frame(2, "\xa9\xe2\x82\xac") + frame(1, "x\r"));
    ASSERT_TRUE(w.rig.until([&] { return has(w.host, "\r"); }));
    EXPECT_EQ(w.host, "\x82x\r");
    // Binary: every byte value both ways, unchanged.
    w.m->set_binary(true);
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    w.host.clear();
    c->send(frame(2, all));
    ASSERT_TRUE(w.rig.until([&] { return w.host.size() >= all.size(); }));
    EXPECT_EQ(w.host, all);
    c->got.clear();
    ASSERT_TRUE(w.rig.host_send(*w.m, all));
    ASSERT_TRUE(w.rig.until([&] {
        c->pull();
        return server_frames("\r\n\r\n" + c->got).data.size() >= all.size();
    }));
    EXPECT_EQ(server_frames("\r\n\r\n" + c->got).data, all);
    w.m->set_binary(false);
    // Whoever calls meanwhile is told BUSY, a browser in a message.
    auto second = w.call();
    ASSERT_TRUE(w.closed(*second));
    Frames f = server_frames(second->got);
    EXPECT_EQ(f.data, "BUSY\r\n");
    EXPECT_EQ(f.close_code, 1000);
    Client telnet(w.m->port());
    ASSERT_TRUE(w.closed(telnet));
    EXPECT_EQ(telnet.got, "BUSY\r\n");
    // The browser closes: the carrier is gone.
    c->send(frame(8, "\x03\xe8"));
    EXPECT_TRUE(w.rig.until([&] { return has(w.host, "NO CARRIER"); }));
    EXPECT_TRUE(w.closed(*c));
}

TEST(VModemWeb, HostileRequestsAreRefusedInBoundedTimeAndTheCallGoesOn) {
    std::vector<std::string> journal;
    Web w;
    w.m->set_journal([&](std::string_view l) { journal.emplace_back(l); });
    // The line's real call, over telnet's port (raw here).
    Client caller(w.m->port());
    ASSERT_TRUE(w.rig.until([&] { return has(w.host, "RING"); }));
    ASSERT_TRUE(w.rig.host_send(*w.m, "ATA\r") &&
                w.rig.until([&] { return has(w.host, "CONNECT"); }));
    const int fds = open_fds();
    {
        Client big(w.m->web_port());  // a head past 8 KB
        big.send("GET / HTTP/1.1\r\n" + std::string(20000, 'X'));
        ASSERT_TRUE(w.closed(big));
        EXPECT_TRUE(big.got.starts_with("HTTP/1.1 431")) << big.got.substr(0, 40);
        Client slow(w.m->web_port());  // a head that never ends
        slow.send("GET / HTTP/1.1\r\nX-A: 1\r\n");
        w.rig.until([] { return false; }, 50);
        EXPECT_TRUE(slow.pull()) << "still open before its time";
        w.rig.advance(10001);
        EXPECT_TRUE(w.closed(slow)) << "closed after 10 s";
        std::vector<std::unique_ptr<Client>> many;  // more connections than are served
        for (int i = 0; i < 24; ++i) {
            many.push_back(std::make_unique<Client>(w.m->web_port()));
            w.rig.step(0);  // taken off the backlog, so that the next connect is not held
        }
        int shut = 0;
        w.rig.until([] { return false; }, 200);
        for (auto& k : many) shut += k->pull() ? 0 : 1;
        EXPECT_GE(shut, 8) << "those past the limit are closed at once";
        EXPECT_EQ(lines_with(journal, " refused, too many requests"), 1u)
            << "the rest of them summed up";
        w.rig.advance(CallJournal::kRefusalWindowMs);
        EXPECT_EQ(refusals(journal, "127.0.0.1", "too many requests") +
                      refusals(journal, "127.0.0.1", "too many requests from one address"),
                  static_cast<size_t>(shut));
        for (auto& k : many) EXPECT_TRUE(w.closed(*k));
    }
    w.rig.until([] { return false; }, 100);
    EXPECT_EQ(open_fds(), fds) << "no descriptor is left behind";
    w.host.clear();
    caller.send("still here");
    EXPECT_TRUE(w.rig.until([&] { return has(w.host, "still here"); }));
    EXPECT_TRUE(w.m->dcd());
}

TEST(VModemWeb, BadFramesCloseTheConnectionWithTheirCode) {
    std::string fragments;
    for (int i = 0; i < 80; ++i) fragments += frame(i == 0 ? 2 : 0, std::string(1000, 'f'), false);
    std::string huge = std::string("\x82\xff", 2) +
                       std::string("\x00\x00\x00\x10\x00\x00\x00\x00", 8) +
                       std::string("\x01\x02\x03\x04", 4) + std::string(70000, 'h');
    struct Case {
        const char* name;
        std::string frames;
        int code;
    } cases[] = {
        {"unmasked", frame(2, "hi", true, false), 1002},
        {"a length past the limit", huge, 1009},
        {"fragments that never end", fragments, 1009},
    };
    for (const Case& c : cases) {
        Web w;
        auto k = w.call();
        ASSERT_TRUE(w.gets(*k, "\r\n\r\n")) << c.name;
        ASSERT_TRUE(w.rig.until([&] { return has(w.host, "RING"); })) << c.name;
        k->send(c.frames);
        ASSERT_TRUE(w.closed(*k)) << c.name;
        EXPECT_EQ(server_frames(k->got).close_code, c.code) << c.name;
        w.rig.advance(6000);
        EXPECT_FALSE(w.m->ri()) << c.name << ": the ringing ended with the connection";
    }
}

// A browser that sends pings and reads none of the pongs is not read once
// they pile up: what it gets through is bounded (the kernel's buffers aside,
// a few MB on loopback), and once it reads again it is read again.
TEST(VModemWeb, PingsWhosePongsAreNotReadStopTheReading) {
    Web w;
    std::unique_ptr<Client> c;
    ASSERT_TRUE(w.answer(c));
    int small = 4096;
    setsockopt(c->fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string pings;
    for (int i = 0; i < 512; ++i) pings += frame(9, std::string(125, 'p'));
    const size_t most = size_t{64} << 20;
    size_t sent = 0, at = 0;
    auto last_taken = std::chrono::steady_clock::now();
    // The browser sends until the host has taken nothing for half a second.
    w.rig.until(
        [&] {
            ssize_t n =
                ::send(c->fd, pings.data() + at, pings.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                at = (at + static_cast<size_t>(n)) % pings.size();
                last_taken = std::chrono::steady_clock::now();
            }
            return sent >= most ||
                   std::chrono::steady_clock::now() - last_taken > std::chrono::milliseconds(500);
        },
        30000);
    EXPECT_LT(sent, size_t{16} << 20) << "the host went on reading pings whose pongs wait";
    // The browser reads the pongs again: the host reads it again (the rest
    // of the frame it was sending goes through).
    int big = 1 << 20;
    setsockopt(c->fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (at != 0 && std::chrono::steady_clock::now() < end) {
        ssize_t n =
            ::send(c->fd, pings.data() + at, pings.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) at = (at + static_cast<size_t>(n)) % pings.size();
        c->got.clear();
        c->pull();
        w.rig.step();
    }
    EXPECT_EQ(at, size_t{0}) << "the host never read the browser again";
}

TEST(VModemWeb, ReaderThatStopsIsHeldBackThenDropped) {
    Web w;
    std::unique_ptr<Client> c;
    ASSERT_TRUE(w.answer(c));
    int small = 4096;
    setsockopt(c->fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string block(4096, 'x');
    size_t taken = 0;
    // The host writes until the modem takes no more: little is held.
    w.rig.until(
        [&] {
            int n = w.m->write(reinterpret_cast<const uint8_t*>(block.data()), 4096);
            taken += static_cast<size_t>(std::max(n, 0));
            return n == 0 && w.m->pending_output() > 0;
        },
        20000);
    w.rig.until([] { return false; }, 100);
    EXPECT_EQ(w.m->write(reinterpret_cast<const uint8_t*>(block.data()), 4096), 0);
    // The sockets' own buffers aside (the kernel's, up to a few MB on
    // loopback), the modem holds 4 KB and the WebSocket queue 16 KB.
    EXPECT_LT(taken, size_t{8} << 20) << "what waits for the reader is bounded";
    w.rig.advance(60001);
    EXPECT_TRUE(w.rig.until([&] { return has(w.host, "NO CARRIER"); })) << "dropped after 60 s";
}

}  // namespace
}  // namespace fg
