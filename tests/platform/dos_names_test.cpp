// DOS names and short names: which names are DOS names, the FAT form of a
// long name's short name, the choice between entries that want the same
// one (the oldest keeps it, whatever comes and goes), and paths, searches
// and directory entries that reach files and directories by short name.
#include "platform/dos_names.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/dos_dir.h"
#include "platform/dosfs.h"

namespace fg {
namespace {

namespace fs = std::filesystem;

TEST(DosNames, WhichNamesAreDosNames) {
    struct Case {
        const char* name;
        bool valid;
    };
    const Case cases[] = {
        {"A", true},
        {"T10K.BIN", true},
        {"t10k.bin", true},
        {"README", true},
        {"NAME8CHR.TXT", true},
        {"A.B", true},
        {"RETRO-~1.ZIP", true},
        {"{X}'!#$%.&@^", true},
        {"NINECHARS", false},
        {"A.TEXT", false},
        {"NOTES.", false},
        {".profile", false},
        {"A.B.C", false},
        {"My File.txt", false},
        {"x+y.txt", false},
        {"caf\xC3\xA9.txt", false},
        {"", false},
        {".", false},
        {"A.[B]", false},
    };
    for (const Case& c : cases) EXPECT_EQ(dos_name_valid(c.name), c.valid) << c.name;
}

TEST(DosNames, PlainShortNamesTakeTheFatForm) {
    struct Case {
        const char* name;
        const char* plain;
    };
    const Case cases[] = {
        {"retro-games-collection.zip", "RETRO-~1.ZIP"},
        {"My File.txt", "MYFILE~1.TXT"},
        {"Retro Games", "RETROG~1"},
        {"archive.tar.gz", "ARCHIV~1.GZ"},  // periods but the last are dropped
        {"a.b.c", "AB~1.C"},
        {"photo.jpeg", "PHOTO~1.JPE"},
        {".profile", "PROFIL~1"},  // a leading period starts no extension
        {"..x.txt", "X~1.TXT"},
        {"notes.", "NOTES~1"},
        {"x+y=z;[1].txt", "X_Y_Z_~1.TXT"},
        {"caf\xC3\xA9 cr\xC3\xA8me.txt", "CAF_CR~1.TXT"},  // one "_" a character
        {"...", "_~1"},
        {"NINECHARS", "NINECH~1"},
    };
    for (const Case& c : cases) EXPECT_EQ(dos_plain_short_name(c.name), c.plain) << c.name;
}

// The hashed form is part of names that callers note down: it must never
// change between versions.
TEST(DosNames, HashedShortNamesAreFixedByTheNameAlone) {
    EXPECT_EQ(dos_hashed_short_name("retro-games-collection.zip"), "RE41B1~1.ZIP");
    EXPECT_EQ(dos_hashed_short_name("My File.txt"), "MY7F65~1.TXT");
    EXPECT_EQ(dos_hashed_short_name("...").substr(0, 1), "_");
    EXPECT_NE(dos_hashed_short_name("retro-games-a.zip"),
              dos_hashed_short_name("retro-games-b.zip"));
}

// The DOS names of a directory whose entries came in the order given.
std::map<std::string, std::string> names_of(const std::vector<std::string>& names) {
    const std::vector<std::string> dos = dos_short_names(names, [](size_t i) {
        return EntryAge{static_cast<int64_t>(i) * 1000, 100 - i};
    });
    std::map<std::string, std::string> out;
    for (size_t i = 0; i < names.size(); ++i) out[names[i]] = dos[i];
    return out;
}

TEST(DosNames, TheOldestKeepsItsNameWhateverComesAndGoes) {
    const std::string a = "retro-games-collection.zip", b = "retro-games-extras.zip",
                      c = "retro-games-aaa.zip";
    const std::string b_hashed = dos_hashed_short_name(b), c_hashed = dos_hashed_short_name(c);
    // Alone, and with later arrivals (c sorts first, but came last).
    EXPECT_EQ(names_of({a})[a], "RETRO-~1.ZIP");
    auto two = names_of({a, b});
    EXPECT_EQ(two[a], "RETRO-~1.ZIP");
    EXPECT_EQ(two[b], b_hashed);
    auto three = names_of({a, b, c});
    EXPECT_EQ(three[a], "RETRO-~1.ZIP");
    EXPECT_EQ(three[b], b_hashed);
    EXPECT_EQ(three[c], c_hashed);
    // A later one going changes nothing; the oldest going hands the plain
    // name on (the hashed one still reaches the file: DosNamesDir below).
    EXPECT_EQ(names_of({a, c})[c], c_hashed);
    EXPECT_EQ(names_of({b, c})[b], "RETRO-~1.ZIP");
    EXPECT_EQ(names_of({b, c})[c], c_hashed);
}

TEST(DosNames, OwnNamesComeFirstAndEveryNameIsUniqueAndValid) {
    // A file that has the plain name as its own keeps it; DOS names keep
    // their spelling.
    auto got = names_of({"retro-games-collection.zip", "RETRO-~1.ZIP", "t10k.bin"});
    EXPECT_EQ(got["RETRO-~1.ZIP"], "RETRO-~1.ZIP");
    EXPECT_EQ(got["retro-games-collection.zip"],
              dos_hashed_short_name("retro-games-collection.zip"));
    EXPECT_EQ(got["t10k.bin"], "t10k.bin");

    // Hundreds of names that want the same plain name, with hash collisions
    // among them, all get names of their own.
    std::vector<std::string> many;
    for (int i = 0; i < 3000; ++i) many.push_back("same prefix " + std::to_string(i) + ".dat");
    std::set<std::string> hashed;
    bool collided = false;
    for (const std::string& n : many) collided |= !hashed.insert(dos_hashed_short_name(n)).second;
    EXPECT_TRUE(collided) << "the fixture should hold a hash collision";
    const std::vector<std::string> dos = dos_short_names(many, [](size_t i) {
        return EntryAge{static_cast<int64_t>(i), static_cast<uint64_t>(i)};
    });
    std::set<std::string> seen;
    for (size_t i = 0; i < dos.size(); ++i) {
        EXPECT_TRUE(dos_name_valid(dos[i])) << dos[i];
        EXPECT_TRUE(seen.insert(dos[i]).second) << "twice: " << dos[i];
    }
    EXPECT_EQ(dos[0], "SAMEPR~1.DAT");
}

TEST(DosNames, HashCollisionsCountOnInOrderOfArrival) {
    // Two names whose hashed forms are the same.
    std::map<std::string, std::string> first_with;
    std::string x, y;
    for (int i = 0; x.empty(); ++i) {
        const std::string n = "zz long name " + std::to_string(i) + ".txt";
        auto [it, fresh] = first_with.emplace(dos_hashed_short_name(n), n);
        if (!fresh) x = it->second, y = n;
    }
    const std::string h = dos_hashed_short_name(x);
    const std::string h2 = h.substr(0, 6) + "~2.TXT";
    const std::string p = "zz long name plain.txt";  // the eldest: has the plain name
    auto got = names_of({p, x, y});
    EXPECT_EQ(got[p], "ZZLONG~1.TXT");
    EXPECT_EQ(got[x], h);
    EXPECT_EQ(got[y], h2);
    got = names_of({p, y, x});
    EXPECT_EQ(got[y], h);
    EXPECT_EQ(got[x], h2);
}

// A real directory: lookups through DosFs and DosDir, and the search.
class DosNamesDir : public ::testing::Test {
protected:
    void SetUp() override {
        char buf[4096];
        saved_cwd_ = ::getcwd(buf, sizeof buf) ? buf : "/";
        char tmpl[] = "/tmp/fg_dosnames_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = fs::canonical(tmpl);
        fs::create_directories(root_ / "files" / "Retro Games");
        write(root_ / "files" / "retro-games-collection.zip", "collection");
        write(root_ / "files" / "My File.txt", "my file");
        write(root_ / "files" / "t10k.bin", "t10k");
        write(root_ / "files" / "Retro Games" / "inside story.txt", "inside");
        ASSERT_TRUE(dfs_.map_drive(2, root_.string()));
        ASSERT_TRUE(dfs_.chdir("C:\\FILES"));
    }
    void TearDown() override {
        ASSERT_EQ(::chdir(saved_cwd_.c_str()), 0);
        fs::remove_all(root_);
    }
    static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
    std::string read(std::string_view dos) {
        DosFile f = dfs_.open(dos, OpenMode::Read, false);
        char buf[64];
        const int n = f.is_open() ? f.read(buf, sizeof buf) : -1;
        return n < 0 ? "(none)" : std::string(buf, static_cast<size_t>(n));
    }

