#include "relay/login_failures.h"

#include <memory>

#include <gtest/gtest.h>

class LoginFailuresTest : public ::testing::Test {
protected:
    void SetUp() override { ClearLoginFailures(table.get()); }
    void Wrong(uint32_t address, int times, RelayTicks apart) {
        for (int i = 0; i < times; ++i) {
            CountWrongLogin(table.get(), address, now);
            if (i + 1 < times) now += apart;
        }
    }
    int Barred(uint32_t address) { return IsAddressBarred(table.get(), address, now); }

    std::unique_ptr<LoginFailures> table{new LoginFailures};
    RelayTicks now = 5000;
    const uint32_t stranger = 0x0A000002, other = 0x0A000003;
};

TEST_F(LoginFailuresTest, TenWrongLoginsWithinAMinuteBarTheAddressForAMinute) {
    Wrong(stranger, 9, 1000);
    EXPECT_FALSE(Barred(stranger)) << "nine are not yet ten";
    now += 1000;
    Wrong(stranger, 1, 0);
    EXPECT_TRUE(Barred(stranger));
    EXPECT_FALSE(Barred(other)) << "another address is not barred with it";
    now += LoginBarTime - 1;
    EXPECT_TRUE(Barred(stranger));
    now += 1;
    EXPECT_FALSE(Barred(stranger));
    // The bar over, its count starts afresh.
    Wrong(stranger, 9, 10);
    EXPECT_FALSE(Barred(stranger));
}

TEST_F(LoginFailuresTest, WrongLoginsSpreadOverMoreThanAMinuteBarNothing) {
    // One every 6.7 s: the tenth is 60.3 s after the first, and each later
    // one too after the tenth before it.
    Wrong(stranger, 30, 6700);
    EXPECT_FALSE(Barred(stranger));
    // Ten within the window at any point bar: here the last ten of a run
    // whose earlier ones were slower.
    now += 60000;
    Wrong(stranger, 10, 6000);
    EXPECT_TRUE(Barred(stranger)) << "the tenth is 54 s after the first of the last ten";
}

TEST_F(LoginFailuresTest, TheClockMayWrapAround) {
    now = 0xFFFFFFFFu - 3000;
    Wrong(stranger, 10, 1000);  // across the wrap
    EXPECT_TRUE(Barred(stranger));
    now += LoginBarTime;
    EXPECT_FALSE(Barred(stranger));
}

TEST_F(LoginFailuresTest, ABarredAddressKeepsItsPlaceWhenTheTableFillsUp) {
    Wrong(stranger, 10, 100);
    ASSERT_TRUE(Barred(stranger));
    // Many other addresses, each with one wrong login: the oldest of them
    // give way, the barred one stays.
    for (uint32_t i = 0; i < 3 * (uint32_t)LoginFailureAddresses; ++i) {
        now += 1;
        CountWrongLogin(table.get(), 0xC0A80000u + i, now);
    }
    EXPECT_TRUE(Barred(stranger));
}
