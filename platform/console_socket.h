// The socket a SysOp's console attaches to (ferngate --attach): a Unix
// socket of mode 0660, so that only the host's user and group reach it. One
// console at a time; a second is told who holds the console and closed. The
// attached console gets the whole screen, then the changes, the cursor and
// the bells; its keys join the host's keyboard. The host never waits for it:
// while the console has not read what was sent, changes wait and are sent
// as one later, and a console that reads nothing for kStuckMs is dropped.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console_wire.h"
#include "platform/screen.h"

namespace fg {

class ConsoleSocket {
public:
    static constexpr int64_t kStuckMs = 30'000;
    // Key codes waiting for the host beyond which a console's keys are dropped.
    static constexpr size_t kKeysPending = 256;

    ConsoleSocket() = default;
    ~ConsoleSocket();
    ConsoleSocket(const ConsoleSocket&) = delete;
    ConsoleSocket& operator=(const ConsoleSocket&) = delete;

    // Listens at path (a socket left there by an earlier run is replaced);
    // false with the reason in error.
    bool listen(const std::string& path, std::string& error);
    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] bool attached() const { return client_ >= 0; }

    void poll_fds(std::vector<pollfd>& out) const;
    // Accepts a console, takes its keys (appended to keys), sends what waits.
    // Lines for the journal (a console attached, detached, refused, dropped)
    // are appended to events. True when a key arrived.
    bool service(int64_t now_ms, const PollReport& report, const Screen& screen,
                 std::deque<int>& keys, std::vector<std::string>& events);
    // Sends what changed on the screen since the console last got it.
    void present(const Screen& screen, int64_t now_ms);
    void bell(int count);

private:
    void accept_one(int64_t now_ms, const Screen& screen, std::vector<std::string>& events);
    enum class Read { kOk, kGone, kBad };  // kBad: it sent what no console sends
    Read read_keys(std::deque<int>& keys, bool& got);
    bool flush(int64_t now_ms);
    void drop(std::vector<std::string>& events, const std::string& why);

    int listen_fd_ = -1;
    std::string path_;
    int client_ = -1;
    int client_pid_ = 0;
    WireDecoder in_;
    std::string out_;          // bytes the console has not taken yet
    bool behind_ = false;      // changes held back while out_ was full
    int64_t progress_ms_ = 0;  // when the console last took bytes (or attached)
    Screen shown_;             // what the console shows once out_ is read
    WireCursor shown_cursor_;
};

}  // namespace fg
