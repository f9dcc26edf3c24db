// A directory with little room, for full-disk tests. Run as root (as in CI),
// a small tmpfs is mounted on it and a filler file takes what the test does
// not leave free, so writes fail with ENOSPC as on a real full disk. Without
// the right to mount, no file this process writes may grow past the room
// left (RLIMIT_FSIZE, with SIGXFSZ ignored), so writes fail with EFBIG the
// same way. Tests assert only what both have in common: a file that needs
// more than the room cannot be written. Header-only.
#pragma once

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace fg {

class SmallDisk {
public:
    // 1 MB of tmpfs: enough for the files of a test, small enough to fill.
    static constexpr int64_t kSize = 1 << 20;

    // dir must exist and be empty.
    explicit SmallDisk(std::string dir) : dir_(std::move(dir)) {
        const std::string opts = "size=" + std::to_string(kSize) + ",mode=0755";
        mounted_ =
            ::geteuid() == 0 && ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, opts.c_str()) == 0;
        if (!mounted_) ::getrlimit(RLIMIT_FSIZE, &saved_);
    }
    ~SmallDisk() {
        free_room();
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }

    // From now on about bytes of room are left: no file can grow by more.
    void leave_room(int64_t bytes) {
        free_room();
        if (!mounted_) {
            limited_ = true;
            old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit small = saved_;
            small.rlim_cur = static_cast<rlim_t>(bytes);
            ::setrlimit(RLIMIT_FSIZE, &small);
            return;
        }
        struct statvfs st {};
        if (::statvfs(dir_.c_str(), &st) != 0) return;
        const int64_t avail = static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
        if (avail <= bytes) return;
        std::ofstream filler(filler_path(), std::ios::binary);
        const std::string block(4096, '\0');
        for (int64_t left = avail - bytes; left > 0 && filler; left -= 4096)
            filler.write(block.data(), static_cast<std::streamsize>(std::min<int64_t>(left, 4096)));
    }
    // The room is back.
    void free_room() {
        if (limited_) {
            ::setrlimit(RLIMIT_FSIZE, &saved_);
            std::signal(SIGXFSZ, old_handler_);
            limited_ = false;
        }
        if (mounted_) {
            std::error_code ec;
            std::filesystem::remove(filler_path(), ec);
        }
    }

private:
    std::string filler_path() const { return dir_ + "/.filler"; }

    std::string dir_;
    bool mounted_ = false;
    bool limited_ = false;
    struct rlimit saved_ {};
    void (*old_handler_)(int) = SIG_DFL;
};

}  // namespace fg
