#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    // Local times in tests are UTC unless a test says otherwise.
    setenv("TZ", "UTC", 1);
    tzset();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
