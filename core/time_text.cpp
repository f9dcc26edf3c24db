// The time text of log lines and mail headers.
#include "core/time_text.h"

#include <cstdio>

namespace fg {

namespace {
constexpr const char* kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// tm fields are range-checked so that a broken calendar never indexes past
// the name tables or overflows the 26-byte text.
int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
}  // namespace

void time_text_format(const std::tm& t, char* out) {
    int year = clamp(t.tm_year + 1900, 0, 9999);
    std::snprintf(out, kTimeTextSize, "%s %s %02d %02d:%02d:%02d %4d\n",
                  kDayNames[clamp(t.tm_wday, 0, 6)], kMonthNames[clamp(t.tm_mon, 0, 11)],
                  clamp(t.tm_mday, 1, 31), clamp(t.tm_hour, 0, 23), clamp(t.tm_min, 0, 59),
                  clamp(t.tm_sec, 0, 60), year);
}

void time_text_now(Host& h, char* out) { time_text_format(h.os.clock.local_now(), out); }

}  // namespace fg
