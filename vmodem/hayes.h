// The Hayes command-mode core of the virtual modem: it collects AT command
// lines from the bytes the host writes (with echo), runs a finished line
// against the modem's settings and S-registers, and formats result texts.
// It does no I/O and keeps no time; the modem acts on what it returns.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace fg {

// S-registers with a meaning here.
constexpr int kSRegAutoAnswer = 0;  // rings before auto-answer, 0 = never
constexpr int kSRegRingCount = 1;   // rings of the current call so far
constexpr int kSRegEscape = 2;      // escape character, above 127 = no escape
constexpr int kSRegCr = 3;          // end of command line
constexpr int kSRegLf = 4;
constexpr int kSRegBackspace = 5;
constexpr int kSRegCarrierWait = 7;  // seconds a dial waits for an answer
constexpr int kSRegGuard = 12;       // escape guard time in 1/50 s
constexpr int kSRegCount = 256;

// 255 characters: longer command lines are refused whole.
constexpr size_t kHayesMaxLine = 255;

struct HayesSettings {
    bool echo = true;     // E1
    bool verbose = true;  // V1: texts; V0: numeric codes
    bool quiet = false;   // Q1: no result codes at all
    std::array<uint8_t, kSRegCount> sreg{};
    bool operator==(const HayesSettings&) const = default;
};

// Factory settings (Z, &F and power-on).
[[nodiscard]] HayesSettings hayes_defaults();

enum class HayesCode { kOk, kConnect, kRing, kNoCarrier, kError, kBusy, kNoAnswer };

// The text of a result code as the modem sends it ("\r\nOK\r\n", "0\r"),
// empty under Q1. speed is shown after CONNECT when above 0.
[[nodiscard]] std::string hayes_result(const HayesSettings& s, HayesCode code, long speed = 0);

// What a finished command line asks of the modem.
enum class HayesAction { kNone, kAnswer, kDial, kOnline };

struct HayesReply {
    bool ok = true;        // false: the line gets ERROR
    bool hang_up = false;  // H or Z came in the line
    HayesAction action = HayesAction::kNone;
    std::string dial;  // what followed D (T or P removed, spaces kept)
    std::string info;  // texts that come before the final result (Sn?, I)
    bool operator==(const HayesReply&) const = default;
};

// Runs the commands of one line (without the leading "AT") against s.
[[nodiscard]] HayesReply hayes_run(HayesSettings& s, std::string_view cmds);

// Result of feeding one byte to the command-line collector.
enum class HayesFeed { kNone, kLine, kTooLong };

// The command-line collector.
struct HayesInput {
    enum class State { kStart, kGotA, kLine, kSkip };
    State state = State::kStart;
    char first = 0;    // 'A' or 'a'
    std::string line;  // the commands after "AT" once kLine is returned
    bool too_long = false;
};

// Feeds one byte the host wrote in command mode; appends its echo (when E1)
// to echo. kLine: in.line holds a finished command line; kTooLong: a line
// past kHayesMaxLine ended and gets ERROR.
[[nodiscard]] HayesFeed hayes_feed(HayesInput& in, const HayesSettings& s, uint8_t b,
                                   std::string& echo);

// A result text was sent or command mode began: the next byte may start a line.
void hayes_line_start(HayesInput& in);

}  // namespace fg
