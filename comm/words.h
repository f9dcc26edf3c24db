// Splitting command lines into words of letters and digits.
#pragma once

#include <cstddef>

namespace fg {

// Copies the next word (ASCII letters and digits) of text from start into out
// (at most out_size - 1 characters kept); returns where the word after it
// begins, or 0 when the text ends first.
int next_word(char* out, size_t out_size, const char* text, int start);

}  // namespace fg
