/*
 * Picks the kind of line by its spec: modem specs are parsed into options for the virtual modem,
 * all others go whole to the serial opener.
 */
#include "platform/line_factory.h"

#include "platform/tty_line.h"
#include "platform/virtual_modem.h"
#include "platform/vmodem_options.h"

namespace fg {

std::unique_ptr<Line> open_line_spec(const std::string& spec, const LineSetup& setup,
                                     std::string& error) {
    if (vmodem_is_modem(spec)) {
        VModemOptions o;
        error = vmodem_parse_options(spec, o);
        if (!error.empty()) return nullptr;
        // These come from the setup, not the spec's text.
        o.host_key = setup.host_key;
        o.web_assets = setup.web_assets;
        return VirtualModem::open(o, error);
    }
    std::unique_ptr<Line> line = TtyLine::open(spec);
    // TtyLine::open is given no error string, so the reason is worded here; success wipes any
    // stale text.
    if (!line)
        error = spec + ": cannot open as a serial device";
    else
        error.clear();
    return line;
}

}  // namespace fg
