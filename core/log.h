// The activity log: each call or call event is written to the session file
// FERNGATE.TMP in the boot directory while it lasts, and then put in front of
// FERNGATE.LOG, newest entry first.
#pragma once

#include "core/host.h"

namespace fg {

// Logoff reasons.
constexpr int kOffNormal = 0;
constexpr int kOffAbnormal = 1;
constexpr int kOffAsleep = 2;
constexpr int kOffEvent = 3;
constexpr int kOffNoLine = 4;
constexpr int kOffWarmBoot = 6;

void log_logon(Host& h, char* first, char* last);
void log_event(Host& h, int event_index);
void log_text(Host& h, const char* text);
void log_logoff(Host& h, int reason);
void log_open(Host& h);
void log_merge(Host& h);
void log_commit(Host& h);

}  // namespace fg
