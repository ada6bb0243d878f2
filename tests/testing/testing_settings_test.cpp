/*
 * Checks how the testing settings are read from and written to an INI profile. ReadTestingSettings
 * gives defaults for missing keys and clamps what it finds: probes to 1..512, the timeout to
 * 1..300 seconds, and the three check times to 1..86400 seconds. Reading never changes the
 * profile's text. WriteTestingSettings writes only probes and timeout, clamped the same way. It
 * creates the [testing] section when there is none, overwrites keys where they stand and appends
 * missing ones at the section's end. A read after a write gives back the clamped values.
 */
#include "manager/testing/testing_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "manager/catalogue/ini_profile.h"
#include "manager/testing/probe_rules.h"

// One parameterised case: the text put after a fixed "[main]" and "[testing]" header, and the
// three values a read must give for it.
struct TestingCase {
    const char* section;  // the [testing] section's lines, CR LF ended
    int probes;
    int timeoutSeconds;
    const char* probeHost;
};

class TestingSettingsTest : public ::testing::TestWithParam<TestingCase> {};

TEST_P(TestingSettingsTest, DefaultsForMissingKeysAndClampsTheRest) {
    const TestingCase& c = GetParam();
    // The [main] section comes first, so the reader has to find [testing] after another section's
    // keys.
    std::string file = std::string("[main]\r\nports_count=0\r\n[testing]\r\n") + c.section;
    IniProfile settings(file);
    TestingSettings testing = ReadTestingSettings(&settings);
    EXPECT_EQ(testing.probes, c.probes);
    EXPECT_EQ(testing.timeoutSeconds, c.timeoutSeconds);
    EXPECT_EQ(testing.probeHost, c.probeHost);
    // The whole text is compared, so a read that filled in defaults would show up here.
    EXPECT_EQ(settings.Text(), file) << "reading writes nothing";
}

// Empty text gives 8 and 30; zero, negatives and the int minimum clamp up to 1; values past the
// range clamp down, even 99999999999, which is beyond int; non-numeric probes end at 1, not the
// default, while an empty timeout takes 30; " 16 " with blanks reads as 16, but a host with a
// space or an empty host falls back to DefaultProbeHost.
INSTANTIATE_TEST_SUITE_P(
    Values, TestingSettingsTest,
    ::testing::Values(TestingCase{"", 8, 30, DefaultProbeHost},
                      TestingCase{"probes=64\r\ntimeout=5\r\nprobehost=probe.example.org\r\n", 64, 5, "probe.example.org"},
                      TestingCase{"probes=512\r\ntimeout=300\r\n", 512, 300, DefaultProbeHost},
                      TestingCase{"probes=0\r\ntimeout=0\r\n", 1, 1, DefaultProbeHost},
                      TestingCase{"probes=513\r\ntimeout=301\r\n", 512, 300, DefaultProbeHost},
                      TestingCase{"probes=-5\r\ntimeout=-2147483648\r\n", 1, 1, DefaultProbeHost},
                      TestingCase{"probes=2147483647\r\ntimeout=99999999999\r\n", 512, 300, DefaultProbeHost},
                      TestingCase{"probes=abc\r\ntimeout=\r\nprobehost=\r\n", 1, 30, DefaultProbeHost},
                      TestingCase{"probes= 16 \r\nprobehost=a b\r\n", 16, 30, DefaultProbeHost}));

// What Exit writes is what the next start reads; "probehost" and the keys
// the manager does not know stay as the user wrote them.
TEST(WriteTestingSettings, RoundTripsAndLeavesTheRestOfTheSectionAlone) {
    // First case: the section is created after [main], with probes written before timeout. Second:
    // probes is overwritten in place, while probehost and the unknown "mine" keep their lines and
    // timeout goes at the end. Third: 9999 and 0 are saved as 512 and 1.
    struct Case {
        const char* before;  // config.ini before the save
        int probes, timeoutSeconds;
        const char* after;
    } cases[] = {
        {"[main]\r\nports_count=0\r\n", 512, 10,
         "[main]\r\nports_count=0\r\n[testing]\r\nprobes=512\r\ntimeout=10\r\n"},
        {"[testing]\r\nprobehost=probe.example.org\r\nprobes=8\r\nmine=1\r\n", 64, 300,
         "[testing]\r\nprobehost=probe.example.org\r\nprobes=64\r\nmine=1\r\ntimeout=300\r\n"},
        {"[testing]\r\nprobes=9999\r\ntimeout=0\r\n", 9999, 0, "[testing]\r\nprobes=512\r\ntimeout=1\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        IniProfile settings(c.before);
        TestingSettings written = ReadTestingSettings(&settings);
        written.probes = c.probes;
        written.timeoutSeconds = c.timeoutSeconds;
        WriteTestingSettings(&settings, written);
        EXPECT_EQ(settings.Text(), c.after);
        TestingSettings read = ReadTestingSettings(&settings);
        // The value read back equals the range helper's result, so writing clamps exactly as
        // reading does.
        EXPECT_EQ(read.probes, ProbeCountInRange(c.probes));
        EXPECT_EQ(read.timeoutSeconds, ProbeTimeoutInRange(c.timeoutSeconds));
        EXPECT_EQ(read.probeHost, written.probeHost);
    }
}

// The checks' times: defaults without the keys, limits of a second and a
// day, and Exit writes none of them.
TEST(ReadTestingSettings, ChecksTimesDefaultAndStayWithinASecondAndADay) {
    // Without keys the times are 120, 60 and 600; zero, negative and non-numeric values become 1;
    // anything over 86400 becomes 86400.
    struct Case {
        const char* section;
        int interval, retry, inUse;
    } cases[] = {
        {"", 120, 60, 600},
        {"checkinterval=20\r\ncheckretry=5\r\ncheckinuse=30\r\n", 20, 5, 30},
        {"checkinterval=0\r\ncheckretry=-1\r\ncheckinuse=abc\r\n", 1, 1, 1},
        {"checkinterval=86401\r\ncheckretry=2147483647\r\ncheckinuse=86400\r\n", 86400, 86400, 86400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        std::string file = std::string("[testing]\r\n") + c.section;
        IniProfile settings(file);
        TestingSettings testing = ReadTestingSettings(&settings);
        EXPECT_EQ(testing.checkIntervalSeconds, c.interval);
        EXPECT_EQ(testing.checkRetrySeconds, c.retry);
        EXPECT_EQ(testing.checkInUseSeconds, c.inUse);
        // The settings are written back after the read to show the check keys are left alone: the
        // section's original lines must still be found word for word.
        WriteTestingSettings(&settings, testing);
        TestingSettings again = ReadTestingSettings(&settings);
        EXPECT_EQ(again.checkIntervalSeconds, c.interval);
        EXPECT_NE(settings.Text().find(std::string("[testing]\r\n") + c.section), std::string::npos)
            << "the keys stay as written";
    }
}
