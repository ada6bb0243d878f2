/*
 * Tests the health-check scheduler, whose HealthChecks record holds one ServerHealth schedule per
 * address and user name. SetPortCheckPlan gives a port its servers and NotePortUsed marks the port
 * as carrying connections; only then are its servers handed out by TakeDueChecks. Each result goes
 * back through NoteCheckResult, which returns a verdict, updates the smoothed delay and sets the
 * next due time. NextCheckAt tells the caller when to wake. Clock values are milliseconds, and the
 * in-use window and the budget of checks running at once decide what can be handed out.
 */
#include "manager/ports/health_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// CheckClock counts milliseconds here, so Second is 1000 and Minute is 60000.
static const CheckClock Second = 1000;
static const CheckClock Minute = 60 * Second;

static CheckedServerKey Key(const std::string& address, const std::string& userName = "") {
    return CheckedServerKey{address, userName};
}

// For example Keys("s", 2) gives "s0:80" and "s1:80", each without a user name.
static std::vector<CheckedServerKey> Keys(const std::string& prefix, int count) {
    std::vector<CheckedServerKey> keys;
    for (int i = 0; i < count; ++i) keys.push_back(Key(prefix + std::to_string(i) + ":80"));
    return keys;
}

static std::vector<std::string> Addresses(const std::vector<CheckedServerKey>& keys) {
    std::vector<std::string> addresses;
    for (const CheckedServerKey& key : keys) addresses.push_back(key.address);
    return addresses;
}

// The earliest moment from `from` on, in steps of a second, at which the
// server is handed out; 0 when it is not within `within`. Every check handed
// out meanwhile is good at once.
static CheckClock HandedOutAt(HealthChecks* checks, const std::string& address, CheckClock from, CheckClock within) {
    // The scan includes from + within itself. Every check taken is answered alive at 100 ms, not
    // only the one sought, so the running budget never fills and each answered server moves to its
    // next round.
    for (CheckClock now = from; now <= from + within; now += Second) {
        int found = 0;
        for (const CheckedServerKey& key : TakeDueChecks(checks, now)) {
            found = found || key.address == address;
            NoteCheckResult(checks, key, CheckAlive, 100, now);
        }
        // `found` stays set once any taken key matches, so the first second at which the address
        // comes out is returned.
        if (found) return now;
    }
    return 0;
}

// One failure only schedules a retry one minute later. A second failure in a row marks the server
// Dead and the waits double from 2 minutes, capped at 30: 1, 2, 4, 8, 16, then 32 becomes 30, and
// it stays there. One good check resets the count.
TEST(HealthChecks, FailedChecksBackOffAndMarkTheServerDeadAfterTwoInARow) {
    // One server of a port in use; each row is a check's result at the time
    // it is handed out, the verdict it comes to and the wait before the next.
    struct Step {
        CheckOutcome outcome;
        CheckVerdict verdict;
        CheckClock nextAfter;
    };
    const Step steps[] = {
        {CheckAlive, VerdictMarkAlive, 2 * Minute},
        {CheckDead, VerdictNone, 1 * Minute},  // one failure leaves the row alone
        {CheckDead, VerdictMarkDead, 2 * Minute},
        {CheckDead, VerdictMarkDead, 4 * Minute},
        {CheckDead, VerdictMarkDead, 8 * Minute},
        {CheckDead, VerdictMarkDead, 16 * Minute},
        {CheckDead, VerdictMarkDead, 30 * Minute},
        {CheckDead, VerdictMarkDead, 30 * Minute},
        {CheckAlive, VerdictMarkAlive, 2 * Minute},  // one good check: Alive again
        {CheckDead, VerdictNone, 1 * Minute},        // the count starts afresh
        {CheckAlive, VerdictMarkAlive, 2 * Minute},
    };
    HealthChecks checks;
    // On the first pass `due` equals `now`, so the not-before probe is skipped until a real wait
    // exists.
    CheckClock now = 1000 * Minute;
    SetPortCheckPlan(&checks, 9800, 1, {Key("a:1")}, now);
    NotePortUsed(&checks, 9800, now);
    CheckClock due = now;
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        SCOPED_TRACE("check " + std::to_string(i));
        // The port is marked used at each due time, because back-offs of up to 30 minutes would
        // otherwise outlast the in-use window and the checks would stop.
        NotePortUsed(&checks, 9800, due);  // the port stays in use
        if (due > now) {
            // One millisecond before the due time nothing is handed out, so the wait is exact
            // rather than a lower bound.
            EXPECT_TRUE(TakeDueChecks(&checks, due - 1).empty()) << "not before it is due";
        }
        now = due;
        std::vector<CheckedServerKey> taken = TakeDueChecks(&checks, now);
        ASSERT_EQ(Addresses(taken), std::vector<std::string>{"a:1"});
        EXPECT_EQ(NoteCheckResult(&checks, taken[0], steps[i].outcome, 100, now), steps[i].verdict);
        // The port's servers come as the catalogue has them: without a Dead one.
        if (steps[i].verdict == VerdictMarkDead) SetPortCheckPlan(&checks, 9800, 1, {}, now);
        // The server is put back into the plan once it is Alive. A plan that leaves a server out
        // keeps it only while it is Dead, as ServersAreKnownByAddressAndUserName shows.
        if (steps[i].verdict == VerdictMarkAlive) SetPortCheckPlan(&checks, 9800, 1, {Key("a:1")}, now);
        ASSERT_TRUE(NextCheckAt(&checks, now, &due));
        EXPECT_EQ(due - now, steps[i].nextAfter);
    }
}

