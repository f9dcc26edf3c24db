// Parsing of the virtual modem's SPEC and of dial strings.
#include "vmodem/vmodem_options.h"

#include <algorithm>
#include <cctype>

#include "vmodem/forwarded.h"

namespace fg {

namespace {

constexpr std::string_view kPrefix = "modem:";
constexpr long kMaxPort = 65535;
constexpr long kMinSpeed = 50;        // bit/s: the slowest line a host could program
constexpr long kMaxSpeed = 10000000;  // bit/s: past this pacing means nothing
constexpr long kMaxFails = 1000;      // failed logons before a hold-off
constexpr long kMaxHoldoff = 10080;   // minutes: a week
constexpr size_t kMaxHostName = 253;  // the longest DNS name

// A decimal number in [lo, hi] filling all of s.
bool parse_number(std::string_view s, long lo, long hi, long& out) {
    if (s.empty() || s.size() > 9) return false;
    long v = 0;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

bool host_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

// "host:port", "[v6]:port"; when port_only is allowed, also a bare "port".
bool split_host_port(std::string_view s, bool port_only, std::string& host, long& port,
                     long min_port) {
    size_t colon = s.rfind(':');
    if (colon == std::string_view::npos) {
        if (!port_only) return false;
        return parse_number(s, min_port, kMaxPort, port);
    }
    std::string_view h = s.substr(0, colon);
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') {
        h = h.substr(1, h.size() - 2);
        for (char c : h)
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    } else {
        for (char c : h)
            if (!host_char(c)) return false;
    }
    if (h.empty()) return false;
    host = std::string(h);
    return parse_number(s.substr(colon + 1), min_port, kMaxPort, port);
}

std::string parse_flag(std::string_view item, VModemOptions& out) {
    long v = 0;
    if (item == "raw")
        out.raw = true;
    else if (item == "isdn")
        out.isdn = true;
    else if (item == "utf8")
        out.utf8 = true;
    else if (item.starts_with("ssh=") || item.starts_with("web=")) {
        if (!parse_number(item.substr(4), 1, kMaxPort, v))
            return "bad port in modem SPEC: " + std::string(item);
        (item[0] == 's' ? out.ssh_port : out.web_port) = static_cast<int>(v);
    } else if (item.starts_with("fails=")) {
        if (!parse_number(item.substr(6), 0, kMaxFails, v))
            return "bad count in modem SPEC: " + std::string(item);
        out.fails = static_cast<int>(v);
    } else if (item.starts_with("holdoff=")) {
        if (!parse_number(item.substr(8), 0, kMaxHoldoff, v))
            return "bad minutes in modem SPEC: " + std::string(item);
        out.holdoff_min = static_cast<int>(v);
    } else if (item.starts_with("host=")) {
        std::string_view name = item.substr(5);
        if (name.empty() || name.size() > kMaxHostName ||
            !std::all_of(name.begin(), name.end(), host_char))
            return "bad host name in modem SPEC: " + std::string(item);
        out.web_hosts.emplace_back(name);
    } else if (item.starts_with("proxy=")) {
        std::string block = proxy_block(item.substr(6));
        if (block.empty()) return "bad proxy address in modem SPEC: " + std::string(item);
        out.web_proxies.push_back(std::move(block));
    } else if (item.starts_with("speed=")) {
        if (!parse_number(item.substr(6), kMinSpeed, kMaxSpeed, v))
            return "bad speed in modem SPEC: " + std::string(item);
        out.speed = v;
    } else {
        return "unknown modem option: " + std::string(item);
    }
    return {};
}

}  // namespace

bool vmodem_is_modem(std::string_view spec) { return spec.starts_with(kPrefix); }

std::string vmodem_parse_options(std::string_view spec, VModemOptions& out) {
    if (!vmodem_is_modem(spec)) return "not a modem SPEC: " + std::string(spec);
    VModemOptions o;
    std::string_view rest = spec.substr(kPrefix.size());
    size_t comma = rest.find(',');
    std::string_view where = rest.substr(0, comma);
    long port = 0;
    if (!split_host_port(where, true, o.addr, port, 1))
        return "bad address in modem SPEC (want [ADDR:]PORT): " + std::string(where);
    o.port = static_cast<int>(port);
    while (comma != std::string_view::npos) {
        rest = rest.substr(comma + 1);
        comma = rest.find(',');
        std::string err = parse_flag(rest.substr(0, comma), o);
        if (!err.empty()) return err;
    }
    if (o.ssh_port == o.port || o.web_port == o.port ||
        (o.ssh_port > 0 && o.ssh_port == o.web_port))
        return "modem SPEC gives one port to two listeners: " + std::string(spec);
    if (!o.web_hosts.empty() && o.web_port < 0)
        return "host= in modem SPEC names the web listener, which needs web=PORT";
    if (!o.web_proxies.empty() && o.web_port < 0)
        return "proxy= in modem SPEC is for the web listener, which needs web=PORT";
    out = o;
    return {};
}

bool vmodem_parse_dial(std::string_view dial, DialTarget& out) {
    std::string compact;
    for (char c : dial)
        if (c != ' ') compact += c;
    std::string host;
    long port = 0;
    if (!split_host_port(compact, false, host, port, 1)) return false;
    out = {host, static_cast<int>(port)};
    return true;
}

}  // namespace fg
