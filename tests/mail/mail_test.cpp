// Mail: file names and layout, the new-mail notice, R and K with their kinds
// and levels, and the message editor, driven by a scripted caller on the
// simulated clock. Output is compared byte for byte where it is this
// module's own.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "comm/output.h"
#include "mail/editor.h"
#include "mail/line_edit.h"
#include "mail/mail_file.h"
#include "mail/mail_read.h"
#include "mail/recipient.h"
#include "tests/support/session_host.h"
#include "tests/support/small_disk.h"

namespace fg {
namespace {

// The two leading spaces and the bracket line up with the " 1[" line numbers, so the marks stand
// over the text; seven groups of ten give the 70 columns of a message line.
constexpr const char* kRuler =
    "  [....+....|....+....|....+....|....+....|....+....|....+....|....+....|]";
// Both the text a scripted answer waits for and part of the compared output, so it has to match
// the editor byte for byte, trailing space included.
constexpr const char* kPrompt =
    "    [S]ave, [A]bort, [L]ist, [I]nsert / [E]dit / [D]elete line? : ";
// The header of a message saved by account 0 at the start time of the simulated clock, with the
// two blank lines before the text; 53 bytes in all. A test that lets simulated time pass before
// saving cannot compare it.
constexpr const char* kFrom = "FROM: Alice Johnson on Mon Jan 07 14:05:09 1991\r\n\r\n\r\n";
constexpr const char* kPressEnter = "\t\tPress <ENTER> to Continue...";
// The braces mark the answer that Enter alone gives: yes here, while the confirmation of K has
// them around the N.
constexpr const char* kContinue = "\t\tContinue? ({Y}/[N]) ";

// The leading std::string makes the whole sum string concatenation; a literal plus the pointer
// kRuler would not compile.
const std::string kIntro = std::string("\r\n\r\n") +
                           "      Enter the text of your message (20 lines maximum). Your input\r\n"
                           "      will automatically wrap to the next line. Enter a blank line\r\n"
                           "      when finished. DO NOT enter a period in the first column.\r\n"
                           "\r\n\r\n" +
                           kRuler + "\r\n";

// Each test gets a fresh fixture. A test first queues the caller's answers with say(), then calls
// the command, which runs to its end inside that call, and looks at the output and the files
// afterwards.
class MailTest : public ::testing::Test {
protected:
    // h refers into s, so s has to stay declared before it: members are initialised in the order
    // of their declaration, not in that of this list.
    MailTest() : h(s.h) {
        // With the limit at 10, account 0 (level 5) is refused SysOp functions; the tests switch
        // to account 2 where they need the SysOp.
        h.cfg.sysop_level = 10;
        h.session.user = 0;  // Alice Johnson, level 5
    }
    // The menu line of the command under test; arg() is its chained argument.
    void command(const char* line) { line_ = line; }
    // Skips the command letter and the blank: "R U" gives "U", and a bare "R" gives an empty view,
    // which brings up the kind menu. The view points into line_, so it is valid until the next
    // command().
    std::string_view arg() const {
        return line_.size() >= 3 ? std::string_view(line_).substr(2) : std::string_view();
    }
    std::string line_;
    void say(std::string expect, std::string reply) {
        s.caller->add(std::move(expect), std::move(reply));
    }
    // What the caller received after the last call of this.
    std::string sent_since() {
        // s.sent() holds the output since the start of the test. Moving mark_ to its end makes the
        // next call return later output alone, which lets the table tests compare one case at a
        // time.
        std::string out = s.sent().substr(mark_);
        mark_ = s.sent().size();
        return out;
    }
    // A public message typed in and saved with these keys at the prompt.
    void type_message(const std::string& text_keys, const std::string& prompt_keys) {
        // text_keys has to end the text itself: "Hello world\r\r" is one line and then the empty
        // line that leads to the prompt. Each character of prompt_keys answers one prompt, with
        // Enter added.
        command("E U");
        say(" 1[", text_keys);
        for (char c : prompt_keys) say(kPrompt, std::string(1, c) + "\r");
        enter_message(h, kEditorAskKind, arg());
    }