// config.ini's times replace the interval, the first retry and the in-use
// window; the back-off still doubles up to 30 minutes.
TEST(HealthChecks, TheTimesGivenReplaceTheIntervalTheFirstRetryAndTheInUseWindow) {
    // Trace with these times: alive gives 4 s; the first failure gives the 2 s first retry; then 4
    // s and 8 s as the back-off doubles from the retry.
    HealthChecks checks;
    checks.times.interval = 4 * Second;
    checks.times.firstRetry = 2 * Second;
    checks.times.inUseWindow = 30 * Second;
    CheckClock now = 0;
    SetPortCheckPlan(&checks, 9800, 1, {Key("a:1")}, now);
    NotePortUsed(&checks, 9800, now);
    const struct {
        CheckOutcome outcome;
        CheckClock nextAfter;
    } steps[] = {{CheckAlive, 4 * Second}, {CheckDead, 2 * Second}, {CheckDead, 4 * Second}, {CheckDead, 8 * Second}};
    for (const auto& step : steps) {
        // The last use is stamped at the last check's time. The final 8 s wait moves `now` past
        // it, which is why the checks below subtract 8 s.
        NotePortUsed(&checks, 9800, now);
        ASSERT_EQ(TakeDueChecks(&checks, now).size(), 1u);
        NoteCheckResult(&checks, Key("a:1"), step.outcome, 100, now);
        CheckClock due = 0;
        ASSERT_TRUE(NextCheckAt(&checks, now, &due));
        EXPECT_EQ(due - now, step.nextAfter);
        now = due;
    }
    // 29 s after the last use the port is in use; at exactly 30 s it is not, so the window's end
    // is exclusive.
    EXPECT_TRUE(IsPortInUse(&checks, 9800, now - 8 * Second + 29 * Second));
    EXPECT_FALSE(IsPortInUse(&checks, 9800, now - 8 * Second + 30 * Second)) << "idle after 30 s";
    CheckClock due = 0;
    // NextCheckAt returns false when no server of an in-use port is waiting, so the caller need
    // not wake.
    EXPECT_FALSE(NextCheckAt(&checks, now - 8 * Second + 30 * Second, &due)) << "an idle port's servers wait";
}

