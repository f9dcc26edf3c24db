// Every setting of FERNGATE.CFG and the lists it defines, plus the directories
// that start-up keeps with them. Plain data.
//
// Text fields are std::string; the configuration reader never stores more than
// a field's capacity (the k...Max constants), so every other module may rely on
// those limits.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace fg {

// Security levels: 0 to 10 for callers; a function guarded by N is open to a
// level of N or more; 11 is nobody, -1 everybody.
constexpr int kLevelNobody = 11;
constexpr int kLevelEverybody = -1;
constexpr int kLevelMin = 0;   // the lowest level a keyword or account may give
constexpr int kLevelMax = 10;  // the highest

// What each level setting is when its keyword has no line: the keyword table
// (core/config_keywords.cpp) holds them with each keyword's range and gives
// them to config_defaults; the record below starts with them.
constexpr int kBootLevelDefault = kLevelNobody;
constexpr int kOverwriteLevelDefault = kLevelNobody;
constexpr int kSysopLevelDefault = kLevelNobody;
constexpr int kViewLevelDefault = 0;
constexpr int kUploadLevelDefault = 0;
constexpr int kShellLevelDefault = kLevelNobody;
// CHDIR: before a read; a start-up read without a valid line of its own
// leaves everybody (kLevelEverybody), as the record starts.
constexpr int kChdirLevelDefault = kLevelNobody;

constexpr int kMaxAccounts = 25;
constexpr int kMaxAccessRules = 25;
constexpr int kMaxProtocols = 6;
constexpr int kMaxCallEvents = 1;
constexpr int kMaxTransfers = 5;

// Capacities of the text fields, in characters.
constexpr size_t kFirstNameMax = 15;
constexpr size_t kLastNameMax = 30;
constexpr size_t kPasswordMax = 8;
constexpr size_t kMailNameMax = 8;
constexpr size_t kRulePathMax = 62;
constexpr size_t kLabelMax = 33;  // as written; stored with a space in front and behind
constexpr size_t kBatchMax = 8;
constexpr size_t kDialMax = 24;
constexpr size_t kRemoteDirMax = 63;
constexpr size_t kSendNameMax = 76;
constexpr size_t kReceiveNameMax = 13;
constexpr size_t kInitMax = 48;    // plus the carriage return
constexpr size_t kResetMax = 13;   // plus the carriage return
constexpr size_t kHangupMax = 13;  // plus the carriage return
constexpr size_t kDirMax = 63;
constexpr size_t kBootDirMax = 62;
constexpr size_t kErrorTextMax = 79;

// A time of day of the local clock.
struct ClockTime {
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    bool operator==(const ClockTime&) const = default;
};

struct UserAccount {
    std::string first_name;
    std::string last_name;
    std::string password;
    int level = -1;  // -1 in an unused slot
    std::string mail_name;

    bool operator==(const UserAccount&) const = default;
};

struct AccessRule {
    std::string path;  // 'C:' or 'C:\FILES'
    int level = -1;

    bool operator==(const AccessRule&) const = default;
};

struct ExternalProtocol {
    std::string label;  // with one space in front and one behind
    std::string upload_batch;
    std::string download_batch;

    bool operator==(const ExternalProtocol&) const = default;
};

// Which way a call event's transfer goes, as its keyword says.
enum class TransferDirection {
    Send = 0,     // SEND: from this host to the remote host
    Receive = 1,  // RECEIVE: from the remote host to this one
};

// A protocol's number in the remote host's protocol menu.
enum class RemoteProtocol {
    Xmodem = 1,    // XMODEM / XMODEM-CRC
    Xmodem1K = 2,  // 1K-XMODEM
};

// How often EVENT: or TIMEOUT: was given in one read.
enum class EventTimeState {
    None = 0,
    One = 1,
    Repeated = -1,  // more than once: an error
};

// One transfer of a call event; the slots after the event's transfer_count
// are empty (CallTransfer{}).
struct CallTransfer {
    TransferDirection direction = TransferDirection::Send;
    std::string remote_dir;
    std::string file_name;
    RemoteProtocol protocol = RemoteProtocol::Xmodem;
    bool replace = false;  // answer Y to the remote host's overwrite question

    bool operator==(const CallTransfer&) const = default;
};

// The slots after event_count are empty (CallEvent{}).
struct CallEvent {
    // The clock time at which the event runs; none: at the first check after
    // start-up (hour 99 in the file).
    std::optional<ClockTime> time;
    std::string dial;
    std::string remote_first;
    std::string remote_last;
    std::string remote_password;
    int redials = 0;
    std::array<CallTransfer, kMaxTransfers> transfers{};
    int transfer_count = 0;

