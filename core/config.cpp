// The configuration reader's frame: the line primitives, the pass over the
// text, the end-of-read checks of the start-up read, the loader that reads
// the file and swaps the result in, the list slots and the start-up
// defaults. The keywords themselves are in config_keywords.cpp and
// config_lists.cpp.
#include "core/config.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/config_read.h"

namespace fg {

namespace {

constexpr const char* kMissingFileText = "Unable to find ";
constexpr const char* kStartDirText = "Error accessing Start-up directory!";
constexpr const char* kErrorHeading = "Config file error occurred\n";

bool is_line_end(char c) { return c == '#' || c == '\r' || c == '\n' || c == '\0'; }

bool is_trailing_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Empties a list: every slot back to its unused state, no entry counted.
template <typename Slot, size_t N>
void reset_list(std::array<Slot, N>& slots, int& count) {
    for (Slot& slot : slots) slot = Slot{};
    count = 0;
}

void reset_rules(HostConfig& cfg) { reset_list(cfg.rules, cfg.rule_count); }
void reset_accounts(HostConfig& cfg) { reset_list(cfg.accounts, cfg.account_count); }
void reset_protocols(HostConfig& cfg) { reset_list(cfg.protocols, cfg.protocol_count); }
void reset_events(HostConfig& cfg) { reset_list(cfg.events, cfg.event_count); }

// Start of a warm boot's read: the lists it refills are emptied.
void warm_boot_reset(HostConfig& cfg) {
    reset_accounts(cfg);
    reset_rules(cfg);
    reset_events(cfg);
    cfg.call_defined = false;
    cfg.event_state = EventTimeState::None;
    cfg.log_enabled = false;
}

// A warm boot reads the file in the boot directory: false when it cannot be
// made current.
bool enter_boot_directory(Host& h) {
    bool drive_ok = h.os.fs.set_drive(h.cfg.boot_drive);
    return h.os.fs.chdir(h.cfg.boot_dir) && drive_ok;
}

// The whole of FERNGATE.CFG in the current directory as a text-mode read
// gives it, or nullopt with the system's reason when it cannot be opened.
std::optional<std::string> file_text(DosFs& fs, std::string& failure) {
    DosFile file = fs.open(kConfigFileName, OpenMode::Read, true);
    if (!file.is_open()) {
        failure = file.open_failure();
        return std::nullopt;
    }
    std::string text;
    char chunk[4096];
    for (int n; (n = file.read(chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(n));
    file.close();
    return text;
}

// Reads every line of the text through the keyword table until the end or a
// handler stops.
void read_lines(ConfigRead& r, std::string_view text) {
    char line[kConfigLineSize];
    std::string eof_text;
    while (!r.stop && next_config_line(text, line, eof_text) == ConfigLine::Read) {
        const ConfigKeyword* k = config_keyword(line);
        if (k == nullptr || (k->first_read_only && !r.first_read)) continue;
        k->handle(r, line, static_cast<int>(std::strlen(k->word)));
    }
}

// The first end-of-read check of an opened file that applies, or null.
const char* end_of_read_check(const ConfigRead& r) {
    const HostConfig& cfg = r.cfg;
    if (!r.port_read) return "Invalid COM Port";
    if (!r.baud_read) return "Invalid Baud Rate";
    if (!r.init_read && !cfg.isdn) return "Missing Modem Initialization string";
    if (!r.user_read) return "No Users Defined";
    if (!r.start_read) return "No Start-Up directory assigned";
    if (cfg.event_time_faulty) return "Error in Event time";
    if (cfg.isdn) {
        // Before the default below, ringback is on only when a line said so.
        if (r.ringback_read && cfg.ringback) return "Cannot put ISDN in Ringback mode";
        if (cfg.hangup_given) return "Cannot define hangup string for ISDN";
        return nullptr;
    }
    if (cfg.event_state == EventTimeState::Repeated)
        return "Cannot define both an Event and a Timeout";
    return nullptr;
}

// The checks and the two defaults that follow a start-up read.
void finish_first_read(ConfigRead& r, bool opened) {
    if (!opened) {
        r.error = true;
        r.text = std::string(kMissingFileText) + kConfigFileName;
    } else if (const char* failed = end_of_read_check(r)) {
        r.error = true;
        r.text = failed;
    }
    if (!r.ringback_read) r.cfg.ringback = true;
    if (!r.chdir_read) r.cfg.chdir_level = kLevelEverybody;
}

}  // namespace

ConfigLine next_config_line(std::string_view& text, char* line, std::string& eof_text) {
    for (;;) {
        std::memset(line, 0, kConfigLineSize);
        if (text.empty()) {
            eof_text = kEndOfFileText;
            return ConfigLine::EndOfFile;
        }
        // As a line read of at most 75 characters: up to the newline, which
        // is kept, or a part of 75 characters of a longer line.
        size_t n = std::min(text.find('\n'), kConfigLineMax - 1) + 1;
        n = std::min(n, text.size());
        std::memcpy(line, text.data(), n);
        text.remove_prefix(n);
        if (line[0] != '#') return ConfigLine::Read;
    }
}

void rest_of_line(char* dest, size_t capacity, const char* line, int pos) {
    if (capacity == 0) return;
    size_t n = 0;
    if (pos >= 0 && static_cast<size_t>(pos) <= std::strlen(line)) {
        const char* from = line + pos;
        n = std::min(std::strlen(from), capacity - 1);
        std::memcpy(dest, from, n);
    }
    dest[n] = '\0';
}

size_t string_value(char* line, int pos) {
    size_t len = std::strlen(line);
    size_t from = pos < 0 ? len : std::min(static_cast<size_t>(pos), len);
    size_t end = from;
    while (line[end] != '\0' && line[end] != '#') ++end;
    while (end > from && is_trailing_space(line[end - 1])) --end;
    size_t n = end - from;
    std::memmove(line, line + from, n);
    line[n] = '\0';
    return n;
}

int next_field(int pos, const char* line, char* dest, size_t limit, bool spaces_separate) {
    if (pos < 0 || static_cast<size_t>(pos) > std::strlen(line)) return kFieldLineEnd;
    size_t stored = 0;
    for (int i = pos;; ++i) {
        char c = line[i];
        if (is_line_end(c)) return kFieldLineEnd;
        if (c == ',' || (spaces_separate && c == ' ')) return i + 1;
        if (stored < limit) dest[stored++] = c;
    }
}

int config_number(const char* s) {
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\v' || *s == '\f') ++s;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    long long value = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        value = value * 10 + (*s - '0');
        if (value > INT_MAX) value = INT_MAX;  // held, never wrapped
    }
    return static_cast<int>(negative ? -value : value);
}

std::string config_field(int& pos, const char* line, bool spaces_separate) {
    char field[kConfigLineSize] = {};
    pos = next_field(pos, line, field, kConfigLineMax, spaces_separate);
    return field;
}

bool config_flag(const char* line, int pos) { return line[pos] == 'Y' || line[pos] == 'y'; }

std::string config_text(const char* format, int a, int b) {
    char text[kErrorTextMax + 1];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

void config_fail(ConfigRead& r, std::string text) {
    r.error = true;
    r.stop = true;
    r.text = std::move(text);
}

ConfigReadResult read_config(std::optional<std::string_view> text, const HostConfig& base,
                             ConfigPass pass, const std::tm& now) {
    ConfigRead r(base, now);
    r.first_read = pass == ConfigPass::StartUp;
    if (!r.first_read) warm_boot_reset(r.cfg);
    r.cfg.debug = false;
    r.cfg.event_time.reset();
    r.cfg.event_time_faulty = false;
    if (text) read_lines(r, *text);
    if (r.first_read) {
        finish_first_read(r, text.has_value());
    } else if (!text) {
        // A warm boot names the missing file too, instead of leaving an
        // unrelated or empty text behind.
        r.error = true;
        r.text = std::string(kMissingFileText) + kConfigFileName;
    }
    ConfigReadResult out;
    out.cfg = std::move(r.cfg);
    out.activity = r.activity;
    if (r.error) out.error = r.text.empty() ? std::string(kEndOfFileText) : std::move(r.text);
    return out;
}

ConfigStatus load_config(Host& h, ConfigPass pass) {
    const bool entered = pass == ConfigPass::StartUp || enter_boot_directory(h);
    std::string open_failure;  // the system's reason when the file could not be read
    std::optional<std::string> text;
    if (entered) text = file_text(h.os.fs, open_failure);
    ConfigReadResult got = read_config(text ? std::optional<std::string_view>(*text) : std::nullopt,
                                       h.cfg, pass, h.os.clock.local_now());
    if (!entered) got.error = kStartDirText;
    h.cfg = std::move(got.cfg);
    if (got.activity) h.events.last_activity = got.activity;
    if (got.ok()) return ConfigStatus::Ok;
    set_error(h, got.error);
    if (!open_failure.empty())
        h.run.error_detail = std::string(kConfigFileName) + ": " + open_failure;
    h.os.console.out(kErrorHeading);
    h.os.console.out(h.run.error_text + "\n");
    return ConfigStatus::Error;
}

void config_clear_lists(HostConfig& cfg, bool protocols) {
    reset_rules(cfg);
    reset_accounts(cfg);
    if (protocols) reset_protocols(cfg);
    reset_events(cfg);
}

void config_defaults(HostConfig& cfg) {
    std::string boot_dir = std::move(cfg.boot_dir);
    int boot_drive = cfg.boot_drive;
    cfg = HostConfig{};
    cfg.boot_dir = std::move(boot_dir);
    cfg.boot_drive = boot_drive;
    // The levels a missing line leaves; CHDIR: becomes -1 after a start-up read
    // that has no valid line of its own.
    cfg.chdir_level = kLevelNobody;
    cfg.boot_level = kLevelNobody;
    cfg.overwrite_level = kLevelNobody;
    cfg.sysop_level = kLevelNobody;
    cfg.shell_level = kLevelNobody;
    cfg.view_level = 0;
    cfg.upload_level = 0;
    cfg.default_access = kLevelEverybody;
    cfg.chat_enabled = true;
    cfg.event_state = EventTimeState::None;
}

}  // namespace fg
