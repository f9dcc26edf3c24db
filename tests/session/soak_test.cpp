// A soak of the answer loop on the simulated clock: a thousand calls through
// the whole session code, each one a random walk through the menu (mail, the
// editor, listings, a download, paging) that the caller ends at a random
// point: at a random byte of what the host sends, at a random prompt after a
// random pause, or with the goodbye. After the warm-up calls the heap in use
// and the open descriptors stay where they were, and the next call is still
// answered and served.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "comm/uart.h"
#include "platform/line.h"
#include "session/answer_loop.h"
#include "tests/support/session_host.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace fg {
namespace {

constexpr int kCalls = 1000;
constexpr int kWarmUpCalls = 100;  // caches and buffers settle first
constexpr int kSampleEvery = 100;  // calls between two looks at heap and descriptors
constexpr uint32_t kSeed = 19;

// Bytes the program has allocated and not freed (the sanitizer's count under
// the address sanitizer, which replaces malloc).
size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

int open_descriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// The modem and the caller behind it. In command mode the modem answers every
// AT line with OK, rings two seconds after the modem was last set (again
// every 6 s until answered) and connects on ATA. In a call the caller answers
// the host's prompts as a reactive script and hangs up where the call's plan
// says; the host dropping DTR ends the call as well. What the host sent is
// kept only back to the last prompt answered, so the double's own memory does
// not grow with the calls.
class SoakLine final : public Line {
public:
    // Called at each CONNECT with the number of the call (from 1).
    using CallStart = std::function<void(int call)>;

    SoakLine(Clock& clock, uint32_t seed, CallStart on_call)
        : clock_(clock), rng_(seed), on_call_(std::move(on_call)) {
        schedule_ring();
    }

    int calls() const { return calls_; }
    int calls_hung_up() const { return hung_up_; }
    int downloads_done() const { return downloads_; }
    // The current call has reached the menu since it connected.
    bool at_menu() const { return at_menu_; }
    // From the call being connected on: the caller logs on, never hangs up
    // and leaves the menu to the test.
    void last_call_plain() { plain_ = true; }

    int read(uint8_t* buf, int max) override {
        run_due(clock_.now_ms());
        int n = 0;
        while (n < max && !pending_.empty()) {
            buf[n++] = static_cast<uint8_t>(pending_.front());
            pending_.erase(0, 1);
        }
        return n;
    }
    int write(const uint8_t* buf, int n) override {
        for (int i = 0; i < n; ++i) {
            if (in_call_)
                to_caller(static_cast<char>(buf[i]));
            else
                to_modem(static_cast<char>(buf[i]));
        }
        if (in_call_) react();
        return n;
    }
    void set_speed(long, Framing) override {}
    void set_dtr(bool on) override {
        if (!on && in_call_) end_call();
    }
    void set_rts(bool) override {}
    bool dcd() override { return in_call_; }
    bool ri() override { return false; }
    bool service(int64_t now_ms) override {
        run_due(now_ms);
        return !pending_.empty();
    }
    int64_t next_deadline() const override {
        if (!pending_.empty()) return 0;
        return timed_.empty() ? kNever : timed_.begin()->first;
    }

private:
    enum class Act { Bytes, Drop, Ring, Start };
    struct Timed {
        Act act;
        std::string bytes;
    };
    enum class HangUp { Never, AtByte, AtPrompt };
    enum class Answer {
        Logon,
        Enter,
        More,
        Menu,
        Goodbye,
        Kind,
        Text,
        Editor,
        Confirm,
        Protocol,
        Begin
    };
    struct Prompt {
        const char* text;
        Answer answer;
    };
    static constexpr Prompt kPrompts[] = {
        {"First Name : ", Answer::Logon},
        {"Press <ENTER> to Continue...", Answer::Enter},
        {"Continue? ({Y}/[N]) ", Answer::More},
        {"Select : ", Answer::Menu},
        {"Select One (? for Help) : ", Answer::Menu},
        {"[R]eturn to Ferngate?  ", Answer::Goodbye},
        {"Select One : ", Answer::Kind},
        {" 1[", Answer::Text},
        {"[D]elete line? : ", Answer::Editor},
        {"Continue ([Y]/{N}) ? : ", Answer::Confirm},
        {"Enter a number : ", Answer::Protocol},
        {"Begin your Download... (CTRL-X to Abort)", Answer::Begin},
    };
    static constexpr const char* kCommands[] = {
        "R U\r", "R P\r",         "E U\r", "K U\r",          "V\r", "I\r", "H\r",           "B\r",
        "L\r",   "T NOTES.TXT\r", "X\r",   "T NOFILE.TXT\r", "O\r", "Z\r", "D NOTES.TXT\r",
    };
    static constexpr uint8_t kSoh = 0x01, kStx = 0x02, kEot = 0x04, kAck = 0x06, kCan = 0x18;

