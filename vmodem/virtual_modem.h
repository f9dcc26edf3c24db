// The built-in virtual modem: a Line that behaves like a Hayes modem (or an
// ISDN terminal adapter) on a serial port, where an incoming connection
// (telnet or raw TCP, SSH, a browser's WebSocket) is an incoming call and
// dialing opens a TCP connection. A waiting caller hears RINGING as from
// the calling side's own modem, and NO ANSWER when nobody answers. Every
// incoming connection gets a journal line, and an address that keeps failing
// its logon is held off. A call that ends while the host does not hang up
// (a host that does not watch the carrier) leaves the host's session up: no
// next call is connected into it until the host has hung up (DTR dropped
// for more than half a second, or ATH or ATZ); it rings meanwhile, and the
// host answers it once it has hung up. All socket I/O is non-blocking; time comes only
// from service(now_ms), and every timer (ring cadence, escape guard, DTR
// drop, dial timeout, pacing, stalled peer) is reported through
// next_deadline().
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/line.h"
#include "vmodem/call_journal.h"
#include "vmodem/call_link.h"
#include "vmodem/cp437.h"
#include "vmodem/hayes.h"
#include "vmodem/logon_guard.h"
#include "vmodem/net.h"
#include "vmodem/pacer.h"
#include "vmodem/resolver.h"
#include "vmodem/telnet.h"
#include "vmodem/vmodem_options.h"

namespace fg {

class VirtualModem final : public Line {
public:
    // Listens for calls as o says; nullptr with error set when it cannot.
    static std::unique_ptr<VirtualModem> open(const VModemOptions& o, std::string& error);
    // A call still ringing or up is journaled as ended.
    ~VirtualModem() override;
    VirtualModem(const VirtualModem&) = delete;
    VirtualModem& operator=(const VirtualModem&) = delete;

    int read(uint8_t* buf, int max) override;
    int write(const uint8_t* buf, int n) override;
    void set_speed(long bps, Framing framing) override;
    void set_dtr(bool on) override;
    void set_rts(bool on) override { (void)on; }
    bool dcd() override;
    bool ri() override;
    bool service(int64_t now_ms) override;
    int64_t next_deadline() const override;
    void poll_fds(std::vector<pollfd>& out, bool want_write) override;
    void polled(std::span<const pollfd> mine) override { report_.set(mine); }
    // Encoded bytes not yet taken by the socket, so that a drain of the port
    // waits for them too.
    int pending_output() override { return static_cast<int>(to_peer_.size()); }
    // A call over TCP: what the host has not read waits here, and the caller
    // is not read while it does.
    bool flow_controlled() const override { return true; }
    // Binary: the call's bytes pass without the UTF-8 translation of SSH and
    // browser callers (file transfers, a lent line).
    void set_binary(bool on) override;
    // Journals the logon of the call last answered with the account it
    // named, and counts a failure against the call's address and that
    // account; a good one clears that account's count.
    void logon_outcome(LogonOutcome outcome, std::string_view account) override;
    // Where the journal lines go; none without a sink.
    void set_journal(JournalSink sink) { journal_.set_sink(std::move(sink)); }
    // The caller's window size (telnet's NAWS, SSH's pty request, the
    // browser page's terminal) and the Backspace seen in its typing.
    CallerTerminal terminal() const override;
    // "vmodem: answering telnet on ADDR:PORT", with ", ssh on PORT" and
    // ", web on PORT" for those listeners (raw in place of telnet).
    [[nodiscard]] std::string answering() const override;

    // The ports calls are taken on (the ones chosen when the options said
    // 0); 0 for a listener that is not there.
    [[nodiscard]] int port() const { return port_; }
    [[nodiscard]] int ssh_port() const { return ssh_port_; }
    [[nodiscard]] int web_port() const { return web_port_; }

private:
    enum class State { kIdle, kRinging, kDialing, kOnline, kOnlineCommand };

    // A link that has been hung up, until it has sent what it holds.
    struct Closing {
        std::unique_ptr<CallLink> link;
        int64_t deadline;
    };

    explicit VirtualModem(const VModemOptions& o);
    [[nodiscard]] bool open_listeners(std::string& error);
    [[nodiscard]] long connect_speed() const { return opts_.speed > 0 ? opts_.speed : host_speed_; }
    [[nodiscard]] bool in_call() const {
        return state_ == State::kOnline || state_ == State::kOnlineCommand;
    }
    [[nodiscard]] bool may_read_peer() const;

