// Telnet decoding and encoding for the virtual modem (RFC 854, RFC 1143).
#include "vmodem/telnet.h"

#include <cstring>

namespace fg {

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kNul = 0;

// Options this end performs when asked, and those it lets the peer perform.
bool we_support(uint8_t opt) { return opt == kOptEcho || opt == kOptSga || opt == kOptBinary; }
bool peer_may(uint8_t opt) { return opt == kOptBinary || opt == kOptSga || opt == kOptNaws; }

void send(std::string& out, uint8_t verb, uint8_t opt) {
    out += static_cast<char>(kTelIac);
    out += static_cast<char>(verb);
    out += static_cast<char>(opt);
}

// How often one side of an option may be switched on in a connection. Two
// correct ends never come near it; a peer that keeps flipping an option (or
// line noise that desynchronised the two ends) finds it refused from then on,
// and refusals of an option that is off are never answered, so it ends.
constexpr uint8_t kMaxAgreements = 8;

// The answers of one side: agree is DO (to a WILL) or WILL (to a DO), refuse
// DONT or WONT.
struct Verbs {
    uint8_t agree;
    uint8_t refuse;
};

// The peer asks (yes) or refuses (!yes) one side of an option (RFC 1143).
void on_request(TelQ& q, uint8_t& agreed, bool yes, bool supported, Verbs v, uint8_t opt,
                std::string& out) {
    switch (q) {
        case TelQ::kNo:
            if (!yes) return;
            if (supported && agreed < kMaxAgreements) {
                q = TelQ::kYes;
                ++agreed;
                send(out, v.agree, opt);
            } else {
                send(out, v.refuse, opt);
            }
            return;
        case TelQ::kYes:
            if (!yes) {
                q = TelQ::kNo;
                send(out, v.refuse, opt);
            }
            return;
        case TelQ::kWantNo:
            q = TelQ::kNo;  // a yes here answers our refusal wrongly: stay off
            return;
        case TelQ::kWantYes:
            q = yes ? TelQ::kYes : TelQ::kNo;
            if (yes) ++agreed;
            return;
    }
}

void on_option(Telnet& t, uint8_t opt, std::string& to_peer) {
    TelOption& o = t.opt[opt];
    bool yes = t.verb == kTelWill || t.verb == kTelDo;
    if (t.verb == kTelWill || t.verb == kTelWont)
        on_request(o.him, o.him_agreed, yes, peer_may(opt), {kTelDo, kTelDont}, opt, to_peer);
    else
        on_request(o.us, o.us_agreed, yes, we_support(opt), {kTelWill, kTelWont}, opt, to_peer);
}

// One data byte; end-of-line forms fold to CR until the peer sends BINARY.
void on_data(Telnet& t, uint8_t b, std::string& to_host) {
    if (telnet_peer_binary(t)) {
        t.after_cr = false;
        to_host += static_cast<char>(b);
        return;
    }
    if (t.after_cr && (b == kNul || b == kLf)) {
        t.after_cr = false;
        return;
    }
    t.after_cr = b == kCr;
    to_host += static_cast<char>(b == kLf ? kCr : b);
}

void sub_byte(Telnet& t, uint8_t b) {
    if (t.sub_len < t.sub.size()) t.sub[t.sub_len] = b;
    if (t.sub_len <= t.sub.size()) ++t.sub_len;  // past the record: too long for any we read
}

// A subnegotiation has ended: NAWS gives the width and height, two bytes
// each, high byte first. Others are ignored, as is a NAWS of another length.
void sub_end(Telnet& t) {
    if (t.sub_len == 5 && t.sub[0] == kOptNaws && t.opt[kOptNaws].him == TelQ::kYes) {
        t.cols = static_cast<uint16_t>(t.sub[1] << 8 | t.sub[2]);
        t.rows = static_cast<uint16_t>(t.sub[3] << 8 | t.sub[4]);
    }
    t.sub_len = 0;
}

}  // namespace

void telnet_ask_window(Telnet& t, std::string& to_peer) {
    if (t.opt[kOptNaws].him != TelQ::kNo) return;
    t.opt[kOptNaws].him = TelQ::kWantYes;
    send(to_peer, kTelDo, kOptNaws);
}

void telnet_start(Telnet& t, std::string& to_peer) {
    for (uint8_t opt : {kOptEcho, kOptSga, kOptBinary}) {
        t.opt[opt].us = TelQ::kWantYes;
        send(to_peer, kTelWill, opt);
    }
    t.opt[kOptBinary].him = TelQ::kWantYes;
    send(to_peer, kTelDo, kOptBinary);
}

bool telnet_peer_binary(const Telnet& t) { return t.opt[kOptBinary].him == TelQ::kYes; }

void telnet_decode(Telnet& t, const uint8_t* in, size_t n, std::string& to_host,
                   std::string& to_peer) {
    using State = Telnet::State;
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = in[i];
        switch (t.state) {
            case State::kData:
                if (b == kTelIac)
                    t.state = State::kIac;
                else
                    on_data(t, b, to_host);
                break;
            case State::kIac:
                if (b == kTelIac) {
                    on_data(t, b, to_host);
                    t.state = State::kData;
                } else if (b >= kTelWill) {
                    t.verb = b;
                    t.state = State::kOption;
                } else {
                    t.state = b == kTelSb ? State::kSub : State::kData;  // NOP, GA, AYT...: nothing
                    t.sub_len = 0;
                }
                break;
            case State::kOption:
                on_option(t, b, to_peer);
                t.state = State::kData;
                break;
            case State::kSub:
                if (b == kTelIac)
                    t.state = State::kSubIac;
                else
                    sub_byte(t, b);
                break;
            case State::kSubIac:
                if (b == kTelIac) sub_byte(t, b);
                if (b == kTelSe) sub_end(t);
                t.state = b == kTelSe ? State::kData : State::kSub;
                break;
        }
    }
}

void telnet_encode(uint8_t b, std::string& to_peer) {
    to_peer += static_cast<char>(b);
    if (b == kTelIac) to_peer += static_cast<char>(kTelIac);
}

void telnet_encode(const uint8_t* bytes, size_t n, std::string& to_peer) {
    const uint8_t* p = bytes;
    const uint8_t* const end = bytes + n;
    while (p < end) {
        const auto* iac =
            static_cast<const uint8_t*>(std::memchr(p, kTelIac, static_cast<size_t>(end - p)));
        const uint8_t* const stop = iac != nullptr ? iac + 1 : end;
        to_peer.append(reinterpret_cast<const char*>(p), static_cast<size_t>(stop - p));
        if (iac != nullptr) to_peer += static_cast<char>(kTelIac);
        p = stop;
    }
}

}  // namespace fg
