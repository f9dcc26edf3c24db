// Private files of the boot directory, also when reached through links from
// a caller's directory: the checks the display and transfer commands call
// decide by the file itself.
#include "core/boot_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/private_links.h"
#include "tests/support/session_host.h"

namespace fg {
namespace {

class PrivateLinkTest : public ::testing::Test {
protected:
    PrivateLinkTest() : h(s.h) {
        h.cfg.sysop_level = 10;
        plant_private_links(s);
    }
    SessionHost s;
    Host& h;
};

TEST_F(PrivateLinkTest, ChecksDecideByTheFile) {
    for (const char* name : kPrivateLinks) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(boot_file_private(h, name));
        DosFile f = h.os.fs.open(name, OpenMode::Read, true);
        ASSERT_TRUE(f.is_open());
        EXPECT_TRUE(boot_file_private(h, f));
    }
    for (const char* name : {"README.TXT", "NEW.TXT", "NEW.FG"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(boot_file_private(h, name));
    }
    DosFile plain = h.os.fs.open("README.TXT", OpenMode::Read, true);
    EXPECT_FALSE(boot_file_private(h, plain));
    // By name in the boot directory, also before the file exists.
    EXPECT_TRUE(h.os.fs.chdir("C:\\"));
    EXPECT_TRUE(boot_file_private(h, "ferngate.cfg"));
    EXPECT_TRUE(boot_file_private(h, "BOBSMITH.FG"));
    EXPECT_TRUE(boot_file_private(h, "FILES\\CFGLINK.TXT"));
}

// The host key by name, link or hard link; the files the host runs by name,
// in any case, by link and before they exist, and nothing else.
TEST_F(PrivateLinkTest, HostKeyAndTheFilesTheHostRuns) {
    s.write_file("FERNGATE.KEY", "key");
    std::filesystem::create_symlink("../FERNGATE.KEY", s.dir + "/FILES/KEY.TXT");
    std::filesystem::create_hard_link(s.dir + "/FERNGATE.KEY", s.dir + "/FILES/KEYHARD.TXT");
    std::filesystem::create_directory(s.dir + "/FILES/SUB");
    s.write_file("FILES/SUB/FGREMOTE.BAT", "exec /bin/sh -i\n");
    s.write_file("ZMRECV.BAT", "rz\n");
    std::filesystem::create_symlink("SUB/FGREMOTE.BAT", s.dir + "/FILES/SHELL.TXT");
    std::filesystem::create_symlink("../ZMRECV.BAT", s.dir + "/FILES/RECV.TXT");
    ExternalProtocol& p = h.cfg.protocols[0];
    p = {" Zmodem ", "ZMRECV", "ZMSEND"};
    h.cfg.protocol_count = 1;
    for (const char* name : {"KEY.TXT", "keyhard.txt", "..\\FERNGATE.KEY"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(host_key_file(h, name));
        DosFile f = h.os.fs.open(name, OpenMode::Read, true);
        ASSERT_TRUE(f.is_open());
        EXPECT_TRUE(host_key_file(h, f));
        EXPECT_FALSE(host_run_file(h, name));
    }
    DosFile cfg = h.os.fs.open("CFGLINK.TXT", OpenMode::Read, true);
    EXPECT_FALSE(host_key_file(h, cfg));
    for (const char* name : {"fgremote.bat", "SUB\\FGREMOTE.BAT", "SHELL.TXT", "RECV.TXT",
                             "..\\zmsend.bat", "..\\ZMRECV.BAT"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(host_run_file(h, name));
        EXPECT_FALSE(host_key_file(h, name));
    }
    for (const char* name : {"README.TXT", "ZMSEND.BAT", "FGREMOTE.BAK", "..\\OTHER.BAT"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(host_run_file(h, name));
        EXPECT_FALSE(host_key_file(h, name));
    }
    // A new host key by its name in the boot directory, for when SSH is not on yet.
    std::filesystem::remove(s.dir + "/FERNGATE.KEY");
    EXPECT_TRUE(host_key_file(h, "..\\Ferngate.Key"));
    EXPECT_FALSE(host_key_file(h, "FERNGATE.KEY"));  // in C:\FILES
}

}  // namespace
}  // namespace fg
