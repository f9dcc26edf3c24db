// The configuration reader's frame: the line primitives, the pass over the
// text, the end-of-read checks of the start-up read, the loader that reads
// the file and swaps the result in, the list slots and the start-up
// defaults. The keywords themselves are in config_keywords.cpp and
// config_lists.cpp.
#include "core/config.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/boot_dir.h"
#include "core/config_read.h"
#include "platform/fatal.h"

namespace fg {

namespace {

constexpr const char* kMissingFileText = "Unable to find ";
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

// Where a part of the text stands: the number of its line (from 1) and the
// column it starts at (1, or 76, 151... for the later parts of a long line).
struct LinePlace {
    int line = 1;
    int column = 1;
};

// next_config_line, keeping count of where the parts stand: next is where the
// next part of the text starts, at is set to where the returned one started.
ConfigLine take_config_line(std::string_view& text, char* line, std::string& eof_text,
                            LinePlace& next, LinePlace& at) {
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
        at = next;
        if (text[n - 1] == '\n') {
            ++next.line;
            next.column = 1;
        } else {
            next.column += static_cast<int>(n);
        }
        text.remove_prefix(n);
        if (line[0] != '#') return ConfigLine::Read;
    }
}

bool is_blank(const char* line) {
    for (; *line != '\0'; ++line) {
        if (!is_trailing_space(*line)) return false;
    }
    return true;
}

// A byte as a SysOp's terminal may show it: control characters (C0, DEL and
// C1) as \xNN, so that a line of the file cannot drive the terminal.
void append_shown(std::string& out, char c) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7F || (u >= 0x80 && u < 0xA0)) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", u);
        out += hex;
    } else {
        out += c;
    }
}

// The field number (from 0, fields separated by ',' and ' ') that holds a
// password in the lines of keyword k, or -1.
int password_field(const ConfigKeyword* k) {
    if (k == nullptr) return -1;
    if (std::strcmp(k->word, "USER:") == 0) return 2;
    if (std::strcmp(k->word, "CALL:") == 0) return 4;
    return -1;
}

// The text of a line as a remark shows it: without its line end, control
// characters written out, and the password field of a USER: or CALL: line
// masked (one '*' for each character, so that a length fault still shows),
// as the remarks may end up in a journal that others read.
std::string shown_line(const char* line, const ConfigKeyword* k) {
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
    const int masked = password_field(k);
    const size_t from = k == nullptr ? n : std::strlen(k->word);
    std::string out;
    int field = 0;
    bool ended = false;  // a '#' or line end: no more fields
    for (size_t i = 0; i < n; ++i) {
        const char c = line[i];
        if (i >= from && !ended) {
            if (is_line_end(c)) {
                ended = true;
            } else if (c == ',' || c == ' ') {
                ++field;
            } else if (field == masked) {
                out += '*';
                continue;
            }
        }
        append_shown(out, c);
    }
    return out;
}

// The first word of a line that no keyword begins: up to a ':' (kept), a
// space, a ',' or a line end, at most 20 characters; at least its first
// character.
std::string first_word(const char* line) {
    constexpr size_t kMax = 20;
    std::string word;
    size_t i = 0;
    for (; i < kMax && !is_line_end(line[i]) && line[i] != ' ' && line[i] != ','; ++i) {
        append_shown(word, line[i]);
        if (line[i] == ':') break;
    }
    if (i == 0) append_shown(word, line[0]);
    return word;
}

// What a remark says of a part of a line past its 75th character.
constexpr const char* kLongLineRest =
    "the rest of a line longer than 75 characters, read as a line of its own";

// 100 remarks are more than any file a SysOp mends by hand; a file of junk
// gets a count of the rest instead of a line for each.
constexpr size_t kMaxRemarks = 100;

void add_remark(ConfigRead& r, ConfigRemarkKind kind, const LinePlace& at, std::string text,
                std::string what) {
    if (r.remarks.size() >= kMaxRemarks && kind != ConfigRemarkKind::Stopped) {
        ++r.remarks_left_out;
        return;
    }
    r.remarks.push_back(ConfigRemark{kind, at.line, at.column, std::move(text), std::move(what)});
}

