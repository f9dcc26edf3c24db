// The client address behind a trusted reverse proxy.
#include "vmodem/forwarded.h"

#include "vmodem/net.h"

namespace fg {

namespace {

constexpr size_t kMaxEntries = 64;  // hops looked at, from the nearest

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// One node as a header gives it ("192.0.2.7", "192.0.2.7:4711",
// "[2001:db8::1]:4711", "2001:db8::1", quoted or not) as a canonical
// numeric address; empty when it is none.
std::string node_address(std::string_view node) {
    node = trim(node);
    if (node.size() >= 2 && node.front() == '"' && node.back() == '"')
        node = node.substr(1, node.size() - 2);
    if (node.starts_with('[')) {
        size_t end = node.find(']');
        if (end == std::string_view::npos) return {};
        node = node.substr(1, end - 1);
    } else if (node.find(':') == node.rfind(':') && node.find(':') != std::string_view::npos) {
        node = node.substr(0, node.find(':'));  // IPv4 with a port
    }
    return net_canonical(std::string(node));
}

// The comma-separated entries of every header line called name, in order.
std::vector<std::string_view> entries(const HttpRequest& r, std::string_view name) {
    // The views point into the strings of r.headers, so they hold only while r lives unchanged.
    // Names are compared exactly, so name must be in lower case.
    std::vector<std::string_view> out;
    for (const auto& [n, v] : r.headers) {
        if (n != name) continue;
        std::string_view rest = v;
        for (;;) {
            size_t comma = rest.find(',');
            // Empty items are kept: "a,,b" gives three entries, and the empty one later ends the
            // walk in forwarded_client instead of being passed over.
            out.push_back(trim(rest.substr(0, comma)));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return out;
}

// The for= node of one Forwarded element ("for=192.0.2.7;proto=https");
// empty when it has none.
std::string_view forwarded_for(std::string_view element) {
    while (!element.empty()) {
        size_t semi = element.find(';');
        std::string_view pair = trim(element.substr(0, semi));
        // A bare "for=" counts as none. Quotes and brackets stay on the value for node_address to
        // strip.
        if (pair.size() > 4 && http_lower(pair.substr(0, 4)) == "for=") return pair.substr(4);
        if (semi == std::string_view::npos) break;
        element.remove_prefix(semi + 1);
    }
    return {};
}

}  // namespace

std::string proxy_block(std::string_view spec) {
    std::string_view addr = spec.substr(0, spec.find('/'));
    if (addr.size() >= 2 && addr.front() == '[' && addr.back() == ']')
        addr = addr.substr(1, addr.size() - 2);
    const std::string a = net_canonical(std::string(addr));
    if (a.empty()) return {};
    const int whole = a.find(':') == std::string::npos ? 32 : 128;
    int bits = whole;
    if (size_t slash = spec.find('/'); slash != std::string_view::npos) {
        std::string_view b = spec.substr(slash + 1);
        // At most three digits keeps bits at 999 or less, so the sum below cannot overflow before
        // the range check.
        if (b.empty() || b.size() > 3) return {};
        bits = 0;
        for (char c : b) {
            if (c < '0' || c > '9') return {};
            bits = bits * 10 + (c - '0');
        }
        if (bits > whole) return {};
    }
    return bits == whole ? a + "/" + std::to_string(bits) : net_block(a, bits, bits);
}

bool in_proxy_blocks(const std::string& addr, const std::vector<std::string>& blocks) {
    const std::string a = net_canonical(addr);
    if (a.empty()) return false;
    const bool v6 = a.find(':') != std::string::npos;
    for (const std::string& b : blocks) {
        const size_t slash = b.rfind('/');
        if (slash == std::string::npos) continue;
        const std::string net = b.substr(0, slash);
        // The families must match first, since a prefix length such as 64 has no meaning for an
        // IPv4 address.
        if ((net.find(':') != std::string::npos) != v6) continue;
        int bits = 0;
        // The digits are not checked again, so blocks must come from proxy_block.
        for (char c : std::string_view(b).substr(slash + 1)) bits = bits * 10 + (c - '0');
        const bool whole = bits == (v6 ? 128 : 32);
        if (whole ? a == net : net_block(a, bits, bits) == b) return true;
    }
    return false;
}

std::string forwarded_client(const HttpRequest& r, const std::vector<std::string>& blocks) {
    std::vector<std::string_view> nodes = entries(r, "x-forwarded-for");
    if (nodes.empty())
        for (std::string_view element : entries(r, "forwarded"))
            nodes.push_back(forwarded_for(element));
    std::string client;
    for (size_t i = 0; i < nodes.size() && i < kMaxEntries; ++i) {
        client = node_address(nodes[nodes.size() - 1 - i]);
        if (client.empty() || !in_proxy_blocks(client, blocks)) return client;
    }
    // Reached with no entries (empty), or when each one looked at was a proxy: then the farthest
    // of them is returned.
    return client;
}

}  // namespace fg
