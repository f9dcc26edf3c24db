// The activity log under a failing disk: every file operation of writing an
// entry, of merging the session file into the log at a session's end, and of
// start-up's merge after a crash, failed in turn with each error it can
// return. The log keeps every entry written before, the log file is always
// the old one or the new one, and the next call is logged as usual.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/log.h"
#include "tests/support/fault_matrix.h"
#include "tests/support/test_host.h"

namespace fg {
namespace {

constexpr const char* kWhen = "Mon Jan 07 14:05:09 1991";
const std::string kOld = std::string("\r\nOLD ONE on at 2400 on ") + kWhen +
                         "\r\n\tOff normally on " + kWhen + "\r\n\r\nOLD TWO on at 2400 on " +
                         kWhen + "\r\n\tOff normally on " + kWhen + "\r\n";

// The lines of one call, as the session file holds them.
std::vector<std::string> call_lines(const std::string& names) {
    return {"\r\n", names + " on at 2400 on " + kWhen + "\r\n",
            "\tDownload of FILE.ZIP successful\r\n", "\tUpload of MORE.ZIP successful\r\n",
            std::string("\tOff normally on ") + kWhen + "\r\n"};
}
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l;
    return out;
}

// A boot directory C:\HOST and a start-up directory C:\START on a drive of
// its own, the log enabled.
class LogRig : public TestHost {
public:
    LogRig() {
        char tmpl[] = "/tmp/fg-logfault-XXXXXX";
        root = mkdtemp(tmpl);
        std::filesystem::create_directory(root + "/HOST");
        std::filesystem::create_directory(root + "/START");
        EXPECT_TRUE(fs.map_drive(2, root));
        EXPECT_TRUE(fs.set_drive(2));
        EXPECT_TRUE(fs.chdir("C:\\HOST"));
        h.cfg.boot_dir = "C:\\HOST";
        h.cfg.start_dir = "C:\\START";
        h.cfg.start_drive = 2;
        h.cfg.log_enabled = true;
        h.session.connect_speed = 2400;
        log_path_init(h);
    }
    ~LogRig() {
        (void)h.log.file.close();
        std::filesystem::remove_all(root);
    }
    std::string path(const std::string& name) const { return root + "/HOST/" + name; }
    std::optional<std::string> read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
    }
    // One call of the given names: the logon, two lines and the logoff.
    void call(const char* first_name, const char* last_name) {
        char first[16], last[31];
        std::snprintf(first, sizeof first, "%s", first_name);
        std::snprintf(last, sizeof last, "%s", last_name);
        log_logon(h, first, last);
        log_download(h, "FILE.ZIP", true);
        log_upload(h, "MORE.ZIP", true);
        log_logoff(h, kOffNormal);
    }
    // Start-up's merge with no fault, then one more call, which must land in
    // front of everything.
    void recover_and_call() {
        files.clear();
        log_startup_merge(h);
        call("NEXT", "CALLER");
    }

    std::string root;
};

// True when text is made of lines of expected, whole and in order (some may
// be missing: a line whose write failed is not in the log).
bool whole_lines_of(const std::string& text, const std::vector<std::string>& expected) {
    size_t at = 0, k = 0;
    while (at < text.size()) {
        while (k < expected.size() && text.compare(at, expected[k].size(), expected[k]) != 0) ++k;
        if (k == expected.size()) return false;
        at += expected[k++].size();
    }
    return true;
}

// Writing an entry: each line of a call fails in turn. The log is silent;
// what it holds afterwards is whole lines of the call in front of the old
// log, every line whose write succeeded among them.
TEST(LogFaults, EveryStepOfAnEntry) {
    const std::vector<std::string> lines = call_lines("JOHN SMITH");
    const std::string next = joined(call_lines("NEXT CALLER"));
    fault_matrix("log entry", [&](const FaultCase* c) -> OpCounts {
        LogRig r;
        r.write(kLogName, kOld);
        fault_arm(r.files, c);
        r.call("John", "Smith");
        const OpCounts counts = fault_done(r.files, c);
        r.recover_and_call();
        const std::string log = r.read(kLogName).value_or("<none>");
        if (!log.starts_with(next) || !log.ends_with(kOld)) {
            ADD_FAILURE() << "log: " << log;
            return counts;
        }
        const std::string entry = log.substr(next.size(), log.size() - next.size() - kOld.size());
        if (!c || c->ridden_out())
            EXPECT_EQ(entry, joined(lines));
        else
            EXPECT_TRUE(whole_lines_of(entry, lines)) << entry;
        EXPECT_FALSE(r.read(kLogSessionName));
        EXPECT_EQ(r.fs.getcwd(), "C:\\HOST");  // writing the log changes no directory
        return counts;
    });
}

