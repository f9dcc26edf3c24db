// The run state of the host: one record that every operation takes (or the
// part of it that it needs). Plain data; the modules that own each piece
// define its behaviour.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>
#include <string>

#include "core/host_config.h"
#include "platform/dosfs.h"
#include "platform/platform.h"

namespace fg {

struct SerialPort;

struct SessionState {
    bool local = false;       // SysOp logged on at the keyboard: nothing goes to the port
    bool expert = false;      // one-line menu prompt
    int user = -1;            // index of the logged-on account
    long connect_speed = 0;   // speed of the current call
    int carrier = 1;          // carrier last read while watching it: 1 present, 0 lost
};

struct RunFlags {
    bool error = false;  // a fatal condition was met; never cleared
    bool exit = false;   // ends the answer loop
};

// The one millisecond timer deadline of the program.
struct TimerState {
    int64_t seconds = 0;
    int millis = 0;
    int64_t deadline_ms() const { return seconds * 1000 + millis; }
};

constexpr int kResponseSize = 256;
constexpr int kLineBufCount = 20;
constexpr int kLineBufSize = 85;

struct Buffers {
    // Last modem response (at most 127 characters) while waiting; the caller's
    // command line (at most 70) during a session; text-file lines when shown.
    std::array<char, kResponseSize> response{};
    // Message editor lines, the chat's two lines, the log merge's copy rounds.
    std::array<std::array<char, kLineBufSize>, kLineBufCount> lines{};
};

// The activity log's session file, open from the logon line to the logoff line.
struct LogState {
    std::string path;  // full DOS name of FERNGATE.TMP in the boot directory
    DosFile file;
};

struct EventState {
    int last_hour = -1;    // last activity time (TIMEOUT: spans count from it)
    int last_minute = -1;
};

// One window of the window stack and the stack itself.
constexpr int kWindowDepthMax = 10;

struct WindowRecord {
    TextInfo saved;             // the console's text information when the window opened
    std::vector<uint8_t> save;  // the saved text window's cells, two bytes each
    int style = 0;              // box style the window was opened (or restyled) with
    int frame_attr = 7;         // frame attribute it was opened with
    int row = 1, col = 1, height = 0, width = 0;  // the box, frame included
};

struct WindowState {
    int video_mode = 3;        // 3 colour text, 7 monochrome
    int segment = 0xB800;      // video segment of the mode: 0xB000 for mode 7
    int cell = 0;              // cell cursor: byte offset into the page (160 bytes a row)
    int depth = -1;            // innermost open window, -1 when none
    int cursor_shape = 0x0607; // CX of the last cursor-shape call: start and end scan lines
    std::array<WindowRecord, kWindowDepthMax> stack{};
    uint8_t text_attr = 7, frame_attr = 7, title_attr = 7;
};

// Operations of higher layers that lower ones call (F1 during caller input
// starts the chat). Set up by the session layer; empty means not available.
struct HostHooks {
    std::function<void(struct Host&)> chat;
};

struct Host {
    explicit Host(Platform& p) : os(p) {}
    Platform& os;
    HostConfig cfg;
    SessionState session;
    RunFlags run;
    SerialPort* port = nullptr;
    Buffers buf;
    TimerState timer;
    LogState log;
    EventState events;
    WindowState win;
    HostHooks hooks;
};

// Records a fatal condition: the error text (at most 79 characters) and the flag.
inline void set_error(Host& h, std::string text) {
    if (text.size() > kErrorTextMax) text.resize(kErrorTextMax);
    h.cfg.error_text = std::move(text);
    h.run.error = true;
}

}  // namespace fg
