// What closing a log entry costs in front of a long log: the close of an
// entry (logoff line, the merge of the session file in front of the log, its
// commit to the disk and the rename) in front of a 100 MiB FERNGATE.LOG,
// less the same close in front of an empty one, against the floor of doing
// the same by hand in the same directory:
//   cat new old > tmp && sync tmp && mv tmp old
// Each figure is the median of several runs on the real clock and disk. The
// directory is FG_BENCH_DIR when set, else the system's temporary directory.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/log.h"
#include "host/host.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kBigLog = 100u << 20;  // bytes
constexpr int kRuns = 5;

double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A log of size bytes of entries of plain text lines.
void write_log(const fs::path& path, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string entry =
        "\r\nALICE JOHNSON on at 2400 on Mon Jan 07 14:05:09 1991\r\n"
        "\tOff normally on Mon Jan 07 14:15:09 1991\r\n";
    for (size_t n = 0; n < size; n += entry.size()) out << entry;
}

struct Bench {
    explicit Bench(const fs::path& d) : dir(d) {
        if (!dosfs.map_drive(2, dir.string()) || !dosfs.chdir("C:\\")) std::exit(1);
        h.cfg.boot_dir = h.cfg.start_dir = "C:\\";
        h.cfg.boot_drive = h.cfg.start_drive = 2;
        h.cfg.log_enabled = true;
        h.session.local = true;
        log_path_init(h);
    }
    // One entry opened and closed; the time of the close.
    double close_entry() {
        char first[] = "Alice", last[] = "Johnson";
        fg::log_logon(h, first, last);
        fg::log_download(h, "README.TXT", true);
        double start = now_ms();
        fg::log_logoff(h, fg::kOffNormal);
        return now_ms() - start;
    }
    fs::path dir;
    fg::RealClock clock;
    fg::HeadlessConsole console;
    fg::DosFs dosfs;
    fg::Platform os{clock, console, dosfs, {}};
    fg::Host h{os};
};

// The same merge by hand: a session file of the same size in front of a log
// of log_size bytes.
double by_hand(const fs::path& dir, size_t entry_size, size_t log_size) {
    write_log(dir / "old", log_size);
    std::ofstream(dir / "new", std::ios::binary) << std::string(entry_size, 'x');
    const std::string cmd =
        "cd '" + dir.string() + "' && cat new old > tmp && sync tmp && mv tmp old";
    double start = now_ms();
    if (std::system(cmd.c_str()) != 0) std::exit(1);
    return now_ms() - start;
}

}  // namespace

int main() {
    const char* base = std::getenv("FG_BENCH_DIR");
    std::string tmpl =
        (fs::path(base ? base : fs::temp_directory_path().string()) / "fg_bench_log_XXXXXX")
            .string();
    if (!mkdtemp(tmpl.data())) return 1;
    const fs::path dir = tmpl;
    const fs::path log = dir / "FERNGATE.LOG";
    std::vector<double> empty, big, hand_big, hand_empty;
    {
        Bench b(dir);
        for (int i = 0; i < kRuns; ++i) {
            write_log(log, 0);
            empty.push_back(b.close_entry());
            write_log(log, kBigLog);
            big.push_back(b.close_entry());
        }
    }
    // The entry's size as the log holds it: what one close put in front.
    const size_t entry_size = 104;
    for (int i = 0; i < kRuns; ++i) {
        hand_empty.push_back(by_hand(dir, entry_size, 0));
        hand_big.push_back(by_hand(dir, entry_size, kBigLog));
    }
    fs::remove_all(dir);
    const double extra = median(big) - median(empty);
    const double floor = median(hand_big);
    std::printf("log close, empty log:              %8.1f ms\n", median(empty));
    std::printf("log close, 100 MiB log:            %8.1f ms\n", median(big));
    std::printf("  extra for 100 MiB:               %8.1f ms\n", extra);
    std::printf("cat+sync+mv, empty log:            %8.1f ms\n", median(hand_empty));
    std::printf("cat+sync+mv, 100 MiB log (floor):  %8.1f ms\n", floor);
    std::printf("ratio extra / floor:               %8.2f (goal: at most 1.50)\n", extra / floor);
    return 0;
}
