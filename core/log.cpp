// The activity log. The session file is written line by line, each line
// committed to the disk at once; a line that a full disk cut short is taken
// back. Closing an entry puts the session file in front of the log, its
// entries newest first and each one whole (it holds several after merges that
// could not finish for lack of room): the two are copied into a merged file,
// which is committed and then takes the log's place (the old log removed,
// then the session file, then the rename), so that neither a failed copy nor
// a crash at any step loses a line or leaves a line twice; start-up finishes
// a cut-short merge.
#include "core/log.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/boot_dir.h"
#include "core/time_text.h"

namespace fg {

namespace {

// The merged copy is built under this name and renamed over the log.
constexpr const char* kLogMergeName = "FERNGATE.NEW";
// One round of reading a session file (its entries, the comparison of a
// merged copy with it).
constexpr int kCopyRound = 64 * 1024;

std::string vformat(const char* fmt, va_list ap) {
    va_list again;
    va_copy(again, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, again);
    va_end(again);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), fmt, ap);
    out.resize(static_cast<size_t>(n));
    return out;
}

// Writes one formatted line into the open entry and commits it.
void log_writef(Host& h, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void log_writef(Host& h, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string line = vformat(fmt, ap);
    va_end(ap);
    // A failed write (full disk) is not reported: the lines committed before
    // it stay on disk and the call goes on. What the write left of its line
    // is taken back, so that the entry holds whole lines only and the next
    // entry cannot run into it.
    DosFile& f = h.log.file;
    const int64_t before = f.size();
    if (!f.puts(line) && before >= 0) (void)f.truncate(before);
    log_commit(h);
}

// Writes one line of the open entry from its parts: a tab in front, the
// line's end behind. Nothing while the log is disabled or no entry is open.
template <typename... Parts>
void log_line(Host& h, const Parts&... parts) {
    if (!h.cfg.log_enabled || !h.log.file.is_open()) return;
    std::string line = "\t";
    (line.append(std::string_view(parts)), ...);
    line += '\n';
    log_writef(h, "%s", line.c_str());
}

bool can_read(Host& h, const std::string& path) {
    DosFile f = h.os.fs.open(path, OpenMode::Read, false);
    return f.is_open();
}

// One entry of a session file: where it starts and how many bytes it has.
struct Span {
    int64_t from;
    int64_t size;
};

// The entries of a session file, newest first. A session file only grows by
// appending, so after merges that could not finish it holds several entries,
// oldest first; each entry begins at an empty line that follows a non-empty
// one (or at the start of the file) and runs to the next. Empty when the file
// cannot be read.
std::vector<Span> session_entries(DosFile& f) {
    std::vector<int64_t> starts{0};
    std::array<char, kCopyRound> round{};
    int64_t pos = 0, line_start = 0;
    bool line_has_text = false, last_had_text = false;
    for (;;) {
        const int n = f.read(round.data(), kCopyRound);
        if (n < 0) return {};
        if (n == 0) break;
        for (int k = 0; k < n; ++k, ++pos) {
            const char c = round[static_cast<size_t>(k)];
            if (c != '\n') {
                if (c != '\r') line_has_text = true;
                continue;
            }
            if (!line_has_text && last_had_text && line_start > 0) starts.push_back(line_start);
            last_had_text = line_has_text;
            line_has_text = false;
            line_start = pos + 1;
        }
    }
    std::vector<Span> spans;
    for (size_t i = starts.size(); i-- > 0;) {
        const int64_t end = i + 1 < starts.size() ? starts[i + 1] : pos;
        if (end > starts[i]) spans.push_back({starts[i], end - starts[i]});
    }
    return spans;
}

// Calls each(bytes, n) with the session file's content, entry by entry newest
// first, in bounded rounds; false on a read error or when each returns false.
template <typename Each>
bool for_session_newest_first(DosFile& f, Each each) {
    std::vector<Span> spans = session_entries(f);
    if (spans.empty() && f.size() != 0) return false;
    std::array<char, kCopyRound> round{};
    for (const Span& s : spans) {
        if (!f.seek(s.from)) return false;
        char last = '\n';
        for (int64_t left = s.size; left > 0;) {
            const int want = static_cast<int>(std::min<int64_t>(left, kCopyRound));
            if (f.read(round.data(), want) != want || !each(round.data(), want)) return false;
            last = round[static_cast<size_t>(want - 1)];
            left -= want;
        }
        // Only the newest entry can end inside a line (cut short by a crash);
        // its line is ended, so that the entry after it keeps its empty line.
        if (last != '\n' && !each("\r\n", 2)) return false;
    }
    return true;
}

// Builds the merged log (the session file's entries newest first, then the
// old log) under the merge name, committed to the disk; false (and no merge
// file left) on failure. The old log goes in large blocks (inside the kernel
// where it can), so closing an entry in front of a long log costs little
// more than copying it once.
bool build_merged(Host& h, const std::string& session, const std::string& old_log,
                  const std::string& merged) {
    DosFs& fs = h.os.fs;
    bool ok = false;
    {
        DosFile out = fs.open(merged, OpenMode::Write, false);
        DosFile first = fs.open(session, OpenMode::Read, false);
        DosFile second = fs.open(old_log, OpenMode::Read, false);
        if (out.is_open() && first.is_open() && second.is_open())
            ok = for_session_newest_first(first,
                                          [&](const char* p, int n) { return out.write(p, n); }) &&
                 out.append_from(second) && out.commit();
        if (out.is_open() && !out.close()) ok = false;
    }
    if (!ok) (void)fs.remove(merged);
    return ok;
}

// Whether a merged copy holds a session file; Unknown when either cannot be
// read, which leaves both as they are.
enum class Holds { Yes, No, Unknown };

// Whether the file at path begins with the session file's entries, newest
// first (compared in bounded rounds). A file too short to hold them does not;
// any read that comes back short of a file long enough is a read error.
Holds starts_with_session(Host& h, const std::string& path, const std::string& session) {
    DosFile whole = h.os.fs.open(path, OpenMode::Read, false);
    DosFile entries = h.os.fs.open(session, OpenMode::Read, false);
    if (!whole.is_open() || !entries.is_open()) return Holds::Unknown;
    const int64_t whole_size = whole.size(), entries_size = entries.size();
    if (whole_size < 0 || entries_size < 0) return Holds::Unknown;
    if (whole_size < entries_size) return Holds::No;
    std::array<char, kCopyRound> b{};
    bool differs = false;
    const bool read = for_session_newest_first(entries, [&](const char* p, int n) {
        if (whole.read(b.data(), n) != n) return false;
        differs = std::memcmp(p, b.data(), static_cast<size_t>(n)) != 0;
        return !differs;
    });
    if (differs) return Holds::No;
    return read ? Holds::Yes : Holds::Unknown;
}

// How many entries the session file holds; nothing when it cannot be read.
std::optional<size_t> session_entry_count(Host& h, const std::string& session) {
    DosFile f = h.os.fs.open(session, OpenMode::Read, false);
    if (!f.is_open()) return std::nullopt;
    const size_t n = session_entries(f).size();
    const int64_t size = f.size();
    if (size < 0 || (n == 0 && size > 0)) return std::nullopt;
    return n;
}

// The merged copy takes the log's place once the old log is gone. The session
// file is removed before the rename, so that no state on disk holds the entry
// both in the log and in a session file. A merged copy beside the old log is
// an unfinished one and goes. A merged copy whose old log is gone is complete
// (the old log is removed only after it was committed): a session file that
// it begins with is the one it holds (holds says so when the merge has just
// made the copy from it); any other session file (written after a merge that
// could not finish) stays and is merged in front of it afterwards. When that
// cannot be told (a read error), or the session file cannot be removed, both
// stay as they are for the next merge: renaming then would put the entries
// in the log twice.
void finish_interrupted_merge(Host& h, const std::string& session, const std::string& old_log,
                              const std::string& merged, Holds holds = Holds::Unknown) {
    DosFs& fs = h.os.fs;
    if (!fs.exists(merged)) return;
    if (fs.exists(old_log)) {
        (void)fs.remove(merged);
        return;
    }
    if (fs.exists(session)) {
        if (holds == Holds::Unknown) holds = starts_with_session(h, merged, session);
        if (holds == Holds::Unknown || (holds == Holds::Yes && !fs.remove(session))) return;
    }
    (void)fs.rename(merged, old_log);
}

// Without a log, a session file of one entry simply becomes the log; one of
// several is put newest first by a merge with an empty log, made here first
// so that every step keeps the states described above. False, nothing
// changed, when the session file cannot be read or the empty log cannot be
// made: renaming it then would put its entries in the log oldest first.
bool make_empty_log(Host& h, const std::string& session, const std::string& old_log) {
    const std::optional<size_t> entries = session_entry_count(h, session);
    if (!entries) return false;
    if (*entries <= 1) return true;
    DosFile empty = h.os.fs.open(old_log, OpenMode::Write, false);
    if (!empty.is_open()) return false;
    if (empty.commit() && empty.close()) return true;
    (void)h.os.fs.remove(old_log);
    return false;
}

// The name as the log carries it: upper case, at most width characters.
std::string log_name(std::string_view name, size_t width) {
    std::string out(name.substr(0, width));
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

const char* logoff_format(int reason) {
    switch (reason) {
        case kOffNormal:
            return "\tOff normally on %s";
        case kOffAbnormal:
            return "\tOff abnormally on %s";
        case kOffAsleep:
            return "\tFell asleep on %s";
        case kOffEvent:
            return "\tEvent concluded on %s";
        case kOffNoLine:
            return nullptr;
        case kOffWarmBoot:
            return "\tWarm Boot executed on %s";
        default:
            return "\tUnknown logoff on %s";
    }
}

}  // namespace

void log_path_init(Host& h) { h.log.path = boot_file(h.cfg, kLogSessionName); }

void log_startup_merge(Host& h) {
    log_path_init(h);
    if (can_read(h, h.log.path) || h.os.fs.exists(boot_file(h.cfg, kLogMergeName))) log_merge(h);
}

void log_commit(Host& h) {
    if (h.log.file.is_open()) (void)h.log.file.commit();
}

void log_merge(Host& h) {
    // An entry still open (a logon abandoned at the password prompt) is
    // closed first, so that its lines are on disk and no handle is left over.
    if (h.log.file.is_open()) (void)h.log.file.close();
    if (h.log.path.empty()) log_path_init(h);
    DosFs& fs = h.os.fs;
    const std::string& session = h.log.path;
    std::string old_log = boot_file(h.cfg, kLogName);
    std::string merged = boot_file(h.cfg, kLogMergeName);
    finish_interrupted_merge(h, session, old_log, merged);
    if (fs.exists(merged)) {
        // The last merge could not be finished: its copy holds the old log,
        // so nothing may take the log's name before it has.
        return;
    }
    if (fs.exists(session) && (fs.exists(old_log) || make_empty_log(h, session, old_log))) {
        if (!fs.exists(old_log)) {
            (void)fs.rename(session, old_log);
        } else if (build_merged(h, session, old_log, merged)) {
            // The old log goes only once the merged copy is on disk; a
            // failure before that keeps both files for the next merge.
            if (!fs.remove(old_log))
                (void)fs.remove(merged);
            else
                finish_interrupted_merge(h, session, old_log, merged, Holds::Yes);
        }
    }
}

void log_open(Host& h) {
    if (h.log.path.empty()) log_path_init(h);
    if (h.log.file.is_open() || can_read(h, h.log.path)) log_merge(h);
    h.log.file = h.os.fs.open(h.log.path, OpenMode::Append, true);
}

void log_logon(Host& h, std::string_view first, std::string_view last) {
    char when[kTimeTextSize];
    time_text_now(h, when);
    if (!h.cfg.log_enabled) return;
    log_open(h);
    if (!h.log.file.is_open()) return;
    const std::string f = log_name(first, kFirstNameMax), l = log_name(last, kLastNameMax);
    if (h.session.local)
        log_writef(h, "\n%s %s on locally on %s", f.c_str(), l.c_str(), when);
    else
        log_writef(h, "\n%s %s on at %ld on %s", f.c_str(), l.c_str(), h.session.connect_speed,
                   when);
}

void log_event(Host& h, int event_index) {
    char when[kTimeTextSize];
    time_text_now(h, when);
    if (!h.cfg.log_enabled) return;
    log_open(h);
    if (h.log.file.is_open())
        log_writef(h, "\nExecuting Call Event #%d on %s", event_index + 1, when);
}

void log_logon_refused(Host& h, LogonRefusal why) {
    if (!h.cfg.log_enabled) return;
    log_line(h, why == LogonRefusal::NoSuchUser ? "No such user account!" : "Password failure!");
    log_logoff(h, kOffNoLine);
}

void log_download_start(Host& h, std::string_view name, std::string_view label) {
    log_line(h, "Download of ", name, " using", label);
}

void log_download(Host& h, std::string_view name, bool ok) {
    log_line(h, "Download of ", name, ok ? " successful" : " failed");
}

void log_upload_start(Host& h, std::string_view name, std::string_view label) {
    log_line(h, "Upload of ", name, " using", label);
}

void log_upload(Host& h, std::string_view name, bool ok) {
    log_line(h, "Upload of ", name, ok ? " successful" : " failed");
}

void log_connect_failure(Host& h) { log_line(h, "Connect failure!"); }

void log_remote_logon_failure(Host& h) { log_line(h, "Logon failure!"); }

void log_event_transfer(Host& h, TransferDirection direction, std::string_view name, bool ok) {
    log_line(h, direction == TransferDirection::Receive ? "Download of " : "Upload of ", name,
             ok ? " successful" : " failed!");
}

void log_event_file(Host& h, EventFileTrouble trouble, std::string_view name) {
    switch (trouble) {
        case EventFileTrouble::NotFound:
            return log_line(h, name, " not found");
        case EventFileTrouble::NoDestination:
            return log_line(h, "Unable to open destination file ", name);
        case EventFileTrouble::NoSource:
            return log_line(h, "Unable to open source file ", name);
        case EventFileTrouble::NameTooLong:
            return log_line(h, "Source file name too long for the remote ", name);
    }
}

void log_logoff(Host& h, int reason) {
    char when[kTimeTextSize];
    time_text_now(h, when);
    if (!h.log.file.is_open()) return;
    const char* fmt = logoff_format(reason);
    if (fmt && h.cfg.log_enabled) log_writef(h, fmt, when);
    (void)h.log.file.close();
    log_merge(h);
}

}  // namespace fg