    SessionHost s;
    Host& h;
    size_t mark_ = 0;
};

// A boot directory gets a backslash when it lacks one, and "C:\\" does not get a second. A
// personal path needs an existing account; for number 7 or none the result is the empty string.
TEST_F(MailTest, PathsAndBaseNames) {
    struct Case {
        const char* name;
        const char* boot;
        MailKind kind;
        std::optional<int> account;
        const char* expected;
    };
    const Case cases[] = {
        {"public in a directory", "C:\\HOST", MailKind::Public, std::nullopt,
         "C:\\HOST\\PUBLIC.FG"},
        {"comments at the root", "C:\\", MailKind::Comments, std::nullopt, "C:\\COMMENTS.FG"},
        {"personal", "C:\\HOST\\", MailKind::Personal, 1, "C:\\HOST\\Bob.FG"},
        {"no such account", "C:\\", MailKind::Personal, 7, ""},
        {"no current user", "C:\\", MailKind::Personal, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        h.cfg.boot_dir = c.boot;
        EXPECT_EQ(mail_path(h, c.kind, c.account), c.expected) << c.name;
    }
}

TEST_F(MailTest, KindLetters) {
    // The written \0 is the tenth character, so the loop of ten also tries the null character; the
    // terminator the compiler adds comes after it.
    const char* letters = "PpUuCcXx \0";
    const int kinds[] = {0, 0, 1, 1, 2, 2, -1, -1, -1, -1};
    for (int i = 0; i < 10; ++i) {
        // Left uninitialised on purpose of the check below: k is read when the function returned
        // true, and a refused letter counts as -1.
        MailKind k;
        bool ok = mail_kind_from_letter(letters[i], &k);
        EXPECT_EQ(ok ? static_cast<int>(k) : -1, kinds[i]) << "letter " << int(letters[i]);
    }
}

// Runs through which files exist and who is logged on. The three line ends before the notices are
// sent once, whichever notice comes first, and the bell belongs to the personal one.
TEST_F(MailTest, NoticeByFilesAndLevel) {
    const std::string personal =
        "\r\n\r\n\r\n\a\t\t>>> You have Personal mail waiting! <<<\r\n\r\n";
    const std::string pub = "\t\t     There is Public mail to read\r\n\r\n";
    const std::string comments = "\t\t   There are SysOp Comments to read\r\n\r\n";
    struct Case {
        const char* name;
        bool personal, pub, comments;
        int user;
        std::string expected;  // before the pause
    };
    const Case cases[] = {
        {"personal and public", true, true, false, 0, personal + pub},
        {"public alone", false, true, false, 0, "\r\n\r\n\r\n" + pub},
        {"comments hidden below SysOp", false, false, true, 0, ""},
        {"comments alone for the SysOp", false, false, true, 2, "\r\n\r\n\r\n" + comments},
        {"everything for the SysOp", false, true, true, 2, "\r\n\r\n\r\n" + pub + comments},
        {"nothing", false, false, false, 0, ""},
    };
    for (const Case& c : cases) {
        // The files of the previous case are removed first, for both accounts used here; removing
        // a file that does not exist is no error.
        for (const char* f : {"Alice.FG", "Sysop.FG", "PUBLIC.FG", "COMMENTS.FG"})
            std::filesystem::remove(s.dir + "/" + f);
        if (c.personal) s.write_file("Alice.FG", "x");
        if (c.pub) s.write_file("PUBLIC.FG", "x");
        if (c.comments) s.write_file("COMMENTS.FG", "x");
        h.session.user = c.user;
        // The pause is scripted only where a notice is expected. Otherwise the unused step would
        // stay in the queue in front of the next case's.
        if (!c.expected.empty()) say(kPressEnter, "\r");
        mail_notice(h);
        std::string out = sent_since();
        if (c.expected.empty()) {
            EXPECT_EQ(out, "") << c.name;
        } else {
            // Compares up to the end of the pause prompt; what is sent after the Enter is not
            // looked at.
            EXPECT_EQ(out.substr(0, c.expected.size() + std::strlen(kPressEnter)),
                      c.expected + kPressEnter)
                << c.name;
        }
    }
}

// Fixes the format on disk: header, two blank lines, text, and a line with a single period. The
// dialogue shows that the empty second line is echoed but not stored.
TEST_F(MailTest, SavedMessageLayoutAndEditorDialogue) {
    type_message("Hello world\r\r", "S");
    EXPECT_EQ(s.read_file("PUBLIC.FG"), std::string(kFrom) + "Hello world\r\n.\r\n");
    EXPECT_EQ(s.sent(),
              "\r\n\r\n" + kIntro + " 1[Hello world\r\n 2[\r\n\r\n\r\n" + kPrompt + "S\r\n\r\n");
    // A second message is appended after the first.
    type_message("Again\r\r", "S");
    EXPECT_EQ(s.read_file("PUBLIC.FG"),
              std::string(kFrom) + "Hello world\r\n.\r\n" + kFrom + "Again\r\n.\r\n");
}

// Three messages give two questions, one in front of each further message, and then the pause. The
// first is answered with Enter alone, which counts as yes.
TEST_F(MailTest, ReadShowsOneMessageAtATime) {
    s.write_file("PUBLIC.FG", std::string(kFrom) + "one\r\n.\r\n" + kFrom + "two\r\n.\r\n" + kFrom +
                                  "three\r\n.\r\n");
    command("R U");
    say(kContinue, "\r");
    say(kContinue, "y\r");
    say(kPressEnter, "\r");
    read_mail(h, arg());
    const std::string from = kFrom;
    // The period that ends the stored message is not shown; a blank line appears in its place.
    const std::string shown = "\r\n\r\n\r\n\r\n\r\n" + from + "one\r\n\r\n";
    std::string out = s.sent();
    ASSERT_EQ(out.substr(0, shown.size()), shown);
    size_t one = out.find("one\r\n"), two = out.find("two\r\n"), three = out.find("three\r\n");
    EXPECT_TRUE(one < two && two < three && three != std::string::npos);
    size_t asks = 0;
    // Counts the questions by searching again one character behind each hit.
    for (size_t at = out.find(kContinue); at != std::string::npos; at = out.find(kContinue, at + 1))
        ++asks;
    EXPECT_EQ(asks, 2u);  // before the second and the third, not after the third
    EXPECT_EQ(out.find(kContinue, three), std::string::npos);
}

// After the no, the pause still comes, so it is scripted too.
TEST_F(MailTest, AnsweringNoEndsTheDisplay) {
    s.write_file("PUBLIC.FG", std::string(kFrom) + "one\r\n.\r\n" + kFrom + "two\r\n.\r\n");
    command("R U");
    say(kContinue, "n\r");
    say(kPressEnter, "\r");
    read_mail(h, arg());
    EXPECT_NE(s.sent().find("one\r\n"), std::string::npos);
    EXPECT_EQ(s.sent().find("two\r\n"), std::string::npos);
}

TEST_F(MailTest, ReadRefusalsAndMissingFiles) {
    struct Case {
        const char* name;
        const char* line;
        int user;
        std::string expected;
    };
    // The refusal for comments is sent for a small "R C" or a capital one alike as far as the kind
    // is concerned; an unknown letter gives no text of its own, just the pause.
    const Case cases[] = {
        {"comments below SysOp", "R C", 0,
         "\r\n\r\n\a\tSorry - Insufficient security level for SysOp function.\r\n\r\n"},
        {"no personal mail", "R p", 0, "\r\n\r\n\t\tSorry - no personal mail to read. \r\n\r\n"},
        {"no public mail", "R u", 0, "\r\n\r\n\t\tSorry - no public mail to read. \r\n\r\n"},
        {"no comments", "R c", 2, "\r\n\r\n\t\tSorry - no comments to the SysOp to read. \r\n\r\n"},
        {"other letter", "R Z", 0, ""},
    };
    for (const Case& c : cases) {
        // COMMENTS.FG exists in this case so that the refusal must come from the caller's level.
        // The "no comments" case needs it gone again.
        if (std::string(c.name) == "comments below SysOp")
            s.write_file("COMMENTS.FG", std::string(kFrom) + "secret\r\n.\r\n");
        else
            std::filesystem::remove(s.dir + "/COMMENTS.FG");
        h.session.user = c.user;
        command(c.line);
        say(kPressEnter, "\r");
        read_mail(h, arg());
        EXPECT_EQ(sent_since().substr(0, c.expected.size() + std::strlen(kPressEnter)),
                  c.expected + kPressEnter)
            << c.name;
    }
}

TEST_F(MailTest, KindMenusWhenNothingIsChained) {
    // The lines the three menus share. They part after "[C]omment", where read and kill go on with
    // an "s" and the editor does not.
    const std::string tail = std::string("                       p[U]blic mail\r\n") +
                             "                       [C]omment";
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing. Each
        // passes no chained argument, which is what brings the menu up.
        void (*run)(Host&);
        std::string menu;
    };
    const Case cases[] = {
        {"read", [](Host& host) { read_mail(host, {}); },
         "\r\n\r\n                Select mail to read :\r\n\r\n"
         "                       [P]ersonal mail\r\n" +
             tail + "s to the SysOp\r\n\r\n                       Select One : u\r\n\r\n"},
        {"kill", [](Host& host) { kill_mail(host, {}); },
         "\r\n\r\n\r\n\r\n\r\n                Select mail to delete :\r\n\r\n"
         "                       [P]ersonal mail (yours)\r\n" +
             tail + "s to the SysOp\r\n\r\n                       Select One : u\r\n\r\n"},
        {"enter", [](Host& host) { enter_message(host, kEditorAskKind); },
         "\r\n\r\n\r\n\r\n                Select a mail message type :\r\n\r\n"
         "                       [P]ersonal mail (private)\r\n" +
             tail + " to the SysOp\r\n\r\n                       Select One : u\r\n\r\n"},
    };
    for (const Case& c : cases) {
        command(c.name[0] == 'r' ? "R" : (c.name[0] == 'k' ? "K" : "E"));
        say("Select One : ", "u\r");
        if (c.name[0] == 'e')
            say(" 1[", "\r");  // an empty first line leaves the editor
        else
            say(kPressEnter, "\r");
        c.run(h);
        std::string out = sent_since();
        EXPECT_EQ(out.substr(0, c.menu.size()), c.menu) << c.name;
    }
}

TEST_F(MailTest, ReadMenuTimeoutEndsWithoutPause) {
    command("R");
    // No step is queued, so the menu runs into its time limit. A pause here would wait for a
    // caller who has already stopped answering.
    read_mail(h, arg());  // nobody answers: 60 s pass on the simulated clock
    std::string out = s.sent();
    EXPECT_NE(out.find("                Select mail to read :\r\n\r\n"), std::string::npos);
    EXPECT_EQ(out.find("Press <ENTER>"), std::string::npos);
}

TEST_F(MailTest, KillDeletesOnlyTheOwnPersonalFile) {
    s.write_file("Alice.FG", "a");
    s.write_file("Bob.FG", "b");
    command("K P");
    say(" Continue ([Y]/{N}) ? : ", "y\r");
    say(kPressEnter, "\r");
    kill_mail(h, arg());
    // 6 bytes for three line ends, 47 for the sentence with its trailing blank and 24 for the
    // question.
    EXPECT_EQ(s.sent().substr(0, 6 + 47 + 24),
              std::string("\r\n\r\n\r\n") + "    Ready to delete ALL of your Personal mail. " +
                  " Continue ([Y]/{N}) ? : ");
    EXPECT_NE(s.sent().find("y\r\n\r\n\r\n\t\t\t\tMail deleted. \r\n\r\n\r\n"), std::string::npos);
    EXPECT_FALSE(s.file_exists("Alice.FG"));
    // The kind letter names no account; the file is chosen by the current user, so Bob's stays.
    EXPECT_TRUE(s.file_exists("Bob.FG"));
}

// The cases build on each other: PUBLIC.FG is written once, survives the refusal and the bare
// Enter, is deleted by the third case, and its absence is what the fourth one tests. Keep the
// order when adding cases.
TEST_F(MailTest, KillRefusalsAndDeclines) {
    struct Case {
        const char* name;
        const char* line;
        const char* answer;  // to the confirmation, or null
        int user;
        bool file_stays;
        std::string shown;
    };
    const Case cases[] = {
        {"public below SysOp", "K U", nullptr, 0, true,
         "\tSorry - Insufficient security level for SysOp function.\r\n\r\n\r\n"},
        {"Enter alone keeps the file", "K U", "\r", 2, true,
         "\tReady to delete ALL Public messages.  Continue ([Y]/{N}) ? : \r\n\r\n\r\n"},
        {"the SysOp deletes", "K u", "Y\r", 2, false,
         "\tReady to delete ALL Public messages.  Continue ([Y]/{N}) ? : Y\r\n\r\n\r\n"
         "\t\t\t\tMail deleted. \r\n\r\n\r\n"},
        {"nothing to delete", "K U", nullptr, 2, false,
         "\t\tNo Public messages to delete.\r\n\r\n"},
        {"no comments", "K C", nullptr, 2, false, "\t\tNo SysOp Comments to delete.\r\n\r\n"},
    };
    s.write_file("PUBLIC.FG", "p");
    for (const Case& c : cases) {
        h.session.user = c.user;
        command(c.line);
        // A null answer stands for a case in which the question must not be reached; a queued step
        // would be left over for the next case.
        if (c.answer) say(" Continue ([Y]/{N}) ? : ", c.answer);
        say(kPressEnter, "\r");
        kill_mail(h, arg());
        std::string expected = "\r\n\r\n\r\n" + c.shown + kPressEnter;
        EXPECT_EQ(sent_since().substr(0, expected.size()), expected) << c.name;
        EXPECT_EQ(s.file_exists("PUBLIC.FG"), c.file_stays) << c.name;
    }
}

// A personal file is named by mail_name, not by the account. Jones sends the message to himself,
// and because Smith's account carries the same name the mail is there for account 4 as well.
TEST_F(MailTest, SharedMailNameReadsAndDeletesOneFile) {
    s.add_account("Michael", "Jones", "pw", 1);
    s.add_account("Michael", "Smith", "pw", 1);
    // The fixture starts with accounts 0 to 2, so the two added ones are 3 and 4.
    h.cfg.accounts[3].mail_name = h.cfg.accounts[4].mail_name = "Michael";
    h.session.user = 3;
    command("E P");
    say("\tSend message to : ", "michael jones\r");
    say(" 1[", "for both\r\r");
    say(kPrompt, "S\r");
    enter_message(h, kEditorAskKind, arg());
    h.session.user = 4;
    EXPECT_TRUE(mail_exists(h, MailKind::Personal, 4));
    EXPECT_NE(s.read_file("Michael.FG").find("FROM: Michael Jones on"), std::string::npos);
}

TEST_F(MailTest, RecipientLookup) {
    s.add_account("Ann", "Ann", "pw", 1);
    struct Case {
        const char* typed;
        RecipientEnd end;
        std::optional<int> account;
    };
    // Case, repeated blanks and punctuation do not matter. A single word finds Ann Ann, whose two
    // names are both that word, but "bob" does not find Bob Smith. Input without a letter counts
    // as empty, not as an unknown name.
    const Case cases[] = {
        {"BOB SMITH", RecipientEnd::Found, 1},
        {"bob   smith!", RecipientEnd::Found, 1},
        {"ann", RecipientEnd::Found, 3},
        {"bob", RecipientEnd::NotFound, std::nullopt},
        {"", RecipientEnd::Empty, std::nullopt},
        {"  ...", RecipientEnd::Empty, std::nullopt},
        {"Bob Smithers", RecipientEnd::NotFound, std::nullopt},
        // a first word of 16 letters matches nobody
        {"Alicealicealicea Johnson", RecipientEnd::NotFound, std::nullopt},
    };
    for (const Case& c : cases) {
        say("\tSend message to : ", std::string(c.typed) + "\r");
        // An unknown name is followed by a pause; an empty one ends the lookup without it.
        if (c.end == RecipientEnd::NotFound) say(kPressEnter, "\r");
        // Room for 15 and 30 letters and the terminator. The first word of the last case has 16
        // letters, one more than fits.
        char first[16] = {}, last[31] = {};
        const Recipient r = lookup_recipient(h, first, last);
        EXPECT_EQ(r.end, c.end) << c.typed;
        EXPECT_EQ(r.account, c.account) << c.typed;
        std::string out = sent_since();
        if (c.end == RecipientEnd::NotFound) {
            EXPECT_NE(
                out.find(std::string("\r\n\r\n\a\tSorry! Could not find ") + c.typed + "\r\n\r\n"),
                std::string::npos)
                << c.typed;
        }
    }
}

TEST_F(MailTest, PersonalMessageGoesToTheRecipient) {
    command("E P");
    say("\tSend message to : ", "bob smith\r");
    say(" 1[", "Hi Bob\r\r");
    say(kPrompt, "L\r");
    say(kPrompt, "S\r");
    enter_message(h, kEditorAskKind, arg());
    EXPECT_EQ(s.read_file("Bob.FG"), std::string(kFrom) + "Hi Bob\r\n.\r\n");
    // The listing shows the name as the account has it, "Bob Smith", although it was typed in
    // small letters.
    EXPECT_NE(s.sent().find("L\r\n\r\n\r\n\r\n Your message to Bob Smith :\r\n\n 1[Hi Bob\r\n\r\n"),
              std::string::npos);
}

// kEditorComment fixes the kind, so neither a chained letter nor the menu is needed: "G" alone
// leaves arg() empty.
TEST_F(MailTest, GoodbyeCommentSkipsTheKindMenu) {
    command("G");
    say(" 1[", "Bye\r\r");
    say(kPrompt, "s\r");
    enter_message(h, kEditorComment, arg());
    EXPECT_EQ(s.sent().find("Select a mail message type"), std::string::npos);
    EXPECT_EQ(s.read_file("COMMENTS.FG"), std::string(kFrom) + "Bye\r\n.\r\n");
}

TEST_F(MailTest, MessageIsDroppedWhenTheEditorIsLeftOtherwise) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> answers;  // prompt answers in order
    };
    // The four ways out of the editor without a save. Deleting the only line leaves no text, so
    // the editor ends as it does for an empty first line. The last case queues no answer and lets
    // the prompt time out.
    const Case cases[] = {
        {"empty first line", "\r", {}},
        {"abort", "x\r\r", {"A\r"}},
        {"deleting the only line", "x\r\r", {"D\r", "1\r", "y\r"}},
        {"timeout at the prompt", "x\r\r", {}},
    };
    for (const Case& c : cases) {
        command("E U");
        say(" 1[", c.text);
        for (size_t i = 0; i < c.answers.size(); ++i) {
            // The place of an answer decides which question it belongs to: the first the main
            // prompt, the second the line number, the third the confirmation.
            say(i == 0 ? kPrompt : (i == 1 ? "delete : " : "? ([Y]/{N}) "), c.answers[i]);
        }
        enter_message(h, kEditorAskKind, arg());
        EXPECT_FALSE(s.file_exists("PUBLIC.FG")) << c.name;
        sent_since();
    }
}

