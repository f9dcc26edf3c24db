// Command L: the exact rows of a small fixture directory, the rows of an
// empty root and of one that ends on a full row, the Continue pauses, and
// long Linux names listed (and reached by C and T) by their short names.
#include "files/dir_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>

#include "files/dir_change.h"
#include "files/type_file.h"
#include "tests/support/session_host.h"

namespace fg {
namespace {

constexpr const char* kPressEnter = "\t\tPress <ENTER> to Continue...";
constexpr const char* kContinue = "\t\tContinue? ({Y}/[N]) ";
constexpr time_t kFixedTime = 631152000;  // 1 Jan 1990: the listing must not depend on it

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class DirListTest : public ::testing::Test {
protected:
    DirListTest() : h(s.h) { h.session.user = 0; }

    std::string path(const std::string& rel) { return s.dir + "/" + rel; }
    void make_dir(const std::string& rel) { ASSERT_EQ(::mkdir(path(rel).c_str(), 0755), 0); }
    void make_file(const std::string& rel, size_t size, mode_t mode = 0644) {
        s.write_file(rel, std::string(size, 'x'));
        const utimbuf t{kFixedTime, kFixedTime};
        ASSERT_EQ(::utime(path(rel).c_str(), &t), 0);
        ASSERT_EQ(::chmod(path(rel).c_str(), mode), 0);
    }
    void enter(const char* dos_dir) { ASSERT_EQ(try_change_dir(h, dos_dir), 0); }
    // The listing as the caller got it, Enter pressed at the closing pause.
    std::string listing() {
        s.caller->add(kPressEnter, "\r");
        const size_t before = s.sent().size();
        list_directory(h);
        EXPECT_TRUE(s.caller->script_done());
        return s.sent().substr(before);
    }

    SessionHost s;
    Host& h;
};

TEST_F(DirListTest, FixtureDirectoryByteForByte) {
    make_dir("FILES");
    make_dir("FILES/SUB");
    make_dir("FILES/.hidedir");  // hidden: not listed
    make_file("FILES/A.B", 5);
    make_file("FILES/LONGNAME.TXT", 1234);
    make_file("FILES/NAME8CHR", 7);
    make_file("FILES/README", 0);
    make_file("FILES/RO.TXT", 42, 0444);  // read-only files are listed
    make_file("FILES/.secret", 10);       // hidden
    enter("FILES");
    const std::string expected =
        "\r\n\r\n\r\n"
        "  Directory for C:\\FILES\r\n\n"
        "  Sub-Directories : \r\n"
        "\t.\t\t..\t\tSUB\t\t\r\n"
        "\n  Files : \r\n"
        "\tA.B\t      5 \tLONGNAME.TXT  1234\tNAME8CHR      7 \r\n"
        "\tREADME\t      0 \tRO.TXT\t      42\t\r\n"
        "\t\tPress <ENTER> to Continue...\r\n\r\n";
    EXPECT_EQ(listing(), expected);
}

TEST_F(DirListTest, RootListings) {
    // An empty root finds nothing at all: only the two headings.
    EXPECT_EQ(listing(),
              "\r\n\r\n\r\n  Directory for C:\\\r\n\n  Sub-Directories : \r\n"
              "\t\tPress <ENTER> to Continue...\r\n\r\n");

    // Five directories fill the first row; the file after them leaves a
    // second row of no name at all. A directory with no files ends with two
    // line breaks after the heading.
    for (const char* d : {"A", "B", "C", "D", "LONGDIR8"}) make_dir(d);
    make_file("Z.TXT", 123456);
    EXPECT_EQ(listing(),
              "\r\n\r\n\r\n  Directory for C:\\\r\n\n  Sub-Directories : \r\n"
              "\tA\t\tB\t\tC\t\tD\t\tLONGDIR8\r\n"
              "\t\r\n"
              "\n  Files : \r\n"
              "\tZ.TXT\t      123456\t\r\n"
              "\t\tPress <ENTER> to Continue...\r\n\r\n");
    ASSERT_EQ(::unlink(path("Z.TXT").c_str()), 0);
    const std::string out = listing();
    EXPECT_NE(out.find("\tA\t\tB\t\tC\t\tD\t\tLONGDIR8\r\n\n  Files : \r\n\r\n\r\n\t\tPress"),
              std::string::npos)
        << out;
}

TEST_F(DirListTest, Paging) {
    struct Case {
        const char* name;
        int dirs;  // sub-directories besides . and ..
        int files;
        const char* answers;  // one per Continue question
        bool files_heading;
    };
    const Case cases[] = {
        // 105 names: 21 full rows, the pause after the 21st.
        {"21 directory rows, go on", 103, 0, "y", true},
        {"21 directory rows, stop", 103, 0, "N", false},
        // 20 rows leave too little room for the files: a pause before them.
        {"20 directory rows", 98, 0, "\r", true},
        {"18 directory rows", 88, 0, "n", false},
        {"17 directory rows: no pause", 83, 3, "", true},
        // Files sort before the directories and end no row of their own.
        // One directory row, the heading as two, then the 18th file row.
        {"file rows", 0, 60, "Y", true},
        {"file rows, stop", 0, 60, "n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = std::string("P") + std::to_string(&c - cases);
        make_dir(dir);
        for (int i = 0; i < c.dirs; ++i) make_dir(dir + "/D" + std::to_string(100 + i));
        for (int i = 0; i < c.files; ++i) make_file(dir + "/A" + std::to_string(100 + i), 1);
        enter(("C:\\" + dir).c_str());
        for (const char* a = c.answers; *a != '\0'; ++a)
            s.caller->add(kContinue, std::string(1, *a) + "\r");
        const std::string out = listing();
        EXPECT_EQ(count_of(out, kContinue), std::string(c.answers).size());
        EXPECT_EQ(out.find("  Files : ") != std::string::npos, c.files_heading);
        if (c.dirs >= 103) {
            // 21 rows between the heading and the pause.
            const size_t from = out.find("Sub-Directories : \r\n") + 20;
            EXPECT_EQ(count_of(out.substr(from, out.find(kContinue) - from), "\r\n"), 21u);
        }
        if (c.files == 60) {
            const size_t from = out.find("  Files : \r\n") + 12;
            const std::string rows = out.substr(from, out.find(kContinue) - from);
            EXPECT_EQ(count_of(rows, "\r\n"), 18u);
            EXPECT_EQ(out.find("A159") != std::string::npos, c.answers[0] != 'n');
        }
        ASSERT_EQ(try_change_dir(h, "C:\\"), 0);
    }
}

// Linux names that are no DOS names are listed by their short names, in
// the same columns, and C and T take those names.
TEST_F(DirListTest, LongNamesAreListedAndReachedByShortNames) {
    make_dir("FILES");
    make_dir("FILES/Retro Games");
    make_file("FILES/retro-games-collection.zip", 1234);
    make_file("FILES/My File.txt", 7);
    make_file("FILES/t10k.bin", 12);
    s.write_file("FILES/Retro Games/read me first.txt", "inside\r\n");
    enter("FILES");
    EXPECT_EQ(listing(),
              "\r\n\r\n\r\n"
              "  Directory for C:\\FILES\r\n\n"
              "  Sub-Directories : \r\n"
              "\t.\t\t..\t\tRETROG~1\t\r\n"
              "\n  Files : \r\n"
              "\tMYFILE~1.TXT  7 \tRETRO-~1.ZIP  1234\tt10k.bin      12\r\n"
              "\t\tPress <ENTER> to Continue...\r\n\r\n");
    enter("retrog~1");
    EXPECT_EQ(h.os.fs.getcwd(), "C:\\FILES\\Retro Games");
    h.session.expert = true;
    const size_t before = s.sent().size();
    type_file(h, "README~1.TXT");
    EXPECT_NE(s.sent().find("inside\r\n", before), std::string::npos) << s.sent().substr(before);
}

TEST_F(DirListTest, ExpertModeSkipsThePauseAndLocalReadsTheKeyboard) {
    h.session.expert = true;
    const size_t before = s.sent().size();
    list_directory(h);
    EXPECT_EQ(s.sent().substr(before).find(kPressEnter), std::string::npos);

    // A local session pauses on the keyboard and sends nothing to the port.
    h.session.expert = false;
    h.session.local = true;
    for (int i = 0; i < 103; ++i) make_dir(std::string("D").append(std::to_string(100 + i)));
    s.console.push_keys("n\r\r");
    const size_t sent = s.sent().size();
    list_directory(h);
    EXPECT_EQ(s.sent().size(), sent);
    EXPECT_NE(s.console.output().find("Continue? ({Y}/[N])"), std::string::npos);
    EXPECT_EQ(s.console.output().find("  Files : "), std::string::npos);
}

}  // namespace
}  // namespace fg
