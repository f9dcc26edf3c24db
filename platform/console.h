// The local console: the screen cell buffer shown on the terminal, the keyboard,
// and the host's standard output. Keys arrive as PC codes: an extended key is 0
// followed by its scan code (F1 = 0, 59; Alt+C = 0, 46), Enter 13, Backspace 8,
// Esc 27.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/console_socket.h"
#include "platform/screen.h"

namespace fg {

// A key of the local keyboard, decoded once from its PC codes: a character
// (Enter 13, Backspace 8, Esc 27, the printable codes) or an extended key and
// its scan code.
struct Key {
    static constexpr int kScanF1 = 59;
    static constexpr int kScanAltC = 46;
    int ch = 0;     // the character; 0 for an extended key
    int scan = -1;  // an extended key's scan code; -1 when none followed the 0
    [[nodiscard]] bool extended() const { return ch == 0; }
    [[nodiscard]] bool f1() const { return extended() && scan == kScanF1; }
    [[nodiscard]] bool is(int character) const { return !extended() && ch == character; }
};

class Console : public Pollable {
public:
    Screen& screen() { return screen_; }
    const Screen& screen() const { return screen_; }

    // True when a key code is waiting; never blocks.
    bool key_available() const { return !keys_.empty(); }
    // Takes the next key code, or -1 when none is waiting.
    int read_key();
    // Takes the next key, decoded (an extended key with the scan code that
    // follows its 0); none when no key is waiting.
    [[nodiscard]] std::optional<Key> take_key();

    // The host's own local output (start-up, its errors, the debug trace),
    // shown at the cursor, and written as plain text to standard output when
    // headless.
    virtual void out(std::string_view text);
    // What a call shows on the console: the caller's dialogue (put_both),
    // the echo of the caller's typing, the local session's prompts, the
    // status windows' text. Shown like out(), but never written to a
    // headless host's standard output, which is the service's journal: a
    // SysOp watches a call there by attaching a console.
    virtual void mirror(std::string_view text) { out(text); }
    // A line of the service's journal (a call arriving, a call ending):
    // written on a line of its own to a headless host's standard output, not
    // shown on a terminal's screen, never put into the cells.
    virtual void journal(std::string_view line) { (void)line; }
    // Opens the socket a SysOp's console attaches to, where the host has one
    // (headless), once the boot directory is the host's own.
    virtual void open_attach() {}
    // Shows the changed cells on the terminal.
    virtual void present() {}
    // Gives the terminal back for a child program (local shell), and takes it again.
    virtual void suspend() {}
    virtual void resume() {}
    virtual bool headless() const { return true; }
    // The mode byte the host starts with: 3 colour, 7 monochrome.
    virtual int detect_video_mode() const { return 3; }

    // Shows what changed on the screen, then takes the terminal's keys; true
    // when a new key arrived (keys left unread from before do not end a wait).
    bool service(int64_t now_ms) override;
    void polled(std::span<const pollfd> mine) override { report_.set(mine); }

protected:
    virtual void beep() {}
    // Reads whatever keys the terminal has; true when one arrived.
    virtual bool poll_keys() { return false; }
    Screen screen_;
    std::deque<int> keys_;
    PollReport report_;  // what the poll before this service saw of the keyboard
};

struct HeadlessSetup {
    std::string attach_path;   // the console socket; none when empty
    bool to_journald = false;  // journal lines go to systemd's journal, which stamps them
};

// No local console (--headless, or standard output is not a terminal): the
// host's own output and the journal go to standard output as plain text;
// everything goes into the cells, so that the cursor and text window still
// behave and an attached console (ConsoleSocket) shows the screen and gives
// the keys. With none attached nothing is drawn and no key arrives.
class HeadlessConsole final : public Console {
public:
    explicit HeadlessConsole(HeadlessSetup setup = {}) : setup_(std::move(setup)) {}
    void out(std::string_view text) override;
    void mirror(std::string_view text) override;
    void present() override;
    void journal(std::string_view line) override;
    void open_attach() override;
    void poll_fds(std::vector<pollfd>& out) override { attach_.poll_fds(out); }
    bool service(int64_t now_ms) override;

protected:
    void beep() override { attach_.bell(1); }

private:
    HeadlessSetup setup_;
    ConsoleSocket attach_;
    int64_t now_ms_ = 0;      // the time of the last service
    bool line_start_ = true;  // standard output ends with a line break
};

}  // namespace fg