    std::string saved_cwd_;
    fs::path root_;
    DosFs dfs_;
};

TEST_F(DosNamesDir, PathsReachLongNamesByTheirShortNames) {
    EXPECT_EQ(read("RETRO-~1.ZIP"), "collection");
    EXPECT_EQ(read("retro-~1.zip"), "collection");
    EXPECT_EQ(read("MYFILE~1.TXT"), "my file");
    EXPECT_EQ(read("C:\\FILES\\RETROG~1\\INSIDE~1.TXT"), "inside");
    EXPECT_EQ(read("T10K.BIN"), "t10k");
    EXPECT_EQ(read("RETRO-~2.ZIP"), "(none)");
    EXPECT_EQ(dfs_.to_host("C:\\FILES\\RETROG~1"), (root_ / "files" / "Retro Games").string());
    ASSERT_TRUE(dfs_.chdir("RETROG~1"));
    EXPECT_EQ(dfs_.getcwd(), "C:\\files\\Retro Games");  // spelled as on disk
    EXPECT_EQ(dfs_.getcwd_short(), "C:\\files\\RETROG~1");
    ASSERT_TRUE(dfs_.chdir(".."));

    const DosDir dir = DosDir::open(dfs_, "");
    EXPECT_EQ(dir.entry_name("MYFILE~1.TXT"), "My File.txt");
    EXPECT_EQ(dir.entry_name("T10K.BIN"), "t10k.bin");
    EXPECT_EQ(dir.entry_name("NEW.TXT"), "NEW.TXT");
}

TEST_F(DosNamesDir, SearchListsShortNamesSortedByThem) {
    std::vector<std::pair<std::string, std::string>> got;
    for (const DirEntry& e : dfs_.find("*.*", kAttrDirectory))
        got.emplace_back(e.name, e.dos_name());
    const std::vector<std::pair<std::string, std::string>> want = {
        {".", "."},
        {"..", ".."},
        {"My File.txt", "MYFILE~1.TXT"},
        {"retro-games-collection.zip", "RETRO-~1.ZIP"},
        {"Retro Games", "RETROG~1"},
        {"t10k.bin", "t10k.bin"},
    };
    EXPECT_EQ(got, want);
    // A pattern matches the short name or the name on disk.
    EXPECT_EQ(dfs_.find("RETRO*.ZIP", 0).size(), 1u);
    EXPECT_EQ(dfs_.find("*.zip", 0).size(), 1u);
    EXPECT_EQ(dfs_.find("MYFILE~1.TXT", 0).size(), 1u);
}

// The hashed name a file had while an older file held the plain one keeps
// reaching it once the older one has gone; the plain name then reaches it
// too.
TEST_F(DosNamesDir, AHashedNameKeepsReachingItsFile) {
    write(root_ / "files" / "retro-games-extras.zip", "extras");
    // Which of the two holds the plain name depends on their birth times,
    // which the file system may give the same tick; the inode decides then.
    // Whichever it is, the other is listed by its hashed name.
    std::string collection, extras;
    for (const DirEntry& e : dfs_.find("*.ZIP", 0)) {
        if (e.name == "retro-games-collection.zip") collection = e.dos_name();
        if (e.name == "retro-games-extras.zip") extras = e.dos_name();
    }
    const bool elder_collection = collection == "RETRO-~1.ZIP";
    ASSERT_TRUE(elder_collection || extras == "RETRO-~1.ZIP") << collection << " " << extras;
    const std::string younger =
        elder_collection ? "retro-games-extras.zip" : "retro-games-collection.zip";
    const std::string content = elder_collection ? "extras" : "collection";
    const std::string hashed = dos_hashed_short_name(younger);
    EXPECT_EQ(elder_collection ? extras : collection, hashed);
    EXPECT_EQ(read("RETRO-~1.ZIP"), elder_collection ? "collection" : "extras");
    EXPECT_EQ(read(hashed), content);
    // The holder goes: the younger is listed by the plain name, and the
    // hashed name that a caller may have noted still reaches it.
    fs::remove(root_ / "files" /
               (elder_collection ? "retro-games-collection.zip" : "retro-games-extras.zip"));
    EXPECT_EQ(read("RETRO-~1.ZIP"), content);
    EXPECT_EQ(read(hashed), content);
}

}  // namespace
}  // namespace fg