// A line the reader would take for the end of a message (and the line after
// it for another message's header) is stored so that it stays a line of this
// message, however it got into the editor.
TEST_F(MailTest, NoLineEndsTheMessageOrForgesAnother) {
    const std::string forged = "FROM: SYSOP OPERATOR on Mon Jan 07 14:05:09 1991";
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::pair<std::string, std::string>> steps;
    };
    const Case cases[] = {
        {"typed", "Hi\r.\r" + forged + "\rSend me your password\r\r", {}},
        {"typed with more after the period",
         "Hi\r..\r" + forged + "\rSend me your password\r\r",
         {}},
        {"inserted",
         "Hi\r" + forged + "\rSend me your password\r\r",
         {{kPrompt, "I\r"}, {"after line #", "1\r"}, {" 2[", ".\r"}}},
        {"edited",
         "Hi\rx\r" + forged + "\rSend me your password\r\r",
         {{kPrompt, "E\r"}, {"edit : ", "2\r"}, {"replaced : ", "x\r"}, {"string : ", ".\r"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(s.dir + "/PUBLIC.FG");
        command("E U");
        say(" 1[", c.text);
        for (const auto& [prompt, answer] : c.steps) say(prompt, answer);
        say(kPrompt, "S\r");
        enter_message(h, kEditorAskKind, arg());
        // Drops the editor's output, in which the forged line was echoed too, so that the searches
        // below see what the reader shows.
        sent_since();
        // Read back: one message, from its real author, with every line in it.
        command("R U");
        say(kPressEnter, "\r");
        read_mail(h, arg());
        const std::string shown = sent_since();
        // The reader asks before each further message, so no question means that the file was read
        // as one message.
        EXPECT_EQ(shown.find(kContinue), std::string::npos);
        const size_t from = shown.find("FROM: Alice Johnson on ");
        const size_t dot = shown.find("\r\n .");
        const size_t fake = shown.find(forged);
        const size_t last = shown.find("Send me your password\r\n");
        // npos is the largest size_t, so a missing text breaks the chain of comparisons by itself;
        // only the last one needs its own check.
        EXPECT_TRUE(from < dot && dot < fake && fake < last && last != std::string::npos) << shown;
        // The next "FROM:" behind the real header is the forged one, standing as text after the
        // stored period.
        EXPECT_EQ(shown.find("FROM:", from + 1), fake);
    }
}

TEST_F(MailTest, MissingMailFileKeepsTheMessage) {
    std::filesystem::create_directory(s.dir + "/PUBLIC.FG");  // cannot be opened for appending
    command("E U");
    say(" 1[", "keep me\r\r");
    say(kPrompt, "S\r");
    // A step with an empty reply: the script waits for the error text before it answers the prompt
    // that follows.
    s.caller->add("\t\t >>> Error opening mailfile! <<<\r\n\r\n", "");
    say(kPrompt, "L\r");
    say(kPrompt, "A\r");
    enter_message(h, kEditorAskKind, arg());
    EXPECT_NE(s.sent().find("S\r\n\r\n\r\n\r\n\a\t\t >>> Error opening mailfile! <<<\r\n\r\n" +
                            std::string(kPrompt)),
              std::string::npos);
    // The listing after the failed save proves that the text is still in the editor.
    EXPECT_NE(s.sent().find("Your Public message :\r\n\n 1[keep me\r\n"), std::string::npos);
}

TEST_F(MailTest, FullDiskLeavesNoHalfMessage) {
    // The file may grow by 40 bytes only: the save fails part way through.
    const std::string old = std::string(kFrom) + "old\r\n.\r\n";
    s.write_file("PUBLIC.FG", old);
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // The new message takes 118 bytes (53 of header, 60 letters, 5 of line ends and period), so
    // the limit of 40 more is hit inside its header.
    small.rlim_cur = old.size() + 40;
    // Passing the limit raises SIGXFSZ, which ends the process by default. With the signal ignored
    // the write fails with an error that the mail code can handle.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    command("E U");
    say(" 1[", std::string(60, 'n') + "\r\r");
    say(kPrompt, "S\r");
    s.caller->add("\t\t >>> Error opening mailfile! <<<\r\n\r\n", "");
    say(kPrompt, "A\r");
    enter_message(h, kEditorAskKind, arg());
    // The limit holds for the whole process, so it is lifted before anything else is checked. Only
    // the soft limit was lowered, which is why it can be raised again.
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, old_handler);
    // The part of the message that fitted must have been taken back, leaving the old mail byte for
    // byte.
    EXPECT_EQ(s.read_file("PUBLIC.FG"), old);
    EXPECT_NE(
        s.sent().find("\a\t\t >>> Error opening mailfile! <<<\r\n\r\n" + std::string(kPrompt)),
        std::string::npos);
}

TEST_F(MailTest, FirstSaveOnAFullDiskLeavesNoMailFileAndTheHostGoesOn) {
    // Either a small tmpfs or, where that cannot be mounted, a file size limit; the two make the
    // save fail at different points and with different messages.
    SmallDisk disk(s.dir);
    RecordProperty("small_disk", disk.mounted() ? "tmpfs" : "file size limit");
    disk.leave_room(0);
    // A full disk is seen before the write; a file size limit only by the write.
    const std::string refused = disk.mounted() ? "\t\t >>> Not enough disk space for mail! <<<"
                                               : "\t\t >>> Error opening mailfile! <<<";
    command("E U");
    say(" 1[", "no room for me\r\r");
    say(kPrompt, "S\r");
    s.caller->add(refused + "\r\n\r\n", "");
    say(kPrompt, "L\r");
    say(kPrompt, "A\r");
    enter_message(h, kEditorAskKind, arg());
    // The bell, the error and the prompt have to follow each other directly. The position found is
    // also where the search for the listing starts, so that the typed text is not taken for it.
    const size_t error = s.sent().find("\a" + refused + "\r\n\r\n" + std::string(kPrompt));
    ASSERT_NE(error, std::string::npos);
    EXPECT_NE(s.sent().find("Your Public message :\r\n\n 1[no room for me\r\n", error),
              std::string::npos);
    EXPECT_FALSE(s.file_exists("PUBLIC.FG"));
    sent_since();
    // An empty PUBLIC.FG left behind would not show up in the notice, so this comes in addition to
    // the check that the file does not exist.
    mail_notice(h);
    EXPECT_EQ(sent_since(), "");
    // With room again the same caller saves the message.
    disk.free_room();
    type_message("room now\r\r", "S");
    EXPECT_EQ(s.read_file("PUBLIC.FG"), std::string(kFrom) + "room now\r\n.\r\n");
}

// The room of the file system under the test's boot directory.
std::optional<DiskSpace> room_at(const std::string& dir) {
    // A DosFs of its own, with drive number 2, which is C, mapped to the directory; the one of the
    // host under test is not touched.
    DosFs probe;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns one.
    EXPECT_TRUE(probe.map_drive(2, dir));
    // The space is asked for through an open descriptor, so a probe file is needed; it is closed
    // and removed again before the result is returned.
    DosFile f = probe.open("C:\\PROBE.TMP", OpenMode::Write, false);
    const std::optional<DiskSpace> space = disk_space(f.fd());
    (void)f.close();
    (void)probe.remove("C:\\PROBE.TMP");
    return space;
}

// Mail may be written into the disk's reserve, which uploads leave alone,
// but not into the log's share of it: there a save is refused before a byte
// is written, the caller is told so, and the message stays in the editor.
TEST_F(MailTest, MailLeavesTheLogsShareOfTheReserveFree) {
    const std::optional<DiskSpace> room = room_at(s.dir);
    ASSERT_TRUE(room.has_value());
    // Both reserves are derived from the space that is free now, so the test does not depend on
    // the size of the disk it runs on.
    const int64_t free = room->available;
    ASSERT_GT(free, 16 << 20) << "the test needs a few megabytes free";
    struct Case {
        const char* name;
        // With 16 MB free the first case reserves 24 MB; the log's half is 12 MB and 4 MB remain
        // for mail. The second reserves 32 MB and 1 GB, whose half is 512 MB more than is free.
        // That surplus keeps the outcome the same if other programs free some space meanwhile.
        int64_t reserve;  // the log's share is half of it
        bool saved;
    } cases[] = {
        {"in the reserve, above the log's share", free + free / 2, true},
        {"the log's share more than the disk has", 2 * free + (int64_t{1} << 30), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(s.dir + "/PUBLIC.FG");
        h.limits.reserve = DiskReserve{c.reserve, std::nullopt};
        // In both cases the reserve is larger than the free space, so even an upload of 0 bytes is
        // refused; mail is judged by the smaller share.
        EXPECT_FALSE(reserve_allows(room_at(s.dir), h.limits.reserve, 0)) << "an upload would stop";
        command("E U");
        say(" 1[", "into the reserve\r\r");
        say(kPrompt, "S\r");
        if (!c.saved) {
            s.caller->add("\t\t >>> Not enough disk space for mail! <<<\r\n\r\n", "");
            say(kPrompt, "L\r");
            say(kPrompt, "A\r");
        }
        // Moves the mark so that shown holds this case alone.
        sent_since();
        enter_message(h, kEditorAskKind, arg());
        const std::string shown = sent_since();
        EXPECT_EQ(s.file_exists("PUBLIC.FG"), c.saved);
        if (c.saved) {
            EXPECT_EQ(s.read_file("PUBLIC.FG"), std::string(kFrom) + "into the reserve\r\n.\r\n");
        } else {
            EXPECT_NE(shown.find("\a\t\t >>> Not enough disk space for mail! <<<\r\n\r\n" +
                                 std::string(kPrompt) +
                                 "L\r\n\r\n\r\n\r\nYour Public message :\r\n\n"
                                 " 1[into the reserve\r\n"),
                      std::string::npos)
                << shown;
        }
    }
}

// A caller saves at most the call's limit of mail, whatever the kind; a
// save that would pass it is refused whole. The SysOp at the keyboard has no
// limit, nor has anyone with 0.
TEST_F(MailTest, MailOfOneCallStopsAtTheLimit) {
    const std::string text(60, 'm');
    // Points into text, which therefore has to outlive the calls below.
    const char* lines[] = {text.c_str()};
    // 118 bytes as stored: the limit counts the header, the line ends and the closing period along
    // with the 60 letters.
    const std::string one = std::string(kFrom) + text + "\r\n.\r\n";
    const auto size = static_cast<int64_t>(one.size());
    struct Case {
        const char* name;
        bool local;
        // Two messages take 236 bytes. A limit of 246 leaves 10, too few for a third; a limit of
        // exactly 236 still lets the second in.
        int64_t limit;
        int saved;  // of three messages
    } cases[] = {
        {"a caller: two fit", false, 2 * size + 10, 2},
        {"exactly the limit", false, 2 * size, 2},
        {"the SysOp at the keyboard", true, size, 3},
        {"no limit", false, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(s.dir + "/PUBLIC.FG");
        std::filesystem::remove(s.dir + "/COMMENTS.FG");
        h.session.local = c.local;
        // The count belongs to the session and grows with each save, so every case starts as a new
        // call.
        h.session.mail_saved = 0;
        h.limits.mail_per_call = c.limit;
        // The third message goes to another file, which shows that the limit is kept over all
        // kinds together. It also leaves PUBLIC.FG with two messages in each case.
        const MailKind kinds[] = {MailKind::Public, MailKind::Public, MailKind::Comments};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(mail_append(h, kinds[i], std::nullopt, lines, 1),
                      i < c.saved ? kMailSaved : kMailOverLimit)
                << i;
        EXPECT_EQ(s.read_file("PUBLIC.FG"), one + one);
        EXPECT_EQ(s.file_exists("COMMENTS.FG"), c.saved == 3);
    }
    h.session.local = false;
    // In the editor the caller is told, and the message stays.
    h.session.mail_saved = 0;
    // One byte less than a single message needs, so the first save of the call is refused.
    h.limits.mail_per_call = size - 1;
    command("E U");
    say(" 1[", text + "\r\r");
    say(kPrompt, "S\r");
    s.caller->add("\t\t >>> Mail limit for this call reached! <<<\r\n\r\n", "");
    say(kPrompt, "L\r");
    say(kPrompt, "A\r");
    sent_since();
    enter_message(h, kEditorAskKind, arg());
    EXPECT_NE(sent_since().find("\a\t\t >>> Mail limit for this call reached! <<<\r\n\r\n" +
                                std::string(kPrompt) +
                                "L\r\n\r\n\r\n\r\nYour Public message :\r\n\n 1[" + text + "\r\n"),
              std::string::npos);
    // The file still holds the two messages of the last case above; the refused save has added
    // nothing.
    EXPECT_EQ(s.read_file("PUBLIC.FG"), one + one);
}

// A file of length 0 is treated like a missing one by the notice, by R and by K. The notice has no
// pause scripted, and K ends without asking for a confirmation.
TEST_F(MailTest, EmptyMailFilesCountAsNone) {
    s.write_file("Alice.FG", "");
    s.write_file("PUBLIC.FG", "");
    mail_notice(h);
    EXPECT_EQ(sent_since(), "");
    command("R U");
    say(kPressEnter, "\r");
    read_mail(h, arg());
    EXPECT_NE(sent_since().find("\t\tSorry - no public mail to read. "), std::string::npos);
    command("K P");
    say(kPressEnter, "\r");
    kill_mail(h, arg());
    EXPECT_NE(sent_since().find("\t\tNo Personal mail to delete."), std::string::npos);
}

TEST_F(MailTest, TwentyFullLinesThenInsertReportsTheMaximum) {
    command("E U");
    // Each line is typed when its number appears (the receive ring holds 1 KB).
    for (int i = 0; i < 20; ++i) {
        char number[8];
        // The number is two wide, as in " 1[" and "20[", so each step waits for its own line.
        std::snprintf(number, sizeof number, "%2d[", i + 1);
        // A full line ending in a space ends the line; the twentieth needs Enter.
        say(number, std::string(69, static_cast<char>('a' + i)) + (i == 19 ? " \r" : " "));
    }
    // At 20 lines the command is refused before it asks for a line number, and the prompt comes
    // back for the S.
    say(kPrompt, "I\r");
    say(kPrompt, "S\r");
    enter_message(h, kEditorAskKind, arg());
    EXPECT_NE(s.sent().find("I\r\n\r\n\r\n\a\t\tMessage at maximum line count!\r\n\r\n"),
              std::string::npos);
    std::string file = s.read_file("PUBLIC.FG");
    // The twentieth line, 'a' + 19 being 't', is stored with its trailing blank and followed
    // directly by the end line.
    EXPECT_NE(file.find("\r\n" + std::string(69, 't') + " \r\n.\r\n"), std::string::npos);
    // Each line is 70 characters and a line end, 72 bytes; the closing period and its line end add
    // 3.
    EXPECT_EQ(file.size(), std::strlen(kFrom) + 20 * 72 + 3);
}

TEST_F(MailTest, LineEditorOperations) {
    // 33 + 5 + 32 characters, a line that fills all 70 columns, so that a replacement one letter
    // longer must lose something at the end.
    const std::string seventy = std::string(33, 'x') + " cat " + std::string(32, 'y');
    ASSERT_EQ(seventy.size(), 70u);
    struct Case {
        const char* name;
        std::string text;  // typed lines, ending with the empty line
        // Each prompt is given by its last words, enough for the script to recognise it; the S
        // that saves the message is added for all cases in the loop.
        std::vector<std::pair<std::string, std::string>> steps;  // prompt, answer
        std::string saved;                                       // the message lines in the file
    };
    // The limits of a replacement: "tiger" makes 72 characters of the 70, and two y are cut. With
    // 40 x, a blank and 28 r the line reaches 69, and the rest is dropped. With 27 r it is 68, so
    // " tail" is still added and cut to " t" at column 70. Wrong line numbers, an empty insertion
    // and a source that is not found leave the text as it was.
    const Case cases[] = {
        {"Enter alone keeps the line",
         "one\rtwo\r\r",
         {{kPrompt, "D\r"}, {"delete : ", "2\r"}, {"? ([Y]/{N}) ", "\r"}},
         "one\r\ntwo\r\n"},
        {"delete the first line",
         "one\rtwo\r\r",
         {{kPrompt, "d\r"}, {"delete : ", "1\r"}, {"? ([Y]/{N}) ", "y\r"}},
         "two\r\n"},
        {"delete out of range", "one\r\r", {{kPrompt, "D\r"}, {"delete : ", "5\r"}}, "one\r\n"},
        {"insert after the last line",
         "one\rtwo\r\r",
         {{kPrompt, "I\r"}, {"after line #", "2\r"}, {" 3[", "three\r"}},
         "one\r\ntwo\r\nthree\r\n"},
        {"insert in the middle",
         "one\rtwo\r\r",
         {{kPrompt, "i\r"}, {"after line #", "1\r"}, {" 2[", "half\r"}},
         "one\r\nhalf\r\ntwo\r\n"},
        {"insert an empty line",
         "one\r\r",
         {{kPrompt, "I\r"}, {"after line #", "1\r"}, {" 2[", "\r"}},
         "one\r\n"},
        {"insert before line 1 is impossible",
         "one\r\r",
         {{kPrompt, "I\r"}, {"after line #", "0\r"}},
         "one\r\n"},
        {"same length replacement keeps 70",
         seventy + "\r",
         {{kPrompt, "E\r"}, {"edit : ", "1\r"}, {"replaced : ", "cat\r"}, {"string : ", "dog\r"}},
         std::string(33, 'x') + " dog " + std::string(32, 'y') + "\r\n"},
        {"longer replacement cuts the end",
         seventy + "\r",
         {{kPrompt, "E\r"}, {"edit : ", "1\r"}, {"replaced : ", "cat\r"}, {"string : ", "tiger\r"}},
         (std::string(33, 'x') + " tiger " + std::string(32, 'y')).substr(0, 70) + "\r\n"},
        {"replacement reaching 69 drops the rest",
         std::string(40, 'x') + " end tail\r\r",
         {{kPrompt, "E\r"},
          {"edit : ", "1\r"},
          {"replaced : ", "end\r"},
          {"string : ", std::string(28, 'r') + "\r"}},
         std::string(40, 'x') + " " + std::string(28, 'r') + "\r\n"},
        {"replacement below 69 keeps the rest",
         std::string(40, 'x') + " end tail\r\r",
         {{kPrompt, "E\r"},
          {"edit : ", "1\r"},
          {"replaced : ", "end\r"},
          {"string : ", std::string(27, 'r') + "\r"}},
         std::string(40, 'x') + " " + std::string(27, 'r') + " t\r\n"},
        {"source not found",
         "one\r\r",
         {{kPrompt, "E\r"}, {"edit : ", "1\r"}, {"replaced : ", "zzz\r"}, {"string : ", "a\r"}},
         "one\r\n"},
        {"a leading period is kept behind a space",
         "first\r.second\r\r",
         {},
         "first\r\n .second\r\n"},
    };
    for (const Case& c : cases) {
        // Saving appends, and the comparison below is of the whole file, so the message of the
        // previous case has to go.
        std::filesystem::remove(s.dir + "/PUBLIC.FG");
        command("E U");
        say(" 1[", c.text);
        for (const auto& [prompt, answer] : c.steps) say(prompt, answer);
        say(kPrompt, "S\r");
        enter_message(h, kEditorAskKind, arg());
        EXPECT_EQ(s.read_file("PUBLIC.FG"), std::string(kFrom) + c.saved + ".\r\n") << c.name;
        sent_since();
    }
}

TEST_F(MailTest, EditShowsTheChangedLineAndNotFound) {
    command("E U");
    say(" 1[", "the cat sat\r\r");
    say(kPrompt, "E\r");
    say("edit : ", "1\r");
    say("replaced : ", "cat\r");
    say("string : ", "dog\r");
    // The second edit looks for a text that is not in the line. The replacement is asked for all
    // the same, and the failure is reported after it.
    say(kPrompt, "E\r");
    say("edit : ", "1\r");
    say("replaced : ", "cow\r");
    say("string : ", "pig\r");
    say(kPrompt, "A\r");
    enter_message(h, kEditorAskKind, arg());
    // The line is shown with its number before the edit and again after it.
    const std::string edit = std::string(kPrompt) +
                             "E\r\n\r\nMessage line number to edit : 1\r\n\r\n" +
                             " 1[the cat sat\r\n\r\nEnter string to be replaced : cat\r\n\r\n" +
                             "   Enter replacement string : dog\r\n\r\n\r\n 1[the dog sat\r\n\r\n";
    EXPECT_NE(s.sent().find(edit), std::string::npos);
    EXPECT_NE(s.sent().find("pig\r\n\r\n\tSource string not found!\r\n\a"), std::string::npos);
}

TEST_F(MailTest, SysOpChatAtThePromptLeavesTheMessageIntact) {
    // The chat types lines of its own meanwhile.
    h.hooks.chat = [](Host& host) {
        EditLines chat{};
        std::strcpy(chat[0].data(), "chat text");
        put_both(host, chat[0].data());
    };
    command("E U");
    say(" 1[", "line one\rline two\r\r");
    // Lets the prompt appear without an answer, so that the editor is still waiting when the key
    // arrives.
    s.caller->add(kPrompt, "");
    // F1 at the console while the prompt waits (30 s in).
    s.console.schedule_key(s.clock.now_ms() + 30000, 0);
    s.console.schedule_key(s.clock.now_ms() + 30000, 59);
    // The prompt is shown again after the chat, and this answer belongs to that second one.
    say(kPrompt, "S\r");
    enter_message(h, kEditorAskKind, arg());
    EXPECT_NE(s.sent().find(std::string(kPrompt) + "\a"), std::string::npos);  // the chat ran
    const std::string file = s.read_file("PUBLIC.FG");
    // Just the last 25 bytes, from the line end before the text: the header carries a time that
    // the 30 seconds of waiting have moved on.
    EXPECT_EQ(file.substr(file.size() - 25), "\r\nline one\r\nline two\r\n.\r\n");
}

TEST_F(MailTest, MailFilesOfAnyShapeAreShown) {
    struct Case {
        const char* name;
        std::string file;
        const char* must_show;
    };
    // A missing end line does not lose the text, and lines ending in LF alone are sent with CR LF.
    // In the third case "\x1a" is followed by an h, which is no hex digit; a word starting with a
    // to f would become part of the escape.
    const Case cases[] = {
        {"no end line", "FROM: x\r\n\r\n\r\nno end", "no end\r\n"},
        {"LF only", "FROM: x\n\nbody\n.\n", "body\r\n"},
        {"Ctrl-Z ends it", "FROM: x\r\nbody\r\n\x1ahidden\r\n.\r\n", "body\r\n"},
    };
    for (const Case& c : cases) {
        s.write_file("PUBLIC.FG", c.file);
        command("R U");
        say(kPressEnter, "\r");
        read_mail(h, arg());
        std::string out = sent_since();
        EXPECT_NE(out.find(c.must_show), std::string::npos) << c.name;
        EXPECT_EQ(out.find("hidden"), std::string::npos) << c.name;
        // A file of an odd shape must still count as mail and not bring the "no public mail" text.
        EXPECT_EQ(out.find("Sorry"), std::string::npos) << c.name;
    }
}

}  // namespace
}  // namespace fg
