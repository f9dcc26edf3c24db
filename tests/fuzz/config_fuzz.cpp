// Fuzz target of the configuration reader: the input is FERNGATE.CFG, read as
// at start-up and, when its first byte is odd, read again as by a warm boot.
// Every stored field stays within its capacity and every list within its slots.
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "core/config.h"
#include "tests/fuzz/fuzz_host.h"

namespace fg {
namespace {

// The counts are held against the slot limits, but the loops below walk the whole lists whatever
// the counts say. A slot past the count that still holds an overlong string therefore fails as
// well.
void check_limits(const HostConfig& c) {
    FUZZ_CHECK(c.account_count >= 0 && c.account_count <= kMaxAccounts);
    FUZZ_CHECK(c.rule_count >= 0 && c.rule_count <= kMaxAccessRules);
    FUZZ_CHECK(c.protocol_count >= 0 && c.protocol_count <= kMaxProtocols);
    FUZZ_CHECK(c.event_count >= 0 && c.event_count <= kMaxCallEvents);
    // Some limits carry slack: init, reset and hangup may be one character longer than their
    // constant, and a protocol label two. The other fields must fit exactly.
    FUZZ_CHECK(c.init.size() <= kInitMax + 1 && c.reset.size() <= kResetMax + 1);
    FUZZ_CHECK(c.hangup.size() <= kHangupMax + 1 && c.start_dir.size() <= kDirMax);
    for (const UserAccount& a : c.accounts) {
        FUZZ_CHECK(a.first_name.size() <= kFirstNameMax && a.last_name.size() <= kLastNameMax);
        FUZZ_CHECK(a.password.size() <= kPasswordMax && a.mail_name.size() <= kMailNameMax);
    }
    for (const AccessRule& r : c.rules) FUZZ_CHECK(r.path.size() <= kRulePathMax);
    for (const ExternalProtocol& p : c.protocols) {
        FUZZ_CHECK(p.label.size() <= kLabelMax + 2);
        FUZZ_CHECK(p.upload_batch.size() <= kBatchMax && p.download_batch.size() <= kBatchMax);
    }
    for (const CallEvent& e : c.events) {
        FUZZ_CHECK(e.dial.size() <= kDialMax && e.remote_first.size() <= kFirstNameMax);
        FUZZ_CHECK(e.remote_last.size() <= kLastNameMax);
        FUZZ_CHECK(e.remote_password.size() <= kPasswordMax);
        FUZZ_CHECK(e.transfer_count >= 0 && e.transfer_count <= kMaxTransfers);
        for (const CallTransfer& t : e.transfers) {
            FUZZ_CHECK(t.remote_dir.size() <= kRemoteDirMax);
            FUZZ_CHECK(t.file_name.size() <= kSendNameMax);
        }
    }
}

}  // namespace
}  // namespace fg

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fg::FuzzDrive drive;
    fg::FuzzHost t(drive.root);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // load_config opens the file. Opening it truncates the file, so nothing of the previous input
    // remains on the shared drive.
    std::ofstream(drive.root + "/FERNGATE.CFG", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    fg::config_clear_lists(t.h.cfg, true);
    fg::config_defaults(t.h.cfg);
    (void)fg::load_config(t.h, fg::ConfigPass::StartUp);
    fg::check_limits(t.h.cfg);
    FUZZ_CHECK(t.h.run.error_text.size() <= fg::kErrorTextMax);
    // The size test keeps data[0] from being read on empty input. The second pass loads over what
    // the first one left, with no clearing or defaults between them: a file starting with 'A'
    // (0x41, odd) is read twice, one starting with 'B' (0x42) once.
    if (size > 0 && (data[0] & 1) != 0) {
        (void)fg::load_config(t.h, fg::ConfigPass::WarmBoot);
        fg::check_limits(t.h.cfg);
        FUZZ_CHECK(t.h.run.error_text.size() <= fg::kErrorTextMax);
    }
    return 0;
}
