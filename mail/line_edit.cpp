// The message editor's line operations on the message's lines.
#include "mail/line_edit.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/line_input.h"
#include "comm/output.h"
#include "mail/editor.h"
#include "mail/mail_file.h"

namespace fg {

namespace {

// Changes single lines of a message in place: replaces a string, deletes a line or inserts one.
// Each operation asks for its line through read_line_number and passes back a negative result when
// the input ends, so that the editor can be left. count is taken by value here; edit_loop adjusts
// its own after delete_line returns 1 or an insertion has filled the next slot.
constexpr long kEditTimeoutMs = 60000;
constexpr int kNumberMax = 2;   // characters of a line number
constexpr int kStringMax = 40;  // search and replacement strings
// A replacement whose text before it reaches this length drops the rest.
constexpr int kEditCut = 69;

char* line_at(EditLines& lines, int index) { return lines[static_cast<size_t>(index)].data(); }

void store_line(EditLines& lines, int index, const std::string& text) {
    char* dst = line_at(lines, index);
    size_t n = text.size() < kMailLineMax ? text.size() : kMailLineMax;
    std::memcpy(dst, text.data(), n);
    // Clearing the rest of the slot removes what a longer old text would leave behind.
    std::memset(dst + n, 0, kEditLineSize - n);
}

// Reads a line number; 0 when it names no line of the message (1 to count + 1),
// negative on timeout or the end of the call.
int read_line_number(Host& h, int count) {
    std::string num;
    int r = editor_input(h, kNumberMax, num);
    if (r < 0) return r;
    put_newlines(h, 1, 0);
    // atoi gives 0 for an empty or non-numeric answer, which is refused like a number out of
    // range. With count 4, 1 to 5 are accepted and 6 becomes 0.
    int n = std::atoi(num.c_str());
    return (n < 1 || n > count + 1) ? 0 : n;
}

// Reads a string of up to 40 characters and the line break after it.
int read_string(Host& h, const char* prompt, std::string& out) {
    put_both(h, prompt);
    int r = editor_input(h, kStringMax, out);
    if (r < 0) return r;
    put_newlines(h, 1, 0);
    return 0;
}

}  // namespace

int editor_input(Host& h, int maxlen, std::string& out) {
    LineInput in = input_line(h, maxlen, kEchoOn, kEditTimeoutMs);
    out = std::move(in.text);
    return in.ok() ? 0 : -1;
}

int edit_line(Host& h, EditLines& lines, int count) {
    put_both(h, "Message line number to edit : ");
    int n = read_line_number(h, count);
    if (n <= 0) return n;
    put_bothf(h, "%2d[%s", n, line_at(lines, n - 1));
    put_newlines(h, 2, 0);
    std::string from;
    std::string to;
    int r = read_string(h, "Enter string to be replaced : ", from);
    // An empty search string would match at the start of any line, so it ends the edit with
    // nothing changed.
    if (r < 0 || from.empty()) return r;
    r = read_string(h, "   Enter replacement string : ", to);
    if (r < 0 || to.empty()) return r;

    const char* line = line_at(lines, n - 1);
    const char* at = std::strstr(line, from.c_str());
    if (at == nullptr) {
        put_both(h, "\tSource string not found!");
        put_newlines(h, 1, 1);
        return 0;
    }
    std::string edited(line, static_cast<size_t>(at - line));
    edited += to;
    // With 60 characters before the match and 12 new ones, the 72 are cut to 69 and the text after
    // the match is dropped.
    if (edited.size() >= kEditCut) {
        edited.resize(kEditCut);
        store_line(lines, n - 1, edited);
        return 0;
    }
    // The tail is read from the stored line, so it must be copied before store_line overwrites
    // that line.
    edited += at + from.size();
    store_line(lines, n - 1, edited);
    put_newlines(h, 1, 0);
    put_bothf(h, "%2d[%s", n, line_at(lines, n - 1));
    put_newlines(h, 2, 0);
    return 0;
}

int delete_line(Host& h, EditLines& lines, int count) {
    put_both(h, "Message line number to delete : ");
    int n = read_line_number(h, count);
    if (n <= 0) return n;
    put_bothf(h, " Delete line #%d? ([Y]/{N}) ", n);
    std::string answer;
    int r = editor_input(h, 1, answer);
    if (r < 0) return r;
    put_newlines(h, 1, 0);
    if (answer.empty() || (answer[0] != 'Y' && answer[0] != 'y')) return 0;
    for (int i = n - 1; i < count; ++i)
        lines[static_cast<size_t>(i)] = lines[static_cast<size_t>(i) + 1];
    lines[static_cast<size_t>(count)].fill(0);
    return 1;
}

int insert_line(Host& h, EditLines& lines, int count) {
    put_both(h, "   Insert line after line #");
    int n = read_line_number(h, count);
    if (n <= 0 || count >= kMailLinesMax - 1) return n < 0 ? n : 0;
    put_both(h, kEditorRuler);
    put_newlines(h, 1, 0);
    put_bothf(h, "%2d[%s", n, line_at(lines, n - 1));
    put_newlines(h, 1, 0);
    put_bothf(h, "%2d[", n + 1);
    std::string text;
    int r = editor_input(h, kMailLineMax, text);
    if (r < 0) return r;
    put_newlines(h, 2, 0);
    if (text.empty()) return 0;
    for (int i = count; i >= n; --i)
        lines[static_cast<size_t>(i) + 1] = lines[static_cast<size_t>(i)];
    store_line(lines, n, text);
    return 0;
}

}  // namespace fg
