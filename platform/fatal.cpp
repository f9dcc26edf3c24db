#include "platform/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace fg {
void fatal(const char* file, int line, const char* func, const char* what) {
    std::fflush(stdout);  // what was printed before the check is kept
    std::fprintf(stderr, "ferngate: %s:%d: %s: %s\n", file, line, func, what);
    std::abort();
}
}  // namespace fg
