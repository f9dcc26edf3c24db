// The capacities of the configuration's fields: a file that fills every field
// to its capacity reads as written and within them, and the check that the
// reader's end asserts finds each field and list one past its capacity.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/config.h"
#include "host/host_config.h"

namespace fg {
namespace {

// Builds the configuration both tests start from: lists cleared, defaults set, boot directory
// given. It is returned by value, so a field that one case overgrows never reaches the next. The
// first test sends full-length fields through read_config and measures the result; the second
// skips the reader, damages one field directly and asks within_capacities alone.
HostConfig base_config() {
    HostConfig cfg;
    config_clear_lists(cfg, true);
    config_defaults(cfg);
    cfg.boot_dir = "C:\\";
    return cfg;
}

TEST(ConfigCapacity, FieldsFilledToTheirCapacitiesReadWithinThem) {
    // Fixed parts of a value count towards its capacity, so the filler is shorter by their length:
    // 3 for "C:\" in the two paths, 4 for ".ZIP" in the received name.
    const std::string text =
        "PORT:1\nBAUD:2400\nINIT:" + std::string(kInitMax, 'I') +
        "\nRESET:" + std::string(kResetMax, 'R') + "\nHANGUP:" + std::string(kHangupMax, 'H') +
        "\nSTART:C:\\" + std::string(kDirMax - 3, 'D') +
        "\nUSER:" + std::string(kFirstNameMax, 'F') + "," + std::string(kLastNameMax, 'L') + "," +
        std::string(kPasswordMax, 'P') + ",10\nEXTERNAL:" + std::string(kLabelMax, 'X') + "," +
        std::string(kBatchMax, 'D') + "," + std::string(kBatchMax, 'U') + "\nACCESS:C:\\" +
        std::string(kRulePathMax - 3, 'A') + ",5\nCALL:1200 " + std::string(kDialMax, '5') +
        " BOB SMITH PW 2\nRECEIVE:\\IN " + std::string(kReceiveNameMax - 4, 'N') + ".ZIP 1 N\n";
    const ConfigReadResult r = read_config(text, base_config(), ConfigPass::StartUp, std::tm{});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(within_capacities(r.cfg));
    // One more than the text in the file, because the carriage return that ends a modem string is
    // stored with it.
    EXPECT_EQ(r.cfg.init.size(), kInitMax + 1);
    EXPECT_EQ(r.cfg.start_dir.size(), kDirMax);
    EXPECT_EQ(r.cfg.accounts[0].last_name.size(), kLastNameMax);
    // The label is stored with a space on each side, hence the 2.
    EXPECT_EQ(r.cfg.protocols[0].label.size(), kLabelMax + 2);
    EXPECT_EQ(r.cfg.rules[0].path.size(), kRulePathMax);
    EXPECT_EQ(r.cfg.events[0].dial.size(), kDialMax);
}

TEST(ConfigCapacity, EachFieldOnePastItsCapacityIsFound) {
    using Break = std::function<void(HostConfig&)>;
    struct Case {
        const char* name;
        Break grow;
    };
    // Pass the stored capacity, with the added carriage return or label spaces counted in. For
    // init that is kInitMax + 1, which makes a string of kInitMax + 2.
    const auto one_past = [](size_t max) { return std::string(max + 1, 'x'); };
    // The field cases leave the list counts as base_config set them and also damage last slots,
    // such as accounts[24]. The check therefore has to look at slots beyond the counts.
    const Case cases[] = {
        {"init", [&](HostConfig& c) { c.init = one_past(kInitMax + 1); }},
        {"reset", [&](HostConfig& c) { c.reset = one_past(kResetMax + 1); }},
        {"hangup", [&](HostConfig& c) { c.hangup = one_past(kHangupMax + 1); }},
        {"start", [&](HostConfig& c) { c.start_dir = one_past(kDirMax); }},
        {"rule path",
         [&](HostConfig& c) { c.rules[kMaxAccessRules - 1].path = one_past(kRulePathMax); }},
        {"label", [&](HostConfig& c) { c.protocols[0].label = one_past(kLabelMax + 2); }},
        {"batch", [&](HostConfig& c) { c.protocols[5].upload_batch = one_past(kBatchMax); }},
        {"first name", [&](HostConfig& c) { c.accounts[0].first_name = one_past(kFirstNameMax); }},
        {"last name", [&](HostConfig& c) { c.accounts[24].last_name = one_past(kLastNameMax); }},
        {"password", [&](HostConfig& c) { c.accounts[3].password = one_past(kPasswordMax); }},
        {"mail name", [&](HostConfig& c) { c.accounts[3].mail_name = one_past(kMailNameMax); }},
        {"dial", [&](HostConfig& c) { c.events[0].dial = one_past(kDialMax); }},
        {"remote password",
         [&](HostConfig& c) { c.events[0].remote_password = one_past(kPasswordMax); }},
        {"remote dir",
         [&](HostConfig& c) { c.events[0].transfers[4].remote_dir = one_past(kRemoteDirMax); }},
        {"send name",
         [&](HostConfig& c) { c.events[0].transfers[0].file_name = one_past(kSendNameMax); }},
        {"receive name",
         [&](HostConfig& c) {
             // The direction picks the limit for the name. Without this line the slot would be
             // measured as a send, whose limit is larger.
             c.events[0].transfers[1].direction = TransferDirection::Receive;
             c.events[0].transfers[1].file_name = one_past(kReceiveNameMax);
         }},
        {"accounts", [](HostConfig& c) { c.account_count = kMaxAccounts + 1; }},
        {"rules", [](HostConfig& c) { c.rule_count = -1; }},
        {"protocols", [](HostConfig& c) { c.protocol_count = kMaxProtocols + 1; }},
        {"events", [](HostConfig& c) { c.event_count = kMaxCallEvents + 1; }},
        {"transfers", [](HostConfig& c) { c.events[0].transfer_count = kMaxTransfers + 1; }},
    };
    // If the untouched base failed, each EXPECT_FALSE below would pass without proving anything.
    EXPECT_TRUE(within_capacities(base_config()));
    for (const Case& c : cases) {
        HostConfig cfg = base_config();
        c.grow(cfg);
        EXPECT_FALSE(within_capacities(cfg)) << c.name;
    }
    // A send name may be longer than a receive name.
    HostConfig send = base_config();
    // No direction is set here, so the slot's default one has to be measured by the send limit.
    send.events[0].transfers[0].file_name = std::string(kSendNameMax, 'x');
    EXPECT_TRUE(within_capacities(send));
}

}  // namespace
}  // namespace fg
