// Drive and directory levels: the first matching rule decides, a rule covers
// only its own directory, the default level covers the rest, and the
// start-up directory is always open.
#include "files/dir_access.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace fg {
namespace {

// Rules keep the order of the list, which matters because an earlier match hides a later one. With
// default_level left at -1, a directory that no rule names is open even to level -1, the level the
// tables use when nobody is logged on.
HostConfig config_with(std::initializer_list<AccessRule> rules, int default_level = -1) {
    HostConfig cfg;
    cfg.start_dir = "C:\\START";
    // The old count is the free slot and the increment makes it the new count, so cfg.rules must
    // have room for the whole list.
    for (const AccessRule& r : rules) cfg.rules[static_cast<size_t>(cfg.rule_count++)] = r;
    cfg.default_access = default_level;
    return cfg;
}

TEST(DirAccess, DriveTable) {
    // The two D rules disagree on purpose: level 6 fails against 7 but would pass against 2, so a
    // refusal shows that the first one decided.
    const HostConfig rules = config_with({
        {"C:\\PRIVATE", 9},  // a directory rule never decides a drive
        {"d:", 7},
        {"D:", 2},  // a later rule for the same drive is never reached
        {"E:\\", 9},
        {"f:", 0},
    });
    struct Case {
        const char* name;
        char letter;
        int level;
        bool allowed;
    };
    const Case cases[] = {
        {"below the first drive rule", 'D', 6, false},
        {"at its level", 'D', 7, true},
        {"letter in lower case", 'd', 6, false},
        {"rule written in lower case", 'D', 8, true},
        {"a root rule is not a drive rule", 'E', 0, true},
        {"a drive without a rule", 'C', -1, true},
        {"level 0 rule, nobody logged on", 'F', -1, false},
        {"level 0 rule, level 0 caller", 'F', 0, true},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the name tells
    // which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(dir_access_drive(rules, c.level, c.letter), c.allowed) << c.name;
}

TEST(DirAccess, PathTable) {
    struct Case {
        const char* name;
        HostConfig cfg;
        int level;
        const char* dir;
        bool allowed;
    };
    // Level 8 lies between the two PRIVATE rules, so it is refused only if the 9 is used and the 1
    // ignored.
    const HostConfig rules = config_with({{"C:\\PRIVATE", 9}, {"C:\\private", 1}, {"C:\\", 4}});
    // PUB at 0 sits under a default of 6, so a level 0 caller gets in only if a matching rule
    // replaces the default instead of adding to it.
    const HostConfig with_default = config_with({{"C:\\PUB", 0}, {"D:", 9}}, 6);
    const Case cases[] = {
        {"first rule decides, refused", rules, 8, "C:\\PRIVATE", false},
        {"first rule decides, allowed", rules, 9, "C:\\Private", true},
        {"a rule in another case still refuses", rules, 8, "c:\\Private", false},
        {"a rule covers only its own directory", rules, 0, "C:\\PRIVATE\\SUB", true},
        {"a longer name is another directory", rules, 0, "C:\\PRIVATE2", true},
        {"root rule", rules, 3, "C:\\", false},
        {"root rule met", rules, 4, "c:\\", true},
        {"no rule, no default", rules, -1, "D:\\ANY", true},
        {"default level refuses", with_default, 5, "C:\\OTHER", false},
        {"default level met", with_default, 6, "C:\\OTHER", true},
        {"a rule below the default", with_default, 0, "C:\\PUB", true},
        {"a drive rule is not a directory rule", with_default, 5, "D:\\", false},
        {"start-up directory whatever the default", with_default, -1, "C:\\START", true},
        {"start-up directory in another case", with_default, -1, "c:\\start", true},
        {"below the start-up directory", with_default, -1, "C:\\START\\SUB", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dir_access_path(c.cfg, c.level, c.dir), c.allowed) << c.name;
}

TEST(DirAccess, StartDirectoryBeatsItsOwnRule) {
    // Rule and default both ask for 10, so a level 0 caller can pass only through the start-up
    // exemption.
    HostConfig cfg = config_with({{"C:\\START", 10}}, 10);
    EXPECT_TRUE(dir_access_path(cfg, 0, "C:\\START"));
    // Written with a trailing backslash it is still the same directory.
    cfg.start_dir = "C:\\START\\";
    EXPECT_TRUE(dir_access_path(cfg, 0, "C:\\START"));
    cfg.start_dir = "C:\\";
    EXPECT_TRUE(dir_access_path(cfg, 0, "C:\\"));
    // The exemption follows start_dir: with the root as start, C:\START is an ordinary directory
    // again and its rule of 10 refuses level 0.
    EXPECT_FALSE(dir_access_path(cfg, 0, "C:\\START"));
}

}  // namespace
}  // namespace fg
