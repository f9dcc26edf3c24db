// Command C: every error with its text, chained and typed
// paths, and the access rules against every form of path a caller can type
// (relative, ".." chains, drive-relative, any case, trailing backslashes,
// links that lead elsewhere). A refused change leaves the drive, the
// directory and the named drive's own directory as they were.
#include "files/dir_change.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "files/dir_list.h"
#include "files/type_file.h"
#include "tests/support/session_host.h"

namespace fg {
namespace {

constexpr const char* kPressEnter = "\t\tPress <ENTER> to Continue...";
constexpr const char* kSuccess = "\t\tDirectory change successful";
constexpr const char* kBadDrive = "\t\t\tInvalid Drive specification!";
constexpr const char* kNoDrive = "\t\t\t\tUnable to access drive!";
constexpr const char* kNoPath = "\t\t\tUnable to access path!";
constexpr const char* kNotFound = "\t\tDirectory change failed - path not found!";
constexpr const char* kSecurity = "\tSorry - insufficient security to access new path";
constexpr int kDriveD = 3;
constexpr int kAlice = 0, kBob = 1, kSysop = 2;  // levels 5, 1 and 10

// Drive C: FILES (the start-up directory) with SUB, PRIVATE (level 9) with
// INNER, PUB with a link into PRIVATE and one out of the drive, Mixed
// (level 6).
// Drive D: (level 3) with SECRET (level 9) and OPEN. Default level 4.
class DirChangeTest : public ::testing::Test {
protected:
    DirChangeTest() : h(s.h) {
        char tmpl[] = "/tmp/fg-drive-d-XXXXXX";
        d_dir = mkdtemp(tmpl);
        for (const char* d : {"FILES", "FILES/SUB", "PRIVATE", "PRIVATE/INNER", "PUB", "Mixed"})
            EXPECT_EQ(::mkdir((s.dir + "/" + d).c_str(), 0755), 0) << d;
        for (const char* d : {"SECRET", "OPEN"})
            EXPECT_EQ(::mkdir((d_dir + "/" + d).c_str(), 0755), 0) << d;
        EXPECT_EQ(::symlink("../PRIVATE", (s.dir + "/PUB/TOPRIV").c_str()), 0);
        EXPECT_EQ(::symlink(d_dir.c_str(), (s.dir + "/PUB/OUT").c_str()), 0);
        EXPECT_TRUE(s.fs.map_drive(kDriveD, d_dir));
        HostConfig& c = h.cfg;
        c.start_dir = "C:\\FILES";
        c.chdir_level = 0;
        add_rule("C:\\PRIVATE", 9);
        add_rule("D:", 3);
        add_rule("D:\\SECRET", 9);
        add_rule("C:\\FILES\\SUB", 0);
        add_rule("C:\\MIXED", 6);
        c.default_access = 4;
        h.session.user = kAlice;
        reset();
    }
    ~DirChangeTest() override { std::filesystem::remove_all(d_dir); }

    void add_rule(const char* path, int level) {
        h.cfg.rules[static_cast<size_t>(h.cfg.rule_count++)] = AccessRule{path, level};
    }
    // Drive D at its root, the caller in C:\FILES.
    void reset() {
        ASSERT_TRUE(s.fs.chdir("D:\\"));
        ASSERT_TRUE(s.fs.chdir("C:\\FILES"));
    }
    std::string since(size_t at) const { return s.sent().substr(at); }