// The remark on a line that no keyword begins, unless it is blank. Only its
// first word is shown: it may be a mistyped USER: line with a password.
void remark_unknown(ConfigRead& r, const char* line, const LinePlace& at) {
    const char* word = line;
    while (*word == ' ' || *word == '\t') ++word;
    // A blank line, or a comment that does not start its line: ignored as it looks.
    if (is_blank(word) || *word == '#') return;
    std::string what;
    if (at.column > 1) {
        what = std::string(kLongLineRest) + ", begins with no keyword: ignored";
    } else if (word != line && config_keyword(word) != nullptr) {
        what.append("\"").append(first_word(word));
        what.append("\" counts only at the start of a line: line ignored");
    } else {
        what.append("unknown keyword \"").append(first_word(word)).append("\": line ignored");
    }
    add_remark(r, ConfigRemarkKind::Warning, at, std::string(), std::move(what));
}

// Reads every line of the text through the keyword table until the end or a
// handler stops, with a remark on each line that stopped the reading,
// composed an error or was passed over in whole or in part. After a stop the
// lines left are not read; those that no keyword begins are still remarked on.
void read_lines(ConfigRead& r, std::string_view text) {
    char line[kConfigLineSize];
    std::string eof_text;
    LinePlace next, at;
    while (take_config_line(text, line, eof_text, next, at) == ConfigLine::Read) {
        const ConfigKeyword* k = config_keyword(line);
        if (k == nullptr) {
            remark_unknown(r, line, at);
            continue;
        }
        if (r.stop || (k->first_read_only && !r.first_read)) continue;
        std::string shown = shown_line(line, k);  // before the handler rewrites the line
        if (at.column > 1) add_remark(r, ConfigRemarkKind::Warning, at, shown, kLongLineRest);
        r.composed = false;
        r.passed_over.clear();
        r.line = at.line;
        const int pos = static_cast<int>(std::strlen(k->word));
        if (k->kind == KeywordKind::Level && k->handle == nullptr)
            config_read_level(r, *k, line, pos);
        else
            k->handle(r, line, pos);
        if (k->then != nullptr) k->then(r, line, pos);
        if (r.stop)
            add_remark(r, ConfigRemarkKind::Stopped, at, std::move(shown),
                       r.composed ? r.text : r.passed_over);
        else if (r.composed)
            add_remark(r, ConfigRemarkKind::Faulty, at, std::move(shown), r.text);
        else if (!r.passed_over.empty())
            add_remark(r, ConfigRemarkKind::Warning, at, std::move(shown), r.passed_over);
    }
    if (r.remarks_left_out > 0)
        r.remarks.push_back(ConfigRemark{
            ConfigRemarkKind::Warning, 0, 1, std::string(),
            std::to_string(r.remarks_left_out) + " more lines passed over or at fault, not shown"});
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

// Puts a remark after those on the lines before it and on its own line; the
// count of remarks left out (line 0) stays last.
void insert_in_line_order(std::vector<ConfigRemark>& remarks, ConfigRemark remark) {
    auto at = std::find_if(remarks.begin(), remarks.end(), [&](const ConfigRemark& r) {
        return r.line == 0 || r.line > remark.line;
    });
    remarks.insert(at, std::move(remark));
}

// The batch files of an external protocol that the boot directory does not
// hold, as a remark says it ("", or what fails and why).
std::string missing_batch_files(const ExternalProtocol& p, int number, const DosFs& fs,
                                const HostConfig& cfg) {
    auto missing = [&](const std::string& batch) {
        return !fs.open(boot_file(cfg, batch + ".BAT"), OpenMode::Read, false).is_open();
    };
    const bool download = missing(p.download_batch);
    const bool upload = missing(p.upload_batch);
    const std::string protocol = "protocol " + std::to_string(number);
    if (download && upload && strcasecmp(p.download_batch.c_str(), p.upload_batch.c_str()) == 0)
        return "the batch file " + config_shown(p.download_batch) +
               ".BAT is not in the boot directory: " + protocol + " fails at every transfer";
    if (download && upload)
        return "the batch files " + config_shown(p.download_batch) + ".BAT (download) and " +
               config_shown(p.upload_batch) +
               ".BAT (upload) are not in the boot directory: " + protocol +
               " fails at every transfer";
    if (download || upload)
        return std::string("the ") + (download ? "download" : "upload") + " batch file " +
               config_shown(download ? p.download_batch : p.upload_batch) +
               ".BAT is not in the boot directory: " + protocol + " fails at every " +
               (download ? "download" : "upload");
    return std::string();
}

}  // namespace

