// Private files of the boot directory (the configuration and a mail file)
// reached through links from a caller's directory, C:\FILES, which is made
// the current directory. Header-only, like the session host it works on.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/session_host.h"

namespace fg {

// The links and hard links planted in C:\FILES, in the case a caller may type.
constexpr const char* kPrivateLinks[] = {"CFGLINK.TXT", "cfghard.txt", "MAIL.TXT", "MAILHARD.TXT"};

inline void plant_private_links(SessionHost& s) {
    s.write_file("FERNGATE.CFG", "USER: SYSOP OPERATOR fern 10\r\n");
    s.write_file("PUBLIC.FG", "FROM: Alice Johnson\r\n");
    std::filesystem::create_directory(s.dir + "/FILES");
    s.write_file("FILES/README.TXT", "hello\r\n");
    std::filesystem::create_symlink("../FERNGATE.CFG", s.dir + "/FILES/CFGLINK.TXT");
    std::filesystem::create_hard_link(s.dir + "/FERNGATE.CFG", s.dir + "/FILES/CFGHARD.TXT");
    std::filesystem::create_symlink("../PUBLIC.FG", s.dir + "/FILES/MAIL.TXT");
    std::filesystem::create_hard_link(s.dir + "/PUBLIC.FG", s.dir + "/FILES/MAILHARD.TXT");
    EXPECT_TRUE(s.h.os.fs.chdir("C:\\FILES"));
}

}  // namespace fg
