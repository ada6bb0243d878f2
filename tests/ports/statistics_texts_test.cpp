/*
 * Checks the statistics column texts: traffic scaled by 1024 per unit and shown with one decimal
 * rounded half up, and connections shown as open over total.
 */
#include "manager/ports/statistics_texts.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(StatisticsTexts, TrafficIn1024BasedUnitsWithOneDecimal) {
    const uint64_t KB = 1024, MB = KB * 1024, GB = MB * 1024, TB = GB * 1024;
    struct Case {
        uint64_t bytes;
        const char* text;
    };
    // A value moves up a unit once rounding would print 1024.0, as GB - 1 does. UINT64_MAX is 2^64
    // - 1 bytes, just under 2^24 TB, so it prints as 16777216.0 TB.
    const Case cases[] = {
        {0, "0 B"},
        {950, "950 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1075, "1.0 KB"},                // 1.0498 KB
        {1076, "1.1 KB"},                // 1.0508 KB: rounded half up
        {12697, "12.4 KB"},
        {MB - 52, "1023.9 KB"},          // 1023.949 KB
        {MB - 51, "1.0 MB"},             // would round to 1024.0 KB
        {MB, "1.0 MB"},
        {3 * MB + MB / 10, "3.1 MB"},
        {GB - 1, "1.0 GB"},
        {GB + GB / 5, "1.2 GB"},
        {TB, "1.0 TB"},
        {5000 * TB, "5000.0 TB"},        // no unit beyond TB
        {UINT64_MAX, "16777216.0 TB"},
    };
    for (const Case& c : cases) EXPECT_EQ(TrafficText(c.bytes), c.text) << c.bytes;
}

TEST(StatisticsTexts, ConnectionsAreOpenSlashTotal) {
    EXPECT_EQ(ConnectionsText(3, 1204), "3 / 1204");
    EXPECT_EQ(ConnectionsText(0, 0), "0 / 0");
    // The total is printed in full even at UINT64_MAX.
    EXPECT_EQ(ConnectionsText(64, UINT64_MAX), "64 / 18446744073709551615");
}
