// External uploads under a failing disk: the host's own steps around the
// program (the old file set aside, then made the backup, deleted or put
// back) with one of them failing. These run a real shell on the real clock,
// so they are single cases rather than a whole matrix.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "comm/call.h"
#include "comm/uart.h"
#include "core/log.h"
#include "files/upload.h"
#include "platform/clock.h"
#include "tests/support/fault_ops.h"
#include "tests/support/test_console.h"
#include "tests/support/test_line.h"

namespace fg {
namespace {

namespace fs = std::filesystem;

// A caller's directory C:\FILES, the batch file UZ.BAT in the boot
// directory C:\, a logged-on caller on a test line (real clock: the program
// is a real shell).
class ExternalRig {
public:
    ExternalRig() {
        char tmpl[] = "/tmp/fg-extfault-XXXXXX";
        dir = fs::canonical(::mkdtemp(tmpl));
        fs::create_directory(dir / "FILES");
        clock_.add(&console);
        EXPECT_TRUE(dosfs_.map_drive(2, dir.string()));
        EXPECT_TRUE(dosfs_.set_drive(2));
        EXPECT_TRUE(dosfs_.chdir("C:\\FILES"));
        os_.open_line = [this](int) {
            auto l = std::make_unique<TestLine>(&clock_);
            line = l.get();
            return std::unique_ptr<Line>(std::move(l));
        };
        HostConfig& c = h.cfg;
        c.port = 2;
        c.boot_dir = "C:\\";
        c.log_enabled = true;
        c.upload_level = 0;
        c.overwrite_level = 0;
        c.sysop_level = 10;
        ExternalProtocol& p = c.protocols[static_cast<size_t>(c.protocol_count++)];
        p.label = " Zmodem ";
        p.download_batch = "DZ";
        p.upload_batch = "UZ";
        UserAccount& a = c.accounts[static_cast<size_t>(c.account_count++)];
        a.first_name = "ALICE";
        a.last_name = "JOHNSON";
        a.level = 5;
        h.port = com_open(h, 2);
        com_set_line(h, *h.port, 9600, 'N', 8, 1);
        h.session.connect_speed = 9600;
        h.session.user = 0;
        h.session.expert = true;
        log_open(h);
        call_begin(h);
    }
    ~ExternalRig() {
        call_finish(h);
        h.port.reset();
        (void)::chdir("/");
        fs::remove_all(dir);
    }
    void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
    std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The hidden file the local screen names, its contents (and it goes);
    // empty when none is named.
    std::string kept_aside() {
        const std::string out = console.output();
        const size_t at = out.find("Previous file kept as ");
        if (at == std::string::npos) return "";
        std::string name = out.substr(at + 22);
        name = name.substr(0, name.find('\n'));
        const std::string text = read(dir / "FILES" / name);
        fs::remove(dir / "FILES" / name);
        return text.empty() ? "<empty>" : text;
    }
    int hidden() {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir / "FILES"))
            n += e.path().filename().string()[0] == '.';
        return n;
    }

    fs::path dir;
    RealClock clock_;
    TestConsole console;
    FaultOps files;
    DosFs dosfs_{files};
    Platform os_{clock_, console, dosfs_, {}};
    Host h{os_};
    TestLine* line = nullptr;
};

// A run that fails puts the old file back over what it left; when that
// rename fails too, what the failed run left does not stay under the name:
// the name is free and the old file waits under the hidden name the local
// screen gives.
TEST(ExternalUploadFaults, FailedRunWhoseOldFileCannotGoBackLeavesNothingOfItsOwn) {
    for (Fault f : {Fault::Eio, Fault::Enospc}) {
        SCOPED_TRACE(fault_name(f));
        ExternalRig r;
        r.write(r.dir / "UZ.BAT", "echo half > \"$3\"; exit 1\n");
        r.write(r.dir / "FILES" / "REPORT.DOC", "old");
        r.line->feed("Y\rN\r3\r");
        r.files.fail(FileOp::Rename, 2, f);  // the first sets the old file aside
        upload_file(r.h, "report.doc");
        EXPECT_TRUE(r.files.struck());
        r.files.clear();
        (void)r.line->take_output();
        EXPECT_FALSE(fs::exists(r.dir / "FILES" / "REPORT.DOC"))
            << r.read(r.dir / "FILES" / "REPORT.DOC");
        EXPECT_EQ(r.kept_aside(), "old");
        EXPECT_EQ(r.hidden(), 0);
    }
}

}  // namespace
}  // namespace fg
