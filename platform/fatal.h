// The one path for a broken invariant: print where it broke and abort.
#pragma once

namespace fg {
[[noreturn]] void fatal(const char* file, int line, const char* func, const char* what);
}

#define FG_FATAL(what) ::fg::fatal(__FILE__, __LINE__, __func__, what)
#define FG_CHECK(cond)                                                                  \
    do {                                                                                \
        if (!(cond)) ::fg::fatal(__FILE__, __LINE__, __func__, "check failed: " #cond); \
    } while (0)
