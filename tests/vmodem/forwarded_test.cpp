// The client behind a trusted reverse proxy: proxy= blocks, and what
// X-Forwarded-For and Forwarded may say (and what a client may forge).
#include "vmodem/forwarded.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fg {
namespace {

// Checks the two halves of finding a caller behind a proxy: proxy_block turns a written spec into
// an address/prefix block, and forwarded_client walks the header entries against such blocks. The
// block lists below are written out by hand, so the matching tests do not depend on proxy_block.
TEST(Forwarded, ProxyBlocksAreCanonicalAndChecked) {
    struct Case {
        const char* spec;
        const char* block;  // "" when refused
    };
    for (const Case& c :
         {Case{"127.0.0.1", "127.0.0.1/32"}, Case{"10.1.2.3/8", "10.0.0.0/8"},
          Case{"192.0.2.0/24", "192.0.2.0/24"}, Case{"::1", "::1/128"},
          Case{"[2001:DB8::5]/64", "2001:db8::/64"}, Case{"0.0.0.0/0", "0.0.0.0/0"},
          Case{"10.0.0.1/33", ""}, Case{"10.0.0.1/", ""}, Case{"10.0.0.1/x", ""},
          Case{"bbs.example.org", ""}, Case{"10.0.0", ""}, Case{"", ""}, Case{"::1/129", ""}}) {
        EXPECT_EQ(proxy_block(c.spec), c.block) << c.spec;
    }
    const std::vector<std::string> blocks = {"127.0.0.1/32", "10.0.0.0/8", "2001:db8::/64"};
    EXPECT_TRUE(in_proxy_blocks("127.0.0.1", blocks));
    EXPECT_FALSE(in_proxy_blocks("127.0.0.2", blocks));
    EXPECT_TRUE(in_proxy_blocks("10.200.3.4", blocks));
    EXPECT_TRUE(in_proxy_blocks("2001:db8::1:2", blocks));
    // The /64 fixes the first four groups, 2001:db8:0:0; here the fourth group is 1, so the
    // address falls outside.
    EXPECT_FALSE(in_proxy_blocks("2001:db8:0:1::1", blocks));
    EXPECT_FALSE(in_proxy_blocks("", blocks));
    EXPECT_FALSE(in_proxy_blocks("127.0.0.1", {}));
}

// Read from the nearest proxy back: the first entry that is no trusted
// proxy is the client, so that what a client put in the header itself
// (further left) never counts.
TEST(Forwarded, TheClientIsTheLastEntryNoTrustedProxyAdded) {
    const std::vector<std::string> blocks = {"127.0.0.1/32", "10.0.0.0/8"};
    struct Case {
        const char* name;
        // A list of pairs, so that a header can appear twice and its lines keep their order.
        std::vector<std::pair<std::string, std::string>> headers;
        // "" when the headers yield no client address.
        const char* client;
    };
    const std::vector<Case> cases = {
        {"one proxy", {{"x-forwarded-for", "203.0.113.5"}}, "203.0.113.5"},
        {"a forged entry before the proxy's",
         {{"x-forwarded-for", "198.51.100.1, 203.0.113.5"}},
         "203.0.113.5"},
        {"two trusted proxies", {{"x-forwarded-for", "203.0.113.5, 10.0.0.7"}}, "203.0.113.5"},
        {"lines joined in order",
         {{"x-forwarded-for", "198.51.100.1"}, {"x-forwarded-for", "203.0.113.5"}},
         "203.0.113.5"},
        {"a port and IPv6", {{"x-forwarded-for", "[2001:db8::7]:4711"}}, "2001:db8::7"},
        {"IPv4 with a port", {{"x-forwarded-for", "203.0.113.5:4711"}}, "203.0.113.5"},
        {"IPv4 mapped", {{"x-forwarded-for", "::ffff:203.0.113.5"}}, "203.0.113.5"},
        {"unknown", {{"x-forwarded-for", "198.51.100.1, unknown"}}, ""},
        {"a name, no address", {{"x-forwarded-for", "evil.example"}}, ""},
        {"control bytes", {{"x-forwarded-for", "203.0.113.5\x1b[2J"}}, ""},
        {"Forwarded",
         {{"forwarded", "for=198.51.100.1, for=\"[2001:db8::7]:4711\";proto=https"}},
         "2001:db8::7"},
        {"Forwarded in any case", {{"forwarded", "proto=http;For=203.0.113.5"}}, "203.0.113.5"},
        {"Forwarded without for=", {{"forwarded", "proto=http"}}, ""},
        {"X-Forwarded-For before Forwarded",
         {{"forwarded", "for=198.51.100.1"}, {"x-forwarded-for", "203.0.113.5"}},
         "203.0.113.5"},
        {"nothing", {}, ""},
        {"only proxies", {{"x-forwarded-for", "10.0.0.9, 10.0.0.7"}}, "10.0.0.9"},
    };
    for (const Case& c : cases) {
        HttpRequest r;
        r.headers = c.headers;
        EXPECT_EQ(forwarded_client(r, blocks), c.client) << c.name;
    }
}

}  // namespace
}  // namespace fg
