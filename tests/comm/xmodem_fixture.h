// A fixture for XMODEM engine tests: the engine on end 0 of a simulated line,
// a scripted peer on end 1, an in-memory file for each direction (with read
// and write failures on demand) and the status calls kept.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "comm/xmodem.h"
#include "tests/comm/xfer_sim.h"

namespace fg {

// n bytes of a fixed pseudo-random pattern, with runs of 0xFF and 0x1A in it.
inline std::string xfer_pattern(size_t n, uint32_t seed = 3) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 16);
        if (i % 700 > 680) s[i] = static_cast<char>(0xFF);
        if (i % 900 > 890) s[i] = static_cast<char>(kXferPad);
    }
    return s;
}

// A frame as it goes on the line, built with the bitwise CRC so that it
// checks the engine's table.
inline std::string xfer_frame(uint8_t number, std::string_view data, int length, bool crc) {
    std::string f;
    f += static_cast<char>(length == kXferLongBlock ? kXferStx : kXferSoh);
    f += static_cast<char>(number);
    f += static_cast<char>(255 - number);
    std::string d(data.substr(0, static_cast<size_t>(length)));
    d.resize(static_cast<size_t>(length), static_cast<char>(kXferPad));
    f += d;
    uint16_t c = 0;
    unsigned sum = 0;
    for (char ch : d) {
        c = crc16_update(c, static_cast<uint8_t>(ch));
        sum += static_cast<uint8_t>(ch);
    }
    if (crc) {
        f += static_cast<char>(c >> 8);
        f += static_cast<char>(c & 0xFF);
    } else {
        f += static_cast<char>(sum & 0xFF);
    }
    return f;
}

// Every frame of a file, as a sender sends them.
inline std::vector<std::string> xfer_frames(std::string_view file, int length, bool crc) {
    std::vector<std::string> out;
    size_t pos = 0;
    uint8_t number = 1;
    do {
        out.push_back(xfer_frame(number++, file.substr(std::min(pos, file.size())), length, crc));
        pos += static_cast<size_t>(length);
    } while (pos <= file.size());
    return out;
}

inline std::string cancel_sequence() { return std::string(8, '\x18') + std::string(8, '\x08'); }

class XmodemTest : public ::testing::Test {
protected:
    static constexpr int kEngine = 0;
    static constexpr int kPeer = 1;

    XferRead reader() {
        return [this](uint8_t* buf, int n) {
            size_t end = source.size();
            if (read_fail_at >= 0) {
                // The bytes before the failing place come, then the error.
                if (read_pos >= static_cast<size_t>(read_fail_at)) return -1;
                end = std::min(end, static_cast<size_t>(read_fail_at));
            }
            size_t k = std::min(static_cast<size_t>(n), end - read_pos);
            source.copy(reinterpret_cast<char*>(buf), k, read_pos);
            read_pos += k;
            return static_cast<int>(k);
        };
    }
    XferWrite writer() {
        return [this](const uint8_t* buf, int n) {
            int k = n;
            if (write_room >= 0) k = std::min(n, write_room - static_cast<int>(written.size()));
            k = std::max(k, 0);
            written.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(k));
            return k;
        };
    }
    XferLink engine_link() {
        XferLink k = line.link(kEngine, use_blocks);
        k.early_start = early_start;
        k.status = status.callback();
        if (abort_after_blocks >= 0) {
            k.abort_check = [this] { return status_blocks() >= abort_after_blocks ? 1 : 0; };
        }
        return k;
    }
    int32_t status_blocks() const {
        int32_t b = 0;
        for (const auto& c : status.calls) b = c.blocks >= 0 ? c.blocks : b;
        return b;
    }
    void send(int block_size, const std::function<void()>& peer) {
        sim_run(
            line,
            [&] {
                XferLink k = engine_link();
                result = xmodem_send(block_size, reader(), k);
                ended_at = line.now();
            },
            peer);
    }
    void receive(const std::function<void()>& peer) {
        sim_run(
            line,
            [&] {
                XferLink k = engine_link();
                result = xmodem_receive(writer(), k);
                ended_at = line.now();
            },
            peer);
    }

    // ---- the peer's side ----
    int peer_get(int32_t ms) { return line.get(kPeer, ms, nullptr); }
    void peer_put(std::string_view bytes) { line.put_text(kPeer, bytes); }
    void peer_put(uint8_t b) { (void)line.put(kPeer, b); }
    // The bytes that come before a gap of gap_ms (waiting up to first_ms for the first).
    std::string peer_burst(int32_t first_ms = 70000, int32_t gap_ms = 100) {
        std::string s;
        for (int ch = peer_get(first_ms); ch != kXferNoByte; ch = peer_get(gap_ms))
            s += static_cast<char>(ch);
        return s;
    }
    // Waits out the engine's discarding of old input.
    void peer_wait_purge() { (void)peer_get(1500); }
    // What the engine sent, as a string.
    std::string engine_sent() const { return line.sent_bytes(kEngine); }

    XferSimLine line;
    StatusLog status;
    bool use_blocks = false;
    bool early_start = false;
    int abort_after_blocks = -1;
    std::string source;  // the file the sender reads
    size_t read_pos = 0;
    int read_fail_at = -1;
    std::string written;  // the file the receiver writes
    int write_room = -1;
    XferResult result = XferResult::Success;
    int64_t ended_at = 0;  // when the engine returned
};

}  // namespace fg