std::vector<ConfigRemark> config_file_remarks(const HostConfig& cfg, const ConfigLines& lines,
                                              const DosFs& fs) {
    std::vector<ConfigRemark> out;
    auto add = [&](int line, std::string what) {
        out.push_back(
            ConfigRemark{ConfigRemarkKind::Warning, line, 1, std::string(), std::move(what)});
    };
    for (int i = 0; i < cfg.protocol_count && i < kMaxProtocols; ++i) {
        const int line = lines.protocols[static_cast<size_t>(i)];
        if (line == 0) continue;
        std::string what =
            missing_batch_files(cfg.protocols[static_cast<size_t>(i)], i + 3, fs, cfg);
        if (!what.empty()) add(line, std::move(what));
    }
    // A host that does not watch the carrier never sees a caller hang up;
    // where the line answers by itself, the next call comes into the last
    // caller's session.
    const int answers_itself = cfg.isdn ? lines.isdn : lines.auto_answer;
    if (!cfg.carrier_watch && answers_itself > 0)
        add(answers_itself,
            std::string(cfg.isdn ? "ISDN:Y" : "the INIT: string makes the modem answer by itself") +
                " without CARRIER:Y: the host does not see a caller hang up, and a modem that "
                "answers at once connects the next call into the last caller's session (the "
                "virtual modem holds it until the host hangs up); set CARRIER:Y");
    if (lines.shell > 0 && cfg.shell_level < kLevelNobody && !cfg.start_dir.empty() &&
        fs.is_dir(cfg.start_dir)) {
        std::string script = cfg.start_dir;
        if (script.back() != '\\') script += '\\';
        script += kShellScript;
        if (!fs.open(script, OpenMode::Read, false).is_open())
            add(lines.shell, "the remote shell is open to callers of level " +
                                 std::to_string(cfg.shell_level) +
                                 " and above, but the start-up directory " + cfg.start_dir +
                                 " has no " + kShellScript +
                                 ": callers there are told \"Could "
                                 "not find " +
                                 kShellScript + "\"");
    }
    return out;
}

