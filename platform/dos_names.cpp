// DOS names and FAT-style short names of directory entries, worked out from
// the names in a directory and, where entries compete for a name, from when
// each came (statx birth time and inode number). Nothing is stored.
#include "platform/dos_names.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <compare>
#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace fg {

namespace {

constexpr size_t kBaseMax = 8;
constexpr size_t kExtMax = 3;
constexpr size_t kHashedPrefix = 2;  // base characters kept in front of the hash
// A tail of at most 7 characters ("~999999") leaves one base character.
constexpr int kTailMax = 999999;

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

std::string upper_text(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upper(c);
    return out;
}

bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// The base and extension a long name's short names are made of: upper
// case, DOS characters only.
struct Basis {
    std::string base;
    std::string ext;
};

// Appends the DOS form of src to out, at most max characters: spaces and
// periods dropped, a character DOS does not allow made "_" (a UTF-8
// sequence counts as one character).
void add_dos_chars(std::string_view src, size_t max, std::string& out) {
    for (size_t i = 0; i < src.size() && out.size() < max; ++i) {
        const auto c = static_cast<unsigned char>(src[i]);
        if (c == ' ' || c == '.') continue;
        if (c >= 0x80 && (c & 0xC0) == 0x80) continue;  // inside a UTF-8 sequence
        out += dos_name_char(c) ? upper(static_cast<char>(c)) : '_';
    }
}

Basis basis_of(std::string_view name) {
    // The last period starts the extension, unless only periods and spaces
    // come before it (".profile") or nothing after it ("notes.").
    const size_t first = name.find_first_not_of(". ");
    const size_t last = name.rfind('.');
    const bool has_ext = first != std::string_view::npos && last != std::string_view::npos &&
                         last > first && last + 1 < name.size();
    Basis b;
    add_dos_chars(has_ext ? name.substr(0, last) : name, kBaseMax, b.base);
    if (has_ext) add_dos_chars(name.substr(last + 1), kExtMax, b.ext);
    if (b.base.empty()) b.base.assign(1, '_');  // a name of periods and spaces only
    return b;
}

// The base cut so that base and tail fit 8 characters, the tail and the
// extension.
std::string with_tail(const std::string& base, int n, const std::string& ext) {
    const std::string digits = std::to_string(n);
    std::string out = base.substr(0, kBaseMax - 1 - digits.size());
    out.append(1, '~').append(digits);
    if (!ext.empty()) out.append(1, '.').append(ext);
    return out;
}

// 16 bits of the 32-bit FNV-1a hash of the name's bytes. Part of every
// hashed short name, so it never changes.
unsigned name_hash(std::string_view name) {
    uint32_t h = 2166136261u;
    for (char c : name) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return (h >> 16) ^ (h & 0xFFFFu);
}

std::string hashed_base(std::string_view name, const Basis& b) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = b.base.substr(0, kHashedPrefix);
    const unsigned h = name_hash(name);
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(h >> shift) & 0xFu];
    return out;
}

// The DOS names already given in a directory, case aside.
struct Taken {
    std::set<std::string> names;  // upper case
    bool has(const std::string& n) const { return names.count(upper_text(n)) != 0; }
    void add(const std::string& n) { names.insert(upper_text(n)); }
};

// The order in which entries that compete for a name get one: the oldest
// first, the name's bytes between entries of the same inode (hard links).
struct Elders {
    const std::vector<std::string>& names;
    const std::function<EntryAge(size_t)>& age;
    std::map<size_t, EntryAge> known;
    EntryAge of(size_t i) {
        auto it = known.find(i);
        if (it == known.end()) it = known.emplace(i, age(i)).first;
        return it->second;
    }
    void sort(std::vector<size_t>& v) {
        std::sort(v.begin(), v.end(), [this](size_t a, size_t b) {
            const EntryAge x = of(a), y = of(b);
            if (x != y) return x < y;
            return names[a] < names[b];
        });
    }
};

// The entries that want the plain ~1 name: the oldest gets it where no
// entry has it as its own name; the rest are returned.
std::vector<size_t> give_plain_names(const std::vector<std::string>& names,
                                     const std::vector<size_t>& longs, Elders& elders, Taken& taken,
                                     std::vector<std::string>& out) {
    std::map<std::string, std::vector<size_t>> wanted;
    for (size_t i : longs) wanted[dos_plain_short_name(names[i])].push_back(i);
    std::vector<size_t> rest;
    for (auto& [plain, group] : wanted) {
        if (group.size() > 1) elders.sort(group);
        size_t from = 0;
        if (!taken.has(plain)) {
            out[group[0]] = plain;
            taken.add(plain);
            from = 1;
        }
        rest.insert(rest.end(), group.begin() + static_cast<std::ptrdiff_t>(from), group.end());
    }
    return rest;
}