TEST(HealthChecks, ARefusedLoginIsMarkedAtOnceAndBacksOff) {
    // A refused login is marked on the first refusal, unlike a failure, which needs two in a row.
    // It clears the smoothed delay and retries after the one-minute first retry.
    HealthChecks checks;
    CheckClock now = 0;
    SetPortCheckPlan(&checks, 9800, 1, {Key("a:1", "ann")}, now);
    NotePortUsed(&checks, 9800, now);
    ASSERT_EQ(TakeDueChecks(&checks, now).size(), 1u);
    NoteCheckResult(&checks, Key("a:1", "ann"), CheckAlive, 80, now);
    // The good check above set the next round two minutes on, so the server is due again here.
    now += 2 * Minute;
    ASSERT_EQ(TakeDueChecks(&checks, now).size(), 1u);
    // "A:1" finds the schedule of "a:1": hosts are matched without regard to case.
    EXPECT_EQ(NoteCheckResult(&checks, Key("A:1", "ann"), CheckLoginRefused, 80, now), VerdictMarkLoginRefused)
        << "the host's case does not make another server";
    EXPECT_EQ(SmoothedDelay(&checks, Key("a:1", "ann")), NoSmoothedDelay) << "a server that refuses is never fastest";
    CheckClock due;
    ASSERT_TRUE(NextCheckAt(&checks, now, &due));
    EXPECT_EQ(due - now, 1 * Minute);
}

TEST(HealthChecks, OnlyAPortInUseIsCheckedAndItsFirstUseBringsChecksWithinFiveSeconds) {
    // Port 9801 has fail-over 0 with the default Stay choice, so its servers are never checked.
    // Port 9800's servers wait until the port is first used, then are spread over
    // FirstCheckWithinMs and come out in key order.
    HealthChecks checks;
    CheckClock start = 50 * Minute;
    SetPortCheckPlan(&checks, 9800, 1, Keys("s", 4), start);
    SetPortCheckPlan(&checks, 9801, 0, Keys("t", 4), start);  // fail-over off, Stay: never checked
    CheckClock at;
    EXPECT_FALSE(NextCheckAt(&checks, start, &at)) << "no port has carried a connection";
    // Even an hour later nothing is due, because neither port has been used.
    EXPECT_TRUE(TakeDueChecks(&checks, start + 60 * Minute).empty());

    // Its first connection: every server checked within 5 s, not all at once.
    CheckClock used = start + 60 * Minute;
    NotePortUsed(&checks, 9800, used);
    NotePortUsed(&checks, 9801, used);
    std::vector<CheckClock> firstChecks;
    // Each scan starts again at `used`. Servers answered by an earlier scan are already moved two
    // minutes on, so they do not come out again within its 10 s.
    for (int i = 0; i < 4; ++i) firstChecks.push_back(HandedOutAt(&checks, "s" + std::to_string(i) + ":80", used, 10 * Second));
    for (CheckClock first : firstChecks) {
        EXPECT_GE(first, used);
        EXPECT_LT(first, used + FirstCheckWithinMs);
    }
    EXPECT_LT(firstChecks[0], firstChecks[3]) << "spread over the 5 s";

    // In use: the next round two minutes after each check.
    EXPECT_EQ(HandedOutAt(&checks, "s0:80", used + 5 * Second, 3 * Minute), firstChecks[0] + 2 * Minute);
    // A result of 0 means the server never came out within the scan.
    EXPECT_EQ(HandedOutAt(&checks, "t0:80", used, 10 * Minute), 0u) << "a port not checked";
    // Ten minutes after its last connection the port is idle: no check, no wake-up.
    CheckClock idle = used + InUseWindowMs;
    EXPECT_TRUE(IsPortInUse(&checks, 9800, idle - 1));
    EXPECT_FALSE(IsPortInUse(&checks, 9800, idle));
    // By this time s0's two-minute round is long past, yet an idle port hands out nothing and
    // gives no wake-up time.
    EXPECT_TRUE(TakeDueChecks(&checks, idle + 30 * Minute).empty());
    EXPECT_FALSE(NextCheckAt(&checks, idle + 30 * Minute, &at));

    // Back from a long sleep: one new connection, checks within 5 s again.
    CheckClock back = idle + 300 * Minute;
    NotePortUsed(&checks, 9800, back);
    ASSERT_TRUE(NextCheckAt(&checks, back, &at));
    // A port back in use is due at once, at the very moment of its use.
    EXPECT_EQ(at, back);
    CheckClock s3 = HandedOutAt(&checks, "s3:80", back, 10 * Second);
    // s3, the last in key order, comes strictly after the first and still within the 5 s spread.
    EXPECT_GT(s3, back);
    EXPECT_LT(s3, back + FirstCheckWithinMs);
}