    int64_t now() const { return clock_.now_ms(); }
    int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(rng_); }
    void later(int64_t delay_ms, Act act, std::string bytes = {}) {
        timed_.emplace(now() + delay_ms, Timed{act, std::move(bytes)});
    }
    void schedule_ring() {
        if (ringing_ || ring_due_) return;
        ring_due_ = true;
        later(2000, Act::Ring);
    }
    void run_due(int64_t now_ms) {
        while (!timed_.empty() && timed_.begin()->first <= now_ms) {
            const Timed t = timed_.begin()->second;
            timed_.erase(timed_.begin());
            switch (t.act) {
                case Act::Bytes:
                    pending_ += t.bytes;
                    break;
                case Act::Drop:
                    ++hung_up_;
                    end_call();
                    break;
                case Act::Start:
                    // The receiver asks again until the first block comes,
                    // as XMODEM receivers do (every 3 s here).
                    if (!receiving_ || got_block_) break;
                    pending_ += 'C';
                    timed_.emplace(now_ms + 3000, Timed{Act::Start, {}});
                    break;
                case Act::Ring:
                    ring_due_ = false;
                    ringing_ = true;
                    pending_ += "\r\nRING\r\n";
                    timed_.emplace(now_ms + 6000, Timed{Act::Ring, {}});
                    ring_due_ = true;
                    break;
            }
        }
    }

    // Command mode: AT lines only, as a modem takes them.
    void to_modem(char c) {
        if (c != '\r') {
            if (command_.size() < 64) command_ += c;
            return;
        }
        const std::string line = command_;
        command_.clear();
        const size_t at = line.rfind("AT");
        if (at == std::string::npos) return;
        if (line.compare(at, 3, "ATA") == 0 && ringing_) {
            connect();
            return;
        }
        pending_ += "\r\nOK\r\n";
        schedule_ring();
    }

    void connect() {
        ringing_ = false;
        ring_due_ = false;
        timed_.clear();
        in_call_ = true;
        ++calls_;
        pending_ += "\r\nCONNECT 2400\r\n";
        if (on_call_) on_call_(calls_);
        plan_call();
    }

    void plan_call() {
        seen_.clear();
        prompts_ = 0;
        call_bytes_ = 0;
        commands_left_ = 2 + pick(6);
        at_menu_ = false;
        receiving_ = false;
        wrong_logon_ = !plain_ && pick(10) == 0;
        const int way = plain_ ? 0 : pick(10);
        hang_up_ = way < 2 ? HangUp::Never : way < 6 ? HangUp::AtByte : HangUp::AtPrompt;
        hang_byte_ = pick(12000);
        hang_prompt_ = pick(12);
    }

    // The carrier goes: the modem reports it and is in command mode again.
    void end_call() {
        in_call_ = false;
        timed_.clear();
        pending_ = "\r\nNO CARRIER\r\n";
        command_.clear();
        seen_.clear();
    }