    SessionHost s;
    Host& h;
    std::string d_dir;
};

TEST_F(DirChangeTest, EveryPathFormMeetsTheRules) {
    struct Case {
        int user;
        const char* path;
        const char* message;  // nullptr: the change succeeds
        const char* lands;    // where the caller stands afterwards
    };
    const Case cases[] = {
        {kAlice, "SUB", nullptr, "C:\\FILES\\SUB"},
        {kAlice, "..", nullptr, "C:\\"},
        {kAlice, "\\..\\..\\..", nullptr, "C:\\"},
        {kAlice, "c:\\mixed", kSecurity, "C:\\FILES"},  // the rule spells it MIXED
        {kSysop, "c:\\mixed", nullptr, "C:\\Mixed"},    // current as spelled on disk
        {kAlice, "\\PRIVATE", kSecurity, "C:\\FILES"},
        {kAlice, "..\\PRIVATE", kSecurity, "C:\\FILES"},
        {kAlice, "SUB\\..\\..\\PRIVATE", kSecurity, "C:\\FILES"},
        {kAlice, "..\\..\\..\\private", kSecurity, "C:\\FILES"},
        {kAlice, "\\PRIVATE\\", kSecurity, "C:\\FILES"},
        {kAlice, "\\PRIVATE\\\\", kSecurity, "C:\\FILES"},
        {kAlice, "/Private/.", kSecurity, "C:\\FILES"},
        {kAlice, "C:\\PRIVATE", kSecurity, "C:\\FILES"},
        {kAlice, "c:\\pRiVaTe\\INNER\\..", kSecurity, "C:\\FILES"},
        {kAlice, "\\PUB\\TOPRIV", kSecurity, "C:\\FILES"},  // a link into PRIVATE
        {kAlice, "\\PUB\\OUT", kNotFound, "C:\\FILES"},     // a link off the drive
        {kAlice, "C:\\PUB\\OUT", kNoPath, "C:\\FILES"},
        {kAlice, "C:PRIVATE", nullptr, "C:\\FILES"},                  // only the drive counts
        {kAlice, "\\PRIVATE\\INNER", nullptr, "C:\\PRIVATE\\INNER"},  // a rule is one directory
        {kSysop, "\\PRIVATE", nullptr, "C:\\PRIVATE"},
        {kBob, "\\PUB", kSecurity, "C:\\FILES"},   // the default level
        {kBob, "SUB", nullptr, "C:\\FILES\\SUB"},  // its own rule
        {kBob, "D:", kSecurity, "C:\\FILES"},      // the drive rule
        {kBob, "d:\\OPEN", kSecurity, "C:\\FILES"},
        {kAlice, "D:", nullptr, "D:\\"},
        {kAlice, "d:\\open\\", nullptr, "D:\\OPEN"},
        {kAlice, "D:\\SECRET", kSecurity, "C:\\FILES"},
        {kAlice, "D:\\OPEN\\..\\secret", kSecurity, "C:\\FILES"},
        {kAlice, "D:SECRET", nullptr, "D:\\"},
        {kAlice, "D:\\NOPE", kNoPath, "C:\\FILES"},
        {kAlice, "Q:\\", kNoDrive, "C:\\FILES"},
        {kAlice, "q:", kNoDrive, "C:\\FILES"},
        {kAlice, "1:", kBadDrive, "C:\\FILES"},
        {kAlice, "::", kBadDrive, "C:\\FILES"},
        {kAlice, "C:\\NOPE", kNoPath, "C:\\FILES"},
        {kAlice, "NOPE", kNotFound, "C:\\FILES"},
        {kAlice, "", kNotFound, "C:\\FILES"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " as user " + std::to_string(c.user));
        reset();
        h.session.user = c.user;
        const size_t at = s.sent().size();
        const int result = try_change_dir(h, c.path);
        EXPECT_EQ(s.fs.getcwd(), c.lands);
        EXPECT_EQ(s.fs.getcwd(kDriveD), c.lands[0] == 'D' ? c.lands : "D:\\");
        if (c.message == nullptr) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(s.fs.getcwd(), c.lands);
            EXPECT_EQ(since(at), "");
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(s.fs.getcwd(), "C:\\FILES");
            EXPECT_EQ(since(at), std::string("\r\n\r\n\a") + c.message + "\r\n\r\n");
        }
    }
}

TEST_F(DirChangeTest, RefusedChangeKeepsTheNamedDrivesDirectory) {
    // Drive D stands in OPEN; a refused D:\SECRET leaves it there, so D: alone
    // still leads to OPEN.
    ASSERT_EQ(try_change_dir(h, "D:\\OPEN"), 0);
    ASSERT_EQ(try_change_dir(h, "C:\\FILES"), 0);
    EXPECT_EQ(try_change_dir(h, "D:\\SECRET"), -1);
    EXPECT_EQ(s.fs.getcwd(kDriveD), "D:\\OPEN");
    EXPECT_EQ(try_change_dir(h, "D:"), 0);
    EXPECT_EQ(s.fs.getcwd(), "D:\\OPEN");

    // A drive whose own directory needs more than the caller has refuses D:
    // alone, though the drive rule lets the caller in.
    h.session.user = kSysop;
    ASSERT_EQ(try_change_dir(h, "D:\\SECRET"), 0);
    ASSERT_EQ(try_change_dir(h, "C:\\FILES"), 0);
    h.session.user = kAlice;
    EXPECT_EQ(try_change_dir(h, "D:"), -1);
    EXPECT_EQ(s.fs.getcwd(), "C:\\FILES");
    EXPECT_EQ(s.fs.getcwd(kDriveD), "D:\\SECRET");
}

TEST_F(DirChangeTest, ListingAfterARefusalShowsThePreviousDirectory) {
    ASSERT_EQ(try_change_dir(h, "SUB"), 0);
    EXPECT_EQ(try_change_dir(h, "D:\\SECRET"), -1);
    s.caller->add(kPressEnter, "\r");
    const size_t at = s.sent().size();
    list_directory(h);
    EXPECT_NE(since(at).find("  Directory for C:\\FILES\\SUB\r\n"), std::string::npos);
    EXPECT_NE(since(at).find("\t.\t\t..\t\t\r\n"), std::string::npos);
}

TEST_F(DirChangeTest, StartDirectoryIsAlwaysOpen) {
    // The default level would refuse C:\FILES to Bob, but it is where every
    // session starts, so he may always return to it.
    h.session.user = kBob;
    h.cfg.default_access = 6;
    add_rule("C:\\FILES", 10);
    ASSERT_EQ(try_change_dir(h, "SUB"), 0);
    EXPECT_EQ(try_change_dir(h, ".."), 0);
    EXPECT_EQ(s.fs.getcwd(), "C:\\FILES");
}

TEST_F(DirChangeTest, VanishedDirectoryAfterARefusalFallsBackToTheStart) {
    ASSERT_EQ(::mkdir((s.dir + "/FILES/GONE").c_str(), 0755), 0);
    ASSERT_EQ(try_change_dir(h, "GONE"), 0);
    ASSERT_EQ(::rmdir((s.dir + "/FILES/GONE").c_str()), 0);
    EXPECT_EQ(try_change_dir(h, "\\PRIVATE"), -1);
    EXPECT_EQ(s.fs.getcwd(), "C:\\FILES");
    EXPECT_EQ(s.fs.getcwd(), "C:\\FILES");
}

TEST_F(DirChangeTest, DirectoryTooLongForTheCurrentDirectoryIsNotEntered) {
    // C:\FILES\ and 56 more characters is 65, more than the 63 a current
    // directory may hold.
    const std::string deep = std::string(27, 'A') + "/" + std::string(28, 'B');
    std::filesystem::create_directories(s.dir + "/FILES/" + deep);
    EXPECT_EQ(try_change_dir(h, std::string(27, 'A')), 0);
    EXPECT_EQ(try_change_dir(h, std::string(28, 'B')), -1);
    EXPECT_EQ(s.fs.getcwd(), "C:\\FILES\\" + std::string(27, 'A'));
    EXPECT_EQ(try_change_dir(h, "C:\\FILES\\" + deep), -1);
    EXPECT_NE(s.sent().rfind(kNoPath), std::string::npos);
    EXPECT_EQ(s.fs.getcwd(), "C:\\FILES\\" + std::string(27, 'A'));
}

TEST_F(DirChangeTest, FileNamesStayInTheCurrentDirectory) {
    // T (like D and U) takes a name, never a path: nothing of another
    // directory or drive is shown, whatever the spelling.
    s.write_file("SECRET.TXT", "root secret\r\n");
    s.write_file("PRIVATE/SECRET.TXT", "private secret\r\n");
    std::ofstream(d_dir + "/SECRET.TXT") << "drive d secret\r\n";
    h.session.expert = true;
    for (const char* name : {"C:SECRET.TXT", "..\\SECRET", "\\SECRET.TXT", "/SECRET.TXT",
                             "D:SECRET.TXT", "../SECRET"}) {
        SCOPED_TRACE(name);
        const size_t at = s.sent().size();
        type_file(h, name);
        EXPECT_NE(since(at).find("\tIllegal path/filename!"), std::string::npos);
        EXPECT_EQ(since(at).find("secret"), std::string::npos);
    }
    for (const char* name : {"..", "."}) {  // legal names, but no file
        SCOPED_TRACE(name);
        const size_t at = s.sent().size();
        type_file(h, name);
        EXPECT_NE(since(at).find(" not found!!"), std::string::npos);
    }
    EXPECT_EQ(s.fs.getcwd(), "C:\\FILES");
}

TEST_F(DirChangeTest, CommandDialogues) {
    struct Case {
        const char* name;
        int chdir_level;
        int user;
        const char* arg;    // chained path, or empty
        const char* typed;  // at the prompt, or nullptr when none comes
        bool expert;
        std::string shown;  // everything the caller got
        const char* lands;
    };
    // The pause, and the line end of the Enter that answers it.
    const std::string enter = std::string(kPressEnter) + "\r\n\r\n";
    const std::string prompt = "\r\n\r\n\r\n Enter new path : ";
    const std::string success = std::string("\r\n\r\n\r\n") + kSuccess + "\r\n\r\n";
    const Case cases[] = {
        {"at the CHDIR: level", 5, kAlice, "SUB", nullptr, false, success + enter,
         "C:\\FILES\\SUB"},
        {"chained, up to the first space", 0, kAlice, "\\PUB and more", nullptr, true, success,
         "C:\\PUB"},
        {"typed", 0, kAlice, "", "..\r", false, prompt + "..\r\n" + success + enter, "C:\\"},
        {"typed, empty", 0, kAlice, "", "\r", false, prompt + "\r\n\r\n" + enter, "C:\\FILES"},
        {"typed, refused", 0, kAlice, "", "\\private\r", true,
         prompt + "\\private\r\n\r\n\r\n\a" + kSecurity + "\r\n\r\n", "C:\\FILES"},
        {"chained, error", 0, kAlice, "1:", nullptr, false,
         std::string("\r\n\r\n\a") + kBadDrive + "\r\n\r\n" + enter, "C:\\FILES"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        h.cfg.chdir_level = c.chdir_level;
        h.session.user = c.user;
        h.session.expert = c.expert;
        if (c.typed != nullptr) s.caller->add(" Enter new path : ", c.typed);
        if (!c.expert) s.caller->add(kPressEnter, "\r");
        const size_t at = s.sent().size();
        change_directory(h, c.arg);
        EXPECT_TRUE(s.caller->script_done());
        EXPECT_EQ(since(at), c.shown);
        EXPECT_EQ(s.fs.getcwd(), c.lands);
    }
}

TEST_F(DirChangeTest, TypedPathCountsAfterATimeout) {
    // SUB typed without Enter: after 60 s the line ends and SUB is used; the
    // closing pause then runs out as well.
    h.session.expert = false;
    s.caller->add(" Enter new path : ", "SUB");
    change_directory(h, "");
    EXPECT_EQ(s.fs.getcwd(), "C:\\FILES\\SUB");
    EXPECT_NE(s.sent().find(kSuccess), std::string::npos);
}

TEST_F(DirChangeTest, LocalSessionReadsThePathFromTheKeyboard) {
    h.session.local = true;
    s.console.push_keys("d:\\open\r\r");
    change_directory(h, "");
    EXPECT_EQ(s.fs.getcwd(), "D:\\OPEN");
    EXPECT_EQ(s.sent(), "");
    EXPECT_NE(s.console.output().find("Directory change successful"), std::string::npos);
}

}  // namespace
}  // namespace fg
