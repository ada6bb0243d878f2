/*
 * Tests the relay's statistics block: counters, fail-over reports and login refusals that a relay
 * writes into a RelayStatistics block and a reader takes out with ReadRelayCounters and
 * ReadFailoverNews. The reader keeps a FailoverCursor between reads, so each report and refusal is
 * delivered once. The cursor also records the block's instance, so a block started again is read
 * from its first report. Other tests cover header checks, terminated texts from corrupted slots,
 * full slot rings flagged as missed, and a concurrent relay and reader that must never see a torn
 * text.
 */
#include "shared/relay_statistics.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

TEST(PortStatisticsName, PutsThePortTextIntoTheName) {
    char name[KernelNameSize];
    PortStatisticsName("9800", name);
    EXPECT_STREQ(name, "Local\\Tessaron10_Port9800_Stats");
    std::string longText(1000, '7');
    PortStatisticsName(longText.c_str(), name);
    // A 1000-character port text is cut so the name fills KernelNameSize - 1 characters plus its
    // terminator.
    EXPECT_EQ(std::strlen(name), (size_t)KernelNameSize - 1);
}

class RelayStatisticsTest : public ::testing::Test {
protected:
    // Each test starts a fresh block with instance 1234, and the cursor starts at all zeros.
    void SetUp() override { StartStatistics(&block, 1234); }

    // A fail-over report with the failed servers given as texts.
    void Report(const std::string& served, const std::vector<std::string>& failed) {
        // The pointers stay valid because the caller's strings outlive the ReportFailover call.
        std::vector<const char*> texts;
        for (const std::string& server : failed) texts.push_back(server.c_str());
        ReportFailover(&block, served.c_str(), texts.data(), (int)texts.size());
    }

    FailoverNews Read() {
        FailoverNews news;
        // Every read through this helper must succeed; the cursor carries over between calls
        // within one test.
        EXPECT_EQ(ReadFailoverNews(&block, sizeof block, &cursor, &news), 1);
        return news;
    }

    static std::set<std::string> Failed(const FailoverNews& news) {
        std::set<std::string> failed;
        for (int i = 0; i < news.failedCount; ++i) failed.insert(news.failed[i]);
        return failed;
    }

    RelayStatistics block;
    FailoverCursor cursor = {0, 0, 0};
};

// Five accepted and three closed give 2 open. The second carried amount adds 0xFFFFFFFF to 100, so
// bytesUp must hold 4294967395, past 32 bits.
TEST_F(RelayStatisticsTest, CountersReadAsTheRelayCountedThem) {
    for (int i = 0; i < 5; ++i) CountAccepted(&block);
    for (int i = 0; i < 3; ++i) CountClosed(&block);
    CountCarried(&block, 100, 0);
    CountCarried(&block, 0xFFFFFFFFu, 7);
    CountFailedAttempt(&block);
    Report("b:2", {"a:1"});
    RelayCounters counters;
    ASSERT_EQ(ReadRelayCounters(&block, sizeof block, &counters), 1);
    EXPECT_EQ(counters.open, 2u);
    EXPECT_EQ(counters.accepted, 5u);
    EXPECT_EQ(counters.bytesUp, 100ull + 0xFFFFFFFFull);  // beyond 32 bits
    EXPECT_EQ(counters.bytesDown, 7u);
    EXPECT_EQ(counters.failovers, 1u);
    EXPECT_EQ(counters.failedAttempts, 1u);
}

