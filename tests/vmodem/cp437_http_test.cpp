// The pure cores of the remote callers: CP437 to UTF-8 and back, the HTTP
// request head, the WebSocket accept key and which assets may be served.
#include <gtest/gtest.h>

#include "vmodem/cp437.h"
#include "vmodem/http_request.h"
#include "vmodem/web_listener.h"

namespace fg {
namespace {

std::string encode(const std::string& cp437) {
    std::string out;
    for (char c : cp437) cp437_encode(static_cast<uint8_t>(c), out);
    return out;
}

std::string decode(const std::string& utf8) {
    Utf8Decoder d;
    std::string out;
    for (char c : utf8) d.feed(static_cast<uint8_t>(c), out);
    return out;
}

TEST(Cp437, ToUtf8) {
    struct Case {
        std::string cp437, utf8;
    } cases[] = {
        {"plain text\r\n", "plain text\r\n"},
        {"\x1b[2J\x07\x08\x0c\x7f", "\x1b[2J\x07\x08\x0c\x7f"},  // controls stay controls
        {"\xc9\xcd\xbb", "\u2554\u2550\u2557"},                  // box drawing
        {"caf\x82", "caf\u00e9"},
        {"\xe1\xe3\xfe\xff", "\u00df\u03c0\u25a0\u00a0"},
        {"\xb0\xb1\xb2\xdb", "\u2591\u2592\u2593\u2588"},
    };
    for (const Case& c : cases) EXPECT_EQ(encode(c.cp437), c.utf8) << c.utf8;
}

TEST(Cp437, FromUtf8DropsWhatHasNoForm) {
    struct Case {
        std::string utf8, cp437;
    } cases[] = {
        {"abc\r", "abc\r"},
        {"caf\u00e9\r", "caf\x82\r"},
        {"\u2554\u2550\u2557", "\xc9\xcd\xbb"},
        {"\u20ac!", "!"},                // the euro sign has no CP437 form
        {"\U0001F600x", "x"},            // nor has an emoji
        {"\x80\xbfz", "z"},              // stray continuation bytes
        {"\xc3(", "("},                  // a sequence cut short
        {"\xc0\xaf\xe0\x80\xaf", ""},    // overlong forms of '/'
        {"\xed\xa0\x80q", "q"},          // a surrogate
        {"\xf8\x88\x80\x80\x80w", "w"},  // five-byte forms do not exist
        {"\x1b[A", "\x1b[A"},            // an arrow key
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.utf8), c.cp437) << c.utf8;
    // Every CP437 character comes back as itself.
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(decode(encode(all)), all);
}

TEST(HttpRequest, Heads) {
    struct Case {
        std::string data;
        HttpParse want;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", HttpParse::kComplete},
        {"GET /ws?a=1 HTTP/1.1\nHost: x\n\n", HttpParse::kComplete},
        {"GET / HTTP/1.1\r\nHost: x\r\n", HttpParse::kPartial},
        {"GET / HTTP/1.1\r\n" + std::string(9000, 'a'), HttpParse::kTooLarge},
        {"GET / HTTP/1.1\r\nX: " + std::string(9000, 'a') + "\r\n\r\n", HttpParse::kTooLarge},
        {std::string("\x16\x03\x01\x02\x00\r\n\r\n", 9), HttpParse::kBad},  // TLS on the plain port
        {"GET nopath HTTP/1.1\r\n\r\n", HttpParse::kBad},
        {"GET / HTTP/1.1\r\nno colon\r\n\r\n", HttpParse::kBad},
        {"GET / SPDY/3\r\n\r\n", HttpParse::kBad},
    };
    for (const Case& c : cases) {
        HttpRequest r;
        EXPECT_EQ(http_parse(c.data, r), c.want) << c.data.substr(0, 40);
    }
    HttpRequest r;
    ASSERT_EQ(http_parse("GET /ws?x HTTP/1.1\r\nUpgrade: WebSocket\r\nConnection: keep-alive, "
                         "Upgrade\r\nSec-WebSocket-Key:  k== \r\n\r\nrest",
                         r),
              HttpParse::kComplete);
    EXPECT_EQ(r.target, "/ws");
    EXPECT_TRUE(r.header_has("upgrade", "websocket"));
    EXPECT_TRUE(r.header_has("connection", "upgrade"));
    EXPECT_EQ(r.header("sec-websocket-key"), "k==");
    EXPECT_EQ(std::string("GET /ws?x HTTP/1.1\r\nUpgrade: WebSocket\r\nConnection: keep-alive, "
                          "Upgrade\r\nSec-WebSocket-Key:  k== \r\n\r\n")
                  .size(),
              r.head_size);
}

TEST(HttpRequest, WebSocketAcceptKey) {
    // The example of RFC 6455, section 1.3.
    EXPECT_EQ(http_ws_accept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebAssets, OnlyScriptsAndStylesInsideTheDirectory) {
    struct Case {
        const char* name;
        bool served;
    } cases[] = {
        {"xterm.js", true},       {"xterm.css", true},     {"public/Terminal.js", true},
        {"../etc/passwd", false}, {"a/../../b.js", false}, {"/etc/x.js", false},
        {".hidden.js", false},    {"a//b.js", false},      {"FERNGATE.CFG", false},
        {"x.js.map", false},      {"a b.js", false},       {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(web_asset_type(c.name) != nullptr, c.served) << c.name;
}

}  // namespace
}  // namespace fg