    void to_caller(char c) {
        ++call_bytes_;
        if (hang_up_ == HangUp::AtByte && call_bytes_ >= hang_byte_) {
            ++hung_up_;
            end_call();
            return;
        }
        if (receiving_) {
            receive(static_cast<uint8_t>(c));
            if (receiving_) return;
        }
        seen_ += c;
    }

    // An XMODEM-CRC receiver that takes every block as it comes: ACK after
    // each block and after EOT. Anything else after the first block (or much
    // else before it) ends the transfer and is read as text again.
    void receive(uint8_t b) {
        if (block_left_ > 0) {
            if (--block_left_ == 0) {
                got_block_ = true;
                reply(std::string(1, static_cast<char>(kAck)));
            }
            return;
        }
        if (b == kSoh || b == kStx) {
            block_left_ = b == kSoh ? 132 : 1028;  // number, complement, data, CRC
        } else if (b == kEot) {
            reply(std::string(1, static_cast<char>(kAck)));
            receiving_ = false;
            ++downloads_;
        } else if (b == kCan || got_block_ || ++skipped_ > 16) {
            receiving_ = false;
        }
    }

    void reply(std::string bytes) {
        later(pick(3) == 0 ? pick(2000) : 0, Act::Bytes, std::move(bytes));
    }

    // Answers the prompts in what the host sent, in order.
    void react() {
        for (;;) {
            size_t best = std::string::npos;
            const Prompt* found = nullptr;
            for (const Prompt& p : kPrompts) {
                const size_t at = seen_.find(p.text);
                if (at < best) {
                    best = at;
                    found = &p;
                }
            }
            if (found == nullptr) {
                if (seen_.size() > 256) seen_.erase(0, seen_.size() - 128);
                return;
            }
            seen_.erase(0, best + std::string(found->text).size());
            if (hang_up_ == HangUp::AtPrompt && prompts_++ == hang_prompt_) {
                later(pick(5000), Act::Drop);
                return;
            }
            answer(found->answer);
            if (receiving_) return;
        }
    }

    void answer(Answer a) {
        switch (a) {
            case Answer::Logon:
                reply(wrong_logon_ ? "alice johnson nope\r" : "alice johnson wonder\r");
                break;
            case Answer::Enter:
                reply("\r");
                break;
            case Answer::More:
                reply(pick(3) == 0 ? "N\r" : "\r");
                break;
            case Answer::Menu:
                at_menu_ = true;
                if (plain_) break;  // the test decides what follows
                reply(commands_left_-- > 0 ? kCommands[pick(std::size(kCommands))] : "G\r");
                break;
            case Answer::Goodbye:
                reply(pick(4) == 0 ? "r\r" : "\r");
                break;
            case Answer::Kind:
                reply("U\r");
                break;
            case Answer::Text:
                reply("soak line " + std::to_string(calls_) + "\r\r");
                break;
            case Answer::Editor:
                reply(pick(4) == 0 ? "A\r" : "S\r");
                break;
            case Answer::Confirm:
                reply(pick(2) == 0 ? "Y\r" : "N\r");
                break;
            case Answer::Protocol:
                reply(pick(2) == 0 ? "1\r" : "2\r");
                break;
            case Answer::Begin:
                receiving_ = true;
                got_block_ = false;
                skipped_ = 0;
                block_left_ = 0;
                later(pick(2000), Act::Start);
                break;
        }
    }

    Clock& clock_;
    std::mt19937 rng_;
    CallStart on_call_;
    std::string pending_;                  // readable by the host now
    std::multimap<int64_t, Timed> timed_;  // bytes, drops and rings to come
    std::string command_;                  // the modem's command line so far
    std::string seen_;                     // what the caller has not answered yet
    bool in_call_ = false;
    bool ringing_ = false;
    bool ring_due_ = false;
    bool plain_ = false;
    int calls_ = 0;
    int hung_up_ = 0;
    int downloads_ = 0;
    // The plan of the current call.
    HangUp hang_up_ = HangUp::Never;
    int64_t hang_byte_ = 0;
    int hang_prompt_ = 0;
    int64_t call_bytes_ = 0;
    int prompts_ = 0;
    int commands_left_ = 0;
    bool at_menu_ = false;
    bool wrong_logon_ = false;
    // The download in progress.
    bool receiving_ = false;
    bool got_block_ = false;
    int block_left_ = 0;
    int skipped_ = 0;
};