ConfigLine next_config_line(std::string_view& text, char* line, std::string& eof_text) {
    LinePlace next, at;
    return take_config_line(text, line, eof_text, next, at);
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

std::string config_shown(std::string_view text) {
    std::string out;
    for (char c : text) append_shown(out, c);
    return out;
}

std::string config_text(const char* format, int a, int b) {
    char text[kErrorTextMax + 1];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

void config_note_error(ConfigRead& r, std::string text) {
    r.error = true;
    r.composed = true;
    r.text = std::move(text);
}

void config_fail(ConfigRead& r, std::string text) {
    config_note_error(r, std::move(text));
    r.stop = true;
}

void config_pass_over(ConfigRead& r, std::string why) {
    if (!r.passed_over.empty()) why = r.passed_over + "; " + why;
    r.passed_over = std::move(why);
}

std::string_view config_level_text(const char* line, int pos, bool skip_spaces) {
    const size_t len = std::strlen(line);
    size_t from = pos < 0 ? len : std::min(static_cast<size_t>(pos), len);
    if (skip_spaces)
        while (from < len && is_trailing_space(line[from])) ++from;
    size_t end = from;
    while (end < len && line[end] != '#' && line[end] != '\r' && line[end] != '\n') ++end;
    while (end > from && is_trailing_space(line[end - 1])) --end;
    return std::string_view(line + from, end - from);
}

std::string config_level_fault(std::string_view written, int level, int lo, int hi) {
    if (written.empty()) return "no level";
    const size_t digits = written[0] == '-' || written[0] == '+' ? 1 : 0;
    const bool number = digits < written.size() &&
                        written.find_first_not_of("0123456789", digits) == std::string::npos;
    constexpr size_t kShownMax = 20;
    if (!number)
        return "the level \"" + config_shown(written.substr(0, kShownMax)) + "\" is not a number";
    if (config_number(std::string(written).c_str()) != level)
        return "the level " + config_shown(written.substr(0, kShownMax)) + " is outside " +
               std::to_string(lo) + " to " + std::to_string(hi);
    return std::string();
}

void config_level_remark(ConfigRead& r, std::string_view written, int level, int lo, int hi) {
    std::string why = config_level_fault(written, level, lo, hi);
    if (why.empty()) return;
    why += ": read as " + std::to_string(level);
    if (level == kLevelNobody) why += " (nobody)";
    if (level == 0) why += " (every caller)";
    config_pass_over(r, std::move(why));
}

void config_flag_spacing(ConfigRead& r, const char* line, int pos) {
    int i = pos;
    while (line[i] == ' ' || line[i] == '\t') ++i;
    if (i == pos || is_line_end(line[i])) return;
    config_pass_over(r, std::string("the letter must follow the colon: \"") +
                            std::string(line, pos) + "\" with white space before it reads as N");
}

std::string config_remark_text(const ConfigRemark& remark) {
    std::string out = kConfigFileName;
    if (remark.line > 0) out.append(":").append(std::to_string(remark.line));
    if (remark.line > 0 && remark.column > 1) out.append(":").append(std::to_string(remark.column));
    switch (remark.kind) {
        case ConfigRemarkKind::Stopped:
            out += ": reading stopped here: ";
            break;
        case ConfigRemarkKind::Faulty:
            out += ": error: ";
            break;
        case ConfigRemarkKind::Warning:
            out += ": warning: ";
            break;
    }
    out += remark.what + "\n";
    if (!remark.text.empty()) out += "    " + remark.text + "\n";
    return out;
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
    // The handlers store nothing past a field's capacity, which every
    // other module relies on.
    FG_ASSERT(within_capacities(r.cfg));
    ConfigReadResult out;
    out.cfg = std::move(r.cfg);
    out.activity = r.activity;
    out.remarks = std::move(r.remarks);
    out.lines = r.lines;
    if (r.error) out.error = r.text.empty() ? std::string(kEndOfFileText) : std::move(r.text);
    return out;
}

ConfigStatus load_config(Host& h, ConfigPass pass, std::vector<ConfigRemark>* remarks) {
    const bool entered = pass == ConfigPass::StartUp || enter_boot_directory(h);
    std::string open_failure;  // the system's reason when the file could not be read
    std::optional<std::string> text;
    if (entered) text = file_text(h.os.fs, open_failure);
    ConfigReadResult got = read_config(text ? std::optional<std::string_view>(*text) : std::nullopt,
                                       h.cfg, pass, h.os.clock.local_now());
    if (!entered) got.error = kStartDirText;
    h.cfg = std::move(got.cfg);
    if (got.activity) h.events.last_activity = got.activity;
    if (remarks != nullptr) {
        *remarks = std::move(got.remarks);
        if (pass == ConfigPass::StartUp && text)
            for (ConfigRemark& remark : config_file_remarks(h.cfg, got.lines, h.os.fs))
                insert_in_line_order(*remarks, std::move(remark));
    }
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
    // The levels a missing line leaves, as the keyword table has them; CHDIR:
    // becomes -1 after a start-up read that has no valid line of its own.
    config_level_defaults(cfg);
}

}  // namespace fg
