/*
 * Checks how a connection plans its list of upstream servers and walks through it. PlanRoute puts
 * the port's current server first and adds fail-over candidates after it. StartNextServer,
 * ServerFailed, ServerConnected, the stagger queries and CommitRoute then drive one route object
 * through its attempts, on a clock the test sets by hand. The helpers turn the planned and failed
 * servers into string vectors, so whole lists can be compared at once.
 */
#include "relay/upstream_route.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/shared/candidate_lists.h"

static std::vector<std::string> Servers(const UpstreamRoute& route) {
    // Copies only the first count planned servers; entries past count are not part of the plan.
    return std::vector<std::string>(route.servers, route.servers + route.count);
}

static std::vector<std::string> Failed(const UpstreamRoute& route) {
    // FailedServers fills this array and returns how many it wrote, so the array is sized for
    // RouteServerCount, the most a plan can hold.
    const char* failed[RouteServerCount];
    int count = FailedServers(&route, failed);
    return std::vector<std::string>(failed, failed + count);
}

TEST(PlanRoute, TheCurrentServerFirstThenEachCandidateOnce) {
    UpstreamRoute route;
    FailoverCandidates on = CandidatesOf(1, {"b:2", "A:1", "c:3"});
    // A:1 is the current server in other letters, so PlanRoute skips it: the plan is a:1, then b:2
    // and c:3 in candidate order.
    PlanRoute(&route, "a:1", &on);
    EXPECT_EQ(Servers(route), std::vector<std::string>({"a:1", "b:2", "c:3"}));
    EXPECT_TRUE(CanMove(&route));

    FailoverCandidates off = CandidatesOf(0, {"b:2", "c:3"});
    // With fail-over off, the candidates are ignored and only the current server is planned,
    // although the list still carries two.
    PlanRoute(&route, "a:1", &off);
    EXPECT_EQ(Servers(route), std::vector<std::string>({"a:1"}));
    EXPECT_FALSE(CanMove(&route)) << "a port without fail-over never moves a connection";

    // Eight candidates besides the current server: nine in all.
    std::vector<std::string> eight;
    for (int i = 0; i < 8; ++i) eight.push_back("10.0.0." + std::to_string(i + 2) + ":80");
    FailoverCandidates full = CandidatesOf(1, eight);
    full.count = 1000;  // as a hostile list might claim
    // The list holds eight servers but claims 1000; the plan still stops at RouteServerCount
    // entries.
    PlanRoute(&route, "10.0.0.1:80", &full);
    EXPECT_EQ(route.count, RouteServerCount);
}

// A connection's way through its servers, driven by the events the relay
// sees, with a clock the test sets.
class RouteTest : public ::testing::Test {
protected:
    // Puts s1:80 up to s(servers-1):80 behind the current s0:80 and starts s0 at now. For example,
    // Plan(3) gives s0, s1 and s2, with index 0 running.
    void Plan(int servers) {
        std::vector<std::string> candidates;
        for (int i = 1; i < servers; ++i) candidates.push_back("s" + std::to_string(i) + ":80");
        FailoverCandidates list = CandidatesOf(1, candidates);
        PlanRoute(&route, "s0:80", &list);
        ASSERT_EQ(StartNextServer(&route, now), 0);
    }
    UpstreamRoute route;
    RelayTicks now = 1000;
};

TEST_F(RouteTest, ARefusedServerStartsTheNextAtOnceUntilNoneIsLeft) {
    Plan(3);
    // With nothing else in flight and servers left, a refusal asks for the next start at once. The
    // third refusal leaves nothing to start, so the route gives up and StartNextServer returns -1.
    EXPECT_EQ(ServerFailed(&route, 0), RouteStartNext);
    EXPECT_EQ(StartNextServer(&route, now), 1);
    EXPECT_EQ(ServerFailed(&route, 1), RouteStartNext);
    EXPECT_EQ(StartNextServer(&route, now), 2);
    EXPECT_EQ(ServerFailed(&route, 2), RouteGiveUp);
    EXPECT_EQ(StartNextServer(&route, now), -1);
    EXPECT_EQ(Failed(route), std::vector<std::string>({"s0:80", "s1:80", "s2:80"}));
    // No attempt won, so the route counts as not moved.
    EXPECT_FALSE(HasMoved(&route));
}

TEST_F(RouteTest, WithoutFailOverTheOneServerFailingGivesUp) {
    FailoverCandidates off = CandidatesOf(0, {"s1:80"});
    PlanRoute(&route, "s0:80", &off);
    ASSERT_EQ(StartNextServer(&route, now), 0);
    RelayTicks due;
    // Without fail-over there is nothing to start next, so no stagger time is reported.
    EXPECT_FALSE(NextStaggerAt(&route, &due));
    EXPECT_EQ(ServerFailed(&route, 0), RouteGiveUp);
}

