// The one cancellation of a call. A session begins a call and finishes it;
// in between, the first reason that ends the call (carrier lost while it is
// watched, a stop request, the caller's inactivity, the host hanging up) is
// kept in Host::call. Every wait of the call's scope (Scope::Call: caller
// reads, writes, pauses) asks call_over once per pass and returns at once
// with the reason, so no dialogue has to check the carrier or the stop request
// itself; a dialogue that must know why it ended reads the kept reason or the
// result its wait returned. Modem control (reset, hang-up, restart) is not
// caller I/O and is never cut short by it.
#pragma once

#include "host/host.h"

namespace fg {

// A session starts: no reason yet.
void call_begin(Host& h);
// The session is over: caller I/O is plain modem I/O again.
void call_finish(Host& h);
// Records why the call ends, unless a reason is set already.
void call_end(Host& h, CallOver why);
// The reason the call is over, or None. Looks at the stop request and, under
// carrier watch on a remote line, at the carrier; during a call it keeps what
// it finds.
[[nodiscard]] CallOver call_over(Host& h);

}  // namespace fg
