// DOS names of directory entries. An entry whose name is a DOS name (at most
// 8 characters, a period and at most 3, of the characters DOS allows, case
// aside) is known by that name. Any other entry gets a short name as FAT
// file systems form them: the name upper-cased, spaces and periods dropped
// (but the last period, which starts the extension), other characters DOS
// does not allow made "_", then the first 6 characters of the base, "~1" and
// the first 3 of the extension: "retro-games-collection.zip" is RETRO-~1.ZIP.
//
// The names are worked out afresh from the directory each time, with no
// state kept anywhere, and are stable while the entry exists:
// - Of the entries that want the same ~1 name, the one that came into the
//   directory first (its inode's birth time, then its inode number) has it;
//   a file that arrives later never takes it away.
// - Every other one has a name made from its own long name: the first 2
//   characters of the base, 4 hexadecimal digits of a hash of the whole
//   name and "~1" (RE3F0A~1.ZIP), so it does not depend on which other
//   files are there. That name keeps reaching the entry even once it has
//   the plain ~1 name (its elder left), so a caller who noted it still gets
//   the same file. Two such names that come out the same (a hash collision)
//   count ~2, ~3... in the order of arrival.
// - A DOS name that an entry has as its own is never given as a short name.
#pragma once

#include <dirent.h>

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fg {

// True for the characters of a DOS name besides the period: ASCII letters
// and digits and ! # $ % & ' ( ) - @ ^ _ ` { } ~.
bool dos_name_char(unsigned char c);
// True when name is a DOS name, case aside: 1 to 8 name characters,
// optionally a period and 1 to 3 more.
bool dos_name_valid(std::string_view name);

// When an entry came into its directory, for choosing between entries that
// want the same short name: the older one first.
struct EntryAge {
    int64_t birth_ns = 0;  // the inode's birth time; 0 where the file system keeps none
    uint64_t ino = 0;
    auto operator<=>(const EntryAge&) const = default;
};

// The short name that the long name wants before any other entry is looked
// at ("RETRO-~1.ZIP"), and its name made from its hash with the tail ~1
// ("RE3F0A~1.ZIP").
std::string dos_plain_short_name(std::string_view long_name);
std::string dos_hashed_short_name(std::string_view long_name);

// The DOS names of the entries of one directory (all of them but "." and
// ".."): for each, its own name when it is a DOS name, else its short name,
// or "" in the one case where none is left to give. age(i) tells when entry
// i came; it is asked only of entries that compete for a name.
std::vector<std::string> dos_short_names(const std::vector<std::string>& names,
                                         const std::function<EntryAge(size_t)>& age);

// The entries of an open directory stream with their DOS names, in the
// stream's order, "." and ".." left out. Reads the stream to its end.
struct DosNames {
    std::vector<std::string> disk;  // as spelled on disk
    std::vector<std::string> dos;   // the DOS name of each
};
DosNames dos_names_read(DIR* dir);

// The DOS name of the entry name (as spelled on disk) of an open directory
// stream; nothing when there is no such entry. Reads the stream to its end.
[[nodiscard]] std::optional<std::string> dos_name_in(DIR* dir, std::string_view name);

// The entry of an open directory stream that a DOS name refers to when no
// entry has exactly that name: the first (in byte order) that equals it
// regardless of case, else the entry that has it as its short name (or had
// it as its name made from its hash); nothing when none does. Reads the
// stream to its end.
[[nodiscard]] std::optional<std::string> dos_entry_match(DIR* dir, std::string_view name);

}  // namespace fg
