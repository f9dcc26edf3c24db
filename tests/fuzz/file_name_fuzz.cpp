// Fuzz target of the file-name check of the caller commands: a name taken has
// 1 to 12 printable characters and none that makes a path, a wildcard or a
// redirection; every other name gets the message (and, out of expert mode,
// the pause, on a line when the input's length is odd).
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/prompts.h"
#include "tests/fuzz/fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fg::FuzzDrive drive;
    fg::FuzzHost t(drive.root, size % 2 == 1);
    t.h.session.expert = size % 4 < 2;
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    const int rc = fg::check_file_name(t.h, name);
    if (rc == 0) {
        // A name taken can be neither a path nor a wildcard nor a device trick.
        FUZZ_CHECK(size >= 1 && size <= 12);
        for (char ch : name)
            FUZZ_CHECK(std::isprint(static_cast<unsigned char>(ch)) &&
                       std::strchr("\\/:*?<>|\" ", ch) == nullptr);
    } else {
        FUZZ_CHECK(rc == 1 &&
                   t.console.output().find("Illegal path/filename!") != std::string::npos);
    }
    return 0;
}
