// The warm boot: after goodbye the call is hung up, logged as a warm boot, and
// the account, access-rule, logging and event settings are read again. A
// faulty file is reported at the next stop; the host goes on with what it read.
#include "core/warm_boot.h"

#include "comm/modem.h"
#include "core/config.h"
#include "core/log.h"
#include "services/goodbye.h"

namespace fg {

bool warm_boot_allowed(const Host& h) {
    const int u = h.session.user;
    if (u < 0 || u >= kMaxAccounts) return false;
    return h.cfg.accounts[u].level >= h.cfg.boot_level;
}

void warm_boot(Host& h, SessionControl& ctl) {
    ctl.end = true;
    if (goodbye(h) == kGoodbyeReturn) {
        ctl.end = false;
        return;
    }
    hang_up(h);
    if (h.cfg.log_enabled) log_logoff(h, kOffWarmBoot);
    if (check_free_ram(h, 1) != 0 || load_config(h, 0) != 0) h.run.error = true;
    h.session.expert = false;
}

}  // namespace fg
