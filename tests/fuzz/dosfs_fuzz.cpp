// Fuzz target of the DOS path mapper: the input is lines of DOS paths, each
// mapped to a host path, entered with chdir and searched with find, on two
// drives whose directories hold subdirectories, names differing in case and
// links that stay on the drive, leave it or lead nowhere. No result ever lies
// outside the drive's directory, links included, and the current directory
// in DOS form always names where the process stands.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/fuzz/fuzz_host.h"

namespace {

namespace sfs = std::filesystem;

struct Drives {
    Drives() {
        c = drive.root + "/c";
        d = drive.root + "/d";
        for (const char* dir : {"/c/FILES/SUB", "/c/Docs", "/c/docs", "/d/ONE"})
            sfs::create_directories(drive.root + dir);
        std::ofstream(c + "/FILES/A.TXT") << "a";
        std::ofstream(c + "/ROOT.TXT") << "r";
        sfs::create_directory_symlink("FILES", c + "/IN");
        sfs::create_directory_symlink("..", c + "/OUT");
        sfs::create_directory_symlink("../d", c + "/TOD");
        sfs::create_directory_symlink("/nonexistent/place", c + "/DANGLE");
        sfs::create_symlink("LOOP", c + "/LOOP");
        sfs::create_symlink(c + "/FILES/A.TXT", d + "/ALINK");
    }
    fg::FuzzDrive drive;
    std::string c, d;
};

bool within(const std::string& root, const std::string& p) {
    return p == root || (p.size() > root.size() && p.compare(0, root.size(), root) == 0 &&
                         p[root.size()] == '/');
}

// The deepest existing part of p with its links resolved, then the rest.
std::string real_form(std::string p) {
    std::string rest;
    struct stat st {};
    while (!p.empty() && ::lstat(p.c_str(), &st) != 0) {
        const size_t slash = p.rfind('/');
        rest = p.substr(slash) + rest;
        p.resize(slash);
    }
    return sfs::canonical(p.empty() ? "/" : p).string() + rest;
}

bool on_a_drive(const Drives& d, const std::string& p) { return within(d.c, p) || within(d.d, p); }

std::string process_cwd() {
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? buf : "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Drives d;
    fg::FuzzHost t(d.c);
    if (!t.fs.map_drive(3, d.d)) std::abort();
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string path = text.substr(at, end - at);
        at = end + 1;
        if (auto host = t.fs.to_host(path)) {
            FUZZ_CHECK(on_a_drive(d, *host) && on_a_drive(d, real_form(*host)));
        }
        for (const fg::DirEntry& e : t.fs.find(path, 0xFF))
            FUZZ_CHECK(e.name.find('/') == std::string::npos && !e.name.empty());
        (void)t.fs.chdir(path);
        const std::string cwd = process_cwd();
        FUZZ_CHECK(on_a_drive(d, cwd));
        const auto named = t.fs.to_host(t.fs.getcwd());
        FUZZ_CHECK(named && real_form(*named) == cwd);
    }
    return 0;
}
