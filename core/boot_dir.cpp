// Names of the host's own files in the boot directory.
#include "core/boot_dir.h"

#include <strings.h>

#include "platform/line_factory.h"

namespace fg {

namespace {
constexpr const char* kPrivateNames[] = {"FERNGATE.CFG", "FERNGATE.LOG", "FERNGATE.TMP",
                                         "FERNGATE.NEW", kHostKeyName};
constexpr std::string_view kMailExtension = ".FG";

bool is_private_name(std::string_view name) {
    std::string n(name);
    for (const char* p : kPrivateNames)
        if (strcasecmp(n.c_str(), p) == 0) return true;
    return n.size() > kMailExtension.size() &&
           strcasecmp(n.c_str() + n.size() - kMailExtension.size(), ".FG") == 0;
}
}  // namespace

bool boot_file_private(Host& h, std::string_view name) {
    if (!is_private_name(name)) return false;
    auto here = h.os.fs.to_host(name);
    auto boot = h.os.fs.to_host(boot_file(h.cfg, name));
    return here && boot && *here == *boot;
}

}  // namespace fg
