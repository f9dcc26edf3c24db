// Scheduling of the call events and the event time.
#include "events/event_check.h"

#include "events/call_event.h"

namespace fg {

namespace {

int hhmm(int hour, int minute) { return hour * 100 + minute; }
int hhmm(const ClockTime& t) { return hhmm(t.hour, t.minute); }

bool event_time_set(const HostConfig& cfg) { return cfg.event_time.has_value(); }

}  // namespace

bool event_configured(const Host& h) {
    if (event_time_set(h.cfg)) return true;
    // An event that has run no longer counts, so without an event time the answer turns false once
    // the last one is done.
    for (int i = 0; i < h.cfg.event_count && i < kMaxCallEvents; ++i)
        if (!h.events.done[static_cast<size_t>(i)]) return true;
    return false;
}

void note_activity_time(Host& h) {
    const std::tm t = h.os.clock.local_now();
    h.events.last_activity = ClockTime{t.tm_hour, t.tm_min};
}

bool event_window_passed(const Host& h, int now_hhmm) {
    const HostConfig& cfg = h.cfg;
    if (!event_time_set(cfg)) return false;
    int e = hhmm(*cfg.event_time);
    // With no activity noted yet the window opens at 0, the start of the day.
    const int l = h.events.last_activity ? hhmm(*h.events.last_activity) : 0;
    int n = now_hhmm;
    // Times before now belong to the new day and move up by 2400. With last activity 2350 and now
    // 10, an event time of 5 becomes 2405 and lies within 2350 to 2410; one of 1200 stays put and
    // falls outside.
    if (l > n) {  // midnight passed in between
        if (e <= n) e += 2400;
        n += 2400;
    }
    return l <= e && e <= n;
}

EventsChecked event_check(Host& h, bool after_call) {
    const std::tm t = h.os.clock.local_now();
    const int now = hhmm(t.tm_hour, t.tm_min);
    EventsChecked did;
    if (after_call) {
        did.stop = event_window_passed(h, now);
        return did;
    }
    bool immediate = false;
    for (int k = 0; k < h.cfg.event_count && k < kMaxCallEvents; ++k) {
        const CallEvent& ev = h.cfg.events[static_cast<size_t>(k)];
        if (h.events.done[static_cast<size_t>(k)]) continue;
        // The clock was read once before the loop, so two events set for the same minute both run,
        // however long the first takes.
        const bool at_time = ev.time && *ev.time == ClockTime{t.tm_hour, t.tm_min};
        if (!at_time && ev.time) continue;
        if (!at_time) immediate = true;
        note_activity_time(h);
        ++did.ran;
        const CallOver why = run_call_event(h, k);
        // Marked whatever the outcome, so a failed event is not dialed again at the next pass.
        h.events.done[static_cast<size_t>(k)] = true;
        if (h.run.error) {  // the start-up directory is gone
            did.stop = true;
            return did;
        }
        if (why == CallOver::Stop) return did;
    }
    if (!immediate) {
        did.stop = event_time_set(h.cfg) && now == hhmm(*h.cfg.event_time);
        return did;
    }
    // An untimed event may have run past the event time, which a match on the exact minute would
    // miss; hence a fresh clock reading and the window test.
    const std::tm after = h.os.clock.local_now();
    did.stop = event_window_passed(h, hhmm(after.tm_hour, after.tm_min));
    return did;
}

}  // namespace fg
