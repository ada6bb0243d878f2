/*
 * Checks how a port's server choice plans each new connection's route and learns from its outcome.
 * Each test builds a port's servers with SettingOf and turns them into ChoiceServers. Some tests
 * call PlanChosenRoute, TakeChoiceNotes or ReportedServer directly against hand-set routes; others
 * drive whole connections through ChosenPort. ChosenPort follows the relay's order: plan the
 * route, start servers in turn, fail the down ones and commit on the first one up. It then takes
 * and applies notes at the commit and again at the end, so the shared ServerChoiceState sees every
 * outcome.
 */
#include "relay/connection_choice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "shared/address_text.h"
#include "tests/shared/candidate_lists.h"

// Copies the route's first count server texts, so a whole route compares against an expected
// vector in one assertion.
static std::vector<std::string> RouteTexts(const UpstreamRoute& route) {
    std::vector<std::string> texts;
    for (int k = 0; k < route.count; ++k) texts.push_back(route.servers[k]);
    return texts;
}

// Builds a cleared port setting in proxy mode with the given choice, adding each address as an
// Http server with password pw. The k-th user name goes with the k-th address, and addresses past
// the end of userNames get an empty one. Each add must return 1, or the test fails at that
// address.
static PortServers SettingOf(int choice, const std::vector<std::string>& addresses,
                             const std::vector<std::string>& userNames = {}) {
    PortServers setting;
    ClearPortServers(&setting);
    setting.proxyMode = 1;
    setting.choice = choice;
    for (size_t k = 0; k < addresses.size(); ++k) {
        const char* user = k < userNames.size() ? userNames[k].c_str() : "";
        EXPECT_EQ(AddPortServer(&setting, addresses[k].c_str(), ServerProtocolHttp, user, "pw"), 1);
    }
    return setting;
}

