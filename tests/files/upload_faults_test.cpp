// Uploads under a failing disk: every file operation of an upload under a
// new name, of one that replaces a file with and without a backup, and of a
// failed upload whose received part is kept, failed in turn with each error
// it can return. A replaced file is the old one unless the upload succeeded,
// a kept part holds only blocks that were acknowledged, no temporary file is
// left, the caller and the log say "Complete" and "successful" exactly when
// the file is in place, and the next upload lands.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/upload.h"
#include "tests/files/xfer_fixture.h"
#include "tests/support/fault_matrix.h"

namespace fg {
namespace {

constexpr int kBlock = kXferLongBlock;
// One block more than a file chunk: the receiver writes a chunk during the
// transfer and the rest before the last acknowledgement.
constexpr int kBlocks = static_cast<int>(kFileChunk / kBlock) + 2;
constexpr const char* kComplete = "\tUpload Complete";

std::string block_data(int number) {
    std::string d(kBlock, '\0');
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<char>(number * 7 + i % 251);
    return d;
}
std::string all_data(int blocks) {
    std::string out;
    for (int i = 1; i <= blocks; ++i) out += block_data(i);
    return out;
}

// A logged-on caller on the scripted line, as the upload tests have it.
class UploadRig {
public:
    UploadRig() : h(s.h) {
        s.caller->set_clock(&s.clock);
        h.session.user = kAlice;
        h.cfg.sysop_level = 10;
        h.cfg.upload_level = 3;
        h.cfg.overwrite_level = 5;
        h.cfg.log_enabled = true;
        h.session.expert = true;
        log_open(h);
        call_begin(h);
    }
    ~UploadRig() { call_finish(h); }

    // The caller answers the overwrite questions (when given), picks
    // 1K-XModem and sends blocks 1 to blocks; cancels after them when cancel.
    void caller_sends(const std::string& answers, int blocks, bool cancel) {
        if (!answers.empty()) {
            s.caller->add("Overwrite existing file? (Y/N) : ", answers.substr(0, 1) + "\r");
            s.caller->add("Make a backup of the existing file? (Y/N) : ", answers.substr(1) + "\r");
        }
        s.caller->add(kMenuPrompt, "2\r");
        std::string after = kBeginUpload + std::string("C");
        for (int i = 1; i <= blocks; ++i) {
            s.caller->add(after, xfer_frame(i, block_data(i), kBlock, true));
            after = one_byte(kXferAck);
        }
        if (cancel) {
            s.caller->add(after, std::string(8, kXferCan));
            return;
        }
        s.caller->add(after, one_byte(kXferEot));
        s.caller->add(one_byte(kXferNak), one_byte(kXferEot));
    }
    // How many blocks the host acknowledged since from.
    size_t acks_since(size_t from) const {
        size_t n = 0;
        for (size_t i = from; i < s.sent().size(); ++i) n += s.sent()[i] == kXferAck;
        return n;
    }
    bool temporaries_left() const {
        for (const auto& e : std::filesystem::directory_iterator(s.dir))
            if (e.path().filename().string().starts_with(".FG")) return true;
        return false;
    }
    std::string log() { return s.read_file("FERNGATE.TMP"); }

    SessionHost s;
    Host& h;
};

struct UploadCase {
    const char* path;
    std::string answers;  // to the overwrite and backup questions; empty: a new name
    bool cancel;          // the caller cancels after the blocks
};

void upload_matrix(const UploadCase& u) {
    const std::string name = u.answers.empty() ? "NEW.BIN" : "REPORT.DOC";
    const bool backup = u.answers == "YY";
    const std::string data = all_data(kBlocks);
    fault_matrix(u.path, [&](const FaultCase* c) -> OpCounts {
        UploadRig r;
        if (!u.answers.empty()) {
            r.s.write_file("REPORT.DOC", "old");
            r.s.write_file("REPORT.BAK", "older");
        }
        r.caller_sends(u.answers, kBlocks, u.cancel);
        const size_t from = r.s.sent().size();
        fault_arm(r.s.files, c);
        upload_file(r.h, name);
        const OpCounts counts = fault_done(r.s.files, c);
        r.s.files.clear();
        const bool complete = r.s.sent().find(kComplete, from) != std::string::npos;
        const bool logged_ok = r.log().find(" successful") != std::string::npos;
        if (!c || c->ridden_out()) {
            EXPECT_EQ(complete, !u.cancel);
        }
        // The old file of a replacement whose backup could not be made
        // after the new file had landed stays under the name the local
        // screen gives.
        const std::string console = r.s.console.output();
        const size_t kept_at = console.find("Previous file kept as ");
        std::string kept_as;
        if (kept_at != std::string::npos) {
            kept_as = console.substr(kept_at + 22);
            kept_as = kept_as.substr(0, kept_as.find('\n'));
            EXPECT_EQ(r.s.read_file(kept_as), "old");
            (void)std::filesystem::remove(r.s.dir + "/" + kept_as);
        }
        EXPECT_FALSE(r.temporaries_left());
        // What the caller and the log were told is what happened.
        if (complete) {
            EXPECT_EQ(r.s.read_file(name), data);
            if (backup) {
                EXPECT_EQ(r.s.read_file("REPORT.BAK"), kept_as.empty() ? "old" : "older");
            }
        } else {
            EXPECT_FALSE(logged_ok) << r.log();
            // A transfer that began failed before the caller (a directory
            // that could not be opened asks nothing and starts none).
            if (r.s.sent().find(kBeginUpload, from) != std::string::npos) {
                EXPECT_NE(r.s.sent().find("\tUpload -- FAILED!! --", from), std::string::npos);
            }
            if (!u.answers.empty()) {
                EXPECT_EQ(r.s.read_file("REPORT.DOC"), "old");
                EXPECT_EQ(r.s.read_file("REPORT.BAK"), "older");
            } else if (r.s.file_exists(name)) {
                // The received part: whole blocks, each of them acknowledged.
                const std::string kept = r.s.read_file(name);
                EXPECT_EQ(kept.size() % kBlock, 0u) << kept.size();
                EXPECT_LE(kept.size() / kBlock, r.acks_since(from));
                EXPECT_EQ(kept, data.substr(0, kept.size()));
            }
        }
        // The next upload (a new name) lands.
        r.s.caller->forget_rest();
        r.caller_sends("", 1, false);
        const size_t next_from = r.s.sent().size();
        upload_file(r.h, "NEXT.BIN");
        EXPECT_NE(r.s.sent().find(kComplete, next_from), std::string::npos);
        EXPECT_EQ(r.s.read_file("NEXT.BIN"), block_data(1));
        return counts;
    });
}

TEST(UploadFaults, EveryStepOfAnUploadUnderANewName) {
    upload_matrix({"upload, new name", "", false});
}

TEST(UploadFaults, EveryStepOfAFailedUploadWhosePartIsKept) {
    upload_matrix({"upload, part kept", "", true});
}

TEST(UploadFaults, EveryStepOfAReplacementWithoutABackup) {
    upload_matrix({"upload, replacing", "YN", false});
}

TEST(UploadFaults, EveryStepOfAReplacementWithABackup) {
    upload_matrix({"upload, replacing with a backup", "YY", false});
}

}  // namespace
}  // namespace fg
