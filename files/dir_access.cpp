// Access checks of drives and directories. Paths are compared whole and
// without regard to case, as DOS spells them; the directory checked is always
// the one the file system reports after a change (links resolved, names as on
// disk), never the text the caller typed, so no spelling of a path can pass
// for another directory.
#include "files/dir_access.h"

#include <cctype>

#include "core/accounts.h"

namespace fg {
namespace {

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// A directory path as written in the configuration, without the one trailing
// backslash of a path longer than a drive's root ("C:\FILES\" is "C:\FILES").
std::string_view without_trailing_slash(std::string_view path) {
    if (path.size() > 3 && path.back() == '\\') path.remove_suffix(1);
    return path;
}

int rule_count(const HostConfig& cfg) {
    return cfg.rule_count < kMaxAccessRules ? cfg.rule_count : kMaxAccessRules;
}

// The first directory rule naming dir, or none.
const AccessRule* first_rule(const HostConfig& cfg, std::string_view dir) {
    for (int i = 0; i < rule_count(cfg); ++i) {
        const AccessRule& r = cfg.rules[static_cast<size_t>(i)];
        if (same_text(r.path, dir)) return &r;
    }
    return nullptr;
}

}  // namespace

bool dir_access_drive(const HostConfig& cfg, int level, char letter) {
    for (int i = 0; i < rule_count(cfg); ++i) {
        const AccessRule& r = cfg.rules[static_cast<size_t>(i)];
        if (r.path.size() == 2 && upper(r.path[0]) == upper(letter)) return level >= r.level;
    }
    return true;
}

bool dir_access_path(const HostConfig& cfg, int level, std::string_view dir,
                     std::string_view short_dir) {
    const std::string_view start = without_trailing_slash(cfg.start_dir);
    const bool by_short = !short_dir.empty() && !same_text(short_dir, dir);
    if (!start.empty() && (same_text(dir, start) || (by_short && same_text(short_dir, start))))
        return true;
    const AccessRule* rule = first_rule(cfg, dir);
    bool allowed = rule                      ? level >= rule->level
                   : cfg.default_access >= 0 ? level >= cfg.default_access
                                             : true;
    if (const AccessRule* r = by_short ? first_rule(cfg, short_dir) : nullptr)
        allowed = allowed && level >= r->level;
    return allowed;
}

bool drive_allowed(const Host& h, char letter) {
    return dir_access_drive(h.cfg, account_level(h), letter);
}

bool path_allowed(const Host& h) {
    const std::string dir = h.os.fs.getcwd();
    // On no drive at all nothing is known about where the process stands.
    if (dir.empty()) return false;
    return dir_access_path(h.cfg, account_level(h), dir, h.os.fs.getcwd_short());
}

}  // namespace fg
