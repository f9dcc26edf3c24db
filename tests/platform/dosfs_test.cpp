// DOS drives over host directories: path mapping, current directories,
// directory searches, text mode and write errors.
#include "platform/dosfs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/options.h"

namespace fg {
namespace {

namespace fs = std::filesystem;

// Drives are counted from A as 0, so C is 2 and D is 3. By the same count the 7 passed to getcwd
// below is H.
constexpr int kC = 2;
constexpr int kD = 3;

// Replaces whatever the file held. The stream closes on return, so the bytes are in the file
// before the code under test opens it.
void write_file(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// A file that cannot be opened reads as an empty string, so tests that expect a file to be gone
// ask exists() instead.
std::string read_host(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string process_cwd() {
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? buf : "";
}

// A temporary tree as drive C: (and part of it as drive D:), with links that
// stay inside and links that leave. The process's directory is put back after.
class DosFsTest : public ::testing::Test {
protected:
    // Builds base_/c as drive C:, with c/Docs mapped a second time as D:, and base_/outside as the
    // place that no drive may reach. Tests start in C:\Docs, and their relative paths depend on
    // that.
    void SetUp() override {
        saved_cwd_ = process_cwd();
        char tmpl[] = "/tmp/fg_dosfs_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        // The kernel reports the process's directory with links resolved. If /tmp is itself a
        // link, paths built from the bare template would not equal what process_cwd() returns.
        base_ = fs::canonical(tmpl);
        root_ = base_ / "c";
        outside_ = base_ / "outside";
        fs::create_directories(root_ / "FILES");
        fs::create_directories(root_ / "Docs" / "Sub");
        fs::create_directories(outside_);
        write_file(root_ / "FILES" / "A.TXT", "hello");
        write_file(root_ / "Docs" / "ReadMe.txt", "read me");
        // Two names that differ only in case, so that an exact match can be told from a caseless
        // one. The host file system has to be case-sensitive for both to exist.
        write_file(root_ / "REPORT.TXT", "upper");
        write_file(root_ / "Report.txt", "mixed");
        write_file(outside_ / "secret.txt", "secret");
        // A relative target is resolved from the directory that holds the link: this one is
        // c/FILES, and the next leads to base_/outside, beside the drive's root.
        fs::create_directory_symlink("FILES", root_ / "inside");
        fs::create_directory_symlink("../outside", root_ / "escape");
        fs::create_symlink(outside_ / "secret.txt", root_ / "abs_escape.txt");
        // Points to c/FILES, which is inside C: but outside D:, whose root is c/Docs. The same
        // link must therefore work through one drive and fail through the other.
        fs::create_directory_symlink("../FILES", root_ / "Docs" / "up");
        ASSERT_TRUE(dfs_.map_drive(kC, root_.string()));
        ASSERT_TRUE(dfs_.map_drive(kD, (root_ / "Docs").string()));
        ASSERT_TRUE(dfs_.chdir("C:\\Docs"));
    }
    // Leaves the temporary tree before deleting it, since the tests move the whole process and the
    // next test must not start in a directory that has gone.
    void TearDown() override {
        ASSERT_EQ(::chdir(saved_cwd_.c_str()), 0);
        fs::permissions(base_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(base_);
    }
    // The empty case is separate because root_ / "" would end in a slash, while to_host gives a
    // drive's root without one.
    std::string host(const std::string& rel) const {
        return rel.empty() ? root_.string() : (root_ / rel).string();
    }
    // Keeps the order of the search, so comparing the result checks the sorting as well as the
    // choice of entries.
    std::vector<std::string> names(const std::vector<DirEntry>& v) const {
        std::vector<std::string> out;
        for (const auto& e : v) out.push_back(e.name);
        return out;
    }

    std::string saved_cwd_;
    fs::path base_, root_, outside_;
    DosFs dfs_;
};

TEST_F(DosFsTest, MapsDosPathsToHostPaths) {
    struct Case {
        const char* name;
        const char* dos;
        std::optional<std::string> rel;  // below drive C's root; nullopt: does not resolve
    };
    // "report.TXT" matches neither report file exactly; in byte order "REPORT.TXT" comes first, as
    // "E" sorts before "e". "C:sub" starts from C's current directory, Docs, and gives Docs/Sub.
    // An empty rel means the root itself, which differs from nullopt, where the path must not
    // resolve at all.
    const Case cases[] = {
        {"absolute", "C:\\FILES\\A.TXT", "FILES/A.TXT"},
        {"any case", "c:\\files\\a.txt", "FILES/A.TXT"},
        {"forward slashes", "C:/Files/a.TXT", "FILES/A.TXT"},
        {"exact match first (upper)", "C:\\REPORT.TXT", "REPORT.TXT"},
        {"exact match first (mixed)", "C:\\Report.txt", "Report.txt"},
        {"no exact match: first in byte order", "C:\\report.TXT", "REPORT.TXT"},
        {"new file keeps its spelling", "C:\\FILES\\New.Log", "FILES/New.Log"},
        {"new directory keeps its spelling", "C:\\NoDir\\X.TXT", "NoDir/X.TXT"},
        {"dot and dotdot", "C:\\.\\FILES\\..\\docs\\.\\readme.txt", "Docs/ReadMe.txt"},
        {"root's parent is the root", "C:\\..", ""},
        {"never above the root", "C:\\..\\..\\..\\files", "FILES"},
        {"relative", "readme.txt", "Docs/ReadMe.txt"},
        {"relative parent", "..\\files\\a.txt", "FILES/A.TXT"},
        {"drive-relative", "C:sub", "Docs/Sub"},
        {"rooted on the current drive", "\\FILES", "FILES"},
        {"drive alone is its directory", "C:", "Docs"},
        {"link inside the drive", "C:\\inside\\a.txt", "FILES/A.TXT"},
        {"link replaced by its target", "C:\\inside\\..\\Docs", "Docs"},
        {"link inside from a sub-directory", "C:\\Docs\\up\\A.TXT", "FILES/A.TXT"},
        {"link leaving the drive", "C:\\escape\\secret.txt", std::nullopt},
        {"link leaving, itself", "C:\\escape", std::nullopt},
        {"absolute link leaving", "C:\\abs_escape.txt", std::nullopt},
        {"drive D is a sub-directory", "d:\\SUB", "Docs/Sub"},
        {"drive D's root's parent", "D:\\..\\README.TXT", "Docs/ReadMe.txt"},
        {"link leaving drive D only", "D:\\up\\A.TXT", std::nullopt},
        {"unmapped drive", "Q:\\X.TXT", std::nullopt},
        {"not a drive letter", "1:\\X.TXT", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = dfs_.to_host(c.dos);
        if (!c.rel) {
            EXPECT_FALSE(got.has_value()) << *got;
        } else {
            // Guards the dereference below. A failure here ends the whole test, so the later rows
            // are not tried.
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, host(*c.rel));
        }
    }
    // A NUL inside the text must not cut the path short.
    EXPECT_FALSE(dfs_.to_host(std::string_view("C:\\FILES\0..", 11)).has_value());
}

// Covers a copy that starts in the middle of a source, and one where the source is in text mode
// and the target is not.
TEST_F(DosFsTest, AppendFromCopiesTheRestOfTheSource) {
    // A source larger than one copy block, read a line into already: the copy
    // starts where reading stopped, whatever was read ahead.
    std::string big = "first line\r\n";
    // Grows the source to at least 1.5 MiB (3 * 2^20 / 2 = 1572864 bytes). The numbered lines
    // differ, so a block that is lost, repeated or out of order changes the result.
    for (int i = 0; big.size() < (3u << 20) / 2; ++i) big += "line " + std::to_string(i) + "\r\n";
    write_file(root_ / "BIG.LOG", big);
    write_file(root_ / "OUT.LOG", "head\r\n");
    {
        DosFile src = dfs_.open("C:\\BIG.LOG", OpenMode::Read, false);
        DosFile out = dfs_.open("C:\\OUT.LOG", OpenMode::Append, false);
        char line[32];
        // Reading one line may pull more of the file into the buffer. append_from must go on from
        // the byte after this line, not from where the descriptor has got to.
        ASSERT_TRUE(src.gets(line, sizeof line));
        EXPECT_STREQ(line, "first line\r\n");
        EXPECT_TRUE(out.append_from(src));
        EXPECT_TRUE(out.close());
    }
    // The line already read, "first line\r\n", is 12 bytes long, so the copy is everything from
    // offset 12 on.
    EXPECT_EQ(read_host(root_ / "OUT.LOG"), "head\r\n" + big.substr(12));
    // Text mode translates both ways, as read() and write() do.
    write_file(root_ / "T.TXT", "a\r\nb\r\n\x1ahidden");
    {
        // Reading as text drops each CR before an LF and ends at the 0x1A byte, so "hidden" is not
        // copied. The target is binary and leaves the bare LFs as they are.
        DosFile src = dfs_.open("C:\\T.TXT", OpenMode::Read, true);
        DosFile out = dfs_.open("C:\\T2.TXT", OpenMode::Write, false);
        EXPECT_TRUE(out.append_from(src));
    }
    // The target was not closed by hand: leaving the block destroys it, and that must write out
    // what it still held.
    EXPECT_EQ(read_host(root_ / "T2.TXT"), "a\nb\n");
}

TEST_F(DosFsTest, OpenSaysWhyAFileCannotBeOpened) {
    // Opening a FIFO for reading normally blocks until a writer comes. Nothing writes to this one,
    // so an open that waited would hang the test.
    ASSERT_EQ(::mkfifo((root_ / "PIPE").c_str(), 0644), 0);
    const struct {
        const char* path;
        const char* reason;
    } cases[] = {
        {"C:\\NONE.TXT", "No such file or directory"},
        {"C:\\FILES", "Is a directory"},
        {"C:\\PIPE", "not a regular file (a FIFO)"},
        {"Q:\\A.TXT", "no such drive or path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        DosFile f = dfs_.open(c.path, OpenMode::Read, true);  // never waits for a writer
        EXPECT_FALSE(f.is_open());
        EXPECT_EQ(f.open_failure(), c.reason);
    }
    // A successful open leaves the reason empty.
    EXPECT_EQ(dfs_.open("C:\\FILES\\A.TXT", OpenMode::Read, true).open_failure(), "");
}

TEST_F(DosFsTest, CurrentDirectoryPerDriveFollowsTheProcess) {
    EXPECT_EQ(dfs_.current_drive(), kC);
    ASSERT_TRUE(dfs_.chdir("c:\\DOCS\\sub"));
    EXPECT_EQ(dfs_.getcwd(), "C:\\Docs\\Sub");  // spelled as on disk
    EXPECT_EQ(process_cwd(), host("Docs/Sub"));

    // Naming a path on another drive changes that drive's directory and also makes it the current
    // drive.
    ASSERT_TRUE(dfs_.chdir("D:\\"));
    EXPECT_EQ(dfs_.current_drive(), kD);
    EXPECT_EQ(dfs_.getcwd(), "D:\\");
    EXPECT_EQ(dfs_.getcwd(kC), "C:\\Docs\\Sub");  // C keeps its own directory
    // D's root is the host directory Docs, so the process is now there although C still remembers
    // Docs\Sub.
    EXPECT_EQ(process_cwd(), host("Docs"));

    // Returning to a drive has to move the process too, back to the directory remembered for that
    // drive.
    ASSERT_TRUE(dfs_.set_drive(kC));
    EXPECT_EQ(dfs_.getcwd(), "C:\\Docs\\Sub");
    EXPECT_EQ(process_cwd(), host("Docs/Sub"));

    ASSERT_TRUE(dfs_.chdir("\\"));
    EXPECT_EQ(dfs_.getcwd(), "C:\\");
    ASSERT_TRUE(dfs_.chdir("inside"));
    EXPECT_EQ(dfs_.getcwd(), "C:\\FILES");  // a link is entered as its target
    EXPECT_EQ(dfs_.getcwd(7), "");          // unmapped drive H
}

TEST_F(DosFsTest, FailedChangesLeaveEverythingAsItWas) {
    ASSERT_TRUE(dfs_.chdir("C:\\FILES"));
    // One path for each kind of refusal: a file, a missing directory, an unmapped drive, a
    // character that is no drive letter, and links leading off C and off D. The last names a
    // mapped drive, so the current drive must not switch to D before the directory has been
    // accepted.
    for (const char* bad :
         {"C:\\FILES\\A.TXT", "C:\\Missing", "Q:\\", "1:\\", "C:\\escape", "D:\\up"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(dfs_.chdir(bad));
        EXPECT_EQ(dfs_.current_drive(), kC);
        EXPECT_EQ(dfs_.getcwd(), "C:\\FILES");
        EXPECT_EQ(process_cwd(), host("FILES"));
    }
    // Drive 16 would be Q, which is not mapped; -1 lies below A. Both must be refused without
    // touching the current directory.
    EXPECT_FALSE(dfs_.set_drive(16));
    EXPECT_FALSE(dfs_.set_drive(-1));
    EXPECT_EQ(dfs_.getcwd(), "C:\\FILES");
}

// The reason that a start-up check gives: empty exactly where chdir succeeds,
// and the asking changes nothing.
TEST_F(DosFsTest, ChdirFailureSaysWhyChdirWouldFail) {
    ASSERT_TRUE(dfs_.chdir("C:\\FILES"));
    // Where the path maps to a host path, the reason is that path followed by the system's error
    // text. Where it does not, there is no host path to show, and the reason names the drive, the
    // letter or the link instead.
    const struct {
        const char* path;
        std::string reason;
    } cases[] = {
        {"C:\\Docs\\SUB", ""},
        {"D:\\", ""},
        {"\\inside", ""},
        {"C:\\FILES\\A.TXT", host("FILES/A.TXT") + ": Not a directory"},
        {"C:\\Missing", host("Missing") + ": No such file or directory"},
        {"C:\\Missing\\Deeper", host("Missing/Deeper") + ": No such file or directory"},
        {"Q:\\", "drive Q: is not mapped (no --drive Q=DIR)"},
        {"1:\\", "1: is not a drive letter"},
        {"C:\\escape", "a symbolic link on the way leads off its drive"},
        {"D:\\up", "a symbolic link on the way leads off its drive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(dfs_.chdir_failure(c.path), c.reason);
        EXPECT_EQ(dfs_.getcwd(), "C:\\FILES");
        EXPECT_EQ(process_cwd(), host("FILES"));
        // Holds the two functions together: chdir must succeed exactly for the rows whose reason
        // is empty.
        EXPECT_EQ(dfs_.chdir(c.path), c.reason.empty());
        // The rows that succeed have moved the current directory, and "\inside" and the checks
        // above count on starting from C:\FILES.
        ASSERT_TRUE(dfs_.chdir("C:\\FILES"));
    }
    // A directory that may not be searched (root may search any).
    fs::create_directory(root_ / "Closed");
    // Read permission lets a directory be listed, but entering it needs search permission, which
    // is missing here.
    fs::permissions(root_ / "Closed", fs::perms::owner_read);
    if (::geteuid() != 0) {
        EXPECT_EQ(dfs_.chdir_failure("C:\\Closed"), host("Closed") + ": Permission denied");
        EXPECT_FALSE(dfs_.chdir("C:\\Closed"));
    }
    // TearDown adds permissions to base_ alone, so this directory gets its own back here, ahead of
    // the removal of the tree.
    fs::permissions(root_ / "Closed", fs::perms::owner_all);
}

TEST_F(DosFsTest, SetDriveWhoseDirectoryWentFallsBackToItsRoot) {
    ASSERT_TRUE(dfs_.chdir("D:\\SUB"));
    // D must remember Sub while C is current. This also takes the process out of the directory
    // that is about to be removed.
    ASSERT_TRUE(dfs_.chdir("C:\\"));
    fs::remove(root_ / "Docs" / "Sub");
    ASSERT_TRUE(dfs_.set_drive(kD));
    EXPECT_EQ(dfs_.getcwd(), "D:\\");
}

// Host directories are turned back into DOS ones. Docs/Sub lies under the roots of both C and D;
// D's root, c/Docs, is the deeper, so the answer is D:\Sub and not C:\Docs\Sub.
TEST_F(DosFsTest, AdoptsTheProcessDirectory) {
    struct Case {
        const char* name;
        fs::path dir;
        int drive;
        const char* dos;
    };
    const Case cases[] = {
        {"on drive C", root_ / "FILES", kC, "C:\\FILES"},
        {"deepest root wins", root_ / "Docs" / "Sub", kD, "D:\\Sub"},
        {"a drive's root", root_, kC, "C:\\"},
        {"on no drive", outside_, kNoDrive, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Moves the process without telling DosFs, which learns of it in adopt_process_cwd.
        ASSERT_EQ(::chdir(c.dir.c_str()), 0);
        // A directory on no drive returns false and also clears the current drive, rather than
        // keeping the one from the row before.
        EXPECT_EQ(dfs_.adopt_process_cwd(), c.drive != kNoDrive);
        EXPECT_EQ(dfs_.current_drive(), c.drive);
        EXPECT_EQ(dfs_.getcwd(), c.dos);
    }
}

TEST_F(DosFsTest, FromOptionsMapsCToTheRootByDefault) {
    Options opts;
    DosFs a;
    std::string error;
    // The directory that the process is in when the options are applied becomes the DOS current
    // directory, so it is set to a known place first.
    ASSERT_EQ(::chdir(root_.c_str()), 0);
    ASSERT_TRUE(dosfs_from_options(opts, a, error));
    EXPECT_EQ(a.drive_root(kC), "/");
    // With C at "/", the DOS form is the host path with its slashes turned: /tmp/x/c becomes
    // C:\tmp\x\c.
    std::string dos = "C:" + root_.string();
    std::replace(dos.begin(), dos.end(), '/', '\\');
    EXPECT_EQ(a.getcwd(), dos);
    EXPECT_EQ(a.to_host("C:\\etc"), "/etc");

    // The process is still in c, which is above E's root c/FILES. The setup succeeds all the same,
    // with no current drive.
    opts.drives = {{'E', (root_ / "FILES").string()}};
    DosFs b;
    ASSERT_TRUE(dosfs_from_options(opts, b, error));
    EXPECT_FALSE(b.drive_mapped(kC));  // only the drives given
    EXPECT_EQ(b.current_drive(), kNoDrive);
    EXPECT_EQ(b.getcwd(), "");

    // A drive whose directory does not exist fails the whole setup, and the error must name that
    // directory.
    opts.drives = {{'E', (base_ / "gone").string()}};
    DosFs c;
    EXPECT_FALSE(dosfs_from_options(opts, c, error));
    EXPECT_NE(error.find("gone"), std::string::npos);
}

// Adds C:\LIST, which holds one entry of each sort that a search has to treat in its own way.
class DosFindTest : public DosFsTest {
protected:
    void SetUp() override {
        // Comes first because the lines below need root_ and outside_, which the base sets.
        DosFsTest::SetUp();
        fs::path d = root_ / "LIST";
        fs::create_directories(d / "SubDir");
        fs::create_directories(d / ".hdir");
        write_file(d / "b.txt", "bb");
        write_file(d / "A.TXT", "12345");
        write_file(d / ".hidden", "h");
        write_file(d / "ro.txt", "r");
        // Without a write permission bit the file must be listed with the read-only attribute.
        fs::permissions(d / "ro.txt", fs::perms::owner_read | fs::perms::group_read);
        // The search leaves out the FIFO, the link off the drive and the dangling link. The link
        // to b.txt is listed as an ordinary file with its target's size of 2.
        ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0644), 0);
        fs::create_symlink("b.txt", d / "link_in");
        fs::create_symlink(outside_ / "secret.txt", d / "link_out");
        fs::create_symlink("nowhere", d / "dangling");
    }
};

// Compares whole entries: name, attributes, size and short name. Directories have size 0, and the
// short name is empty where the name on disk is already a DOS name.
TEST_F(DosFindTest, ListsDotsFirstThenByNameWithDosAttributes) {
    // Both mask bits are needed for ".hdir", which is a directory and hidden. It comes before
    // ".hidden" because HDIR~1 sorts before HIDDEN~1.
    auto all = dfs_.find("C:\\list\\*.*", kAttrDirectory | kAttrHidden);
    // The hidden names are no DOS names: they have short names, and sort by them.
    std::vector<DirEntry> want = {
        {".", kAttrDirectory, 0, 0, ""},
        {"..", kAttrDirectory, 0, 0, ""},
        {"A.TXT", 0, 5, 0, ""},
        {"b.txt", 0, 2, 0, ""},
        {".hdir", kAttrDirectory | kAttrHidden, 0, 0, "HDIR~1"},
        {".hidden", kAttrHidden, 1, 0, "HIDDEN~1"},
        {"link_in", 0, 2, 0, ""},
        {"ro.txt", kAttrReadOnly, 1, 0, ""},
        {"SubDir", kAttrDirectory, 0, 0, ""},
    };
    // Times differ from run to run, so they are cleared before the comparison.
    for (auto& e : all) e.mtime = 0;
    EXPECT_EQ(all, want);
}

TEST_F(DosFindTest, AttributeMaskAndPatternSelectEntries) {
    struct Case {
        const char* name;
        const char* pattern;
        uint8_t mask;
        std::vector<std::string> want;
    };
    // The mask adds kinds of entry and does not narrow to them: ordinary files match with any mask
    // here, and the read-only ro.txt is found even with 0. In Docs the link "up" is listed through
    // C but not through D, whose root it leaves. C's root listing omits "escape" for the same
    // reason.
    const Case cases[] = {
        {"ordinary files only", "C:\\LIST\\*.*", 0, {"A.TXT", "b.txt", "link_in", "ro.txt"}},
        {"directories too, hidden not",
         "C:\\LIST\\*.*",
         kAttrDirectory,
         {".", "..", "A.TXT", "b.txt", "link_in", "ro.txt", "SubDir"}},
        {"hidden files, no directories",
         "C:\\LIST\\*.*",
         kAttrHidden,
         {"A.TXT", "b.txt", ".hidden", "link_in", "ro.txt"}},
        {"extension pattern", "C:\\LIST\\*.TXT", 0, {"A.TXT", "b.txt", "ro.txt"}},
        {"question mark", "C:\\LIST\\?.txt", 0, {"A.TXT", "b.txt"}},
        {"one name", "C:\\LIST\\SUBDIR", kAttrDirectory, {"SubDir"}},
        {"directory needs the mask", "C:\\LIST\\SUBDIR", 0, {}},
        {"no dots at a drive root",
         "C:\\*.*",
         kAttrDirectory,
         {"Docs", "FILES", "inside", "LIST", "REPORT.TXT", "Report.txt"}},
        {"relative to the current directory", "*.*", 0, {"ReadMe.txt"}},
        {"drive-relative", "C:*.*", kAttrDirectory, {".", "..", "ReadMe.txt", "Sub", "up"}},
        {"drive D's root", "D:\\*.*", kAttrDirectory, {"ReadMe.txt", "Sub"}},
        {"unmapped drive", "Q:\\*.*", kAttrDirectory, {}},
        {"missing directory", "C:\\NONE\\*.*", kAttrDirectory, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names(dfs_.find(c.pattern, c.mask)), c.want);
    }
}

TEST(DosMatch, WildcardsFollowDosRules) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*.*", "README", true},
        {"*.*", ".", true},
        {"*.*", "a.b.c", true},
        {"*", "A.TXT", true},
        {"*.TXT", "a.txt", true},
        {"*.TXT", "a.txt.bak", false},
        {"*.", "README", true},
        {"*.", "A.TXT", false},
        {"A?C.TXT", "abc.txt", true},
        {"A?C.TXT", "ac.txt", false},
        {"A??.*", "A.X", true},
        {"A??.*", "ABCD.X", false},
        {"FG*.BAT", "fgremote.bat", true},
        {"*.TAR.GZ", "x.tar.gz", true},
        {"X", "x", true},
        {"X", "x.y", false},
        {"", "x", false},
        {"?", "..", false},
        {"A*B*C", "axxbyyc", true},
        {"A*B*C", "axxbyy", false},
        {"**?*", "", true},
        {"*?", "x", true},
        {"?*?", "x", true},
        {"*X*", "abc", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dos_match(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
    }
}

TEST(DosMatch, PatternOfManyStarsIsSettledWithoutTryingEverySplit) {
    // Found by fuzzing: every star tried every split of the name, so a
    // caller's pattern of a few dozen stars held the host for ever.
    const std::string stars(80, '*');
    // The name has no quote character, so the answer is no however the stars divide it. No time is
    // measured: a matcher that tried the divisions one by one would show as a test that does not
    // end.
    EXPECT_FALSE(dos_match(stars + "'" + stars, std::string(200, 'x')));
    EXPECT_TRUE(dos_match(stars + "x" + stars + ".*", std::string(200, 'x') + ".txt"));
    // The literals before the last can be placed in the run of "a" in a vast number of ways, and
    // the missing "b" is found only at the end of each.
    EXPECT_FALSE(dos_match("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", std::string(100, 'a')));
}

TEST_F(DosFsTest, TextModeReadStripsCrBeforeLfAndStopsAtCtrlZ) {
    // The literal is split after \x1A because the "a" of "after" is a hex digit and would be taken
    // into the escape.
    write_file(root_ / "T.TXT",
               "one\r\ntwo\rthree\n\r\nfour\x1A"
               "after");
    DosFile f = dfs_.open("C:\\t.txt", OpenMode::Read, true);
    ASSERT_TRUE(f.is_open());
    std::vector<std::string> lines;
    char buf[64];
    while (f.gets(buf, sizeof buf)) lines.emplace_back(buf);
    // The CR between "two" and "three" has no LF behind it and stays. The last line has no LF
    // because Ctrl-Z ended it.
    EXPECT_EQ(lines, (std::vector<std::string>{"one\n", "two\rthree\n", "\n", "four"}));
    // The end is lasting: the bytes after Ctrl-Z must not appear on a later read.
    EXPECT_EQ(f.getc(), -1);

    // Binary mode gives the same file back byte for byte, with the CRs, the 0x1A and what follows
    // it.
    DosFile b = dfs_.open("C:\\T.TXT", OpenMode::Read, false);
    char raw[64];
    int n = b.read(raw, sizeof raw);
    EXPECT_EQ(std::string(raw, n),
              "one\r\ntwo\rthree\n\r\nfour\x1A"
              "after");
}

TEST_F(DosFsTest, TextModeCrLfAcrossTheReadBuffer) {
    // The pair straddles the 4096-byte refill: the CR must still be dropped.
    std::string body(4095, 'x');
    write_file(root_ / "B.TXT", body + "\r\nz");
    DosFile f = dfs_.open("C:\\B.TXT", OpenMode::Read, true);
    std::string got;
    for (int c; (c = f.getc()) >= 0;) got += static_cast<char>(c);
    EXPECT_EQ(got, body + "\nz");
}

TEST_F(DosFsTest, GetsSplitsLongLinesLikeFgets) {
    // A buffer of 4 holds three characters and the closing NUL, so the line comes as "abc", "def"
    // and then the LF alone, its CR already dropped.
    write_file(root_ / "L.TXT", "abcdef\r\n");
    DosFile f = dfs_.open("C:\\L.TXT", OpenMode::Read, true);
    std::vector<std::string> parts;
    char buf[4];
    while (f.gets(buf, sizeof buf)) parts.emplace_back(buf);
    EXPECT_EQ(parts, (std::vector<std::string>{"abc", "def", "\n"}));
}

TEST_F(DosFsTest, WritingModes) {
    {
        // Text mode writes each LF as CR LF; the binary append further down adds its LF unchanged.
        DosFile t = dfs_.open("C:\\FILES\\new.txt", OpenMode::Write, true);
        ASSERT_TRUE(t.is_open());
        EXPECT_TRUE(t.puts("a\nb\n"));
        EXPECT_TRUE(t.commit());
        EXPECT_TRUE(t.close());
    }
    EXPECT_EQ(read_host(root_ / "FILES" / "new.txt"), "a\r\nb\r\n");
    {
        // The name in capitals must find new.txt on disk and extend it, not create a second file
        // beside it.
        DosFile a = dfs_.open("C:\\FILES\\NEW.TXT", OpenMode::Append, false);
        EXPECT_TRUE(a.puts("c\n"));
    }
    EXPECT_EQ(read_host(root_ / "FILES" / "new.txt"), "a\r\nb\r\nc\n");
    {
        // Write mode empties the existing file first, which is why the size is 1 afterwards.
        DosFile w = dfs_.open("C:\\FILES\\New.Txt", OpenMode::Write, false);
        EXPECT_TRUE(w.puts("z"));
        EXPECT_EQ(w.size(), 1);
    }
    EXPECT_EQ(read_host(root_ / "FILES" / "new.txt"), "z");
    {
        // Reading ahead must not move where the next write lands.
        write_file(root_ / "FILES" / "rw.bin", "0123456789");
        DosFile rw = dfs_.open("C:\\FILES\\RW.BIN", OpenMode::ReadWrite, false);
        char two[2];
        // Two bytes are asked for, but the buffer may have taken in the whole file. The write must
        // land at offset 2, over "23", and the bytes from "4" on must stay.
        ASSERT_EQ(rw.read(two, 2), 2);
        EXPECT_TRUE(rw.puts("ab"));
        ASSERT_TRUE(rw.seek(8));
        EXPECT_EQ(rw.getc(), '8');
    }
    EXPECT_EQ(read_host(root_ / "FILES" / "rw.bin"), "01ab456789");
    // ReadWrite needs an existing file and does not create one.
    EXPECT_FALSE(dfs_.open("C:\\FILES\\NONE.BIN", OpenMode::ReadWrite, false).is_open());
}

TEST_F(DosFsTest, OpensOnlyRegularFilesOnTheDrive) {
    ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0644), 0);
    EXPECT_FALSE(dfs_.open("C:\\FIFO", OpenMode::Read, false).is_open());  // and does not block
    EXPECT_FALSE(dfs_.open("C:\\FILES", OpenMode::Read, false).is_open());
    EXPECT_FALSE(dfs_.open("C:\\escape\\secret.txt", OpenMode::Read, false).is_open());
    // Opening for writing would empty the file at the end of the link, so the next check confirms
    // that its content is still there.
    EXPECT_FALSE(dfs_.open("C:\\abs_escape.txt", OpenMode::Write, false).is_open());
    EXPECT_EQ(read_host(outside_ / "secret.txt"), "secret");
    EXPECT_FALSE(dfs_.open("Q:\\X", OpenMode::Write, false).is_open());
}

TEST(DosFileErrors, FullDiskIsReportedNotLost) {
    // Writes to /dev/full fail with "no space left". DosFile is built on the descriptor directly
    // because DosFs::open accepts regular files only.
    int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    DosFile f(system_file_ops(), fd, true);
    EXPECT_FALSE(f.puts("line\n"));
    // The failure stays with the file: commit and close report it too, so a caller that checks
    // only the close still learns of the loss.
    EXPECT_TRUE(f.failed());
    EXPECT_FALSE(f.commit());
    EXPECT_FALSE(f.close());
}

TEST_F(DosFsTest, RenameRemoveExists) {
    EXPECT_TRUE(dfs_.exists("C:\\files\\a.txt"));
    EXPECT_TRUE(dfs_.is_dir("C:\\files"));
    EXPECT_FALSE(dfs_.is_dir("C:\\files\\a.txt"));
    EXPECT_FALSE(dfs_.exists("C:\\escape\\secret.txt"));

    // Renaming onto an existing file fails and keeps both.
    EXPECT_FALSE(dfs_.rename("C:\\REPORT.TXT", "C:\\Report.txt"));
    EXPECT_EQ(read_host(root_ / "Report.txt"), "mixed");
    EXPECT_TRUE(dfs_.rename("C:\\files\\a.txt", "C:\\FILES\\A.BAK"));
    EXPECT_EQ(read_host(root_ / "FILES" / "A.BAK"), "hello");
    EXPECT_FALSE(dfs_.exists("C:\\FILES\\A.TXT"));
    // C and D share one host tree here, so the host could do this rename; it is refused because
    // the drives differ.
    EXPECT_FALSE(dfs_.rename("C:\\FILES\\A.BAK", "D:\\A.BAK"));  // across drives
    EXPECT_FALSE(dfs_.rename("C:\\NONE", "C:\\NONE2"));

    EXPECT_FALSE(dfs_.remove("C:\\FILES"));  // never a directory
    EXPECT_TRUE(dfs_.remove("c:\\files\\a.bak"));
    EXPECT_FALSE(dfs_.exists("C:\\FILES\\A.BAK"));
    // The link leads off the drive, so the name does not resolve and nothing is removed, neither
    // the link nor its target.
    EXPECT_FALSE(dfs_.remove("C:\\abs_escape.txt"));
    EXPECT_TRUE(fs::exists(outside_ / "secret.txt"));
}

TEST_F(DosFsTest, ReplaceRenamesOverAFileInOneStep) {
    std::ofstream(root_ / "NEW.TMP", std::ios::binary) << "new";
    // No file is spelled "report.txt", so the first match in byte order, REPORT.TXT, is replaced
    // and keeps its spelling; Report.txt is untouched.
    EXPECT_TRUE(dfs_.replace("C:\\NEW.TMP", "C:\\report.txt"));  // the name as spelled on disk
    EXPECT_EQ(read_host(root_ / "REPORT.TXT"), "new");
    EXPECT_EQ(read_host(root_ / "Report.txt"), "mixed");
    EXPECT_FALSE(dfs_.exists("C:\\NEW.TMP"));
    std::ofstream(root_ / "NEW.TMP", std::ios::binary) << "x";
    EXPECT_TRUE(dfs_.replace("C:\\NEW.TMP", "C:\\FRESH.TXT"));  // no file there yet
    EXPECT_EQ(read_host(root_ / "FRESH.TXT"), "x");
    // Both refusals must leave FRESH.TXT as it was, whether it is the source or the target.
    EXPECT_FALSE(dfs_.replace("C:\\FRESH.TXT", "C:\\FILES"));  // never over a directory
    EXPECT_FALSE(dfs_.replace("C:\\NONE", "C:\\FRESH.TXT"));
    EXPECT_EQ(read_host(root_ / "FRESH.TXT"), "x");
}

}  // namespace
}  // namespace fg