TEST(ConnectionChoiceTest, TheRouteOfANewConnectionIsPlannedByThePortsChoice) {
    struct Case {
        const char* what;
        int choice;
        const char* host;
        int connectionsBefore;  // to the same host, each ended at once
        int planned;            // 0: the caller plans as for Stay
        std::vector<std::string> route;
        int current;
        int siteOpen;
    };
    const std::vector<std::string> servers = {"a:1", "b:2", "c:3"};
    // Rows trace the choice's memory. For Rotate, two earlier connections move the start two
    // places, so the third route begins at c:3 and a:1 sits at route index 1. Per site, a host is
    // marked open only when a host is given; without one, the route stays in setting order with
    // siteOpen 0.
    const Case cases[] = {
        {"Stay", ChoiceStay, "x.example", 0, 0, {}, 0, 0},
        {"Fastest", ChoiceFastest, "x.example", 2, 1, {"a:1", "b:2", "c:3"}, 0, 0},
        {"Rotate, first", ChoiceRotate, nullptr, 0, 1, {"a:1", "b:2", "c:3"}, 0, 0},
        {"Rotate, third", ChoiceRotate, nullptr, 2, 1, {"c:3", "a:1", "b:2"}, 1, 0},
        {"per site, a new host after two", ChoiceSite, "x.example", 0, 1, {"a:1", "b:2", "c:3"}, 0, 1},
        {"per site, the same host again", ChoiceSite, "x.example", 2, 1, {"a:1", "b:2", "c:3"}, 0, 1},
        {"per site without a host: as Stay", ChoiceSite, nullptr, 2, 1, {"a:1", "b:2", "c:3"}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<ServerChoiceState> state(new ServerChoiceState);
        InitServerChoice(state.get(), c.choice);
        PortServers setting = SettingOf(c.choice, servers);
        ChoiceServers choiceServers;
        ChoiceServersOfPortServers(&choiceServers, &setting);
        UpstreamRoute route;
        ConnectionChoice connection;
        // Earlier connections are planned and ended at once, so the state's rotation and per-site
        // records move as they would between real connections.
        for (int i = 0; i < c.connectionsBefore; ++i) {
            PlanChosenRoute(&route, &connection, state.get(), &choiceServers, c.host, 0);
            NoteSiteConnectionEnded(state.get(), c.host, 0);
        }
        // Clearing the connection and zeroing the route leaves only the last plan's output to
        // check, with no count or server text carried over from the earlier plans.
        ClearConnectionChoice(&connection);
        std::memset(&route, 0, sizeof route);
        EXPECT_EQ(PlanChosenRoute(&route, &connection, state.get(), &choiceServers, c.host, 0), c.planned);
        EXPECT_EQ(RouteTexts(route), c.route);
        // When the plan returns 0, the connection must be left at ChoiceStay.
        EXPECT_EQ(connection.choice, c.planned ? c.choice : (int)ChoiceStay);
        EXPECT_EQ(connection.current, c.current);
        EXPECT_EQ(connection.siteOpen, c.siteOpen);
    }
    // No state, or no server: the caller plans as for Stay.
    ChoiceServers none;
    // A zeroed ChoiceServers has no servers. Both it and a null state make PlanChosenRoute return
    // 0.
    std::memset(&none, 0, sizeof none);
    std::unique_ptr<ServerChoiceState> state(new ServerChoiceState);
    InitServerChoice(state.get(), ChoiceRotate);
    UpstreamRoute route;
    ConnectionChoice connection;
    ClearConnectionChoice(&connection);
    EXPECT_EQ(PlanChosenRoute(&route, &connection, state.get(), &none, nullptr, 0), 0);
    EXPECT_EQ(PlanChosenRoute(&route, &connection, nullptr, &none, nullptr, 0), 0);
}

TEST(ConnectionChoiceTest, TheRoutesServersAreKnownByTheirSettingsUserNames) {
    // gw:80 carries user bob and c:3 user carol, while the route names c:3 as C:3 and adds
    // elsewhere:9, which the setting lacks. Each route entry must get its setting entry's user
    // name: C:3 still gets carol despite its letter case, a:1 its empty name, and elsewhere:9 an
    // empty one.
    PortServers setting = SettingOf(ChoiceRotate, {"a:1", "gw:80", "c:3"}, {"", "bob", "carol"});
    UpstreamRoute route;
    FailoverCandidates candidates = CandidatesOf(1, {"gw:80", "a:1", "elsewhere:9"});
    PlanRoute(&route, "C:3", &candidates);
    ChoiceServers servers;
    ChoiceServersOfRoute(&servers, &route, &setting);
    ASSERT_EQ(servers.count, 4);
    const char* expected[] = {"carol", "bob", "", ""};
    for (int k = 0; k < 4; ++k) {
        EXPECT_STREQ(servers.address[k], route.servers[k]);
        EXPECT_STREQ(servers.userName[k], expected[k]) << k;
    }
    // Without a setting, every user name comes out empty.
    ChoiceServersOfRoute(&servers, &route, nullptr);
    for (int k = 0; k < 4; ++k) EXPECT_STREQ(servers.userName[k], "");
}

// What happens to a connection's route, in order; each moment takes its notes.
enum RouteEvent { Fails, Connects, Commits, AtCommit, AtEnd };
// One step in a connection's life. AtCommit and AtEnd take notes; the others change the route.
struct Event {
    RouteEvent event;
    int server;  // Fails and Connects: the route's index
};
// Expected notes: the route indexes that failed, the index that served or -1, and whether the
// site's open connection ended.
struct Notes {
    std::vector<int> failed;
    int served;
    int siteEnded;
};

TEST(ConnectionChoiceTest, AConnectionsOutcomeIsNotedOnceAtItsCommitOrItsEnd) {
    struct Case {
        const char* what;
        int choice;
        int siteOpen;
        std::vector<Event> events;
        std::vector<Notes> notes;  // one for each moment
    };
    // Each case shows notes taken once: a later take returns nothing already given. In the Fastest
    // case, with no CommitRoute, no server is reported as served, though its failure still
    // surfaces at the end.
    const Case cases[] = {
        {"Stay notes nothing", ChoiceStay, 0,
         {{Fails, 0}, {Connects, 1}, {Commits, 0}, {AtCommit, 0}, {AtEnd, 0}},
         {{{}, -1, 0}, {{}, -1, 0}}},
        {"served at once", ChoiceRotate, 0,
         {{Connects, 0}, {Commits, 0}, {AtCommit, 0}, {AtEnd, 0}},
         {{{}, 0, 0}, {{}, -1, 0}}},
        {"two failed, the third served; the end tells nothing more", ChoiceRotate, 0,
         {{Fails, 0}, {Fails, 1}, {Connects, 2}, {Commits, 0}, {AtCommit, 0}, {AtCommit, 0}, {AtEnd, 0}},
         {{{0, 1}, 2, 0}, {{}, -1, 0}, {{}, -1, 0}}},
        {"a site's end is noted at the end only", ChoiceSite, 1,
         {{Fails, 0}, {Connects, 1}, {Commits, 0}, {AtCommit, 0}, {AtEnd, 0}, {AtEnd, 0}},
         {{{0}, 1, 0}, {{}, -1, 1}, {{}, -1, 0}}},
        {"no server: the failures and the site's end at the end", ChoiceSite, 1,
         {{Fails, 0}, {Fails, 1}, {Fails, 2}, {AtEnd, 0}},
         {{{0, 1, 2}, -1, 1}}},
        {"connected but ended before it stayed: no server served", ChoiceFastest, 0,
         {{Fails, 0}, {Connects, 1}, {AtCommit, 0}, {AtEnd, 0}},
         {{{}, -1, 0}, {{0}, -1, 0}}},
        {"a commit the relay did not see is noted at the end", ChoiceRotate, 0,
         {{Connects, 0}, {Commits, 0}, {AtEnd, 0}},
         {{{}, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpstreamRoute route;
        FailoverCandidates candidates = CandidatesOf(1, {"b:2", "c:3"});
        // Every case routes a:1 first, then b:2 and c:3, so route indexes 0, 1 and 2 name them in
        // that order.
        PlanRoute(&route, "a:1", &candidates);
        ConnectionChoice connection;
        ClearConnectionChoice(&connection);
        connection.choice = c.choice;
        connection.siteOpen = c.siteOpen;
        size_t moment = 0;
        for (const Event& e : c.events) {
            if (e.event == Fails) {
                // The replay checks that StartNextServer really offers the server the case names
                // before marking it, so the case's indexes match the route's order.
                ASSERT_EQ(StartNextServer(&route, 0), e.server);
                ServerFailed(&route, e.server);
            } else if (e.event == Connects) {
                ASSERT_EQ(StartNextServer(&route, 0), e.server);
                ServerConnected(&route, e.server, 0);
            } else if (e.event == Commits) {
                CommitRoute(&route);
            } else {
                ChoiceNotes notes;
                TakeChoiceNotes(&connection, &route, e.event == AtCommit ? ChoiceConnectionCommitted : ChoiceConnectionEnded,
                                &notes);
                ASSERT_LT(moment, c.notes.size());
                const Notes& expected = c.notes[moment++];
                SCOPED_TRACE("moment " + std::to_string(moment));
                EXPECT_EQ(std::vector<int>(notes.failed, notes.failed + notes.failedCount), expected.failed);
                EXPECT_EQ(notes.served, expected.served);
                EXPECT_EQ(notes.siteEnded, expected.siteEnded);
            }
        }
        // Every expected moment must have been used, so a case cannot list notes that no event
        // took.
        EXPECT_EQ(moment, c.notes.size());
    }
}

TEST(ConnectionChoiceTest, OnlyFailedServersAreNewsForARotatingOrPerSitePort) {
    enum { N = AttemptNotStarted, S = AttemptStarted, C = AttemptConnected, F = AttemptFailed, D = AttemptDropped };
    struct Case {
        const char* what;
        int choice;
        int current;  // the route's index of the entry's current server
        std::vector<int> attempts;
        int winner;
        int committed;
        int reported;  // the route's index the manager hears served; -1: no news
    };
    // As the rows show, nothing is reported before the route is committed. For Stay and Fastest, a
    // committed winner other than the current server is reported. For Rotate and per site, only a
    // failed attempt makes news, and a dropped one does not. If the current server failed, the
    // winner is reported; otherwise the current server is named. A current server outside the
    // route gives no news.
    const Case cases[] = {
        {"Stay on the current server", ChoiceStay, 0, {C, N, N}, 0, 1, -1},
        {"Stay moved to a candidate", ChoiceStay, 0, {F, C, N}, 1, 1, 1},
        {"Fastest moved to a candidate", ChoiceFastest, 0, {F, F, C}, 2, 1, 2},
        {"Stay, not yet for good", ChoiceStay, 0, {F, C, N}, 1, 0, -1},
        {"Rotate on another server than the current one", ChoiceRotate, 1, {C, N, N}, 0, 1, -1},
        {"Rotate, one dropped beside it", ChoiceRotate, 1, {D, C, N}, 1, 1, -1},
        {"Rotate, a candidate failed: the current server is named", ChoiceRotate, 2, {F, C, N}, 1, 1, 2},
        {"Rotate, the current server served after another failed", ChoiceRotate, 1, {F, C, N}, 1, 1, 1},
        {"Rotate, the current server failed: the port follows", ChoiceRotate, 0, {F, F, C}, 2, 1, 2},
        {"per site, a candidate failed", ChoiceSite, 1, {F, S, C}, 2, 1, 1},
        {"per site, no failure", ChoiceSite, 2, {C, N, N}, 0, 1, -1},
        {"per site, not yet for good", ChoiceSite, 1, {F, C, N}, 1, 0, -1},
        {"Rotate, the current server not in the route", ChoiceRotate, -1, {F, C, N}, 1, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpstreamRoute route;
        FailoverCandidates candidates = CandidatesOf(1, {"b:2", "c:3"});
        PlanRoute(&route, "a:1", &candidates);
        // Attempt states, winner and commit are written directly rather than replayed through
        // StartNextServer, so each row can set any mix of states.
        for (size_t k = 0; k < c.attempts.size(); ++k) route.attempts[k] = c.attempts[k];
        route.winner = c.winner;
        route.committed = c.committed;
        ConnectionChoice connection;
        ClearConnectionChoice(&connection);
        connection.choice = c.choice;
        connection.current = c.current;
        EXPECT_EQ(ReportedServer(&connection, &route), c.reported);
    }
}

// A port's servers and its choice, with connections carried as the relay
// carries them: the route planned by the choice, the servers that are down
// failing it in turn, the first one up serving it, the choice told at the
// commit and at the end.
class ChosenPort {
public:
    // The state is allocated apart and initialised with the same choice as the setting, so
    // planning and notes work under one choice.
    ChosenPort(int choice, const std::vector<std::string>& addresses, const std::vector<std::string>& userNames)
        : state(new ServerChoiceState), setting(SettingOf(choice, addresses, userNames)) {
        InitServerChoice(state.get(), choice);
    }

    struct Outcome {
        std::string servedBy;  // "" when no server was up
        std::string reported;  // the server the manager hears served; "": no news
        std::vector<std::string> failed;
    };

    // Carries one connection to host (nullptr for none). It returns who served it, the server the
    // state reports as served, and which servers failed on the way. PlanChosenRoute must return 1,
    // so this class is not used for Stay.
    Outcome Connect(const char* host) {
        ChoiceServers servers;
        ChoiceServersOfPortServers(&servers, &setting);
        UpstreamRoute route;
        ConnectionChoice connection;
        ClearConnectionChoice(&connection);
        EXPECT_EQ(PlanChosenRoute(&route, &connection, state.get(), &servers, host, now), 1);
        Outcome outcome;
        for (;;) {
            int k = StartNextServer(&route, now);
            // A negative index means no server is left to try, and the connection then ends
            // unserved.
            if (k < 0) break;
            if (down.count(route.servers[k]) != 0) {
                ServerFailed(&route, k);
                outcome.failed.push_back(route.servers[k]);
                continue;
            }
            ServerConnected(&route, k, now);
            CommitRoute(&route);
            outcome.servedBy = route.servers[k];
            // The commit is told before ReportedServer is read, and before the clock moves for the
            // end.
            Tell(&connection, route, host, ChoiceConnectionCommitted);
            int reported = ReportedServer(&connection, &route);
            if (reported >= 0) outcome.reported = route.servers[reported];
            break;
        }
        // Each connection's end comes 1000 ticks after its start, so successive connections see a
        // clock that moves from near the wrap.
        now += 1000;
        Tell(&connection, route, host, ChoiceConnectionEnded);
        return outcome;
    }

    std::set<std::string> down;
    RelayTicks now = 0xFFFF0000u;  // the clock wraps around meanwhile

private:
    // Notes are applied with ChoiceServers rebuilt from this route and the setting's user names,
    // so the state knows each server by the identity that its ChoiceServers gave it when planning.
    void Tell(ConnectionChoice* connection, const UpstreamRoute& route, const char* host, ChoiceMoment moment) {
        ChoiceNotes notes;
        TakeChoiceNotes(connection, &route, moment, &notes);
        ChoiceServers servers;
        ChoiceServersOfRoute(&servers, &route, &setting);
        ApplyChoiceNotes(state.get(), &servers, &notes, host, now);
    }

    std::unique_ptr<ServerChoiceState> state;  // large: not on the stack
    PortServers setting;
};

TEST(ConnectionChoiceTest, RotateSpreadsConnectionsAndPassesOverAServerThatIsDownWithoutMovingThePort) {
    ChosenPort port(ChoiceRotate, {"a:1", "b:2", "c:3"}, {"ann", "", "cy"});
    std::map<std::string, int> served;
    // Thirty connections over three servers: rotation gives each exactly ten, and no success on a
    // rotating port reports anything.
    for (int i = 0; i < 30; ++i) {
        ChosenPort::Outcome outcome = port.Connect(nullptr);
        ++served[outcome.servedBy];
        EXPECT_EQ(outcome.reported, "") << "connection " << i << " moved the port";
    }
    EXPECT_EQ(served, (std::map<std::string, int>{{"a:1", 10}, {"b:2", 10}, {"c:3", 10}}));

    // b:2 goes down: it fails one connection, which is news naming the
    // port's own server; afterwards it is passed over.
    port.down = {"b:2"};
    // With b:2 down, only one connection meets it before it is passed over. That failure reports
    // a:1, the port's own server, rather than the one that served.
    served.clear();
    int failures = 0;
    for (int i = 0; i < 30; ++i) {
        ChosenPort::Outcome outcome = port.Connect(nullptr);
        ++served[outcome.servedBy];
        failures += (int)outcome.failed.size();
        EXPECT_EQ(outcome.reported, outcome.failed.empty() ? "" : "a:1") << "connection " << i;
    }
    EXPECT_EQ(failures, 1) << "a server that failed is passed over";
    EXPECT_EQ(served.count("b:2"), 0u);
    EXPECT_EQ(served["a:1"] + served["c:3"], 30);
    // The 30 connections split between a:1 and c:3, each getting at least 14, so passing over b:2
    // does not pile them all onto one server.
    EXPECT_GE(served["c:3"], 14);
    EXPECT_GE(served["a:1"], 14);

    // The current server goes down: its failure moves the port.
    port.down = {"a:1"};
    port.now += FailedSkipMilliseconds;
    ChosenPort::Outcome outcome = port.Connect(nullptr);
    // Rotation may start a connection on another server, so up to three more tries look for one
    // that meets a:1. That failure makes the served server the reported one.
    for (int i = 0; i < 3 && outcome.failed.empty(); ++i) outcome = port.Connect(nullptr);
    EXPECT_EQ(outcome.failed, (std::vector<std::string>{"a:1"}));
    EXPECT_EQ(outcome.reported, outcome.servedBy);
}

TEST(ConnectionChoiceTest, EachSiteKeepsItsServerAndMovesOnlyWhenItFails) {
    // Servers with user names: the notes must know them by the identity the
    // choice gave them, or a host would lose its server on every connection.
    ChosenPort port(ChoiceSite, {"a:1", "gw:80", "gw:81"}, {"", "bob", "carol"});
    const char* hosts[] = {"a.example", "b.example"};
    std::map<std::string, std::set<std::string>> serversOf;
    // Alternating two hosts forty times: each host keeps the first server it was given, a.example
    // a:1 and b.example gw:80, and no connection reports a move.
    for (int i = 0; i < 40; ++i) {
        const char* host = hosts[i % 2];
        ChosenPort::Outcome outcome = port.Connect(host);
        serversOf[host].insert(outcome.servedBy);
        EXPECT_EQ(outcome.reported, "");
    }
    EXPECT_EQ(serversOf["a.example"], (std::set<std::string>{"a:1"}));
    EXPECT_EQ(serversOf["b.example"], (std::set<std::string>{"gw:80"}));

    // a.example's server goes down: the host moves to the one that served
    // it and stays there after a:1 is back.
    port.down = {"a:1"};
    // a.example's connection fails on a:1 and is served by another server, which is reported as
    // the host's new one.
    ChosenPort::Outcome moved = port.Connect("a.example");
    EXPECT_EQ(moved.failed, (std::vector<std::string>{"a:1"}));
    EXPECT_EQ(moved.reported, moved.servedBy) << "the current server failed: the port follows";
    port.down.clear();
    // After a:1 is back, a.example keeps the server it moved to, and b.example still goes to
    // gw:80.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(port.Connect("a.example").servedBy, moved.servedBy);
    EXPECT_EQ(port.Connect("b.example").servedBy, "gw:80");
}
