/*
 * Turns a COM port's SPEC into an open line, with vmodem_is_modem choosing between the virtual
 * modem and a serial device. The early check and the opening both use vmodem_parse_options, so
 * they judge a modem's SPEC alike.
 */
#include "vmodem/line_factory.h"

#include "platform/tty_line.h"
#include "vmodem/virtual_modem.h"
#include "vmodem/vmodem_options.h"

namespace fg {

bool check_line_specs(const std::array<std::string, 4>& com, std::string& error) {
    for (size_t i = 0; i < com.size(); ++i) {
        // Other SPECs pass unchecked; a bad device path shows only in open_line_spec.
        if (!vmodem_is_modem(com[i])) continue;
        VModemOptions vm;
        std::string why = vmodem_parse_options(com[i], vm);
        if (!why.empty()) {
            error = "--com" + std::to_string(i + 1) + ": " + why;
            return false;
        }
    }
    return true;
}

std::unique_ptr<Line> open_line_spec(const std::string& spec, const LineSetup& setup,
                                     std::string& error) {
    if (vmodem_is_modem(spec)) {
        VModemOptions o;
        error = vmodem_parse_options(spec, o);
        if (!error.empty()) return nullptr;
        // These come from the setup, not the SPEC, and must be filled in before open receives the
        // options.
        o.host_key = setup.host_key;
        o.web_assets = setup.web_assets;
        o.files = setup.files;
        std::unique_ptr<VirtualModem> modem = VirtualModem::open(o, error);
        if (modem) modem->set_journal(setup.journal);
        return modem;
    }
    std::unique_ptr<Line> line = TtyLine::open(spec);
    if (!line)
        error = spec + ": cannot open as a serial device";
    else
        error.clear();
    return line;
}

}  // namespace fg