// The states a merge can find on disk: what a crash at each of its steps
// leaves (the session file, the log and the merged copy), and the log that
// must come of it.
struct MergeStart {
    const char* name;
    std::optional<std::string> session, log, copy;
    std::string merged;
};

const std::string kEntry = joined(call_lines("JOHN SMITH"));
const std::string kSecond = joined(call_lines("MARY JONES"));

std::vector<MergeStart> merge_starts() {
    return {
        {"session file and log", kEntry, kOld, std::nullopt, kEntry + kOld},
        {"session file, no log", kEntry, std::nullopt, std::nullopt, kEntry},
        {"session file of two entries, no log", kSecond + kEntry, std::nullopt, std::nullopt,
         kEntry + kSecond},
        {"session file of two entries and log", kSecond + kEntry, kOld, std::nullopt,
         kEntry + kSecond + kOld},
        {"copy cut short", kEntry, kOld, kEntry + kOld.substr(0, 9), kEntry + kOld},
        {"copy complete, old log removed", kEntry, std::nullopt, kEntry + kOld, kEntry + kOld},
        {"copy complete, session file removed", std::nullopt, std::nullopt, kEntry + kOld,
         kEntry + kOld},
        {"copy complete and a newer session file", kSecond, std::nullopt, kEntry + kOld,
         kSecond + kEntry + kOld},
    };
}

// What the log file may be after a merge failed at some step: the old one or
// the merged one, never anything between.
void expect_old_or_new(const LogRig& r, const MergeStart& s) {
    const std::optional<std::string> log = r.read(kLogName);
    if (!log) return;  // the merged copy still waits for its name
    const bool old = s.log && *log == *s.log;
    const bool empty_start = !s.log && log->empty();
    EXPECT_TRUE(old || empty_start || *log == s.merged || (s.copy && *log == *s.copy))
        << "log: " << *log;
}

void merge_matrix(const char* path, bool at_start_up) {
    for (const MergeStart& s : merge_starts()) {
        fault_matrix(std::string(path) + ", " + s.name, [&](const FaultCase* c) -> OpCounts {
            LogRig r;
            if (s.session) r.write(kLogSessionName, *s.session);
            if (s.log) r.write(kLogName, *s.log);
            if (s.copy) r.write("FERNGATE.NEW", *s.copy);
            fault_arm(r.files, c);
            if (at_start_up)
                log_startup_merge(r.h);
            else
                log_merge(r.h);
            const OpCounts counts = fault_done(r.files, c);
            if (!c || c->ridden_out()) {
                EXPECT_EQ(r.read(kLogName).value_or("<none>"), s.merged);
                EXPECT_FALSE(r.read(kLogSessionName));
                EXPECT_FALSE(r.read("FERNGATE.NEW"));
            }
            expect_old_or_new(r, s);
            // Start-up enters its directory itself, later.
            if (!at_start_up) {
                EXPECT_EQ(r.fs.getcwd(), "C:\\HOST");  // writing the log changes no directory
            }
            r.recover_and_call();
            EXPECT_EQ(r.read(kLogName).value_or("<none>"),
                      joined(call_lines("NEXT CALLER")) + s.merged);
            EXPECT_FALSE(r.read(kLogSessionName));
            EXPECT_FALSE(r.read("FERNGATE.NEW"));
            return counts;
        });
    }
}

// The merge at a session's end, from every state it can meet.
TEST(LogFaults, EveryStepOfTheMergeAtASessionsEnd) { merge_matrix("log merge", false); }

// Start-up's merge of what a crash left, from every state a crash leaves.
TEST(LogFaults, EveryStepOfStartUpsMergeAfterACrash) { merge_matrix("start-up merge", true); }

}  // namespace
}  // namespace fg
