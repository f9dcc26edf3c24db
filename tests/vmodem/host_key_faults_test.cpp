// The SSH host key made at the first start, under a failing disk: every file
// operation of writing it, failed in turn with each error it can return.
// Either the key is made and its file holds it whole, or start-up is told why
// and no file is left that a later start would take for a key.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/fault_matrix.h"
#include "vmodem/ssh_listener.h"

namespace fg {
namespace {

namespace fs = std::filesystem;

TEST(HostKeyFaults, EveryStepOfWritingANewKey) {
    fault_matrix("SSH host key", [&](const FaultCase* c) -> OpCounts {
        std::string tmpl = (fs::temp_directory_path() / "fg_keyfault_XXXXXX").string();
        const fs::path dir = mkdtemp(tmpl.data());
        const std::string file = (dir / "FERNGATE.KEY").string();
        FaultOps files;
        fault_arm(files, c);
        std::string error;
        ssh_key key = ssh_host_key(files, file, error);
        const OpCounts counts = fault_done(files, c);
        if (!c || c->ridden_out()) {
            EXPECT_NE(key, nullptr) << error;
        }
        if (key != nullptr) {
            EXPECT_EQ(error, "");
            // The file holds the key: a second start reads it back.
            ssh_key again = ssh_host_key(files, file, error);
            EXPECT_NE(again, nullptr) << error;
            EXPECT_EQ(ssh_key_cmp(key, again, SSH_KEY_CMP_PRIVATE), 0);
            ssh_key_free(again);
            ssh_key_free(key);
        } else {
            EXPECT_NE(error.find(file + ": "), std::string::npos) << error;
            EXPECT_FALSE(fs::exists(file));
        }
        fs::remove_all(dir);
        return counts;
    });
}

}  // namespace
}  // namespace fg
