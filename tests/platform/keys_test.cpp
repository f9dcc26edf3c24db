#include "platform/keys.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/line.h"

namespace fg {
namespace {

// The caller's Backspace is learnt from what it typed: the last DEL or Ctrl-H.
TEST(Keys, CallerBackspaceIsLearntFromTheLastEraseByte) {
    struct Case {
        const char* name;
        std::vector<uint8_t> typed;
        uint8_t before, want;
    };
    const Case cases[] = {
        {"none typed keeps it", {'a', 'b', kKeyEnter}, kKeyBackspace, kKeyBackspace},
        {"DEL", {'a', kKeyDelete}, kKeyBackspace, kKeyDelete},
        {"Ctrl-H after DEL", {kKeyDelete, 'x', kKeyBackspace}, kKeyDelete, kKeyBackspace},
        {"Esc is no erase", {kKeyEsc}, kKeyDelete, kKeyDelete},
    };
    for (const Case& c : cases)
        EXPECT_EQ(line_learn_erase(c.before, c.typed.data(), c.typed.size()), c.want) << c.name;
}

}  // namespace
}  // namespace fg