    void to_host(const std::string& bytes);
    void result(HayesCode code);
    void command_byte(uint8_t b);
    void run_line(const std::string& cmds);
    void answer();
    void dial(const std::string& number);
    void dial_resolved();
    void dial_next();
    void dial_failed(HayesCode code);
    void go_online();
    void connected();
    // Ends the call (ringing, dialing or up); last goes to the caller before
    // the connection closes.
    void end_call(bool tell_host, std::string_view last = {});
    void no_answer();
    void data_byte(uint8_t b);
    // The escape sequence watch over one byte of data from the host.
    void note_escape(uint8_t b);
    // note_escape over n bytes handed over together.
    void note_escapes(const uint8_t* bytes, size_t n);

    void accept_calls();
    void offer(std::unique_ptr<CallLink> link);
    void close_link(std::unique_ptr<CallLink> link, std::string_view last = {});
    void service_closing();
    void call_starts(std::unique_ptr<CallLink> link);
    [[nodiscard]] bool telnet() const { return peer_ && peer_->kind() == LinkKind::kTelnet; }
    void ring();
    // The caller's own ring: "RINGING", at once and every 6 s.
    void ring_caller();
    void service_ringing();
    void take_refusals();
    // Why the call from addr is told BUSY, or null when it may ring.
    [[nodiscard]] const char* busy_reason(const std::string& addr);
    // Journals what a failed logon or a call without one started.
    void guard_news(const GuardNews& news, const std::string& what);
    void service_dialing();
    void read_peer(bool keep);
    void strip_far_ringing(std::string& data);
    void pump_rx();
    [[nodiscard]] bool flush_peer();
    void check_timers();
    void rebase(int64_t now_ms);

    VModemOptions opts_;
    std::vector<std::unique_ptr<CallListener>> listeners_;
    int port_ = 0;
    int ssh_port_ = 0;
    int web_port_ = 0;
    std::vector<Closing> closing_;
    std::unique_ptr<CallLink> peer_;  // the call, ringing or up
    SocketFd dialing_;                // the connection a dial is making
    State state_ = State::kIdle;
    int64_t now_ = 0;  // the time of the last service
    bool serviced_ = false;
    PollReport report_;  // what the poll before this service saw
    long host_speed_;

    HayesSettings hs_ = hayes_defaults();
    HayesInput hin_;
    Telnet tel_;
    bool utf8_ = false;    // the call's caller has a UTF-8 terminal
    bool binary_ = false;  // the host asked for bytes unchanged
    Utf8Decoder u8in_;
    uint8_t erase_ = 0;  // the caller's Backspace as seen in its typing, 0 until then

    std::string to_host_;  // what read() hands the host
    std::string rx_wire_;  // the caller's data not yet let through by the pacer
    std::string to_peer_;  // encoded bytes not yet taken by the socket
    bool fresh_ = false;   // to_host_ grew since the last service
    Pacer rx_pace_;
    Pacer tx_pace_;
    bool tx_blocked_ = false;    // the host was refused for pacing
    size_t tx_want_ = 1;         // and had this much more to write
    bool sent_in_pass_ = false;  // write() has sent since the last service
    bool tx_wrote_ = false;      // write() was called in data mode since the last service

    bool dtr_ = false;
    int64_t dtr_low_since_ = 0;
    // The last call ended without the host's hang-up: the host's session
    // for it may still be up.
    bool session_up_ = false;
    int rings_ = 0;
    int64_t next_ring_ = kNever;
    int caller_rings_ = 0;      // RINGING lines the waiting caller has had
    bool far_ringing_ = false;  // a dialed call: the far modem may still say RINGING
    std::string ring_held_;     // what may be the start of its next RINGING
    int64_t next_caller_ring_ = kNever;
    int64_t ri_until_ = 0;
    std::unique_ptr<Resolver> resolver_;  // while the dialed name is looked up
    std::vector<NetAddr> dial_addrs_;
    size_t dial_index_ = 0;
    int dial_err_ = 0;
    int64_t dial_deadline_ = kNever;
    int esc_count_ = 0;
    int64_t esc_last_ = 0;
    int64_t last_tx_ = 0;
    int64_t stall_since_ = kNever;

    CallJournal journal_;
    std::optional<CallRecord> call_;  // the incoming call ringing or up
    int answered_call_ = 0;           // the number of the call last answered, 0 for none
    std::string answered_addr_;       // the address of the call last answered
    bool logon_heard_ = false;        // the host told how its logon went
    LogonGuard guard_;
    bool shut_to_strangers_ = false;  // the line is past its failed-logon ceiling
};

}  // namespace fg
