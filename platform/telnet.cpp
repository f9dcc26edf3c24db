// Telnet decoding and encoding for the virtual modem (RFC 854, RFC 1143).
#include "platform/telnet.h"

namespace fg {

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kNul = 0;

// Options this end performs when asked, and those it lets the peer perform.
bool we_support(uint8_t opt) { return opt == kOptEcho || opt == kOptSga || opt == kOptBinary; }
// Echo is left out, so a peer that sends WILL ECHO while the option is off gets DONT ECHO and the
// state stays kNo.
bool peer_may(uint8_t opt) { return opt == kOptBinary || opt == kOptSga; }

void send(std::string& out, uint8_t verb, uint8_t opt) {
    out += static_cast<char>(kTelIac);
    out += static_cast<char>(verb);
    out += static_cast<char>(opt);
}

// The peer's WILL (yes=true) or WONT about an option it would perform.
void on_will(TelQ& q, bool yes, uint8_t opt, std::string& out) {
    switch (q) {
        case TelQ::kNo:
            // A WONT for an option already off gets no reply. Answering messages that change
            // nothing could set both ends acknowledging each other forever.
            if (!yes) return;
            if (peer_may(opt)) {
                q = TelQ::kYes;
                send(out, kTelDo, opt);
            } else {
                send(out, kTelDont, opt);
            }
            return;
        case TelQ::kYes:
            if (!yes) {
                q = TelQ::kNo;
                send(out, kTelDont, opt);
            }
            return;
        case TelQ::kWantNo:
            q = TelQ::kNo;  // a WILL here answers our DONT wrongly: stay off
            return;
        // The request has already gone out, so the peer's message is its answer: it settles the
        // state and nothing more is sent.
        case TelQ::kWantYes:
            q = yes ? TelQ::kYes : TelQ::kNo;
            return;
    }
}

// The peer's DO (yes=true) or DONT about an option this end would perform.
void on_do(TelQ& q, bool yes, uint8_t opt, std::string& out) {
    switch (q) {
        case TelQ::kNo:
            if (!yes) return;
            if (we_support(opt)) {
                q = TelQ::kYes;
                send(out, kTelWill, opt);
            } else {
                send(out, kTelWont, opt);
            }
            return;
        case TelQ::kYes:
            if (!yes) {
                q = TelQ::kNo;
                send(out, kTelWont, opt);
            }
            return;
        case TelQ::kWantNo:
            q = TelQ::kNo;
            return;
        case TelQ::kWantYes:
            q = yes ? TelQ::kYes : TelQ::kNo;
            return;
    }
}

void on_option(Telnet& t, uint8_t opt, std::string& to_peer) {
    // The two directions are tracked apart: WILL and WONT move him, DO and DONT move us, so an
    // option can be on one way and off the other.
    TelOption& o = t.opt[opt];
    switch (t.verb) {
        case kTelWill:
            on_will(o.him, true, opt, to_peer);
            break;
        case kTelWont:
            on_will(o.him, false, opt, to_peer);
            break;
        case kTelDo:
            on_do(o.us, true, opt, to_peer);
            break;
        // Only DONT is left here, because telnet_decode stores a verb only when it is at least
        // kTelWill and not IAC.
        default:
            on_do(o.us, false, opt, to_peer);
            break;
    }
}

// One data byte; end-of-line forms fold to CR until the peer sends BINARY.
void on_data(Telnet& t, uint8_t b, std::string& to_host) {
    if (telnet_peer_binary(t)) {
        // Forgetting the CR keeps a later LF or NUL from being swallowed if the peer leaves binary
        // mode.
        t.after_cr = false;
        to_host += static_cast<char>(b);
        return;
    }
    // The CR has already gone to the host, so the second byte of CR LF or CR NUL is dropped: 13 10
    // gives one 13.
    if (t.after_cr && (b == kNul || b == kLf)) {
        t.after_cr = false;
        return;
    }
    // Only a real CR sets the flag, not an LF turned into one, so 10 10 still gives two line ends.
    t.after_cr = b == kCr;
    to_host += static_cast<char>(b == kLf ? kCr : b);
}

}  // namespace

// Run this before decoding the peer's answers: with the states at kWantYes, a DO or WILL is taken
// as a reply and not answered again.
void telnet_start(Telnet& t, std::string& to_peer) {
    for (uint8_t opt : {kOptEcho, kOptSga, kOptBinary}) {
        t.opt[opt].us = TelQ::kWantYes;
        send(to_peer, kTelWill, opt);
    }
    t.opt[kOptBinary].him = TelQ::kWantYes;
    send(to_peer, kTelDo, kOptBinary);
}

// A request still pending in kWantYes does not count, so line ends keep folding until the peer's
// WILL BINARY is decoded.
bool telnet_peer_binary(const Telnet& t) { return t.opt[kOptBinary].him == TelQ::kYes; }

// The parser's position lives in t, so a command may be split between calls: IAC may end one
// buffer and its verb start the next. Both strings are appended to, never cleared.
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
                // A doubled IAC stands for one data byte of 255.
                if (b == kTelIac) {
                    on_data(t, b, to_host);
                    t.state = State::kData;
                } else if (b >= kTelWill) {
                    t.verb = b;
                    t.state = State::kOption;
                } else {
                    t.state = b == kTelSb ? State::kSub : State::kData;  // NOP, GA, AYT...: nothing
                }
                break;
            case State::kOption:
                on_option(t, b, to_peer);
                t.state = State::kData;
                break;
            case State::kSub:
                if (b == kTelIac) t.state = State::kSubIac;
                break;
            case State::kSubIac:
                // Only IAC SE ends a subnegotiation; any other pair, a doubled IAC included,
                // resumes skipping. Its contents reach neither output.
                t.state = b == kTelSe ? State::kData : State::kSub;
                break;
        }
    }
}

void telnet_encode(uint8_t b, std::string& to_peer) {
    to_peer += static_cast<char>(b);
    if (b == kTelIac) to_peer += static_cast<char>(kTelIac);
}

}  // namespace fg