// The hashed names: uncontested ones first, so that no count of a
// collision takes a name that is another entry's own; then the others in
// order of arrival with the next free count.
void give_hashed_names(const std::vector<std::string>& names, std::vector<size_t> rest,
                       Elders& elders, Taken& taken, std::vector<std::string>& out) {
    std::map<std::string, std::vector<size_t>> wanted;
    for (size_t i : rest) wanted[dos_hashed_short_name(names[i])].push_back(i);
    std::vector<size_t> contested;
    for (auto& [first, group] : wanted) {
        if (group.size() == 1 && !taken.has(first)) {
            out[group[0]] = first;
            taken.add(first);
        } else {
            contested.insert(contested.end(), group.begin(), group.end());
        }
    }
    elders.sort(contested);
    std::map<std::string, int> next;  // per hashed base and extension: the next count to try
    for (size_t i : contested) {
        const Basis b = basis_of(names[i]);
        const std::string key = hashed_base(names[i], b) + "." + b.ext;
        int& n = next.try_emplace(key, 1).first->second;
        for (; n <= kTailMax; ++n) {
            const std::string candidate = with_tail(hashed_base(names[i], b), n, b.ext);
            if (taken.has(candidate)) continue;
            out[i] = candidate;
            taken.add(candidate);
            ++n;
            break;
        }
    }
}

struct DirStreamNames {
    std::vector<std::string> names;
    int fd = -1;
};

DirStreamNames read_names(DIR* dir) {
    DirStreamNames r;
    r.fd = ::dirfd(dir);
    while (dirent* e = ::readdir(dir)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") r.names.emplace_back(n);
    }
    return r;
}

// When the entry came, from the directory's descriptor; an entry gone
// meanwhile counts as the newest.
EntryAge age_at(int dir_fd, const std::string& name) {
    struct statx sx {};
    if (::statx(dir_fd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_BTIME | STATX_INO, &sx) != 0)
        return {INT64_MAX, UINT64_MAX};
    EntryAge a;
    a.ino = sx.stx_ino;
    if (sx.stx_mask & STATX_BTIME)
        a.birth_ns = static_cast<int64_t>(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec;
    return a;
}

std::vector<std::string> short_names_at(const DirStreamNames& r) {
    return dos_short_names(r.names, [&r](size_t i) { return age_at(r.fd, r.names[i]); });
}

}  // namespace

bool dos_name_char(unsigned char c) {
    return (c < 0x80 && std::isalnum(c)) ||
           (c != '\0' && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr);
}

bool dos_name_valid(std::string_view name) {
    const size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    const std::string_view ext =
        dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    if (base.empty() || base.size() > kBaseMax || ext.size() > kExtMax) return false;
    if (dot != std::string_view::npos && ext.empty()) return false;  // "NOTES."
    for (std::string_view part : {base, ext})
        for (char c : part)
            if (!dos_name_char(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string dos_plain_short_name(std::string_view long_name) {
    const Basis b = basis_of(long_name);
    return with_tail(b.base, 1, b.ext);
}

std::string dos_hashed_short_name(std::string_view long_name) {
    const Basis b = basis_of(long_name);
    return with_tail(hashed_base(long_name, b), 1, b.ext);
}

std::vector<std::string> dos_short_names(const std::vector<std::string>& names,
                                         const std::function<EntryAge(size_t)>& age) {
    std::vector<std::string> out(names.size());
    Taken taken;
    std::vector<size_t> longs;
    for (size_t i = 0; i < names.size(); ++i) {
        if (dos_name_valid(names[i])) {
            out[i] = names[i];
            taken.add(names[i]);
        } else {
            longs.push_back(i);
        }
    }
    Elders elders{names, age, {}};
    give_hashed_names(names, give_plain_names(names, longs, elders, taken, out), elders, taken,
                      out);
    return out;
}

DosNames dos_names_read(DIR* dir) {
    DirStreamNames r = read_names(dir);
    DosNames out;
    out.dos = short_names_at(r);
    out.disk = std::move(r.names);
    return out;
}

std::optional<std::string> dos_name_in(DIR* dir, std::string_view name) {
    const DosNames all = dos_names_read(dir);
    for (size_t i = 0; i < all.disk.size(); ++i)
        if (all.disk[i] == name && !all.dos[i].empty()) return all.dos[i];
    return std::nullopt;
}

std::optional<std::string> dos_entry_match(DIR* dir, std::string_view name) {
    const DirStreamNames r = read_names(dir);
    const std::string* best = nullptr;
    for (const std::string& found : r.names)
        if (iequal(found, name) && (!best || found < *best)) best = &found;
    if (best) return *best;
    // Every short name has a "~" in it: other names are not looked for.
    if (!dos_name_valid(name) || name.find('~') == std::string_view::npos) return std::nullopt;
    const std::vector<std::string> dos = short_names_at(r);
    for (size_t i = 0; i < dos.size(); ++i)
        if (dos[i] != r.names[i] && iequal(dos[i], name)) return r.names[i];
    // A name made from its hash, which the entry may have had before.
    std::vector<size_t> had;
    for (size_t i = 0; i < r.names.size(); ++i)
        if (!dos_name_valid(r.names[i]) && iequal(dos_hashed_short_name(r.names[i]), name))
            had.push_back(i);
    if (had.empty()) return std::nullopt;
    const std::function<EntryAge(size_t)> age = [&r](size_t i) { return age_at(r.fd, r.names[i]); };
    Elders elders{r.names, age, {}};
    elders.sort(had);
    return r.names[had[0]];
}

}  // namespace fg
