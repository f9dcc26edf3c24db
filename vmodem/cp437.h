// The character codec of callers with UTF-8 terminals (SSH, the browser, and
// telnet with ",utf8"): the host's CP437 text goes out as UTF-8 and their
// UTF-8 comes in as CP437. Pure: bytes in, bytes out. Control characters
// (0x00 to 0x1F and 0x7F) pass as they are, since the host's output uses them
// as controls (CR, LF, BS, BEL, ESC, FF), and so does plain ASCII.
#pragma once

#include <cstdint>
#include <string>

namespace fg {

// Appends the UTF-8 form of one CP437 byte.
void cp437_encode(uint8_t b, std::string& out);

// The CP437 byte of a Unicode character, or -1 when CP437 has no such
// character. Characters below 0x80 are themselves.
[[nodiscard]] int cp437_from_unicode(char32_t c);

// A stream of UTF-8 turned into CP437. A sequence may be split across feeds;
// a malformed sequence (a stray continuation byte, an overlong form, a
// surrogate, a sequence cut short) and a character with no CP437 form are
// dropped, so what reaches the host is only what the caller could have meant.
class Utf8Decoder {
public:
    // Feeds one byte; appends the CP437 byte it completes, if any.
    void feed(uint8_t b, std::string& out);
    // Forgets a sequence in progress (the call switched to binary).
    void reset() { need_ = 0; }

private:
    char32_t code_ = 0;
    char32_t min_ = 0;  // the smallest code point of this length (overlong forms)
    int need_ = 0;      // continuation bytes still to come
};

}  // namespace fg
