// The text forms of the virtual modem: the line SPEC that selects it (its
// grammar, vmodem_spec_grammar, comes from the same table of options as the
// parser) and the host:port of a dial string. Pure parsing, no name lookup.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_ops.h"

namespace fg {

struct VModemOptions {
    std::string addr = "127.0.0.1";  // where incoming calls are taken
    int port = 0;                    // 0: any free port (tests)
    bool raw = false;                // no telnet: bytes pass unchanged
    long speed = 0;                  // bit/s to report and pace at; 0 = the host's speed, unpaced
    bool isdn = false;               // terminal adapter: no command mode, DTR answers
    int ssh_port = -1;               // SSH calls on this port; -1: none, 0: any free port
    int web_port = -1;               // browser calls (HTTP and WebSocket); -1: none, 0: any
    bool utf8 = false;               // telnet and raw callers get UTF-8 too
    // An address that fails this many logons within 10 minutes is told BUSY
    // for holdoff_min minutes; either 0 turns the hold-off off.
    int fails = 5;
    int holdoff_min = 15;
    // Further names a browser's request may give as its Host (a reverse
    // proxy's public name); the listener's own address always counts.
    std::vector<std::string> web_hosts;
    // Reverse proxies in front of the web listener ("ADDR/BITS"): a request
    // from one of them is the call of the client it names in
    // X-Forwarded-For or Forwarded; no other request's such header counts.
    std::vector<std::string> web_proxies;
    // Not part of the SPEC: where the platform keeps what the listeners need.
    std::string host_key;                 // the SSH host key file (made at the first start)
    std::string web_assets;               // the directory of xterm.js and xterm.css
    FileOps* files = &system_file_ops();  // how the host key file is written
    bool operator==(const VModemOptions&) const = default;
};

// True when spec names the virtual modem rather than a device path.
[[nodiscard]] bool vmodem_is_modem(std::string_view spec);

// The SPEC's grammar as --help and the documents show it:
// "modem:[ADDR:]PORT[,raw][,speed=BPS]..." with every option, in order.
[[nodiscard]] std::string vmodem_spec_grammar();

// Parses a "modem:..." SPEC into out. Returns an empty text on success,
// otherwise a one-line description of what is wrong.
[[nodiscard]] std::string vmodem_parse_options(std::string_view spec, VModemOptions& out);

struct DialTarget {
    std::string host;
    int port = 0;
    bool operator==(const DialTarget&) const = default;
};

// A dial string as host:port (spaces ignored; an IPv6 host in brackets).
// False when it is not of that form.
[[nodiscard]] bool vmodem_parse_dial(std::string_view dial, DialTarget& out);

}  // namespace fg
