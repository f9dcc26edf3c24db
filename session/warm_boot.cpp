// The warm boot: after goodbye the call is hung up, logged as a warm boot, and
// the account, access-rule, logging and event settings are read again. A
// faulty file is reported at the next stop; the host goes on with what it read.
#include "session/warm_boot.h"

#include "comm/call.h"
#include "comm/modem.h"
#include "core/config.h"
#include "core/log.h"
#include "session/goodbye.h"

namespace fg {

void warm_boot(Host& h, SessionControl& ctl) {
    ctl.end = true;
    if (goodbye(h) == kGoodbyeReturn) {
        ctl.end = false;
        return;
    }
    (void)hang_up(h);  // a stop meanwhile: the answer loop sees it after the session
    call_end(h, CallOver::HungUp);
    log_logoff(h, kOffWarmBoot);
    if (load_config(h, ConfigPass::WarmBoot) != ConfigStatus::Ok) h.run.error = true;
    h.events.done = {};  // the call events read again are due again
    h.session.expert = false;
}

}  // namespace fg
