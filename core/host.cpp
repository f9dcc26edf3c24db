// The run state's shared helpers.
#include "core/host.h"

namespace fg {

void set_error(Host& h, std::string text) {
    if (text.size() > kErrorTextMax) text.resize(kErrorTextMax);
    h.cfg.error_text = std::move(text);
    h.run.error = true;
}

}  // namespace fg
