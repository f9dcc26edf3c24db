// The run state of the host: one record that every operation takes (or the
// part of it that it needs). Plain data; the modules that own each piece
// define its behaviour.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host_config.h"
#include "platform/dir_lock.h"
#include "platform/disk_space.h"
#include "platform/dosfs.h"
#include "platform/options.h"
#include "platform/platform.h"

namespace fg {

struct SerialPort;

// Closing a port (the driver's, comm/uart): it leaves the wait, DTR and RTS
// drop, and the line closes with it.
struct PortClose {
    void operator()(SerialPort* p) const;
};
// The open COM port, owned.
using PortHandle = std::unique_ptr<SerialPort, PortClose>;

struct SessionState {
    bool local = false;   // SysOp logged on at the keyboard: nothing goes to the port
    bool expert = false;  // one-line menu prompt
    // The logged-on caller's account index: set at logon, none before it and
    // once the session ends (read it through session_account, core/accounts).
    std::optional<int> user;
    long connect_speed = 0;  // speed of the current call
    int64_t mail_saved = 0;  // bytes of mail saved in this session
};

struct RunFlags {
    bool error = false;      // a fatal condition was met; never cleared
    bool exit = false;       // ends the answer loop
    std::string error_text;  // at most 79 characters, for the abort message
    // The system's reason behind the error text (a file that exists but cannot
    // be read, the process that holds the boot directory), for standard error.
    std::string error_detail;
};

// Why a call is over. Once a reason is set it stays until the next call, and
// every caller read, write, pause and wait returns at once with it, so that no
// dialogue can hold the line after the caller has gone.
enum class CallOver {
    None = 0,
    Carrier = 1,  // carrier lost while it is watched (CARRIER:Y), or the line vanished
    Stop = 2,     // the host was asked to stop (SIGTERM, SIGHUP, SIGINT)
    Timeout = 3,  // the caller's inactivity ended the call
    HungUp = 4,   // the host hung up
};

struct CallState {
    bool active = false;  // a session (remote or local) is running
    CallOver over = CallOver::None;
};

// The activity log's session file, open from the logon line to the logoff line.
struct LogState {
    std::string path;  // full DOS name of FERNGATE.TMP in the boot directory
    DosFile file;
};

// The run of the call events over the configuration's (const) list: which
// have run, and when the host was last active.
struct EventState {
    // The last activity time, from which the event-time window counts (and a
    // TIMEOUT: span); none noted yet: the window runs from midnight.
    std::optional<ClockTime> last_activity;
    // The call events that have run, by slot; a warm boot, which reads the
    // events again, clears them.
    std::array<bool, kMaxCallEvents> done{};
};

// Bounds that the command line may set (main copies them from the options):
// how long a call event may hold the line, the disk a receive leaves free,
// and the mail one call may save.
struct RunLimits {
    int64_t event_ms = int64_t{kEventLimitDefaultSec} * 1000;  // a whole call event
    int64_t phase_ms = int64_t{kEventPhaseDefaultSec} * 1000;  // a script phase without progress
    DiskReserve reserve;  // kept free under an upload or a call event's receive
    int64_t mail_per_call = kMailLimitDefaultBytes;  // mail a caller may save in a call; 0: any
};

// What the SysOp sets at the console while the host runs. Chat availability
// starts as CHAT: says and is switched with F1 (waiting screen, or a local
// session's line input).
struct ConsoleState {
    bool chat_available = true;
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
    int video_mode = 3;  // 3 colour text, 7 monochrome: chooses the attributes
    int cell = 0;        // cell cursor: byte offset into the page (160 bytes a row)
    int depth = -1;      // innermost open window, -1 when none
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
    CallState call;
    // The COM port: open from start-up's start_line to shutdown, so every
    // session, call event and modem operation of a run has it. Only a host
    // without a line (--check, tests of a layer without one) runs with none,
    // and there the modem I/O does nothing. Read it through host_line or
    // caller_line (comm/uart), which state that rule once.
    PortHandle port;
    LogState log;
    EventState events;
    WindowState win;
    ConsoleState console;
    HostHooks hooks;
    RunLimits limits;
    DirLock boot_lock;  // the boot directory's lock, held from start-up to the end of the run
};

// Records a fatal condition: the error text (at most 79 characters) and the flag.
inline void set_error(Host& h, std::string text) {
    if (text.size() > kErrorTextMax) text.resize(kErrorTextMax);
    h.run.error_text = std::move(text);
    h.run.error_detail.clear();  // a detail belongs to the error it explains
    h.run.error = true;
}

}  // namespace fg