TEST(HealthChecks, ServersJoiningAPortInUseAreSpreadOverTheInterval) {
    // Servers that join a port already in use are each given their own due time within one
    // interval from now.
    HealthChecks checks;
    CheckClock now = 7 * Minute;
    SetPortCheckPlan(&checks, 9800, 1, {}, now);
    NotePortUsed(&checks, 9800, now);
    SetPortCheckPlan(&checks, 9800, 1, Keys("s", 8), now);
    std::vector<CheckClock> dues;
    // The schedules are read straight from checks.servers, in the order the plan added them.
    for (const ServerHealth& server : checks.servers) dues.push_back(server.due);
    ASSERT_EQ(dues.size(), 8u);
    for (size_t i = 0; i < dues.size(); ++i) {
        EXPECT_GE(dues[i], now);
        EXPECT_LT(dues[i], now + CheckIntervalMs);
        if (i > 0) {
            // Gaps of at least CheckIntervalMs / 8 show an even spread; the 1 ms slack allows for
            // integer division rounding down.
            EXPECT_GE(dues[i] - dues[i - 1], CheckIntervalMs / 8 - 1) << "each at its own offset";
        }
    }
}

TEST(HealthChecks, NoMoreThanSixteenChecksRunAtOnceAcrossPortsAndASharedServerIsCheckedOnce) {
    // Three ports of eight servers each, plus "shared:80" in every plan: 3 × 8 + 1 = 25 schedules,
    // since duplicate keys share one.
    HealthChecks checks;
    CheckClock now = 0;
    for (int port = 0; port < 3; ++port) {
        std::vector<CheckedServerKey> servers = Keys("p" + std::to_string(port) + "s", 8);
        servers.push_back(Key("shared:80"));
        SetPortCheckPlan(&checks, 9800 + port, 1, servers, now);
        NotePortUsed(&checks, 9800 + port, now);
    }
    EXPECT_EQ(checks.servers.size(), 25u) << "the shared server has one schedule";
    now += FirstCheckWithinMs;
    std::vector<CheckedServerKey> first = TakeDueChecks(&checks, now);
    // All 25 are due by now, but one take hands out only MostChecksAtOnce and a second take hands
    // out nothing.
    EXPECT_EQ((int)first.size(), MostChecksAtOnce);
    EXPECT_TRUE(TakeDueChecks(&checks, now).empty()) << "the budget is spent";
    CheckClock at;
    // With the budget full, NextCheckAt reports nothing to wake for, even though checks are
    // overdue.
    EXPECT_FALSE(NextCheckAt(&checks, now, &at)) << "nothing to wake for before a result, though checks are due";
    for (int i = 0; i < 4; ++i) NoteCheckResult(&checks, first[i], CheckAlive, 50, now);
    ASSERT_TRUE(NextCheckAt(&checks, now, &at));
    EXPECT_LE(at, now);
    // Trace of the budget: 16 running, four results bring it to 12, and four more taken bring it
    // back to 16.
    EXPECT_EQ(TakeDueChecks(&checks, now).size(), 4u) << "each result frees one place";

    // A check whose server is forgotten meanwhile gives its place back at once.
    ForgetCheckedServer(&checks, first[5]);
    EXPECT_EQ(TakeDueChecks(&checks, now).size(), 1u);
    EXPECT_EQ(NoteCheckResult(&checks, first[5], CheckDead, -1, now), VerdictNone);
    EXPECT_EQ(checks.budget.running, MostChecksAtOnce);
}

