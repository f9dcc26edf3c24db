// The keyword table: every level keyword's value without a line (the
// defaults and the record's start), its range and what a value outside it
// reads as, with the remark --check gives, all from the table's row.
#include <gtest/gtest.h>

#include <string>

#include "core/config.h"
#include "core/config_read.h"

namespace fg {
namespace {

constexpr const char* kBase =
    "PORT:1\nBAUD:2400\nINIT:ATZ\nSTART:C:\\\nUSER:ALICE,JOHNSON,WONDER,5\n";

HostConfig base_config() {
    HostConfig cfg;
    config_clear_lists(cfg, true);
    config_defaults(cfg);
    cfg.boot_dir = "C:\\";
    return cfg;
}

TEST(ConfigKeywords, LevelsWithoutALineInRangeAndOutsideIt) {
    int levels = 0;
    for (const ConfigKeyword& k : config_keywords()) {
        if (k.kind != KeywordKind::Level) continue;
        ++levels;
        SCOPED_TRACE(k.word);
        ASSERT_NE(k.level, nullptr);
        EXPECT_EQ(base_config().*k.level, k.missing);
        if (k.level != &HostConfig::chdir_level) {
            EXPECT_EQ(HostConfig{}.*k.level, k.missing);
        }
        if (k.handle != nullptr) continue;  // CHDIR: reads its own way
        for (const int v : {k.lo, k.hi}) {
            const ConfigReadResult r =
                read_config(std::string(kBase) + k.word + std::to_string(v) + "\n", base_config(),
                            ConfigPass::StartUp, std::tm{});
            ASSERT_TRUE(r.ok()) << r.error;
            EXPECT_EQ(r.cfg.*k.level, v);
            EXPECT_TRUE(r.remarks.empty());
        }
        const std::string past = std::to_string(k.hi + 2);  // 11 would read as written
        const ConfigReadResult r = read_config(std::string(kBase) + k.word + past + "\n",
                                               base_config(), ConfigPass::StartUp, std::tm{});
        EXPECT_EQ(r.cfg.*k.level, k.outside);
        ASSERT_EQ(r.remarks.size(), 1u);
        EXPECT_EQ(r.remarks[0].what.rfind("the level " + past + " is outside " +
                                              std::to_string(k.lo) + " to " + std::to_string(k.hi) +
                                              ": read as " + std::to_string(k.outside),
                                          0),
                  0u)
            << r.remarks[0].what;
    }
    EXPECT_EQ(levels, 7);  // BOOT, OVERWRITE, SYSOP, VIEW, UPLOAD, SHELL, CHDIR
}

}  // namespace
}  // namespace fg
