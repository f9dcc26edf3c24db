// ferngate: the dial-in host. Parses the platform options, builds the Host on
// the real platform (wall clock, terminal or headless console, drive map, COM
// lines) and runs it from start-up to shutdown.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/boot_dir.h"
#include "host/host.h"
#include "platform/clock.h"
#include "platform/console_attach.h"
#include "platform/curses_console.h"
#include "platform/dosfs.h"
#include "platform/options.h"
#include "platform/signals.h"
#include "session/startup.h"
#include "vmodem/line_factory.h"
#include "vmodem/vmodem_options.h"

namespace {

constexpr const char* kVersionText = "ferngate (Ferngate Plus) 1.00\n";

// Where a headless host's console socket goes: systemd's runtime directory of
// the unit (the first, when there are several) or the boot directory.
std::string attach_path(const std::string& boot_dir) {
    const char* runtime = std::getenv("RUNTIME_DIRECTORY");
    std::string dir = runtime && runtime[0] == '/' ? runtime : boot_dir;
    if (const size_t colon = dir.find(':'); runtime && colon != std::string::npos)
        dir.resize(colon);
    return dir.empty() ? std::string() : dir + "/" + fg::kConsoleSocketName;
}

}  // namespace

int main(int argc, char** argv) {
    fg::Options opts;
    std::string error;
    if (!fg::parse_options(argc, argv, opts, error) || !fg::check_line_specs(opts.com, error)) {
        std::fprintf(stderr, "ferngate: %s\n", error.c_str());
        return fg::kExitUsage;
    }
    if (opts.help) {
        std::fputs(fg::usage_text(fg::vmodem_spec_grammar()).c_str(), stdout);
        return fg::kExitOk;
    }
    if (opts.version) {
        std::fputs(kVersionText, stdout);
        return fg::kExitOk;
    }
    if (opts.attach)
        return fg::attach_console(opts.attach_path.empty() ? fg::kConsoleSocketName
                                                           : opts.attach_path);

    fg::DosFs fs;
    if (!fg::dosfs_from_options(opts, fs, error)) {
        std::fprintf(stderr, "ferngate: %s\n", error.c_str());
        return fg::kExitUsage;
    }
    fg::RealClock clock;
    fg::SignalWatch signals;
    clock.add(&signals);
    // The SSH host key and the console socket live in the boot directory,
    // the one the host starts in.
    std::string boot_dir;
    if (char* cwd = getcwd(nullptr, 0)) {
        boot_dir = cwd;
        std::free(cwd);
    }
    fg::HeadlessSetup headless;
    headless.to_journald = std::getenv("JOURNAL_STREAM") != nullptr;
    if (!opts.check) headless.attach_path = attach_path(boot_dir);
    std::unique_ptr<fg::Console> console =
        fg::make_console(opts.headless || opts.check, std::move(headless));
    clock.add(console.get());

    fg::LineSetup line_setup;
    if (!boot_dir.empty()) line_setup.host_key = boot_dir + "/" + fg::kHostKeyName;
    line_setup.web_assets = opts.web_assets;
    line_setup.files = &fs.ops();
    // The modem may end a call as it closes, after the console has gone.
    line_setup.journal = [&console](std::string_view line) {
        if (console) console->journal(line);
    };
    std::string line_error;
    fg::Platform platform{
        clock,
        *console,
        fs,
        [&](int n) { return fg::open_line_spec(opts.com[n - 1], line_setup, line_error); },
        [&] { return signals.stop_requested(); },
        line_setup.journal};
    fg::Host host(platform);
    host.limits.event_ms = int64_t{opts.event_limit_sec} * 1000;
    host.limits.phase_ms = int64_t{opts.event_phase_sec} * 1000;
    host.limits.reserve = opts.disk_reserve;
    host.limits.mail_per_call = opts.mail_limit;

    // The remarks on the lines of the configuration, for standard error.
    std::string report;
    int rc = 0;
    if (opts.check) {
        fg::ConfigCheck checked = fg::check_configuration(host);
        rc = checked.status;
        report = std::move(checked.report);
    } else {
        rc = fg::host_main(host, &report);
    }
    bool shown_on_terminal = !console->headless();
    clock.remove(console.get());
    console.reset();  // gives the terminal back
    if (shown_on_terminal && host.run.error) {
        // The console's last page is gone with the terminal screen: repeat the
        // abort message on standard output where the SysOp can read it.
        std::fputs(fg::kAbortText, stdout);
        std::fputs((host.run.error_text + "\n\n").c_str(), stdout);
    }
    // The host's own lines first, then what explains them.
    std::fflush(stdout);
    std::fputs(report.c_str(), stderr);
    if (!host.run.error_detail.empty())
        std::fprintf(stderr, "ferngate: %s\n", host.run.error_detail.c_str());
    if (!line_error.empty()) std::fprintf(stderr, "ferngate: %s\n", line_error.c_str());
    return rc == 0 ? fg::kExitOk : fg::kExitAborted;
}
