// Start-up: screen, buffers, directories, configuration, the session-file
// merge, the port, the modem and the waiting screen, then the answer loop.
#include "session/startup.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "comm/uart.h"
#include "console/window.h"
#include "core/boot_dir.h"
#include "core/config.h"
#include "core/log.h"
#include "core/modem_setup.h"
#include "services/waiting_screen.h"
#include "session/answer_loop.h"

namespace fg {
namespace {

// Video, attributes, a blank screen without cursor, the banner.
void show_banner(Host& h) {
    const Video v = video(h);
    video_init(v);
    h.session.local = false;
    uint8_t attr = static_cast<uint8_t>(make_attr(7, 0));
    v.win.text_attr = v.win.frame_attr = v.win.title_attr = attr;
    clear_screen(v);
    cursor_mode(v, 0);
    put_centered(v, 10, 1, 80, attr, kBannerTitle);
    put_centered(v, 15, 1, 80, attr, "Initializing...");
    h.os.console.present();
}

// Lists, defaults, the boot directory and drive.
void note_boot_directory(Host& h) {
    config_clear_lists(h.cfg, true);
    config_defaults(h.cfg);
    std::string dir = h.os.fs.getcwd();
    if (dir.empty()) {
        if (!h.run.error) set_error(h, "Boot-Up path not on a drive\n");
        return;
    }
    if (dir.size() > kBootDirMax && !h.run.error) {
        set_error(h, "Boot-Up path too long\n");
        return;
    }
    h.cfg.boot_dir = dir;
    h.cfg.boot_drive = h.os.fs.current_drive();
}

// The boot directory's lock, taken before any file there is read or written:
// false (the error recorded, nothing touched) when another host holds it. A
// directory in which the lock file cannot be made (read-only) runs unlocked:
// the host cannot change files there, so a second one cannot spoil them.
bool lock_boot_directory(Host& h) {
    const std::optional<std::string> path = h.os.fs.to_host(boot_file(h.cfg, kLockFileName));
    if (!path || h.boot_lock.acquire(h.os.fs.ops(), *path) != DirLockResult::Held) return true;
    const pid_t pid = h.boot_lock.holder();
    const std::string who = pid > 0 ? "process " + std::to_string(pid) : "another process";
    set_error(h, "Boot-Up directory in use by " + who + "\n");
    std::string dir = *path;
    dir.resize(dir.rfind('/') == std::string::npos ? 0 : dir.rfind('/'));
    h.run.error_detail =
        dir + " is the boot directory of another host (" + who + ", which holds " + *path + ")";
    return false;
}

// Into the start-up directory, which becomes the start drive.
void enter_start_directory(Host& h) {
    const std::string& dir = h.cfg.start_dir;
    std::string why = start_dir_failure(h);
    if (why.empty() && !h.os.fs.chdir(dir)) why = "start-up directory " + dir + ": cannot enter";
    if (!why.empty()) {
        start_dir_error(h, std::move(why));
        h.run.exit = true;
        return;
    }
    (void)h.os.fs.set_drive(h.cfg.start_drive);
}

// The port, the modem and the start-up directory. Returns false when the host
// must stop without the answer loop.
bool start_line(Host& h) {
    h.port = com_open(h, h.cfg.port);
    if (h.port == nullptr) {
        set_error(h, "Failed to open COM" + std::to_string(h.cfg.port) + "\n");
        return false;
    }
    com_set_line(h, *h.port, h.cfg.baud, 'N', 8, 1);
    if (modem_setup(h) != 0) return false;
    // A start-up directory that cannot be entered raises the exit flag: the
    // waiting screen is still drawn and the answer loop ends at once.
    enter_start_directory(h);
    if (h.cfg.speed_locked) h.session.connect_speed = h.cfg.baud;
    if (!h.cfg.debug) {
        clear_screen(video(h));
    } else {
        if (h.cfg.speed_locked) {
            h.os.console.out("Baud rate locked at " + std::to_string(h.cfg.baud) + "\n");
        }
        if (h.cfg.isdn) h.os.console.out("ISDN mode enabled\n");
    }
    return true;
}

}  // namespace

int startup_prepare(Host& h, std::string* report) {
    show_banner(h);
    note_boot_directory(h);
    if (!h.run.error && !lock_boot_directory(h)) return 1;
    std::vector<ConfigRemark> remarks;
    if (!h.run.error && load_config(h, ConfigPass::StartUp, &remarks) != ConfigStatus::Ok) {
        h.run.error = true;
        if (report != nullptr)
            for (const ConfigRemark& remark : remarks) *report += config_remark_text(remark);
    }
    // The boot directory is this host's own (locked) and its configuration
    // good: a console may attach from now on.
    if (!h.run.error) h.os.console.open_attach();
    h.console.chat_available = h.cfg.chat_enabled;
    if (!h.cfg.boot_dir.empty()) {
        log_path_init(h);
        log_startup_merge(h);
    }
    if (h.cfg.debug) h.os.console.out("Debug ON\n");
    return h.run.error ? 1 : 0;
}

ConfigCheck check_configuration(Host& h) {
    ConfigCheck out;
    note_boot_directory(h);
    if (h.run.error) {
        h.os.console.out(h.run.error_text);
        return out;
    }
    std::vector<ConfigRemark> remarks;
    const ConfigStatus read = load_config(h, ConfigPass::StartUp, &remarks);
    for (const ConfigRemark& remark : remarks) out.report += config_remark_text(remark);
    if (read != ConfigStatus::Ok) {
        h.run.error = true;
        return out;
    }
    if (std::string why = start_dir_failure(h); !why.empty()) {
        start_dir_error(h, std::move(why));
        h.os.console.out(h.run.error_text + "\n");
        return out;
    }
    out.status = 0;
    return out;
}

void shutdown(Host& h) {
    h.port.reset();
    if (!h.cfg.debug) clear_screen(video(h));
    if (h.run.error) {
        h.os.console.out(kAbortText);
        h.os.console.out(h.run.error_text + "\n\n");
    }
    if (!h.cfg.boot_dir.empty()) {
        (void)h.os.fs.set_drive(h.cfg.boot_drive);
        (void)h.os.fs.chdir(h.cfg.boot_dir);
    }
    cursor_mode(video(h), 1);
    h.os.console.present();
}

void journal_host_up(Host& h) {
    if (h.port != nullptr && h.port->line != nullptr) {
        if (std::string line = h.port->line->answering(); !line.empty()) h.os.journal(line);
    }
}

int host_main(Host& h, std::string* report) {
    if (startup_prepare(h, report) == 0 && start_line(h)) {
        if (!h.run.exit) journal_host_up(h);
        show_waiting_screen(h);
        answer_loop(h);
    }
    shutdown(h);
    return h.run.error ? 1 : 0;
}

}  // namespace fg