// Each case starts the block, counts and reports, then spoils the header or shrinks the view. Both
// readers must return 0, counters come back zeroed, moved stays 0, and the cursor is not touched.
TEST_F(RelayStatisticsTest, WhatIsNotThisLayoutIsNoStatistics) {
    struct Case {
        const char* what;
        void (*spoil)(RelayStatistics*);
        unsigned viewSize;
    };
    const Case cases[] = {
        {"a view smaller than the block", [](RelayStatistics*) {}, (unsigned)sizeof(RelayStatistics) - 1},
        {"no magic (a block not yet started)", [](RelayStatistics* s) { s->magic = 0; }, sizeof(RelayStatistics)},
        {"another layout", [](RelayStatistics* s) { s->layout = StatisticsLayout + 1; }, sizeof(RelayStatistics)},
        {"a size below this layout's", [](RelayStatistics* s) { s->size = 64; }, sizeof(RelayStatistics)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartStatistics(&block, 1);
        CountAccepted(&block);
        Report("b:2", {"a:1"});
        c.spoil(&block);
        RelayCounters counters;
        EXPECT_EQ(ReadRelayCounters(&block, c.viewSize, &counters), 0);
        EXPECT_EQ(counters.accepted, 0u);
        // Seen starts at 1, so an unchanged value shows a refused read did not reset the cursor.
        FailoverCursor before = {1, 0, 0};
        FailoverCursor at = before;
        FailoverNews news;
        EXPECT_EQ(ReadFailoverNews(&block, c.viewSize, &at, &news), 0);
        EXPECT_EQ(news.moved, 0);
        EXPECT_EQ(at.seen, before.seen);
    }
    RelayCounters counters;
    // A null block is refused too.
    EXPECT_EQ(ReadRelayCounters(nullptr, sizeof block, &counters), 0);
}

TEST_F(RelayStatisticsTest, EachReportIsSeenOnceAndTheNewestDecides) {
    // A fresh block has no move to report.
    EXPECT_EQ(Read().moved, 0);

    Report("10.0.0.2:80", {"10.0.0.1:80"});
    FailoverNews first = Read();
    EXPECT_EQ(first.moved, 1);
    EXPECT_STREQ(first.servedBy, "10.0.0.2:80");
    EXPECT_EQ(Failed(first), std::set<std::string>({"10.0.0.1:80"}));
    EXPECT_EQ(Read().moved, 0) << "the same report a second time";

    // Three reports between two reads: the newest one's server, every
    // failed server once (the host compared without regard to case).
    Report("10.0.0.3:80", {"Dead.Example:80", "10.0.0.2:80"});
    Report("10.0.0.3:80", {"dead.example:80"});
    Report("10.0.0.4:80", {"10.0.0.3:80", "10.0.0.1:80"});
    // The three reports merge into one news item: servedBy comes from the newest, and the failed
    // servers are gathered from all three, with Dead.Example and dead.example counted once, giving
    // 4.
    FailoverNews several = Read();
    EXPECT_EQ(several.moved, 1);
    EXPECT_STREQ(several.servedBy, "10.0.0.4:80");
    EXPECT_EQ(several.failedCount, 4);
    std::set<std::string> lower;
    // Lowercases before comparing, since the test does not fix which spelling of the duplicate
    // host is kept.
    for (std::string server : Failed(several)) {
        for (char& c : server) c = (char)std::tolower((unsigned char)c);
        lower.insert(server);
    }
    EXPECT_EQ(lower, std::set<std::string>({"dead.example:80", "10.0.0.2:80", "10.0.0.3:80", "10.0.0.1:80"}));
    EXPECT_EQ(several.missed, 0);
}

// Only a:1 comes back, because c:3 belonged to a report the cursor had already passed.
TEST_F(RelayStatisticsTest, FailuresOfReportsAlreadyReadAreNotRepeated) {
    Report("b:2", {"a:1", "c:3"});
    Read();
    Report("d:4", {"a:1"});  // a:1 failed again; c:3 did not
    FailoverNews news = Read();
    EXPECT_EQ(Failed(news), std::set<std::string>({"a:1"}));
}

// FailedServerSlots + 5 reports, each naming a new failed server, overflow the slots. The read
// gets the newest FailedServerSlots servers and missed is 1.
TEST_F(RelayStatisticsTest, MoreFailedServersThanSlotsBetweenTwoReadsAreFlaggedAsMissed) {
    const int servers = FailedServerSlots + 5;
    for (int i = 0; i < servers; ++i) Report("served:1", {"dead" + std::to_string(i) + ":80"});
    FailoverNews news = Read();
    EXPECT_EQ(news.missed, 1);
    EXPECT_EQ(news.failedCount, FailedServerSlots);
    std::set<std::string> failed = Failed(news);
    for (int i = servers - FailedServerSlots; i < servers; ++i)
        EXPECT_EQ(failed.count("dead" + std::to_string(i) + ":80"), 1u) << "the newest stay";

    // A report after that read overwrote nothing unread, so missed drops back to 0.
    Report("served:1", {"dead0:80"});
    FailoverNews next = Read();
    EXPECT_EQ(next.missed, 0) << "nothing was replaced since the last read";
    EXPECT_EQ(Failed(next), std::set<std::string>({"dead0:80"}));
}

// Five reports leave cursor.seen at 5. After the block is started again with instance 999, its one
// report is still delivered, and the cursor takes the new instance.
TEST_F(RelayStatisticsTest, ARelayStartedAgainIsReadFromItsFirstReport) {
    for (int i = 0; i < 5; ++i) Report("old:1", {"a:1"});
    Read();
    EXPECT_EQ(cursor.seen, 5u);
    StartStatistics(&block, 999);  // a new relay for the port
    Report("new:2", {"b:2"});
    FailoverNews news = Read();
    EXPECT_EQ(news.moved, 1);
    EXPECT_STREQ(news.servedBy, "new:2");
    EXPECT_EQ(Failed(news), std::set<std::string>({"b:2"}));
    EXPECT_EQ(cursor.instance, 999u);
}

TEST_F(RelayStatisticsTest, HostileReportsGiveTerminatedTextsAndNoInventedMoves) {
    Report("b:2", {"a:1"});
    std::memset(block.served, 'S', sizeof block.served);
    std::memset(block.failed[0].server, 'F', sizeof block.failed[0].server);
    block.failed[1].report = 0xFFFFFFFF;  // a report number from nowhere
    std::memset(block.failed[1].server, 'G', sizeof block.failed[1].server);
    FailoverNews news = Read();
    // Served and failed texts filled with no terminator are cut to 63 characters.
    EXPECT_EQ(std::string(news.servedBy), std::string(63, 'S'));
    // The slot given a report number above any report made is left out of the failed list.
    EXPECT_EQ(Failed(news), std::set<std::string>({std::string(63, 'F')}));

    // A newest report number without its served text: nothing moved, the
    // cursor stays for the next look.
    block.newestReport = 77;
    block.servedReport = 0;
    // Seen stays 1, the number of the one report already read.
    FailoverNews none = Read();
    EXPECT_EQ(none.moved, 0);
    EXPECT_EQ(cursor.seen, 1u);
}

// The relay thread makes 20000 reports. Each served text is 40 copies of one digit plus ":1" (42
// characters), and each failed text is 30 copies of one letter plus ":2" (32 characters).
TEST_F(RelayStatisticsTest, AReaderNeverSeesAHalfWrittenServer) {
    // Each server text is one digit repeated: a torn copy would mix two.
    std::atomic<bool> done{false};
    std::thread relay([&] {
        for (int i = 0; i < 20000; ++i) {
            std::string served(40, (char)('0' + i % 10));
            std::string failed(30, (char)('a' + i % 7));
            Report(served + ":1", {failed + ":2"});
        }
        done = true;
    });
    int wrong = 0, moves = 0;
    while (!done) {
        FailoverNews news;
        if (ReadFailoverNews(&block, sizeof block, &cursor, &news) != 1 || !news.moved) continue;
        ++moves;
        std::string served = news.servedBy;
        // For "5555…5:1" (forty fives), find_first_not_of('5') is 40, the colon; a torn copy
        // breaks either the length or that position.
        if (served.size() != 42 || served.find_first_not_of(served[0]) != 40) ++wrong;
        for (int i = 0; i < news.failedCount; ++i) {
            std::string failed = news.failed[i];
            if (failed.size() != 32 || failed.find_first_not_of(failed[0]) != 30) ++wrong;
        }
    }
    relay.join();
    EXPECT_EQ(wrong, 0) << "of " << moves << " reads that saw moves";
}

// Login refusals travel beside the fail-over reports: each once, whether or
// not a connection moved, with the user name that was refused.
TEST_F(RelayStatisticsTest, LoginRefusalsAreSeenOnceEachWithTheirUserName) {
    ReportLoginRefused(&block, "10.0.0.1:1080", "bob");
    ReportLoginRefused(&block, "10.0.0.1:1080", "bob");  // the same twice: once in the news
    ReportLoginRefused(&block, "10.0.0.1:1080", "carol");
    FailoverNews news = Read();
    EXPECT_EQ(news.moved, 0) << "a refusal alone moves nothing";
    // Refusals come in report order: bob first, then carol.
    ASSERT_EQ(news.refusedCount, 2);
    EXPECT_STREQ(news.refused[0].server, "10.0.0.1:1080");
    EXPECT_STREQ(news.refused[0].userName, "bob");
    EXPECT_STREQ(news.refused[1].userName, "carol");
    // A second read finds the refusals already delivered.
    EXPECT_EQ(Read().refusedCount, 0) << "read once";

    // Beside a fail-over report, both come through in one read.
    ReportLoginRefused(&block, "10.0.0.2:3128", "dave");
    Report("10.0.0.3:80", {"10.0.0.2:3128"});
    FailoverNews both = Read();
    EXPECT_EQ(both.moved, 1);
    ASSERT_EQ(both.refusedCount, 1);
    EXPECT_STREQ(both.refused[0].userName, "dave");
}

// LoginRefusalSlots + 3 refusals overwrite the three oldest, s0:1 to s2:1. The first one delivered
// is s3:1, and refusalsMissed is 1.
TEST_F(RelayStatisticsTest, RefusalsBeyondTheRingBetweenTwoReadsAreFlaggedAsMissed) {
    const int refusals = LoginRefusalSlots + 3;
    for (int i = 0; i < refusals; ++i) ReportLoginRefused(&block, ("s" + std::to_string(i) + ":1").c_str(), "u");
    FailoverNews news = Read();
    EXPECT_EQ(news.refusalsMissed, 1);
    ASSERT_EQ(news.refusedCount, LoginRefusalSlots);
    EXPECT_STREQ(news.refused[0].server, "s3:1") << "the newest stay, oldest first";

    // A refusal being rewritten is left for the next read, then read whole.
    ReportLoginRefused(&block, "late:1", "u");
    // Takes the newest refusal's slot as (newestRefusal - 1) modulo LoginRefusalSlots. Zeroing its
    // number makes the slot look as if it is being rewritten: the read skips it without moving
    // past it. Restoring the number lets the next read deliver it whole, with refusalsMissed 0.
    LoginRefusal* slot = &block.refusals[(block.newestRefusal - 1) % LoginRefusalSlots];
    uint32_t number = slot->number;
    slot->number = 0;
    EXPECT_EQ(Read().refusedCount, 0);
    slot->number = number;
    FailoverNews late = Read();
    ASSERT_EQ(late.refusedCount, 1);
    EXPECT_STREQ(late.refused[0].server, "late:1");
    EXPECT_EQ(late.refusalsMissed, 0);
}

// Fills the first refusal slot's texts with no terminator and sets newestRefusal far past any
// slot's number. Whatever is read must still be terminated, and no slot matches the numbers the
// read looks for.
TEST_F(RelayStatisticsTest, HostileRefusalsGiveTerminatedTexts) {
    ReportLoginRefused(&block, "a:1", "u");
    std::memset(block.refusals[0].server, 'S', sizeof block.refusals[0].server);
    std::memset(block.refusals[0].userName, 'U', sizeof block.refusals[0].userName);
    block.newestRefusal = 0xFFFFFFF0;  // numbers no slot holds
    FailoverNews news = Read();
    for (int i = 0; i < news.refusedCount; ++i) {
        EXPECT_LT(std::strlen(news.refused[i].server), (size_t)PortServerSize);
        EXPECT_LT(std::strlen(news.refused[i].userName), (size_t)LoginTextSize);
    }
    EXPECT_EQ(news.refusedCount, 0) << "no slot holds those numbers";
}