TEST_F(RouteTest, ASilentConnectGetsTheNextServerBesideItAfterTheStagger) {
    Plan(3);
    RelayTicks due = 0;
    ASSERT_TRUE(NextStaggerAt(&route, &due));
    // The stagger is measured from when s0 started; one tick earlier is still not due.
    EXPECT_EQ(due, now + StaggerMilliseconds);
    EXPECT_FALSE(IsStaggerDue(&route, now + StaggerMilliseconds - 1));
    now += StaggerMilliseconds;
    ASSERT_TRUE(IsStaggerDue(&route, now));
    EXPECT_EQ(StartNextServer(&route, now), 1);
    EXPECT_FALSE(IsStaggerDue(&route, now)) << "the new server has its own three seconds";

    // The second is refused while the first still connects: the third starts at once.
    EXPECT_EQ(ServerFailed(&route, 1), RouteStartNext);
    EXPECT_EQ(StartNextServer(&route, now), 2);
    EXPECT_FALSE(NextStaggerAt(&route, &due)) << "no server is left to stagger";

    // The third connects: the first, silent for longer than the stagger, failed.
    now += 10;
    ServerConnected(&route, 2, now);
    EXPECT_EQ(route.winner, 2);
    // s0 started at 1000 and is still silent at 1000 + StaggerMilliseconds + 10, longer than a
    // stagger, so it is marked failed.
    EXPECT_EQ(route.attempts[0], AttemptFailed);
    CommitRoute(&route);
    EXPECT_TRUE(HasMoved(&route));
    // The winner is left out; s0 (silent too long) and s1 (refused) are listed by index.
    EXPECT_EQ(Failed(route), std::vector<std::string>({"s0:80", "s1:80"}));
}

TEST_F(RouteTest, TheFirstToConnectWinsAndAServerWithinItsStaggerIsOnlyDropped) {
    Plan(3);
    now += StaggerMilliseconds;
    ASSERT_EQ(StartNextServer(&route, now), 1);
    // The first connects after all, half a second after the second started.
    now += 500;
    ServerConnected(&route, 0, now);
    // s1 had run only 500 ms, less than the stagger, so it is dropped rather than failed, and
    // Failed stays empty.
    EXPECT_EQ(route.attempts[1], AttemptDropped);
    CommitRoute(&route);
    EXPECT_FALSE(HasMoved(&route)) << "it stayed on the port's current server";
    EXPECT_TRUE(Failed(route).empty());
}

TEST_F(RouteTest, AnOlderServerFailingLeavesTheNewestItsChance) {
    Plan(3);
    now += StaggerMilliseconds;
    ASSERT_EQ(StartNextServer(&route, now), 1);
    // s0 fails while s1 is still within its stagger, so the route waits instead of starting s2.
    // s1's stagger still runs from its own start.
    EXPECT_EQ(ServerFailed(&route, 0), RouteWait);
    RelayTicks due;
    ASSERT_TRUE(NextStaggerAt(&route, &due));
    EXPECT_EQ(due, now + StaggerMilliseconds);
    // The newest fails as well: the next starts; the last failing gives up.
    EXPECT_EQ(ServerFailed(&route, 1), RouteStartNext);
    ASSERT_EQ(StartNextServer(&route, now), 2);
    EXPECT_EQ(ServerFailed(&route, 2), RouteGiveUp);
}

TEST_F(RouteTest, TheLastServerFailingWhileAnOlderOneConnectsWaitsForIt) {
    Plan(2);
    now += StaggerMilliseconds;
    ASSERT_EQ(StartNextServer(&route, now), 1);
    // The last server fails while s0 is still connecting, so the route waits for s0; only s0's
    // failure ends the route.
    EXPECT_EQ(ServerFailed(&route, 1), RouteWait);
    EXPECT_EQ(ServerFailed(&route, 0), RouteGiveUp);
}

TEST_F(RouteTest, AWinnerThatClosesBeforeItsFirstByteHandsOnToTheNext) {
    Plan(3);
    ServerConnected(&route, 0, now);
    EXPECT_TRUE(CanMove(&route));
    // The winner closed before sending anything, so it counts as failed, the winner is cleared and
    // the route moves on to s1. CanMove stays true until CommitRoute.
    EXPECT_EQ(ServerFailed(&route, 0), RouteStartNext);
    EXPECT_EQ(route.winner, -1);
    ASSERT_EQ(StartNextServer(&route, now), 1);
    ServerConnected(&route, 1, now);
    CommitRoute(&route);
    EXPECT_FALSE(CanMove(&route));
    EXPECT_TRUE(HasMoved(&route));
    EXPECT_EQ(Failed(route), std::vector<std::string>({"s0:80"}));
}

TEST_F(RouteTest, TheStaggerClockWrapsAround) {
    // Starts 256 ticks below 2^32, so a stagger longer than 256 ticks puts the due time past the
    // wrap. IsStaggerDue must therefore compare elapsed ticks, and a time just before the start
    // must still read as not due.
    now = 0xFFFFFF00u;
    Plan(2);
    EXPECT_FALSE(IsStaggerDue(&route, now + 100));  // past the wrap, 100 ms later
    EXPECT_TRUE(IsStaggerDue(&route, now + StaggerMilliseconds));
    EXPECT_FALSE(IsStaggerDue(&route, now - 5)) << "a time read a moment before the start";
}
