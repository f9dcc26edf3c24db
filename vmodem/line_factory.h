// Opens what a COM port's SPEC names: a serial device path or the virtual
// modem (its grammar: vmodem_spec_grammar, vmodem/vmodem_options.h).
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_ops.h"
#include "platform/line.h"

namespace fg {

// What the virtual modem's listeners need from outside the SPEC.
struct LineSetup {
    std::string host_key;                 // the SSH host key file
    std::string web_assets;               // xterm.js and xterm.css; empty: the installed copy
    FileOps* files = &system_file_ops();  // the DOS file services' operations
    // Where the virtual modem's journal lines go (one per connection and
    // per call's end); none when empty.
    std::function<void(std::string_view)> journal;
};

// Checks the SPEC of every COM port given on the command line (com[i] is the
// SPEC of COMi+1, empty when not given): false with "--comN: reason" in error
// when a virtual modem's SPEC is malformed.
[[nodiscard]] bool check_line_specs(const std::array<std::string, 4>& com, std::string& error);

// Null with a one-line reason in error when the line cannot be opened.
std::unique_ptr<Line> open_line_spec(const std::string& spec, const LineSetup& setup,
                                     std::string& error);

}  // namespace fg
