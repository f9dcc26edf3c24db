// The activity log. The session file is written line by line, each line
// committed to the disk at once. Closing an entry puts the session file in
// front of the log: the two are copied into a merged file, which is committed
// and then takes the log's place (the old log removed, then the session file,
// then the rename), so that neither a failed copy nor a crash at any step
// loses a line or leaves a line twice; start-up finishes a cut-short merge.
#include "core/log.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/boot_dir.h"
#include "core/time_text.h"

namespace fg {

namespace {

// The merged copy is built under this name and renamed over the log.
constexpr const char* kLogMergeName = "FERNGATE.NEW";
// One round of the comparison of a merged copy with a session file.
constexpr int kCompareRound = 64 * 1024;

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
    // it stay on disk and the call goes on.
    (void)h.log.file.puts(line);
    log_commit(h);
}

bool can_read(Host& h, const std::string& path) {
    DosFile f = h.os.fs.open(path, OpenMode::Read, false);
    return f.is_open();
}

// Builds the merged log (session file, then the old log) under the merge
// name, committed to the disk; false (and no merge file left) on failure.
// The copy goes in large blocks (inside the kernel where it can), so closing
// an entry in front of a long log costs little more than copying it once.
bool build_merged(Host& h, const std::string& session, const std::string& old_log,
                  const std::string& merged) {
    DosFs& fs = h.os.fs;
    bool ok = false;
    {
        DosFile out = fs.open(merged, OpenMode::Write, false);
        DosFile first = fs.open(session, OpenMode::Read, false);
        DosFile second = fs.open(old_log, OpenMode::Read, false);
        if (out.is_open() && first.is_open() && second.is_open())
            ok = out.append_from(first) && out.append_from(second) && out.commit();
        if (out.is_open() && !out.close()) ok = false;
    }
    if (!ok) (void)fs.remove(merged);
    return ok;
}

// True when the file at path begins with the whole content of the file at
// prefix_path (compared in bounded rounds); false on any read error.
bool starts_with_file(Host& h, const std::string& path, const std::string& prefix_path) {
    DosFile whole = h.os.fs.open(path, OpenMode::Read, false);
    DosFile prefix = h.os.fs.open(prefix_path, OpenMode::Read, false);
    if (!whole.is_open() || !prefix.is_open()) return false;
    std::string a(kCompareRound, '\0');
    std::string b(kCompareRound, '\0');
    for (;;) {
        int n = prefix.read(a.data(), kCompareRound);
        if (n < 0) return false;
        if (n == 0) return true;
        if (whole.read(b.data(), n) != n ||
            std::memcmp(a.data(), b.data(), static_cast<size_t>(n)) != 0)
            return false;
    }
}

// The merged copy takes the log's place once the old log is gone. The session
// file is removed before the rename, so that no state on disk holds the entry
// both in the log and in a session file. A merged copy beside the old log is
// an unfinished one and goes. A merged copy whose old log is gone is complete
// (the old log is removed only after it was committed): a session file that
// it begins with is the one it holds; any other session file (written after a
// merge that could not finish) stays and is merged in front of it afterwards.
void finish_interrupted_merge(Host& h, const std::string& session, const std::string& old_log,
                              const std::string& merged) {
    DosFs& fs = h.os.fs;
    if (!fs.exists(merged)) return;
    if (fs.exists(old_log)) {
        (void)fs.remove(merged);
        return;
    }
    if (fs.exists(session) && starts_with_file(h, merged, session) && !fs.remove(session))
        return;  // both stay as they are, for the next merge
    (void)fs.rename(merged, old_log);
}

void go_to_start_dir(Host& h) {
    if (h.cfg.start_dir.empty()) return;  // start-up before the configuration
    (void)h.os.fs.set_drive(h.cfg.start_drive);
    (void)h.os.fs.chdir(h.cfg.start_dir);
}

void upper_in_place(char* text) {
    for (; *text; ++text)
        *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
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
    if (fs.exists(session)) {
        if (!fs.exists(old_log)) {
            (void)fs.rename(session, old_log);
        } else if (build_merged(h, session, old_log, merged)) {
            // The old log goes only once the merged copy is on disk; a
            // failure before that keeps both files for the next merge.
            if (!fs.remove(old_log))
                (void)fs.remove(merged);
            else
                finish_interrupted_merge(h, session, old_log, merged);
        }
    }
    go_to_start_dir(h);
}

void log_open(Host& h) {
    if (h.log.path.empty()) log_path_init(h);
    if (h.log.file.is_open() || can_read(h, h.log.path)) log_merge(h);
    h.log.file = h.os.fs.open(h.log.path, OpenMode::Append, true);
}

void log_logon(Host& h, char* first, char* last) {
    char when[kTimeTextSize];
    time_text_now(h, when);
    if (!h.cfg.log_enabled) return;
    log_open(h);
    if (!h.log.file.is_open()) return;
    upper_in_place(first);
    upper_in_place(last);
    if (h.session.local)
        log_writef(h, "\n%s %s on locally on %s", first, last, when);
    else
        log_writef(h, "\n%s %s on at %ld on %s", first, last, h.session.connect_speed, when);
}

void log_event(Host& h, int event_index) {
    char when[kTimeTextSize];
    time_text_now(h, when);
    if (!h.cfg.log_enabled) return;
    log_open(h);
    if (h.log.file.is_open())
        log_writef(h, "\nExecuting Call Event #%d on %s", event_index + 1, when);
}

void log_text(Host& h, const char* text) {
    if (h.log.file.is_open()) log_writef(h, "%s", text);
}

void log_logoff(Host& h, int reason) {
    char when[kTimeTextSize];
    time_text_now(h, when);
    if (!h.log.file.is_open()) return;
    if (const char* fmt = logoff_format(reason)) log_writef(h, fmt, when);
    (void)h.log.file.close();
    log_merge(h);
}

}  // namespace fg
