// The keyword table of FERNGATE.CFG and the handlers of the single-value
// keywords: port and speed, modem strings, flags, levels, the event time and
// the start-up directory. The list keywords are in config_lists.cpp.
#include <cstring>
#include <ctime>

#include "core/config_read.h"

namespace fg {

namespace {

// The nine line speeds a BAUD: line may name, in bits per second.
constexpr long kSpeeds[] = {300, 1200, 2400, 4800, 7200, 9600, 14400, 19200, 38400};

constexpr int kLevelMin = 0;
constexpr int kLevelMax = 10;

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// True when line begins with word, compared without regard to case.
bool begins_with(const char* line, const char* word) {
    for (; *word != '\0'; ++line, ++word) {
        if (*line == '\0' || ascii_upper(*line) != ascii_upper(*word)) return false;
    }
    return true;
}

// A level value: 0 to 10 as written, anything else becomes outside. A value
// that does not read as the number written is remarked on.
int level_value(ConfigRead& r, const char* line, int pos, int outside) {
    int n = config_number(line + pos);
    const int level = (n >= kLevelMin && n <= kLevelMax) ? n : outside;
    config_level_remark(r, config_level_text(line, pos, true), level);
    return level;
}

void read_port(ConfigRead& r, char* line, int pos) {
    int n = config_number(line + pos);
    if (n < 1 || n > 4) return config_fail(r, "Invalid COM Port");
    r.cfg.port = n;
    r.port_read = true;
}

void read_baud(ConfigRead& r, char* line, int pos) {
    long speed = config_number(config_field(pos, line, true).c_str());
    bool valid = false;
    for (long s : kSpeeds) valid = valid || s == speed;
    if (!valid) return config_fail(r, "Invalid Baud Rate");
    r.cfg.baud = speed;
    r.baud_read = true;
    if (begins_with(config_field(pos, line, true).c_str(), "LOCK")) r.cfg.speed_locked = true;
}

// A modem command string: stored with the carriage return the modem needs; an
// empty value stores nothing, so an empty "RESET:" means no reset. Returns the
// value's length, or -1 after refusing a value longer than max.
int read_modem_string(ConfigRead& r, char* line, int pos, std::string& dest, size_t max,
                      const char* too_long) {
    size_t n = string_value(line, pos);
    if (n > max) {
        config_fail(r, too_long);
        return -1;
    }
    dest = n == 0 ? std::string() : std::string(line, n) + "\r";
    return static_cast<int>(n);
}

// True when a modem command string sets register S0 (rings before the modem
// answers by itself) to more than 0.
bool sets_auto_answer(std::string_view init) {
    for (size_t i = 0; i + 3 <= init.size(); ++i) {
        if ((init[i] != 'S' && init[i] != 's') || init[i + 1] != '0' || init[i + 2] != '=')
            continue;
        for (size_t j = i + 3; j < init.size() && init[j] >= '0' && init[j] <= '9'; ++j)
            if (init[j] != '0') return true;
    }
    return false;
}

void read_init(ConfigRead& r, char* line, int pos) {
    int n = read_modem_string(r, line, pos, r.cfg.init, kInitMax,
                              "Modem Initialization string too long");
    // A refused value still counts as the INIT: line, so its own text is shown.
    if (n != 0) r.init_read = true;
    if (n >= 0) r.lines.auto_answer = sets_auto_answer(r.cfg.init) ? r.line : 0;
}

void read_reset(ConfigRead& r, char* line, int pos) {
    (void)read_modem_string(r, line, pos, r.cfg.reset, kResetMax, "Modem Reset string too long");
}

void read_hangup(ConfigRead& r, char* line, int pos) {
    if (read_modem_string(r, line, pos, r.cfg.hangup, kHangupMax, "Modem Hangup string too long") >=
        0)
        r.cfg.hangup_given = true;
}

// EVENT: (a time of day) and TIMEOUT: (a span from now), both HHMM.
void read_event_time(ConfigRead& r, char* line, int pos, bool span) {
    HostConfig& cfg = r.cfg;
    if (cfg.event_state != EventTimeState::None) {
        // Reading goes on; the text names the fault even where the end-of-read
        // checks are not made (warm boot, ISDN mode).
        cfg.event_state = EventTimeState::Repeated;
        return config_note_error(r, "Cannot define both an Event and a Timeout");
    }
    char rest[kConfigLineSize];
    rest_of_line(rest, sizeof rest, line, pos);
    size_t n = std::strlen(rest);
    bool valid = n >= 4 && ascii_digit(rest[0]) && ascii_digit(rest[1]) && ascii_digit(rest[2]) &&
                 ascii_digit(rest[3]);
    int hour = valid ? (rest[0] - '0') * 10 + (rest[1] - '0') : 0;
    int minute = valid ? (rest[2] - '0') * 10 + (rest[3] - '0') : 0;
    valid = valid && hour <= 23 && minute <= 59;
    cfg.event_time = valid ? std::optional<ClockTime>(ClockTime{hour, minute}) : std::nullopt;
    cfg.event_time_faulty = !valid;
    if (!valid)
        config_pass_over(r, "not a clock time HHMM from 0000 to 2359: \"Error in Event time\"");
    if (!span) {
        if (n >= 4) cfg.event_state = EventTimeState::One;
        return;
    }
    if (!valid) return;
    cfg.event_state = EventTimeState::One;
    const std::tm& now = r.now;
    r.activity = ClockTime{now.tm_hour, now.tm_min};  // the last activity time
    minute += now.tm_min;
    if (minute > 59) {
        minute -= 60;
        ++hour;
    }
    hour += now.tm_hour;
    if (hour > 23) hour -= 24;
    cfg.event_time = ClockTime{hour, minute};
}

void read_start(ConfigRead& r, char* line, int pos) {
    char path[kConfigLineSize] = {};
    size_t n = 0;
    for (int i = pos; n < kConfigLineMax; ++i) {
        char c = line[i];
        if (!(ascii_digit(c) || ascii_letter(c) || c == ':' || c == '\\')) break;
        path[n++] = c;
    }
    if (n < 2 || path[1] != ':')  // no drive letter: not assigned
        return config_pass_over(r, "a path without a drive letter (C:\\DIR): line ignored");
    r.start_read = true;  // also when refused, so that its own text is shown
    if (n > kDirMax) return config_fail(r, "Start-Up directory path too long");
    r.cfg.start_dir = path;
    r.cfg.start_drive = ascii_upper(path[0]) - 'A';
    // The path ends at the first character that a path here cannot hold.
    char* rest = line + pos + n;
    if (string_value(rest, 0) > 0)
        config_pass_over(r, std::string("the path ends before \"") + config_shown(rest) +
                                "\" (only letters, digits, ':' and '\\' are read): the "
                                "start-up directory is " +
                                path);
}

void read_chdir(ConfigRead& r, char* line, int pos) {
    int n = config_number(line + pos);
    if (n < kLevelMin || n > kLevelMax)
        return config_pass_over(
            r, "a level outside 0 to 10: line ignored (without a valid line C is open to all)");
    config_level_remark(r, config_level_text(line, pos, true), n);
    r.cfg.chdir_level = n;
    r.cfg.chdir_given = true;
    r.chdir_read = true;
}

void read_ringback(ConfigRead& r, char* line, int pos) {
    config_flag_spacing(r, line, pos);
    r.cfg.ringback = config_flag(line, pos);
    r.cfg.ringback_given = true;
    r.ringback_read = true;
}

void read_log(ConfigRead& r, char* line, int pos) {
    config_flag_spacing(r, line, pos);
    char c = line[pos];
    r.cfg.log_enabled = c == 'Y' || c == 'y' || c == 'V' || c == 'v';
}

// In the order in which each line is tested.
const ConfigKeyword kKeywords[] = {
    {"DBUG", true, [](ConfigRead& r, char*, int) { r.cfg.debug = true; }},
    {"PORT:", true, read_port},
    {"BAUD:", true, read_baud},
    {"RINGBACK:", true, read_ringback},
    {"ISDN:", true,
     [](ConfigRead& r, char* l, int p) {
         config_flag_spacing(r, l, p);
         if (config_flag(l, p)) {
             r.cfg.isdn = true;
             r.lines.isdn = r.line;
         }
     }},
    {"INIT:", true, read_init},
    {"RESET:", true, read_reset},
    {"HANGUP:", true, read_hangup},
    {"BOOT:", true,
     [](ConfigRead& r, char* l, int p) { r.cfg.boot_level = level_value(r, l, p, kLevelNobody); }},
    {"OVERWRITE:", true,
     [](ConfigRead& r, char* l, int p) {
         r.cfg.overwrite_level = level_value(r, l, p, kLevelNobody);
     }},
    {"SYSOP:", true,
     [](ConfigRead& r, char* l, int p) { r.cfg.sysop_level = level_value(r, l, p, kLevelNobody); }},
    {"VIEW:", true,
     [](ConfigRead& r, char* l, int p) { r.cfg.view_level = level_value(r, l, p, kLevelNobody); }},
    {"UPLOAD:", true,
     [](ConfigRead& r, char* l, int p) { r.cfg.upload_level = level_value(r, l, p, 0); }},
    {"CHAT:", true,
     [](ConfigRead& r, char* l, int p) {
         config_flag_spacing(r, l, p);
         r.cfg.chat_enabled = config_flag(l, p);
     }},
    {"SHELL:", true,
     [](ConfigRead& r, char* l, int p) {
         r.cfg.shell_level = level_value(r, l, p, kLevelNobody);
         r.lines.shell = r.line;
     }},
    {"EVENT:", false, [](ConfigRead& r, char* l, int p) { read_event_time(r, l, p, false); }},
    {"START:", true, read_start},
    {"CHDIR:", true, read_chdir},
    {"ACCESS:", false, config_access},
    {"EXTERNAL:", true, config_external},
    {"USER:", false, config_user},
    {"CARRIER:", true,
     [](ConfigRead& r, char* l, int p) {
         config_flag_spacing(r, l, p);
         r.cfg.carrier_watch = config_flag(l, p);
     }},
    {"LOG:", false, read_log},
    {"CALLDBUG", true, [](ConfigRead& r, char*, int) { r.cfg.call_trace = true; }},
    {"TIMEOUT:", false, [](ConfigRead& r, char* l, int p) { read_event_time(r, l, p, true); }},
    {"CALL:", false, config_call},
    {"SEND:", false, config_send},
    {"RECEIVE:", false, config_receive},
};

}  // namespace

const ConfigKeyword* config_keyword(const char* line) {
    for (const ConfigKeyword& k : kKeywords) {
        if (begins_with(line, k.word)) return &k;
    }
    return nullptr;
}

}  // namespace fg
