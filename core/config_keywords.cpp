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

// In the order in which each line is tested. A level keyword gives its
// setting, the level without a line, and what a value outside 0 to 10 reads
// as (VIEW: is open to all without a line, closed by a value it cannot read).
constexpr KeywordKind kMarker = KeywordKind::Marker, kFlag = KeywordKind::Flag,
                      kLevel = KeywordKind::Level, kNumber = KeywordKind::Number,
                      kText = KeywordKind::Text, kPath = KeywordKind::Path,
                      kTime = KeywordKind::Time, kList = KeywordKind::List;
const ConfigKeyword kKeywords[] = {
    {"DBUG", true, kMarker, [](ConfigRead& r, char*, int) { r.cfg.debug = true; }},
    {"PORT:", true, kNumber, read_port},
    {"BAUD:", true, kNumber, read_baud},
    {"RINGBACK:", true, kFlag, read_ringback},
    {"ISDN:", true, kFlag,
     [](ConfigRead& r, char* l, int p) {
         config_flag_spacing(r, l, p);
         if (config_flag(l, p)) {
             r.cfg.isdn = true;
             r.lines.isdn = r.line;
         }
     }},
    {"INIT:", true, kText, read_init},
    {"RESET:", true, kText, read_reset},
    {"HANGUP:", true, kText, read_hangup},
    {.word = "BOOT:",
     .first_read_only = true,
     .kind = kLevel,
     .handle = nullptr,
     .level = &HostConfig::boot_level,
     .missing = kBootLevelDefault,
     .outside = kLevelNobody},
    {.word = "OVERWRITE:",
     .first_read_only = true,
     .kind = kLevel,
     .handle = nullptr,
     .level = &HostConfig::overwrite_level,
     .missing = kOverwriteLevelDefault,
     .outside = kLevelNobody},
    {.word = "SYSOP:",
     .first_read_only = true,
     .kind = kLevel,
     .handle = nullptr,
     .level = &HostConfig::sysop_level,
     .missing = kSysopLevelDefault,
     .outside = kLevelNobody},
    {.word = "VIEW:",
     .first_read_only = true,
     .kind = kLevel,
     .handle = nullptr,
     .level = &HostConfig::view_level,
     .missing = kViewLevelDefault,
     .outside = kLevelNobody},
    {.word = "UPLOAD:",
     .first_read_only = true,
     .kind = kLevel,
     .handle = nullptr,
     .level = &HostConfig::upload_level,
     .missing = kUploadLevelDefault,
     .outside = 0},
    {"CHAT:", true, kFlag,
     [](ConfigRead& r, char* l, int p) {
         config_flag_spacing(r, l, p);
         r.cfg.chat_enabled = config_flag(l, p);
     }},
    {.word = "SHELL:",
     .first_read_only = true,
     .kind = kLevel,
     .handle = nullptr,
     .level = &HostConfig::shell_level,
     .missing = kShellLevelDefault,
     .outside = kLevelNobody,
     .then = [](ConfigRead& r, char*, int) { r.lines.shell = r.line; }},
    {"EVENT:", false, kTime,
     [](ConfigRead& r, char* l, int p) { read_event_time(r, l, p, false); }},
    {"START:", true, kPath, read_start},
    // A value outside the range passes the line over (read_chdir).
    {.word = "CHDIR:",
     .first_read_only = true,
     .kind = kLevel,
     .handle = read_chdir,
     .level = &HostConfig::chdir_level,
     .missing = kChdirLevelDefault},
    {"ACCESS:", false, kList, config_access},
    {"EXTERNAL:", true, kList, config_external},
    {"USER:", false, kList, config_user},
    {"CARRIER:", true, kFlag,
     [](ConfigRead& r, char* l, int p) {
         config_flag_spacing(r, l, p);
         r.cfg.carrier_watch = config_flag(l, p);
     }},
    {"LOG:", false, kFlag, read_log},
    {"CALLDBUG", true, kMarker, [](ConfigRead& r, char*, int) { r.cfg.call_trace = true; }},
    {"TIMEOUT:", false, kTime,
     [](ConfigRead& r, char* l, int p) { read_event_time(r, l, p, true); }},
    {"CALL:", false, kList, config_call},
    {"SEND:", false, kList, config_send},
    {"RECEIVE:", false, kList, config_receive},
};

}  // namespace

std::span<const ConfigKeyword> config_keywords() { return kKeywords; }

void config_read_level(ConfigRead& r, const ConfigKeyword& k, const char* line, int pos) {
    const int n = config_number(line + pos);
    const int level = (n >= k.lo && n <= k.hi) ? n : k.outside;
    config_level_remark(r, config_level_text(line, pos, true), level, k.lo, k.hi);
    r.cfg.*k.level = level;
}

void config_level_defaults(HostConfig& cfg) {
    for (const ConfigKeyword& k : kKeywords)
        if (k.level != nullptr) cfg.*k.level = k.missing;
}

const ConfigKeyword* config_keyword(const char* line) {
    for (const ConfigKeyword& k : kKeywords) {
        if (begins_with(line, k.word)) return &k;
    }
    return nullptr;
}

}  // namespace fg
