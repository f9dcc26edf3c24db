// The entries of a directory acted on through its descriptor: what an entry
// is (a link looked at, not followed), its spelling on disk, and creating,
// opening, renaming and deleting entries without ever going through a link.
#include "platform/dos_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fg {
namespace {

namespace fs = std::filesystem;

class DosDirTest : public ::testing::Test {
protected:
    DosDirTest() {
        char tmpl[] = "/tmp/fg-dosdir-XXXXXX";
        base_ = fs::canonical(::mkdtemp(tmpl));
        root_ = base_ / "drive";
        fs::create_directories(root_ / "FILES" / "SUB");
        write(base_ / "OUTSIDE.TXT", "outside");
        write(root_ / "BOOT.BAT", "boot");
        write(root_ / "FILES" / "NEWS.TXT", "news");
        // Relative targets count from FILES, where the links live, so ../BOOT.BAT is still on the
        // drive. The first element spells out the pair type because the braced list takes its type
        // from it.
        for (const auto& [name, target] :
             {std::pair<const char*, fs::path>{"LATEST.TXT", "NEWS.TXT"},
              {"RUN.TXT", "../BOOT.BAT"},
              {"DIR.TXT", "SUB"},
              {"OUT.TXT", base_ / "OUTSIDE.TXT"},
              {"NULL.TXT", "/dev/null"},
              {"GONE.TXT", "NOWHERE"}})
            fs::create_symlink(target, root_ / "FILES" / name);
        // EXPECT_ rather than ASSERT_, since ASSERT_ returns from the function and a constructor
        // does not allow that.
        EXPECT_TRUE(dosfs_.map_drive(2, root_.string()));
        EXPECT_TRUE(dosfs_.set_drive(2));
        EXPECT_TRUE(dosfs_.chdir("C:\\FILES"));
        dir_ = DosDir::open(dosfs_, "");
    }
    // DosFs moves the process's own directory into the tree, so step out before the tree is
    // deleted.
    ~DosDirTest() override {
        (void)::chdir("/");
        fs::remove_all(base_);
    }
    static void write(const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path files() const { return root_ / "FILES"; }

    fs::path base_, root_;
    DosFs dosfs_;
    DosDir dir_;
};

TEST_F(DosDirTest, KindLooksAtTheEntryItself) {
    ASSERT_TRUE(dir_.is_open());
    struct Case {
        const char* name;
        EntryKind kind;
    };
    // OUT.TXT and RUN.TXT both lead to regular files, but only the target of RUN.TXT is on the
    // drive, hence Other against LinkToFile. A name with a slash is no entry name and gives None,
    // even though SUB exists.
    const Case cases[] = {
        {"NEWS.TXT", EntryKind::File},      {"LATEST.TXT", EntryKind::LinkToFile},
        {"RUN.TXT", EntryKind::LinkToFile}, {"SUB", EntryKind::Other},
        {"DIR.TXT", EntryKind::Other},      {"OUT.TXT", EntryKind::Other},
        {"NULL.TXT", EntryKind::Other},     {"GONE.TXT", EntryKind::Other},
        {"NONE.TXT", EntryKind::None},      {"..", EntryKind::Other},
        {"SUB/X", EntryKind::None},         {"", EntryKind::None},
    };
    for (const Case& c : cases) EXPECT_EQ(dir_.kind(c.name), c.kind) << c.name;
    EXPECT_EQ(dir_.entry_name("news.txt"), "NEWS.TXT");
    EXPECT_EQ(dir_.entry_name("latest.TXT"), "LATEST.TXT");
    // With no entry to match, the name comes back as it was given.
    EXPECT_EQ(dir_.entry_name("new.txt"), "new.txt");
    EXPECT_FALSE(DosDir::open(dosfs_, "C:\\NO\\SUCH").is_open());
    EXPECT_TRUE(DosDir::open(dosfs_, "C:").is_open());
}

TEST_F(DosDirTest, NothingIsOpenedThroughALink) {
    EXPECT_FALSE(dir_.create("LATEST.TXT").is_open());
    EXPECT_FALSE(dir_.create("GONE.TXT").is_open());  // a dangling link creates nothing
    EXPECT_FALSE(fs::exists(files() / "NOWHERE"));
    // create() refuses a plain existing file too, so it cannot truncate one.
    EXPECT_FALSE(dir_.create("NEWS.TXT").is_open());
    EXPECT_FALSE(dir_.open_existing("LATEST.TXT").is_open());
    EXPECT_FALSE(dir_.open_existing("NULL.TXT").is_open());
    EXPECT_FALSE(dir_.open_existing("SUB").is_open());
    DosFile f = dir_.create("NEW.TXT");
    ASSERT_TRUE(f.is_open());
    EXPECT_TRUE(f.puts("new"));
    EXPECT_TRUE(f.close());
    EXPECT_EQ(read(files() / "NEW.TXT"), "new");
    EXPECT_TRUE(dir_.open_existing("NEW.TXT").is_open());
}

TEST_F(DosDirTest, RenamesAndDeletesReplaceLinksAsEntries) {
    write(files() / "A.TMP", "a");
    EXPECT_FALSE(dir_.rename("A.TMP", "NEWS.TXT", RenameMode::NoReplace));
    EXPECT_FALSE(dir_.rename("A.TMP", "LATEST.TXT", RenameMode::NoReplace));
    // The link itself gives way. Had the rename gone through it, BOOT.BAT would now hold "a".
    EXPECT_TRUE(dir_.rename("A.TMP", "RUN.TXT", RenameMode::Replace));
    EXPECT_FALSE(fs::is_symlink(files() / "RUN.TXT"));
    EXPECT_EQ(read(files() / "RUN.TXT"), "a");
    EXPECT_EQ(read(root_ / "BOOT.BAT"), "boot");
    // A link moves as a link.
    EXPECT_TRUE(dir_.rename("LATEST.TXT", "LATEST.BAK", RenameMode::NoReplace));
    EXPECT_EQ(fs::read_symlink(files() / "LATEST.BAK"), "NEWS.TXT");
    // Deleting a link deletes the link.
    EXPECT_TRUE(dir_.remove("OUT.TXT"));
    EXPECT_EQ(read(base_ / "OUTSIDE.TXT"), "outside");
    // Directories are neither renamed nor replaced nor deleted.
    EXPECT_FALSE(dir_.rename("NEWS.TXT", "SUB", RenameMode::Replace));
    EXPECT_FALSE(dir_.rename("SUB", "SUB2", RenameMode::NoReplace));
    EXPECT_FALSE(dir_.remove("SUB"));
    EXPECT_TRUE(fs::is_directory(files() / "SUB"));
    // Names stay inside the directory.
    EXPECT_FALSE(dir_.rename("NEWS.TXT", "../NEWS.TXT", RenameMode::Replace));
    EXPECT_FALSE(dir_.remove("../BOOT.BAT"));
    // NEWS.TXT has been the target of one refused rename and the source of two, and must still be
    // whole.
    EXPECT_EQ(read(files() / "NEWS.TXT"), "news");
    EXPECT_EQ(read(root_ / "BOOT.BAT"), "boot");
}

}  // namespace
}  // namespace fg
