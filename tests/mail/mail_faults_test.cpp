// Mail under a failing disk: every file operation of saving a message (to a
// file that holds mail, and the first one of a file) and of killing a file,
// failed in turn with each error it can return. A mail file is always the
// old one or the old one and the new message; the caller is told of a save
// or a deletion exactly when it happened, and the next message is saved.
#include <gtest/gtest.h>

#include <string>

#include "mail/editor.h"
#include "mail/mail_file.h"
#include "mail/mail_read.h"
#include "tests/support/fault_matrix.h"
#include "tests/support/session_host.h"

namespace fg {
namespace {

constexpr const char* kPrompt =
    "    [S]ave, [A]bort, [L]ist, [I]nsert / [E]dit / [D]elete line? : ";
constexpr const char* kSaveFailed = "\t\t >>> Error opening mailfile! <<<";
constexpr const char* kPressEnter = "\t\tPress <ENTER> to Continue...";

// A public message as stored.
std::string message(const std::string& from, const std::string& text) {
    return "FROM: " + from + " on Mon Jan 07 14:05:09 1991\r\n\r\n\r\n" + text + "\r\n.\r\n";
}
const std::string kOld = message("Bob Smith", "first") + message("Bob Smith", "second");
const std::string kNew = message("Alice Johnson", "Hello world");
const std::string kNext = message("Alice Johnson", "Next one");

class MailRig : public SessionHost {
public:
    MailRig() { h.session.user = 0; }  // Alice Johnson
    // The message typed and saved with S; A leaves the editor when the save
    // failed (the message is kept for another try).
    void save(const std::string& text) {
        caller->add(" 1[", text + "\r\r");
        caller->add(kPrompt, "S\r");
        caller->add(kPrompt, "A\r");
        caller->add("Continue? ({Y}/[N]) ", "Y\r");
        enter_message(h, kEditorAskKind, "U");
    }
};

void save_matrix(const char* path, const std::string& before) {
    fault_matrix(path, [&](const FaultCase* c) -> OpCounts {
        MailRig r;
        if (!before.empty()) r.write_file("PUBLIC.FG", before);
        fault_arm(r.files, c);
        r.save("Hello world");
        const OpCounts counts = fault_done(r.files, c);
        const bool told_failed = r.sent().find(kSaveFailed) != std::string::npos;
        const std::string file = r.read_file("PUBLIC.FG");
        if (!c || c->ridden_out()) {
            EXPECT_FALSE(told_failed);
        }
        EXPECT_EQ(file, told_failed ? before : before + kNew);
        if (before.empty() && told_failed) {
            EXPECT_FALSE(r.file_exists("PUBLIC.FG"));
        }
        // The next message is saved behind whatever is there.
        r.files.clear();
        const char* next[] = {"Next one"};
        EXPECT_EQ(mail_append(r.h, MailKind::Public, std::nullopt, next, 1), kMailSaved);
        EXPECT_EQ(r.read_file("PUBLIC.FG"), file + kNext);
        return counts;
    });
}

TEST(MailFaults, EveryStepOfSavingAMessage) {
    save_matrix("mail save", kOld);
    save_matrix("mail save, first message", "");
}

// Killing the public mail as the SysOp.
TEST(MailFaults, EveryStepOfKillingAMailFile) {
    fault_matrix("mail kill", [&](const FaultCase* c) -> OpCounts {
        MailRig r;
        r.h.cfg.sysop_level = 10;
        r.h.session.user = 2;
        r.write_file("PUBLIC.FG", kOld);
        r.caller->add(" Continue ([Y]/{N}) ? : ", "y\r");
        r.caller->add(kPressEnter, "\r");
        fault_arm(r.files, c);
        kill_mail(r.h, "U");
        const OpCounts counts = fault_done(r.files, c);
        const bool deleted = r.sent().find("Mail deleted. ") != std::string::npos;
        if (!c || c->ridden_out()) {
            EXPECT_TRUE(deleted);
        }
        EXPECT_EQ(r.file_exists("PUBLIC.FG"), !deleted);
        if (!deleted) {
            EXPECT_EQ(r.read_file("PUBLIC.FG"), kOld);
        }
        return counts;
    });
}

}  // namespace
}  // namespace fg
