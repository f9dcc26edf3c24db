// What the download and upload tests share: a logged-on caller on the
// scripted line with the activity log open, XMODEM frames as a caller's
// program puts them on the line, and the texts the commands send.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "comm/call.h"
#include "comm/xmodem.h"
#include "core/log.h"
#include "tests/support/session_host.h"

namespace fg {

constexpr const char* kPressEnter = "\t\tPress <ENTER> to Continue...";
constexpr const char* kMenuPrompt = "                      Enter a number : ";
constexpr const char* kBeginUpload = "\tBegin your Upload... (CTRL-X to Abort)\r\n";
constexpr const char* kBeginDownload = "\tBegin your Download... (CTRL-X to Abort)";
constexpr int kAlice = 0, kBob = 1, kSysop = 2;  // levels 5, 1 and 10
// A caller's program begins after the host's purge of the line (a second of silence).
constexpr int64_t kProgramStartMs = 1500;

// One XMODEM block: header, number, complement, data padded with 0x1A to
// size, then the CRC (high byte first) or the checksum.
inline std::string xfer_frame(int number, const std::string& data, int size, bool crc) {
    std::string block = data;
    block.resize(static_cast<size_t>(size), static_cast<char>(kXferPad));
    std::string f;
    f += static_cast<char>(size == kXferLongBlock ? kXferStx : kXferSoh);
    f += static_cast<char>(number);
    f += static_cast<char>(255 - number);
    f += block;
    const auto* p = reinterpret_cast<const uint8_t*>(block.data());
    if (crc) {
        const uint16_t c = crc16_block(0, p, block.size());
        f += static_cast<char>(c >> 8);
        f += static_cast<char>(c & 0xFF);
    } else {
        f += static_cast<char>(xfer_checksum(p, block.size()));
    }
    return f;
}

inline std::string one_byte(uint8_t b) { return std::string(1, static_cast<char>(b)); }

class XferTest : public ::testing::Test {
protected:
    XferTest() : h(s.h) {
        s.caller->set_clock(&s.clock);
        h.session.user = kAlice;
        h.cfg.sysop_level = 10;
        h.cfg.upload_level = 3;
        h.cfg.overwrite_level = 5;
        h.cfg.log_enabled = true;
        h.session.expert = true;  // no closing pause unless a test wants one
        log_open(h);
        call_begin(h);
    }
    ~XferTest() override { call_finish(h); }

    void add_protocol(const char* label, const char* download, const char* upload) {
        ExternalProtocol& p = h.cfg.protocols[static_cast<size_t>(h.cfg.protocol_count++)];
        p.label = std::string(" ") + label + " ";
        p.download_batch = download;
        p.upload_batch = upload;
    }
    // The log lines written so far (the session file is written in text mode).
    std::string log() { return s.read_file("FERNGATE.TMP"); }
    std::string caller_saw() const { return s.sent(); }
    bool saw(const std::string& text) const { return s.sent().find(text) != std::string::npos; }

    SessionHost s;
    Host& h;
};

}  // namespace fg
