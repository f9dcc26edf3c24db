// What the download and upload commands share: the file name asked for or
// chained, the protocol menu and the caller's choice, the status window of
// the built-in transfers, the result line and the log line.
#pragma once

#include <string>
#include <string_view>

#include "core/xfer_host.h"
#include "host/host.h"

namespace fg {

// The numbers after the built-in protocols' (core/xfer_host.h) are the
// configured external protocols, from protocol 0 on.
constexpr int kProtocolFirstExternal = kProtocol1k + 1;
constexpr long kXferPromptMs = 60000;  // every answer of the two commands
constexpr long kXferSettleMs = 1000;   // the wait after an external run
constexpr size_t kXferNameMax = 12;

// Two line breaks, the prompt, up to 12 characters with echo and one line
// break; a chained argument is taken at once, whole.
// False when the answer did not come (timeout, the call is over).
[[nodiscard]] bool xfer_file_name(Host& h, std::string_view arg, const char* prompt,
                                  std::string& name);

// Shows the protocol menu: the two built-in protocols, one line per
// configured external protocol, and 9 to abort.
void protocol_menu(Host& h);

struct ProtocolChoice {
    bool answered = false;  // false: timeout, or the call is over
    int number = 0;         // what was typed, read as a decimal number (0 for anything else)
};
// protocol_menu and the caller's one-character answer.
[[nodiscard]] ProtocolChoice protocol_choice(Host& h);
// True when number selects a transfer: 1, 2 or a configured external protocol.
[[nodiscard]] bool protocol_selects(const Host& h, int number);

// The "Ready to ..." text and the begin line to the caller, then the status
// window on the local screen with its title, its labels and the user line.
void open_send_window(Host& h, const std::string& text, std::string_view title);
void open_receive_window(Host& h, const std::string& text, std::string_view title);

// One line break with the bell and the outcome of a built-in transfer.
void xfer_result(Host& h, bool ok, const char* success, const char* failure);
// Waits ms milliseconds, or until the call is over (every later step of the
// dialogue then returns at once with the reason).
void xfer_wait(Host& h, long ms);
// The closing line break and, unless in expert mode, the Enter pause.
void xfer_close(Host& h);

}  // namespace fg
