// The host's outer frame: the start-up sequence up to the answer loop, and the
// one shutdown path that every stop goes through.
#pragma once

#include <string>

#include "core/boot_dir.h"
#include "host/host.h"

namespace fg {

constexpr const char* kBannerTitle = " Ferngate Plus - V1.00 ";
constexpr const char* kAbortText = "\n\n\nFerngate Execution Aborted!\n\n";

// Runs the host from start-up to shutdown. Returns 0 after a normal stop and
// 1 when the host stopped with the abort message. When the configuration
// stopped start-up, report gets the remarks on its lines that --check gives
// (config_remark_text), for standard error after the abort message.
[[nodiscard]] int host_main(Host& h, std::string* report = nullptr);

// Start-up up to and including the configuration read and the session-file
// merge: 0 when the host may go on to the port, 1 when an error is recorded
// (with report, the remarks on the lines of a configuration at fault).
// The boot directory's lock is taken first; when another host holds it,
// nothing else is done.
[[nodiscard]] int startup_prepare(Host& h, std::string* report = nullptr);

// The journal's lines once start-up has reached the wait for calls, before
// the first call: what the line answers (Line::answering). Every line that
// says the host is up is put in the journal here.
void journal_host_up(Host& h);

// What the configuration check found: status 0 when the host would start,
// 1 when not; report holds the remarks on single lines of the file
// (config_remark_text), for standard error.
struct ConfigCheck {
    int status = 1;
    std::string report;
};

// Reads the configuration as start-up does and checks the start-up directory
// as start-up would enter it, touching no port and no file. The host's own
// error text is printed on the console as start-up prints it ("Config file
// error occurred\n" and the text, or the start-up error's line); the reason
// behind a start-up directory that cannot be entered is left in
// h.run.error_detail.
[[nodiscard]] ConfigCheck check_configuration(Host& h);

// The shutdown sequence: port closed, abort message, boot drive and directory
// restored, cursor shown.
void shutdown(Host& h);

}  // namespace fg
