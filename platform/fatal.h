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

// An invariant that a change elsewhere could break, checked in the debug and
// test builds (not under NDEBUG): the rings' discipline, the configuration's
// capacities. A release build trusts it, so the check costs nothing on the
// hot paths where it stands.
#ifdef NDEBUG
#define FG_ASSERT(cond) ((void)0)
#else
#define FG_ASSERT(cond) FG_CHECK(cond)
#endif