std::string lines(const char* what, int n) {
    std::string out;
    for (int i = 1; i <= n; ++i) out += std::string(what) + " line " + std::to_string(i) + "\r\n";
    return out;
}

TEST(Soak, ThousandCallsHungUpAtRandomKeepHeapAndDescriptorsFlat) {
    SessionHost s;
    s.h.cfg.log_enabled = true;
    s.h.cfg.carrier_watch = true;
    s.h.cfg.ringback = false;
    s.h.cfg.sysop_level = 5;  // Alice may kill public mail
    s.write_file("FERNGATE.WEL", "Welcome to the soak.\r\n");
    s.write_file("FERNGATE.BUL", lines("bulletin", 30));
    s.write_file("FERNGATE.BYE", "So long.\r\n");
    s.write_file("NOTES.TXT", lines("notes", 60));

    struct Sample {
        int call;
        size_t heap;
        int fds;
    };
    std::vector<Sample> samples;
    samples.reserve(kCalls / kSampleEvery + 2);
    SoakLine* line = nullptr;
    auto on_call = [&](int call) {
        if (call > kWarmUpCalls && (call - 1) % kSampleEvery == 0) {
            (void)s.console.take_output();
            samples.push_back({call, heap_in_use(), open_descriptors()});
        }
        if (call == kCalls + 1) line->last_call_plain();
    };
    s.h.port.reset();
    s.os.open_line = [&](int) {
        auto l = std::make_unique<SoakLine>(s.clock, kSeed, on_call);
        line = l.get();
        return std::unique_ptr<Line>(std::move(l));
    };
    s.h.port = com_open(s.h, 1);
    ASSERT_NE(line, nullptr);

    // The stop once the call after the soak has reached the menu; a soak that
    // stalls is stopped too, and fails below.
    const int64_t give_up = s.clock.now_ms() + int64_t{kCalls} * 15 * 60000;
    bool stalled = false;
    s.os.stop_requested = [&] {
        if (s.clock.now_ms() > give_up) stalled = true;
        return stalled || (line->calls() == kCalls + 1 && line->at_menu());
    };
    answer_loop(s.h);

    ASSERT_FALSE(stalled) << "after " << line->calls() << " calls";
    EXPECT_EQ(line->calls(), kCalls + 1);
    EXPECT_TRUE(line->at_menu()) << "the call after the soak is served";
    EXPECT_GT(line->calls_hung_up(), kCalls / 3);
    EXPECT_GT(line->downloads_done(), 0);
    EXPECT_FALSE(s.h.run.error) << s.h.run.error_text;
    EXPECT_FALSE(s.h.call.active);
    EXPECT_FALSE(s.file_exists("FERNGATE.TMP"));
    ASSERT_EQ(samples.size(), static_cast<size_t>(kCalls / kSampleEvery));
    // Flat: what a call might keep would show up hundreds of times over.
    std::string table;
    size_t heap_max = 0;
    int fds_min = samples.front().fds, fds_max = samples.front().fds;
    for (const Sample& x : samples) {
        table += std::to_string(x.call) + ": " + std::to_string(x.heap) + " bytes, " +
                 std::to_string(x.fds) + " descriptors\n";
        heap_max = std::max(heap_max, x.heap);
        fds_min = std::min(fds_min, x.fds);
        fds_max = std::max(fds_max, x.fds);
    }
    EXPECT_LE(heap_max, samples.front().heap + 4096) << table;
    EXPECT_EQ(fds_max, fds_min) << table;
}

}  // namespace
}  // namespace fg
