// CP437 to UTF-8 and back, on the screen's CP437 table.
#include "vmodem/cp437.h"

#include "platform/screen.h"

namespace fg {

namespace {

// Writes at most three bytes, enough because CP437's characters all lie below U+10000. U+2588
// becomes E2 96 88.
void put_utf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

void cp437_encode(uint8_t b, std::string& out) {
    if (b < 0x80) {
        out += static_cast<char>(b);
        return;
    }
    put_utf8(cp437_to_unicode(b), out);
}

int cp437_from_unicode(char32_t c) {
    if (c < 0x80) return static_cast<int>(c);
    // Searches the upper half byte by byte, so if two bytes shared a character the lower one would
    // be returned.
    for (int b = 0x80; b <= 0xFF; ++b)
        if (cp437_to_unicode(static_cast<uint8_t>(b)) == c) return b;
    return -1;
}

void Utf8Decoder::feed(uint8_t b, std::string& out) {
    if (need_ > 0 && (b & 0xC0) == 0x80) {
        code_ = (code_ << 6) | (b & 0x3F);
        if (--need_ > 0) return;
        // Checked only once the sequence is whole. C0 80 decodes to 0, below min_ 0x80, and is
        // dropped as overlong. C3 A9 gives (3 << 6) | 0x29 = 0xE9, which CP437 has as 0x82.
        bool valid = code_ >= min_ && code_ <= 0x10FFFF && (code_ < 0xD800 || code_ > 0xDFFF);
        int cp = valid ? cp437_from_unicode(code_) : -1;
        if (cp >= 0) out += static_cast<char>(cp);
        return;
    }
    need_ = 0;  // a sequence cut short is dropped; b starts afresh
    if (b < 0x80) {
        out += static_cast<char>(b);
    } else if ((b & 0xE0) == 0xC0) {
        // Keeps the lead byte's payload bits; feed() shifts in six more per continuation byte.
        code_ = b & 0x1F, min_ = 0x80, need_ = 1;
    } else if ((b & 0xF0) == 0xE0) {
        code_ = b & 0x0F, min_ = 0x800, need_ = 2;
    } else if ((b & 0xF8) == 0xF0) {
        code_ = b & 0x07, min_ = 0x10000, need_ = 3;
    }
    // A stray continuation byte or 0xF8..0xFF: dropped.
}

}  // namespace fg
