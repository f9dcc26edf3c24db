// The host's own files in the boot directory, and which of them are private:
// decided by the file itself (device and inode), so that no other name for
// it (a symbolic or hard link in a caller's directory) reaches it. The way
// back to the start-up directory.
#include "core/boot_dir.h"

#include <strings.h>

#include <vector>

namespace fg {

namespace {
constexpr const char* kPrivateNames[] = {"FERNGATE.CFG", "FERNGATE.LOG", "FERNGATE.TMP",
                                         "FERNGATE.NEW", kHostKeyName};
constexpr std::string_view kMailExtension = ".FG";
constexpr uint8_t kAnyFile = kAttrHidden | kAttrSystem | kAttrReadOnly;

bool is_private_name(std::string_view name) {
    std::string n(name);
    for (const char* p : kPrivateNames)
        if (strcasecmp(n.c_str(), p) == 0) return true;
    return n.size() > kMailExtension.size() &&
           strcasecmp(n.c_str() + n.size() - kMailExtension.size(), ".FG") == 0;
}

// The identities of the private files as they stand now: the fixed names
// and every mail file.
std::vector<FileId> private_files(Host& h) {
    std::vector<FileId> ids;
    const DosFs& fs = h.os.fs;
    for (const char* p : kPrivateNames)
        if (auto id = fs.identity(boot_file(h.cfg, p))) ids.push_back(*id);
    for (const DirEntry& e : fs.find(boot_file(h.cfg, "*.FG"), kAnyFile)) {
        if (e.attr & kAttrDirectory) continue;
        if (auto id = fs.identity(boot_file(h.cfg, e.name))) ids.push_back(*id);
    }
    return ids;
}

bool is_private_file(Host& h, const FileId& id) {
    for (const FileId& p : private_files(h))
        if (p == id) return true;
    return false;
}

// The last component of a host path.
std::string_view base_name(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// True when name, taken in the current directory, reaches the file at path
// (by any link, a hard link included) or the place where it would be
// created. File names are found without regard to case, so a name that
// differs from path's only in case is the same place.
bool reaches(Host& h, std::string_view name, const std::string& path) {
    const DosFs& fs = h.os.fs;
    const auto id = fs.identity(name);
    if (const auto other = fs.identity(path); id && other && *id == *other) return true;
    const auto here = fs.to_host(name);
    const auto there = fs.to_host(path);
    if (!here || !there) return false;
    const std::string_view a = *here, b = *there;
    return a.substr(0, a.size() - base_name(a).size()) ==
               b.substr(0, b.size() - base_name(b).size()) &&
           same_name(base_name(a), base_name(b));
}
}  // namespace

bool boot_file_private(Host& h, std::string_view name) {
    if (auto id = h.os.fs.identity(name); id && is_private_file(h, *id)) return true;
    // A private file that does not exist yet (a new mail file) by its own name.
    if (!is_private_name(name)) return false;
    auto here = h.os.fs.to_host(name);
    auto boot = h.os.fs.to_host(boot_file(h.cfg, name));
    return here && boot && *here == *boot;
}

bool boot_file_private(Host& h, const DosFile& f) {
    auto id = f.identity();
    return id && is_private_file(h, *id);
}

std::string start_dir_failure(const Host& h) {
    const std::string& dir = h.cfg.start_dir;
    if (dir.empty()) return "no start-up directory";
    const std::string why = h.os.fs.chdir_failure(dir);
    return why.empty() ? why : "start-up directory " + dir + ": " + why;
}

void start_dir_error(Host& h, std::string why) {
    set_error(h, kStartDirText);
    h.run.error_detail = std::move(why);
}

bool return_to_start(Host& h) {
    DosFs& fs = h.os.fs;
    if (fs.set_drive(h.cfg.start_drive) && fs.chdir(h.cfg.start_dir)) return true;
    std::string why = start_dir_failure(h);
    start_dir_error(h, why.empty() ? "start-up directory " + h.cfg.start_dir + ": cannot enter"
                                   : std::move(why));
    h.run.exit = true;
    return false;
}

bool host_key_file(Host& h, std::string_view name) {
    return reaches(h, name, boot_file(h.cfg, kHostKeyName));
}

bool host_key_file(Host& h, const DosFile& f) {
    const auto id = f.identity();
    const auto key = h.os.fs.identity(boot_file(h.cfg, kHostKeyName));
    return id && key && *id == *key;
}

bool host_lock_file(Host& h, std::string_view name) {
    return reaches(h, name, boot_file(h.cfg, kLockFileName));
}

bool host_run_file(Host& h, std::string_view name) {
    // FGREMOTE.BAT in whatever directory name (or the link it is) leads to.
    if (const auto here = h.os.fs.to_host(name); here && same_name(base_name(*here), kShellScript))
        return true;
    if (reaches(h, name, kShellScript)) return true;  // a hard link beside it
    for (int i = 0; i < h.cfg.protocol_count; ++i) {
        const ExternalProtocol& p = h.cfg.protocols[static_cast<size_t>(i)];
        for (const std::string* batch : {&p.download_batch, &p.upload_batch})
            if (!batch->empty() && reaches(h, name, boot_file(h.cfg, *batch + ".BAT"))) return true;
    }
    return false;
}

}  // namespace fg
