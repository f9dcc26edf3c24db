// Command L. Sub-directories come five to a row and files three to a row with
// their sizes, in the order of the directory search ("." and ".." first, then
// by name), each by its DOS name (a long name by its short name). A row
// counter pauses the listing with the Continue question after the 21st row;
// an answer of N (or a caller who has gone) ends it.
#include "files/dir_list.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "comm/modem.h"
#include "comm/output.h"
#include "core/prompts.h"

namespace fg {
namespace {

constexpr int kPageRows = 20;       // a Continue question once the counter passes this
constexpr int kFilesRoomRows = 17;  // more directory rows than this: pause before the files
constexpr int kFilesHeadRows = 2;   // the files heading counts as two rows
constexpr size_t kDirsPerRow = 5;
constexpr size_t kFilesPerRow = 3;
constexpr size_t kShortName = 8;   // shorter names get a second tab
constexpr size_t kNameWidth = 12;  // longer file names are padded to this width
constexpr long kPauseMs = 120000;

// Counts one row shown; false when the caller stopped the listing at the
// page's Continue question.
bool count_row(Host& h, int& rows) {
    if (++rows <= kPageRows) return true;
    if (ask_continue(h) == kStop) return false;
    rows = 0;
    return true;
}

// One row of sub-directory names, taken from entries at next: up to five
// entries that are plain directories; other entries are passed over.
std::string dir_row(const std::vector<DirEntry>& entries, size_t& next) {
    std::string row = "\t";
    for (size_t n = 0; n < kDirsPerRow && next < entries.size(); ++next) {
        const DirEntry& e = entries[next];
        if (e.attr != kAttrDirectory) continue;
        row += e.dos_name();
        if (n < kDirsPerRow - 1) row += e.dos_name().size() < kShortName ? "\t\t" : "\t";
        ++n;
    }
    return row + "\r\n";
}

// The sub-directory rows; false when the listing was stopped.
bool list_dirs(Host& h, const std::vector<DirEntry>& entries, int& rows) {
    size_t next = 0;
    while (next < entries.size()) {
        put_both(h, dir_row(entries, next).c_str());
        if (!count_row(h, rows)) return false;
    }
    return true;
}

// One file entry: the name in a field of 12 (a short one a tab and four
// spaces), two spaces and the size, a single digit padded to two.
std::string file_entry(const DirEntry& e) {
    const std::string& name = e.dos_name();
    std::string out = name;
    if (name.size() < kShortName) {
        out += "\t    ";
    } else if (name.size() < kNameWidth) {
        out.append(kNameWidth - name.size(), ' ');
    }
    char size[24];
    std::snprintf(size, sizeof size, "  %" PRId64, e.size);
    out += size;
    if (e.size >= 0 && e.size < 10) out += ' ';
    return out;
}

void list_files(Host& h, const std::vector<DirEntry>& files, int& rows) {
    for (size_t next = 0; next < files.size();) {
        std::string row = "\t";
        for (size_t n = 0; n < kFilesPerRow && next < files.size(); ++n, ++next) {
            row += file_entry(files[next]);
            if (n < kFilesPerRow - 1) row += '\t';
        }
        put_both(h, (row + "\r\n").c_str());
        if (!count_row(h, rows)) return;
    }
}

// Both parts of the listing; returns when it is done or stopped.
void list_entries(Host& h) {
    const std::vector<DirEntry> entries = h.os.fs.find("*.*", kAttrDirectory);
    if (entries.empty()) return;  // an empty root: the headings only
    int rows = 0;
    if (!list_dirs(h, entries, rows)) return;
    if (rows > kFilesRoomRows) {
        if (ask_continue(h) == kStop) return;
        rows = 0;
    }
    put_both(h, "\n  Files : ");
    put_newlines(h, 1, 0);
    rows += kFilesHeadRows;
    const std::vector<DirEntry> files = h.os.fs.find("*.*", 0);
    if (files.empty()) {
        put_newlines(h, 2, 0);
        return;
    }
    list_files(h, files, rows);
}

}  // namespace

void list_directory(Host& h) {
    put_newlines(h, 3, 0);
    put_bothf(h, "  Directory for %s\r\n\n", h.os.fs.getcwd().c_str());
    put_both(h, "  Sub-Directories : ");
    put_newlines(h, 1, 0);
    list_entries(h);
    if (!h.session.local) drain_input(h);
    if (!h.session.expert) (void)press_enter(h, kPauseMs);
}

}  // namespace fg
