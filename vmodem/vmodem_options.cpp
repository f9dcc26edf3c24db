// Parsing of the virtual modem's SPEC and of dial strings.
#include "vmodem/vmodem_options.h"

#include <algorithm>
#include <cctype>

#include "vmodem/forwarded.h"

namespace fg {

namespace {

// Turns the text of a modem SPEC into an options struct, and a dial string into a host and port. A
// SPEC is cut at its commas: the first piece is the address, and each later one is an option
// applied in turn to a local struct, which reaches the caller only when everything has passed.
// Both entry points share the same host and port splitter. Errors in a SPEC come back as text,
// empty meaning success, while a dial string yields only true or false.
constexpr std::string_view kPrefix = "modem:";
constexpr long kMaxPort = 65535;
constexpr long kMinSpeed = 50;        // bit/s: the slowest line a host could program
constexpr long kMaxSpeed = 10000000;  // bit/s: past this pacing means nothing
constexpr long kMaxFails = 1000;      // failed logons before a hold-off
constexpr long kMaxHoldoff = 10080;   // minutes: a week
constexpr size_t kMaxHostName = 253;  // the longest DNS name

// A decimal number in [lo, hi] filling all of s.
bool parse_number(std::string_view s, long lo, long hi, long& out) {
    // Nine digits at most, so v stays at or below 999999999 and cannot overflow even a 32-bit
    // long. Signs and blanks fail the digit test, and out is written only on success.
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
    // The last colon separates the port, so "[::1]:23" gives "[::1]" and 23. Without brackets,
    // "::1:23" leaves "::1", whose colons host_char refuses.
    size_t colon = s.rfind(':');
    if (colon == std::string_view::npos) {
        if (!port_only) return false;
        // host is left alone here, so for a bare port the caller's default address stays in force.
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
    // host is already set if the port then proves bad, so callers pass a variable they can
    // discard.
    host = std::string(h);
    return parse_number(s.substr(colon + 1), min_port, kMaxPort, port);
}

// The options after [ADDR:]PORT, in the order the grammar shows them. A
// number is decimal within [lo, hi]; a name is a host name's characters; a
// block is an address with an optional prefix length (proxy_block).
enum class SpecValue { None, Number, Name, Block };
struct SpecOption {
    std::string_view name;
    std::string_view value;  // the grammar's word for the value; empty for a flag
    SpecValue kind;
    long lo, hi;             // a number's range
    bool repeats;            // may be given more than once ("..." in the grammar)
    std::string_view fault;  // the reason when the value is wrong
    void (*store)(VModemOptions& o, std::string_view text, long number);
};

const SpecOption kSpecOptions[] = {
    {"raw", "", SpecValue::None, 0, 0, false, "",
     [](VModemOptions& o, std::string_view, long) { o.raw = true; }},
    {"speed", "BPS", SpecValue::Number, kMinSpeed, kMaxSpeed, false, "bad speed",
     [](VModemOptions& o, std::string_view, long v) { o.speed = v; }},
    {"isdn", "", SpecValue::None, 0, 0, false, "",
     [](VModemOptions& o, std::string_view, long) { o.isdn = true; }},
    {"ssh", "PORT", SpecValue::Number, 1, kMaxPort, false, "bad port",
     [](VModemOptions& o, std::string_view, long v) { o.ssh_port = static_cast<int>(v); }},
    {"web", "PORT", SpecValue::Number, 1, kMaxPort, false, "bad port",
     [](VModemOptions& o, std::string_view, long v) { o.web_port = static_cast<int>(v); }},
    {"host", "NAME", SpecValue::Name, 1, kMaxHostName, true, "bad host name",
     [](VModemOptions& o, std::string_view name, long) { o.web_hosts.emplace_back(name); }},
    {"proxy", "ADDR[/BITS]", SpecValue::Block, 0, 0, true, "bad proxy address",
     [](VModemOptions& o, std::string_view block, long) { o.web_proxies.emplace_back(block); }},
    {"utf8", "", SpecValue::None, 0, 0, false, "",
     [](VModemOptions& o, std::string_view, long) { o.utf8 = true; }},
    {"fails", "N", SpecValue::Number, 0, kMaxFails, false, "bad count",
     [](VModemOptions& o, std::string_view, long v) { o.fails = static_cast<int>(v); }},
    {"holdoff", "MIN", SpecValue::Number, 0, kMaxHoldoff, false, "bad minutes",
     [](VModemOptions& o, std::string_view, long v) { o.holdoff_min = static_cast<int>(v); }},
};

// The option item names: a flag as it stands, a valued one before its '='.
const SpecOption* spec_option(std::string_view item) {
    for (const SpecOption& opt : kSpecOptions) {
        if (opt.kind == SpecValue::None
                ? item == opt.name
                : item.size() > opt.name.size() && item.starts_with(opt.name) &&
                      item[opt.name.size()] == '=')
            return &opt;
    }
    return nullptr;
}

std::string parse_option(std::string_view item, VModemOptions& out) {
    const SpecOption* opt = spec_option(item);
    if (opt == nullptr) return "unknown modem option: " + std::string(item);
    const std::string_view value =
        opt->kind == SpecValue::None ? std::string_view() : item.substr(opt->name.size() + 1);
    long v = 0;
    bool good = true;
    std::string block;
    if (opt->kind == SpecValue::Block) {
        block = proxy_block(value);
        good = !block.empty();
    } else if (opt->kind == SpecValue::Number)
        good = parse_number(value, opt->lo, opt->hi, v);
    else if (opt->kind == SpecValue::Name)
        good = value.size() >= static_cast<size_t>(opt->lo) &&
               value.size() <= static_cast<size_t>(opt->hi) &&
               std::all_of(value.begin(), value.end(), host_char);
    if (!good) return std::string(opt->fault).append(" in modem SPEC: ").append(item);
    opt->store(out, opt->kind == SpecValue::Block ? std::string_view(block) : value, v);
    return {};
}

}  // namespace

bool vmodem_is_modem(std::string_view spec) { return spec.starts_with(kPrefix); }

std::string vmodem_spec_grammar() {
    std::string g = std::string(kPrefix) + "[ADDR:]PORT";
    for (const SpecOption& opt : kSpecOptions) {
        // Appended piece by piece: GCC's Release build warns of overlapping
        // copies in string temporaries.
        g.append("[,").append(opt.name);
        if (!opt.value.empty()) g.append("=").append(opt.value);
        g.append("]");
        if (opt.repeats) g.append("...");
    }
    return g;
}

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
        std::string err = parse_option(rest.substr(0, comma), o);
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
    // Spaces go before splitting, so "bbs : 23" is dialed as "bbs:23".
    for (char c : dial)
        if (c != ' ') compact += c;
    std::string host;
    long port = 0;
    if (!split_host_port(compact, false, host, port, 1)) return false;
    out = {host, static_cast<int>(port)};
    return true;
}

}  // namespace fg
