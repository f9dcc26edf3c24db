// The virtual modem's state machine: command mode, calls in and out, data
// mode with escape, pacing and telnet, and the signals DCD, RI and DTR.
#include "vmodem/virtual_modem.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "vmodem/ssh_listener.h"
#include "vmodem/web_listener.h"

namespace fg {

namespace {

constexpr int64_t kRingPeriodMs = 6000;    // a ring every 6 s
constexpr int64_t kRingOnMs = 2000;        // RI is on for 2 s of each ring
constexpr int64_t kDtrDropMs = 500;        // DTR low longer than this ends a call
constexpr int64_t kStallMs = 60000;        // a peer that reads nothing for 60 s is gone
constexpr int64_t kGuardUnitMs = 20;       // S12 counts 1/50 s
constexpr int kEscapeOff = 127;            // S2 above this: no escape
constexpr size_t kRxCap = 4096;            // bytes held for the host before the caller is not read
constexpr size_t kTxCap = 4096;            // bytes held for the peer before the host is refused
constexpr size_t kTxHardCap = 2 * kTxCap;  // with telnet answers; past it the peer is not read
constexpr size_t kReadChunk = 4096;
constexpr long kDefaultHostSpeed = 2400;  // bit/s until the host programs the port
constexpr const char* kBusyText = "BUSY\r\n";
// What a waiting caller hears, as the calling side's modem would report it:
// RINGING for each ring, NO ANSWER when the 10th ring has gone unanswered.
constexpr const char* kRingingText = "RINGING\r\n";
constexpr const char* kNoAnswerText = "NO ANSWER\r\n";
constexpr int kCallerRings = 10;
constexpr int64_t kMinuteMs = 60000;
constexpr int64_t kHangUpLingerMs = 3000;  // a hung-up SSH or browser call has 3 s to say goodbye
constexpr size_t kMaxClosing = 16;         // hung-up links kept at once; the oldest goes first

}  // namespace

std::unique_ptr<VirtualModem> VirtualModem::open(const VModemOptions& o, std::string& error) {
    std::unique_ptr<VirtualModem> m(new VirtualModem(o));
    if (!m->open_listeners(error)) return nullptr;
    return m;
}

VirtualModem::VirtualModem(const VModemOptions& o)
    : opts_(o),
      host_speed_(kDefaultHostSpeed),
      rx_pace_(o.speed),
      tx_pace_(o.speed),
      guard_(o.fails, o.holdoff_min * kMinuteMs) {}

VirtualModem::~VirtualModem() {
    if (call_) journal_.write(now_, journal_end(*call_, now_));
    journal_.tick(now_, true);
}

// The telnet (or raw) listener, then SSH and the web on the same address.
bool VirtualModem::open_listeners(std::string& error) {
    SocketFd fd = net_listen(opts_.addr, opts_.port, error);
    if (!fd.valid()) return false;
    auto tcp = std::make_unique<TcpListener>(std::move(fd),
                                             opts_.raw ? LinkKind::kRaw : LinkKind::kTelnet);
    port_ = tcp->port();
    listeners_.push_back(std::move(tcp));
    if (opts_.ssh_port >= 0) {
        auto ssh =
            SshListener::open(opts_.addr, opts_.ssh_port, opts_.host_key, *opts_.files, error);
        if (!ssh) return false;
        ssh_port_ = ssh->port();
        listeners_.push_back(std::move(ssh));
    }
    if (opts_.web_port >= 0) {
        auto web = WebListener::open(opts_.addr, opts_.web_port, opts_.web_assets, opts_.web_hosts,
                                     opts_.web_proxies, error);
        if (!web) return false;
        web_port_ = web->port();
        listeners_.push_back(std::move(web));
    }
    return true;
}

std::string VirtualModem::answering() const {
    const bool v6 = opts_.addr.find(':') != std::string::npos;
    std::string out = std::string("vmodem: answering ") + (opts_.raw ? "raw" : "telnet") + " on " +
                      (v6 ? "[" + opts_.addr + "]" : opts_.addr) + ":" + std::to_string(port_);
    if (ssh_port_ > 0) out += ", ssh on " + std::to_string(ssh_port_);
    if (web_port_ > 0) out += ", web on " + std::to_string(web_port_);
    return out;
}

void VirtualModem::set_binary(bool on) {
    binary_ = on;
    u8in_.reset();
}

CallerTerminal VirtualModem::terminal() const {
    CallerTerminal t;
    if (telnet()) {
        t.cols = tel_.cols <= kMaxTermSide ? tel_.cols : 0;
        t.rows = tel_.rows <= kMaxTermSide ? tel_.rows : 0;
    } else if (peer_ && in_call()) {
        t = peer_->terminal();
    }
    t.erase = erase_;
    return t;
}

// ---- the host's side ----

int VirtualModem::read(uint8_t* buf, int max) {
    size_t n = std::min(to_host_.size(), static_cast<size_t>(std::max(max, 0)));
    std::copy_n(to_host_.begin(), n, buf);
    to_host_.erase(0, n);
    return static_cast<int>(n);
}

int VirtualModem::write(const uint8_t* buf, int n) {
    if (n <= 0) return 0;
    if (state_ == State::kOnline) {
        // The first write of a pass goes out at once; later ones join it and
        // leave with the next service (the wait finds the socket writable at
        // once), so an echo written a byte at a time costs no send per byte.
        // A buffer that fills is sent at once, before the host is refused.
        // A failed send ends the call at the next service.
        const bool send_now = !sent_in_pass_;
        if (to_peer_.size() >= kTxCap) (void)flush_peer();
        size_t allow = tx_pace_.allowance(static_cast<size_t>(n));
        size_t done = 0;
        if (!utf8_ || binary_) {
            // Bytes that go as they are (telnet doubling 0xFF): the escape
            // watched, the bytes taken in one piece.
            const size_t room = to_peer_.size() < kTxCap ? kTxCap - to_peer_.size() : 0;
            done = std::min(allow, room);
            note_escapes(buf, done);
            if (telnet())
                telnet_encode(buf, done, to_peer_);
            else
                to_peer_.append(reinterpret_cast<const char*>(buf), done);
        } else {
            while (done < allow && to_peer_.size() < kTxCap) data_byte(buf[done++]);
        }
        tx_blocked_ = done < static_cast<size_t>(n) && done == allow;
        if (tx_blocked_) tx_want_ = static_cast<size_t>(n) - done;
        tx_pace_.set_waiting(tx_blocked_);
        tx_pace_.take(done);
        tx_wrote_ = true;
        if (send_now || to_peer_.size() >= kTxCap) {
            (void)flush_peer();
            sent_in_pass_ = true;
        }
        return static_cast<int>(done);
    }
    for (int i = 0; i < n; ++i) command_byte(buf[i]);
    return n;
}

void VirtualModem::set_speed(long bps, Framing framing) {
    (void)framing;
    if (bps > 0) host_speed_ = bps;
}

void VirtualModem::set_dtr(bool on) {
    const bool raised = !dtr_ && on;
    if (dtr_ && !on) dtr_low_since_ = now_;
    if (!on) hin_ = {};
    dtr_ = on;
    // A host that raises DTR again is listening: a waiting call rings at once.
    if (raised && state_ == State::kRinging && !opts_.isdn) ring();
}

bool VirtualModem::dcd() { return in_call(); }

bool VirtualModem::ri() {
    if (state_ != State::kRinging) return false;
    return opts_.isdn || now_ < ri_until_;
}

void VirtualModem::to_host(const std::string& bytes) {
    if (bytes.empty()) return;
    to_host_ += bytes;
    fresh_ = true;
}

void VirtualModem::result(HayesCode code) {
    if (opts_.isdn) return;
    to_host(hayes_result(hs_, code, code == HayesCode::kConnect ? connect_speed() : 0));
    hayes_line_start(hin_);
}

// ---- command mode ----

void VirtualModem::command_byte(uint8_t b) {
    if (opts_.isdn || !dtr_) return;  // no command mode / a modem not spoken to answers nothing
    if (state_ == State::kDialing) {
        // A key during dialing abandons it; the LF of a CR LF line end is no key.
        if (b != '\n' && b != 0) dial_failed(HayesCode::kNoCarrier);
        return;
    }
    std::string echo;
    HayesFeed f = hayes_feed(hin_, hs_, b, echo);
    if (to_host_.size() < kRxCap) to_host(echo);
    if (f == HayesFeed::kTooLong)
        result(HayesCode::kError);
    else if (f == HayesFeed::kLine)
        run_line(hin_.line);
}

void VirtualModem::run_line(const std::string& cmds) {
    // A call held in command mode is never turned into a dial, not even after
    // an H earlier in the line: that command mode may have been reached by the
    // host echoing its caller's typing ("+++" with pauses), and what the caller
    // types next must not make the modem call out.
    const bool held = state_ == State::kOnlineCommand;
    HayesReply r = hayes_run(hs_, cmds);
    if (!r.ok) {
        result(HayesCode::kError);
        return;
    }
    to_host(r.info);
    // A modem on hook has nothing to hang up: a call that only rings rings on.
    if (r.hang_up && in_call()) end_call(false);
    if (r.hang_up) session_up_ = false;  // the host's own hang-up
    if (held && r.action == HayesAction::kDial) {
        result(HayesCode::kError);
        return;
    }
    switch (r.action) {
        case HayesAction::kNone:
            result(HayesCode::kOk);
            // The host is done with its command and hears the modem again:
            // a call that rang while it was busy rings at once.
            if (state_ == State::kRinging) ring();
            break;
        case HayesAction::kAnswer:
            answer();
            break;
        case HayesAction::kDial:
            dial(r.dial);
            break;
        case HayesAction::kOnline:
            go_online();
            break;
    }
}

void VirtualModem::answer() {
    if (state_ == State::kRinging && session_up_)
        result(HayesCode::kNoCarrier);  // not into the last caller's session
    else if (state_ == State::kRinging)
        connected();
    else if (state_ == State::kIdle)
        result(HayesCode::kNoCarrier);
    else
        result(HayesCode::kError);
}

void VirtualModem::go_online() {
    if (state_ != State::kOnlineCommand) {
        result(state_ == State::kIdle ? HayesCode::kNoCarrier : HayesCode::kError);
        return;
    }
    state_ = State::kOnline;
    last_tx_ = now_;
    result(HayesCode::kConnect);
}

// The call is up: data mode, DCD on.
void VirtualModem::connected() {
    if (call_) {
        call_->answered = now_;
        answered_call_ = call_->number;
        answered_addr_ = call_->peer.addr;
        logon_heard_ = false;
    } else {
        answered_call_ = 0;  // a call the modem dialed
        answered_addr_.clear();
    }
    next_caller_ring_ = kNever;
    state_ = State::kOnline;
    dial_deadline_ = kNever;
    next_ring_ = kNever;
    last_tx_ = now_;
    esc_count_ = 0;
    result(HayesCode::kConnect);
}

void VirtualModem::end_call(bool tell_host, std::string_view last) {
    if (state_ == State::kOnline) to_host(rx_wire_);  // what arrived before the carrier went
    (void)flush_peer();
    if (peer_) close_link(std::move(peer_), last);
    if (call_) {
        call_->out += last.size();
        journal_.write(now_, journal_end(*call_, now_));
        // An answered call that ends before its caller tried a logon counts
        // towards the hold-off too.
        if (call_->answered != kNever && !logon_heard_)
            guard_news(guard_.idle_call(call_->peer.addr, now_),
                       std::to_string(kIdleCallsHeld) + " calls without a logon");
        call_.reset();
    }
    next_caller_ring_ = kNever;
    dialing_.reset();
    to_peer_.clear();
    rx_wire_.clear();
    rx_pace_.set_waiting(false);
    tx_pace_.set_waiting(false);
    tel_ = {};
    esc_count_ = 0;
    stall_since_ = kNever;
    tx_blocked_ = false;
    next_ring_ = kNever;
    dial_deadline_ = kNever;
    dial_addrs_.clear();
    resolver_.reset();
    hs_.sreg[kSRegRingCount] = 0;
    far_ringing_ = false;
    ring_held_.clear();
    bool was_call = in_call() || state_ == State::kDialing;
    // Ended by the caller or the network, not by the host: until the host
    // hangs up, its session for this call may still be running.
    if (tell_host && in_call()) session_up_ = true;
    state_ = State::kIdle;
    if (tell_host && was_call) result(HayesCode::kNoCarrier);
}

// ---- dialing ----

void VirtualModem::dial(const std::string& number) {
    if (state_ != State::kIdle) {
        result(HayesCode::kError);
        return;
    }
    DialTarget t;
    if (!vmodem_parse_dial(number, t)) {
        result(HayesCode::kNoCarrier);
        return;
    }
    state_ = State::kDialing;
    int wait_s = std::max<int>(1, hs_.sreg[kSRegCarrierWait]);
    dial_deadline_ = now_ + wait_s * int64_t{1000};
    resolver_ = std::make_unique<Resolver>(t.host, t.port);
    if (resolver_->done()) dial_resolved();
}

// The dialed name is looked up: connect to its addresses in turn.
void VirtualModem::dial_resolved() {
    dial_addrs_ = resolver_->addrs();
    resolver_.reset();
    dial_index_ = 0;
    dial_err_ = 0;
    dial_next();
}

// Starts a connect to the next address of the dial; settles the dial when none is left.
void VirtualModem::dial_next() {
    while (dial_index_ < dial_addrs_.size()) {
        int err = 0;
        dialing_ = net_connect_start(dial_addrs_[dial_index_++], err);
        if (dialing_.valid()) return;
        dial_err_ = err;
    }
    dial_failed(dial_err_ == ECONNREFUSED ? HayesCode::kBusy : HayesCode::kNoCarrier);
}

void VirtualModem::dial_failed(HayesCode code) {
    resolver_.reset();
    dialing_.reset();
    state_ = State::kIdle;
    dial_deadline_ = kNever;
    dial_addrs_.clear();
    result(code);
}

void VirtualModem::service_dialing() {
    if (now_ >= dial_deadline_) {
        dial_failed(HayesCode::kNoAnswer);
        return;
    }
    if (resolver_) {
        if (resolver_->done()) dial_resolved();
        return;
    }
    pollfd p{dialing_.get(), POLLOUT, 0};
    if (poll(&p, 1, 0) <= 0) return;
    int err = net_connect_result(dialing_.get());
    if (err == 0) {
        // The far end is another host speaking bytes: no translation.
        peer_ = std::make_unique<TcpLink>(std::move(dialing_),
                                          opts_.raw ? LinkKind::kRaw : LinkKind::kTelnet);
        utf8_ = false;
        far_ringing_ = true;
        ring_held_.clear();
        if (telnet()) telnet_start(tel_, to_peer_);
        connected();
        return;
    }
    dial_err_ = err;
    dialing_.reset();
    dial_next();
}

// ---- incoming calls ----

void VirtualModem::accept_calls() {
    for (auto& l : listeners_)
        while (std::unique_ptr<CallLink> link = l->service(now_, report_)) offer(std::move(link));
}

// A connection that is a call: it rings when the line is free, and is told
// BUSY and closed when it is not, or when its address is held off for
// failed logons (whatever the transport).
void VirtualModem::offer(std::unique_ptr<CallLink> link) {
    const PeerName who = link->peer();
    const int number = journal_.next_number();
    const char* busy = busy_reason(who.addr);
    journal_.write(now_, journal_arrival(number, link->kind(), who, busy ? busy : "ringing"));
    if (busy) {
        close_link(std::move(link), kBusyText);
        return;
    }
    call_ = CallRecord{number, link->kind(), who, now_};
    if (session_up_)
        journal_.write(now_, "call " + std::to_string(number) +
                                 " waits for the host to hang up the last call");
    call_starts(std::move(link));
}

void VirtualModem::take_refusals() {
    for (auto& l : listeners_)
        for (const Refusal& r : l->take_refusals())
            journal_.refused(now_, journal_.next_number(), r.kind, r.peer, r.why);
    journal_.tick(now_);
}

const char* VirtualModem::busy_reason(const std::string& addr) {
    if (state_ != State::kIdle) return "BUSY";
    if (guard_.held(addr, now_)) return "BUSY, held off";
    const bool shut = guard_.at_ceiling(now_);
    if (shut_to_strangers_ && !shut)
        journal_.write(now_, "the line answers every address again", JournalKind::kLogon);
    shut_to_strangers_ = shut;
    if (guard_.stranger_shut_out(addr, now_)) return "BUSY, not known while too many logons fail";
    return nullptr;
}

void VirtualModem::guard_news(const GuardNews& news, const std::string& what) {
    const std::string key = LogonGuard::key(answered_addr_);
    if (news.held)
        journal_.write(
            now_, key + " held off for " + std::to_string(opts_.holdoff_min) + " min after " + what,
            JournalKind::kLogon);
    if (news.ceiling) {
        shut_to_strangers_ = true;
        journal_.write(now_,
                       std::to_string(guard_.ceiling()) +
                           " failed logons within an hour: the line answers only addresses "
                           "that logged on before",
                       JournalKind::kLogon);
    }
}

void VirtualModem::logon_outcome(LogonOutcome outcome, std::string_view account) {
    if (answered_call_ == 0) return;  // a call the modem dialed
    journal_.write(now_, journal_logon(answered_call_, outcome, account), JournalKind::kLogon);
    if (answered_addr_.empty()) return;
    logon_heard_ = true;
    if (outcome == LogonOutcome::kLoggedOn) {
        guard_.succeeded(answered_addr_, account, now_);
        return;
    }
    guard_news(guard_.failed(answered_addr_, account, now_),
               std::to_string(opts_.fails) + " failed logons");
}

void VirtualModem::call_starts(std::unique_ptr<CallLink> link) {
    peer_ = std::move(link);
    const LinkKind k = peer_->kind();
    utf8_ = k == LinkKind::kSsh || k == LinkKind::kWeb || opts_.utf8;
    binary_ = false;
    u8in_.reset();
    state_ = State::kRinging;
    rings_ = 0;
    caller_rings_ = 0;
    erase_ = 0;
    if (telnet()) {
        telnet_start(tel_, to_peer_);
        telnet_ask_window(tel_, to_peer_);
    }
    ring_caller();
    ring();
}

void VirtualModem::close_link(std::unique_ptr<CallLink> link, std::string_view last) {
    link->hang_up(last);
    if (link->hung_up()) return;
    if (closing_.size() >= kMaxClosing) closing_.erase(closing_.begin());
    closing_.push_back({std::move(link), now_ + kHangUpLingerMs});
}

void VirtualModem::service_closing() {
    std::erase_if(closing_, [&](Closing& c) {
        c.link->service(now_);
        return c.link->hung_up() || now_ >= c.deadline;
    });
}

void VirtualModem::ring() {
    ++rings_;
    hs_.sreg[kSRegRingCount] = static_cast<uint8_t>(std::min(rings_, 255));
    ri_until_ = now_ + kRingOnMs;
    next_ring_ = now_ + kRingPeriodMs;
    if (opts_.isdn) return;
    result(HayesCode::kRing);
    int s0 = hs_.sreg[kSRegAutoAnswer];
    if (s0 > 0 && rings_ >= s0 && dtr_ && !session_up_) connected();
}

void VirtualModem::ring_caller() {
    ++caller_rings_;
    next_caller_ring_ = now_ + kRingPeriodMs;
    to_peer_ += kRingingText;
}

void VirtualModem::no_answer() {
    if (call_) call_->no_answer = true;
    end_call(false, kNoAnswerText);
}

void VirtualModem::service_ringing() {
    read_peer(false);
    if (state_ != State::kRinging) return;
    if (now_ >= next_caller_ring_) {
        if (caller_rings_ >= kCallerRings) {
            no_answer();
            return;
        }
        ring_caller();
    }
    // The telnet offers and answers go out while it rings.
    if (!flush_peer()) {
        end_call(true);
        return;
    }
    if (opts_.isdn && dtr_ && !session_up_)
        connected();
    else if (now_ >= next_ring_)
        ring();
}

// ---- data ----

bool VirtualModem::may_read_peer() const {
    // A ringing caller's data is dropped, but its telnet requests are answered:
    // one that asks and never reads is not read further either.
    if (state_ == State::kRinging) return to_peer_.size() < kTxHardCap;
    if (!in_call()) return false;
    return rx_wire_.size() + to_host_.size() < kRxCap && to_peer_.size() < kTxHardCap;
}

// Reads what the peer sent; keep false drops the data (before the answer).
void VirtualModem::read_peer(bool keep) {
    if (!peer_ || !may_read_peer()) return;
    // A socket the poll watched and found quiet is not read: that read
    // would only fail with EAGAIN.
    if (!peer_->holds_input() && !report_.may(peer_->fd(), POLLIN)) return;
    uint8_t buf[kReadChunk];
    size_t room = keep ? kRxCap - std::min(kRxCap, rx_wire_.size() + to_host_.size()) : kReadChunk;
    ssize_t n = peer_->recv(buf, std::min(room, kReadChunk));
    if (n < 0) {
        end_call(true);
        return;
    }
    if (call_) call_->in += static_cast<uint64_t>(n);
    std::string data;
    if (telnet())
        telnet_decode(tel_, buf, static_cast<size_t>(n), data, to_peer_);
    else
        data.assign(reinterpret_cast<char*>(buf), n);
    if (far_ringing_) strip_far_ringing(data);
    if (!keep) return;
    // Typing, not a file: the caller's Backspace shows itself here.
    if (!binary_)
        erase_ =
            line_learn_erase(erase_, reinterpret_cast<const uint8_t*>(data.data()), data.size());
    if (!utf8_ || binary_) {
        rx_wire_ += data;
        return;
    }
    for (char c : data) u8in_.feed(static_cast<uint8_t>(c), rx_wire_);
}

// The modem at the far end of a call this modem dialed may tell it RINGING
// until its own host answers: that is news for a person calling, not the
// call's data, which begins with the first byte that is no part of it. (So
// a host that dials another sees the call as before: CONNECT at once, then
// silence until the far host answers.)
void VirtualModem::strip_far_ringing(std::string& data) {
    const std::string_view ringing = kRingingText;
    ring_held_ += data;
    data.clear();
    while (ring_held_.starts_with(ringing)) ring_held_.erase(0, ringing.size());
    if (ringing.starts_with(ring_held_)) return;  // nothing yet, or the start of one
    data = std::exchange(ring_held_, {});
    far_ringing_ = false;
}

// Lets the caller's data through to the host at the line's speed.
void VirtualModem::pump_rx() {
    if (state_ != State::kOnline) return;
    rx_pace_.update(now_);
    size_t n = rx_pace_.allowance(rx_wire_.size());
    rx_pace_.set_waiting(n < rx_wire_.size());
    if (n == 0) return;
    to_host(rx_wire_.substr(0, n));
    rx_wire_.erase(0, n);
    rx_pace_.take(n);
}

// One byte of the host's data: escape detection, then out through telnet.
void VirtualModem::note_escape(uint8_t b) {
    int64_t guard = hs_.sreg[kSRegGuard] * kGuardUnitMs;
    bool is_esc = !opts_.isdn && hs_.sreg[kSRegEscape] <= kEscapeOff && b == hs_.sreg[kSRegEscape];
    if (is_esc && esc_count_ > 0 && esc_count_ < 3 && now_ - esc_last_ <= guard)
        ++esc_count_;
    else if (is_esc && now_ - last_tx_ >= guard)
        esc_count_ = 1;
    else
        esc_count_ = 0;
    esc_last_ = now_;
    last_tx_ = now_;
}

void VirtualModem::note_escapes(const uint8_t* bytes, size_t n) {
    const int64_t guard = hs_.sreg[kSRegGuard] * kGuardUnitMs;
    for (size_t i = 0; i < n; ++i) {
        note_escape(bytes[i]);
        // The bytes after this one follow it with no time between: with a
        // guard time, none of them can begin an escape, and the watch stays
        // as it is over them.
        if (esc_count_ == 0 && guard > 0) return;
    }
}

void VirtualModem::data_byte(uint8_t b) {
    note_escape(b);
    if (!utf8_ || binary_) {  // the byte as it is: no text to build for it
        if (telnet())
            telnet_encode(b, to_peer_);
        else
            to_peer_ += static_cast<char>(b);
        return;
    }
    std::string chars;
    cp437_encode(b, chars);
    for (char c : chars) {
        if (telnet())
            telnet_encode(static_cast<uint8_t>(c), to_peer_);
        else
            to_peer_ += c;
    }
}

// False when the peer is gone (reset, or timed out unanswered).
bool VirtualModem::flush_peer() {
    if (!peer_ || to_peer_.empty()) return true;
    ssize_t n = peer_->send(to_peer_.data(), to_peer_.size());
    if (n > 0) {
        to_peer_.erase(0, static_cast<size_t>(n));
        stall_since_ = kNever;
        if (call_) call_->out += static_cast<uint64_t>(n);
    }
    return n >= 0;
}

// Escape guard, DTR drop and a peer that stopped reading.
void VirtualModem::check_timers() {
    int64_t guard = hs_.sreg[kSRegGuard] * kGuardUnitMs;
    if (state_ == State::kOnline && esc_count_ == 3 && now_ - esc_last_ >= guard) {
        esc_count_ = 0;
        state_ = State::kOnlineCommand;
        hin_ = {};
        result(HayesCode::kOk);
    }
    bool busy = in_call() || state_ == State::kDialing;
    const bool hung_up = !dtr_ && now_ - dtr_low_since_ > kDtrDropMs;
    if (busy && hung_up) {
        if (state_ == State::kDialing)
            dial_failed(HayesCode::kNoCarrier);
        else
            end_call(true);
    }
    if (hung_up) session_up_ = false;
    if (!in_call()) return;
    if (to_peer_.size() < kTxCap)
        stall_since_ = kNever;
    else if (stall_since_ == kNever)
        stall_since_ = now_;
    else if (now_ - stall_since_ >= kStallMs)
        end_call(true);
}

// Times taken before the first service counted from 0; they move to the
// clock's time so that a dial or DTR drop before it is timed right.
void VirtualModem::rebase(int64_t now_ms) {
    if (dial_deadline_ != kNever) dial_deadline_ += now_ms;
    dtr_low_since_ += now_ms;
    last_tx_ += now_ms;
    esc_last_ += now_ms;
}

bool VirtualModem::service(int64_t now_ms) {
    if (!serviced_) rebase(now_ms);
    serviced_ = true;
    sent_in_pass_ = false;
    now_ = std::max(now_, now_ms);
    service_closing();
    if (peer_) peer_->service(now_);
    accept_calls();
    take_refusals();
    if (state_ == State::kRinging)
        service_ringing();
    else if (state_ == State::kDialing)
        service_dialing();
    if (in_call()) {
        read_peer(true);
        pump_rx();
        if (!flush_peer()) end_call(true);
    }
    check_timers();
    // A host that wrote nothing since it was let go again has left the line
    // idle; one still refused keeps it busy.
    if (!tx_wrote_) tx_pace_.set_waiting(tx_blocked_);
    tx_wrote_ = false;
    tx_pace_.update(now_);
    if (tx_pace_.allowance() >= std::min(tx_want_, tx_pace_.slice())) tx_blocked_ = false;
    report_.clear();
    bool fresh = fresh_;
    fresh_ = false;
    return fresh;
}

int64_t VirtualModem::next_deadline() const {
    // Echo and results made by write() are there at once: the wait must not
    // sleep before the host has seen them.
    if (fresh_) return now_;
    if (peer_ && peer_->holds_input() && may_read_peer()) return now_;
    int64_t t = kNever;
    int64_t guard = hs_.sreg[kSRegGuard] * kGuardUnitMs;
    if (state_ == State::kRinging) {
        t = std::min({t, next_ring_, next_caller_ring_});
        if (ri_until_ > now_) t = std::min(t, ri_until_);
    }
    if (state_ == State::kDialing) t = std::min(t, dial_deadline_);
    if (state_ == State::kOnline && esc_count_ == 3) t = std::min(t, esc_last_ + guard);
    if ((in_call() || state_ == State::kDialing || session_up_) && !dtr_)
        t = std::min(t, dtr_low_since_ + kDtrDropMs + 1);
    if (stall_since_ != kNever) t = std::min(t, stall_since_ + kStallMs);
    if (state_ == State::kOnline && !rx_wire_.empty() && rx_pace_.paced())
        t = std::min(t, rx_pace_.next_ms(rx_wire_.size()));
    if (tx_blocked_ && tx_pace_.paced()) t = std::min(t, tx_pace_.next_ms(tx_want_));
    for (const auto& l : listeners_) t = std::min(t, l->next_deadline());
    for (const Closing& c : closing_) t = std::min(t, c.deadline);
    return t;
}

void VirtualModem::poll_fds(std::vector<pollfd>& out, bool want_write) {
    (void)want_write;  // pacing refusals are timers, not descriptors
    for (const auto& l : listeners_) l->poll_fds(out);
    if (resolver_ && resolver_->wait_fd() >= 0) out.push_back({resolver_->wait_fd(), POLLIN, 0});
    if (dialing_.valid()) out.push_back({dialing_.get(), POLLOUT, 0});
    for (const Closing& c : closing_) c.link->poll_fds(out, true, false);
    if (peer_) peer_->poll_fds(out, may_read_peer(), !to_peer_.empty());
}

}  // namespace fg
