// Showing text files to the caller line by line: the display files and mail
// files of the boot directory (show_text_file), paged every 21 lines, and the
// line reader and line form that every text display shares.
#pragma once

#include <array>
#include <string>

#include "host/host.h"
#include "platform/dosfs.h"

namespace fg {

constexpr int kShowPlain = 0;  // every line, an Enter pause every 21 lines
constexpr int kShowMail = 1;   // a mail file, one message at a time

constexpr int kShown = 0;
constexpr int kNotShown = -1;

constexpr int kTextReadSize = 256;  // one read takes at most 255 characters

// Reads a text file line by line. A line longer than a read arrives in
// pieces; the bare line end that follows a piece of exactly the read's size
// belongs to that piece and is not a line of its own.
class LineReader {
public:
    explicit LineReader(DosFile& f) : f_(f) {}
    // The line (or piece) last read, with its line end when it had one.
    const char* text() const { return buf_.data(); }
    [[nodiscard]] bool next();

private:
    DosFile& f_;
    std::array<char, kTextReadSize> buf_{};
    bool split_ = false;
};

// The line without CR and LF, with "\r\n" appended.
[[nodiscard]] std::string display_line(const char* text);

// Shows a file of the boot directory; kNotShown (and nothing shown) when it
// cannot be opened. A page pause that ends by timeout, carrier loss or a stop
// request ends the display (kShown all the same).
[[nodiscard]] int show_text_file(Host& h, const char* name, int mode);
// Screen lines that a shown text of len characters (its "\r\n" included)
// takes on an 82-column terminal.
[[nodiscard]] int type_screen_lines(int len);

}  // namespace fg