    bool operator==(const CallEvent&) const = default;
};

struct HostConfig {
    bool debug = false;
    bool call_trace = false;
    int port = 0;   // 1..4, 0 = none read
    long baud = 0;  // bits per second, 0 = none read
    bool speed_locked = false;
    bool ringback = true;         // on after a start-up read without a RINGBACK: line
    bool ringback_given = false;  // a RINGBACK: line was read
    bool isdn = false;
    std::string init;    // with the carriage return appended
    std::string reset;   // with the carriage return appended, empty = no reset
    std::string hangup;  // with the carriage return appended
    bool hangup_given = false;
    int boot_level = kBootLevelDefault;
    int overwrite_level = kOverwriteLevelDefault;
    int sysop_level = kSysopLevelDefault;
    int view_level = kViewLevelDefault;
    int upload_level = kUploadLevelDefault;
    bool chat_enabled = true;  // at start-up only: the console's chat availability
    int shell_level = kShellLevelDefault;
    std::optional<ClockTime> event_time;  // the time of day at which the host stops
    bool event_time_faulty = false;       // the EVENT:/TIMEOUT: value was no valid HHMM
    EventTimeState event_state = EventTimeState::None;
    std::string start_dir;
    int chdir_level = -1;      // -1 after a start-up read without a valid CHDIR: line
    bool chdir_given = false;  // a valid CHDIR: line was read
    int default_access = -1;
    std::array<AccessRule, kMaxAccessRules> rules{};
    int rule_count = 0;
    std::array<ExternalProtocol, kMaxProtocols> protocols{};
    int protocol_count = 0;
    std::array<UserAccount, kMaxAccounts> accounts{};
    int account_count = 0;
    bool carrier_watch = false;
    bool log_enabled = false;
    std::array<CallEvent, kMaxCallEvents> events{};
    int event_count = 0;
    bool call_defined = false;

    // Noted by start-up before the first read, not keywords.
    std::string boot_dir;  // "C:\HOST"
    int boot_drive = 2;    // 0 = A
    // The drive letter of the start-up directory, as START: gives it.
    int start_drive = 2;

    bool operator==(const HostConfig&) const = default;
};

// True when every field that the configuration reader stores is within its
// capacity (the k...Max constants above; a label with its two spaces, a modem
// string with its carriage return) and every list within its slots, as the
// reader promises. Checked (FG_ASSERT) where a reading ends and where a
// module relies on a width. The boot directory is start-up's, checked there.
[[nodiscard]] inline bool within_capacities(const HostConfig& cfg) {
    auto fits = [](const std::string& s, size_t max) { return s.size() <= max; };
    auto counted = [](int n, int max) { return n >= 0 && n <= max; };
    if (!counted(cfg.rule_count, kMaxAccessRules) || !counted(cfg.protocol_count, kMaxProtocols) ||
        !counted(cfg.account_count, kMaxAccounts) || !counted(cfg.event_count, kMaxCallEvents))
        return false;
    if (!fits(cfg.init, kInitMax + 1) || !fits(cfg.reset, kResetMax + 1) ||
        !fits(cfg.hangup, kHangupMax + 1) || !fits(cfg.start_dir, kDirMax))
        return false;
    for (const AccessRule& a : cfg.rules)
        if (!fits(a.path, kRulePathMax)) return false;
    for (const ExternalProtocol& p : cfg.protocols)
        if (!fits(p.label, kLabelMax + 2) || !fits(p.upload_batch, kBatchMax) ||
            !fits(p.download_batch, kBatchMax))
            return false;
    for (const UserAccount& u : cfg.accounts)
        if (!fits(u.first_name, kFirstNameMax) || !fits(u.last_name, kLastNameMax) ||
            !fits(u.password, kPasswordMax) || !fits(u.mail_name, kMailNameMax))
            return false;
    for (const CallEvent& e : cfg.events) {
        if (!fits(e.dial, kDialMax) || !fits(e.remote_first, kFirstNameMax) ||
            !fits(e.remote_last, kLastNameMax) || !fits(e.remote_password, kPasswordMax) ||
            !counted(e.transfer_count, kMaxTransfers))
            return false;
        for (const CallTransfer& t : e.transfers) {
            const size_t name_max =
                t.direction == TransferDirection::Send ? kSendNameMax : kReceiveNameMax;
            if (!fits(t.remote_dir, kRemoteDirMax) || !fits(t.file_name, name_max)) return false;
        }
    }
    return true;
}

}  // namespace fg