TEST(HealthChecks, AServerThatFailsARealConnectionIsCheckedAtOnce) {
    HealthChecks checks;
    CheckClock now = 0;
    SetPortCheckPlan(&checks, 9800, 1, {Key("a:1"), Key("b:2")}, now);
    NotePortUsed(&checks, 9800, now);
    // Now + 5 s is the end of the first-check spread, so both servers are due and answered alive.
    for (const CheckedServerKey& key : TakeDueChecks(&checks, now + 5 * Second)) {
        NoteCheckResult(&checks, key, CheckAlive, 100, now + 5 * Second);
    }
    now += 30 * Second;
    NotePortUsed(&checks, 9800, now);
    // Their next round is two minutes after the good checks, so nothing is due 30 s later.
    EXPECT_TRUE(TakeDueChecks(&checks, now).empty());
    // "B:2" finds b:2 regardless of case, and a failed real connection makes that server due at
    // once.
    NoteFailedConnection(&checks, Key("B:2"), now);
    EXPECT_EQ(Addresses(TakeDueChecks(&checks, now)), std::vector<std::string>{"b:2"});
}

TEST(HealthChecks, DelaysAreSmoothedOverTheLastFiveGoodChecks) {
    // The smoothed delay is the mean of the last five good delays, rounded. 100..500 give 300;
    // adding 600 drops 100, giving 2000 / 5 = 400. After one failure, 1001 is added: (300 + 400 +
    // 500 + 600 + 1001) / 5 = 560.2, which rounds to 560. A second failure makes the server Dead
    // and clears the history, so 90 then stands alone.
    struct Step {
        CheckOutcome outcome;
        int delay;
        int smoothed;
    };
    const Step steps[] = {
        {CheckAlive, 100, 100}, {CheckAlive, 200, 150}, {CheckAlive, 300, 200}, {CheckAlive, 400, 250},
        {CheckAlive, 500, 300}, {CheckAlive, 600, 400},  // the first has dropped out
        {CheckDead, -1, 400},                             // one failure keeps them
        {CheckAlive, 1001, 560},                          // 400+500+600+1001+... rounded
        {CheckDead, -1, 560},  {CheckDead, -1, NoSmoothedDelay},  // Dead: none
        {CheckAlive, 90, 90},
    };
    HealthChecks checks;
    // Clock arguments are 0 throughout because only delays matter here.
    SetPortCheckPlan(&checks, 9800, 1, {Key("a:1")}, 0);
    EXPECT_EQ(SmoothedDelay(&checks, Key("a:1")), NoSmoothedDelay);
    int i = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("check " + std::to_string(i++));
        NoteCheckResult(&checks, Key("a:1"), step.outcome, step.delay, 0);
        EXPECT_EQ(SmoothedDelay(&checks, Key("a:1")), step.smoothed);
    }
}

TEST(HealthChecks, ServersAreKnownByAddressAndUserName) {
    // Three keys in one plan make two schedules. Addresses match without regard to case, so the
    // repeated ("gw:80", "ann") collapses, while ("GW:80", "bob") stays separate because its user
    // name differs. User names must match exactly.
    HealthChecks checks;
    SetPortCheckPlan(&checks, 9800, 1, {Key("gw:80", "ann"), Key("GW:80", "bob"), Key("gw:80", "ann")}, 0);
    EXPECT_EQ(checks.servers.size(), 2u);
    NoteCheckResult(&checks, Key("gw:80", "ann"), CheckAlive, 40, 0);
    EXPECT_EQ(SmoothedDelay(&checks, Key("Gw:80", "ann")), 40);
    EXPECT_EQ(SmoothedDelay(&checks, Key("gw:80", "bob")), NoSmoothedDelay);
    EXPECT_EQ(SmoothedDelay(&checks, Key("gw:80", "Ann")), NoSmoothedDelay) << "user names are exact";

    // A plan without the servers drops them, unless the checks marked one Dead.
    NoteCheckResult(&checks, Key("gw:80", "bob"), CheckDead, -1, 0);
    NoteCheckResult(&checks, Key("gw:80", "bob"), CheckDead, -1, 0);
    SetPortCheckPlan(&checks, 9800, 1, {}, 0);
    ASSERT_EQ(checks.servers.size(), 1u);
    EXPECT_EQ(checks.servers[0].key.userName, "bob");
    // Removing the port's plan drops every schedule, the Dead one included.
    RemovePortCheckPlan(&checks, 9800);
    EXPECT_TRUE(checks.servers.empty());
}
