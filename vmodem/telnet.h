// The telnet codec of the virtual modem: a pure state machine that takes the
// bytes a telnet peer sent and returns the data for the host and the answers
// for the peer, and escapes the host's data going out. Options are kept per
// side with the Q method (RFC 1143), so negotiation can never loop.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace fg {

constexpr uint8_t kTelIac = 255;
constexpr uint8_t kTelDont = 254;
constexpr uint8_t kTelDo = 253;
constexpr uint8_t kTelWont = 252;
constexpr uint8_t kTelWill = 251;
constexpr uint8_t kTelSb = 250;
constexpr uint8_t kTelSe = 240;
constexpr uint8_t kOptBinary = 0;
constexpr uint8_t kOptEcho = 1;
constexpr uint8_t kOptSga = 3;
constexpr uint8_t kOptNaws = 31;  // the peer's window size (RFC 1073)

// One side of one option (RFC 1143). This end never changes its mind after
// the opening offers, so the queue of the full method is never needed.
enum class TelQ : uint8_t { kNo, kYes, kWantNo, kWantYes };

struct TelOption {
    TelQ us = TelQ::kNo;    // do we perform it (WILL/WONT)
    TelQ him = TelQ::kNo;   // does the peer perform it (DO/DONT)
    uint8_t us_agreed = 0;  // times each side was switched on
    uint8_t him_agreed = 0;
};

struct Telnet {
    enum class State { kData, kIac, kOption, kSub, kSubIac };
    State state = State::kData;
    uint8_t verb = 0;       // WILL, WONT, DO or DONT awaiting its option
    bool after_cr = false;  // last data byte was CR (end-of-line folding)
    std::array<TelOption, 256> opt{};
    // The subnegotiation being read: its option and the first bytes of its
    // data (IAC IAC undoubled); what is longer is counted and dropped.
    std::array<uint8_t, 5> sub{};
    size_t sub_len = 0;
    // The window size the peer last reported (NAWS); 0 while not known.
    uint16_t cols = 0;
    uint16_t rows = 0;
};

// The offers sent when a connection starts (WILL ECHO, WILL SGA, WILL and DO
// BINARY); records them as asked.
void telnet_start(Telnet& t, std::string& to_peer);

// Asks the peer to report its window size (DO NAWS) when it has not been
// asked yet; telnet_decode keeps what it reports in cols and rows.
void telnet_ask_window(Telnet& t, std::string& to_peer);

// Decodes n bytes from the peer: data for the host goes to to_host, answers to
// the peer's negotiation to to_peer. Commands may be split across calls.
void telnet_decode(Telnet& t, const uint8_t* in, size_t n, std::string& to_host,
                   std::string& to_peer);

// Escapes one byte of the host's data for the peer (0xFF is doubled).
void telnet_encode(uint8_t b, std::string& to_peer);
// The same for n bytes: runs without 0xFF are appended whole.
void telnet_encode(const uint8_t* bytes, size_t n, std::string& to_peer);

// True once the peer agreed to send BINARY.
[[nodiscard]] bool telnet_peer_binary(const Telnet& t);

}  // namespace fg
