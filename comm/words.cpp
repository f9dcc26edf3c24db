// Command-line words: runs of ASCII letters and digits.
#include "comm/words.h"

#include <cstring>

namespace fg {

namespace {
bool is_word_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
}  // namespace

// The last word also returns 0, so only out tells it from finding none: in "AT 55", start 0 gives
// "AT" and 3, start 3 gives "55" and 0.
int next_word(char* out, size_t out_size, const char* text, int start) {
    if (out_size > 0) out[0] = 0;
    if (!text) return 0;
    int len = static_cast<int>(std::strlen(text));
    int i = start < 0 ? 0 : start;
    if (i >= len) return 0;
    while (i < len && !is_word_char(text[i])) ++i;
    if (i == len) return 0;
    size_t o = 0;
    while (i < len && is_word_char(text[i])) {
        // Written as o + 1 because out_size - 1 would wrap at size 0; characters that don't fit
        // are still passed over.
        if (o + 1 < out_size) out[o++] = text[i];
        ++i;
    }
    if (out_size > 0) out[o] = 0;
    while (i < len && !is_word_char(text[i])) ++i;
    return i < len ? i : 0;
}

}  // namespace fg
