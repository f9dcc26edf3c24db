// The limits of one call event's run. run_call_event owns them and passes
// them down: the whole event ends by its deadline, and each phase of the
// script (the logon, a directory change or transfer request, a transfer's
// begin, the goodbye) fails once it has made no progress for the phase
// limit, whatever the remote keeps sending. The silent-read rule of the
// remote's lines holds besides.
#pragma once

#include <cstdint>

#include "comm/timer.h"
#include "host/host.h"

namespace fg {

struct EventRun {
    int k = 0;             // the event (0-based)
    Deadline end;          // the whole event's limit
    int64_t phase_ms = 0;  // a phase without progress this long fails
};

// Event k's run from now, with the host's limits.
[[nodiscard]] inline EventRun event_run_start(Host& h, int k) {
    return EventRun{k, Deadline{h.os.now_ms() + h.limits.event_ms}, h.limits.phase_ms};
}

// One phase of the script. Its time runs from its start, and starts again
// the first time it reaches each of its stages (a prompt that moves the
// dialogue on: the names, the password, the overwrite question); pauses,
// noise and prompts seen before are no progress. It never outlasts the event.
class Phase {
public:
    Phase(Host& h, const EventRun& run) : h_(h), run_(run), from_(h.os.now_ms()) {}
    // Stage is one bit; only its first arrival counts.
    void advance(unsigned stage) {
        if ((seen_ & stage) != 0) return;
        seen_ |= stage;
        from_ = h_.os.now_ms();
    }
    // The earlier of the phase's limit and the event's.
    [[nodiscard]] Deadline end() const {
        return Deadline{from_ + run_.phase_ms}.or_before(run_.end.at);
    }
    // True once the phase (or the whole event) is out of time.
    [[nodiscard]] bool expired() const { return passed(h_, end()); }

private:
    Host& h_;
    const EventRun& run_;
    int64_t from_;
    unsigned seen_ = 0;
};

// How a transfer request or a transfer ended: the file moved; not, and the
// request may go again; or not, and the step is over (a phase or the event
// ran out of time, the disk's reserve was reached).
enum class StepEnd { Done, Again, Failed };

}  // namespace fg
