#include "relay/server_choice.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "relay/upstream_route.h"
#include "tests/shared/candidate_lists.h"

static const RelayTicks Minute = 60 * 1000;

// A port's servers by address, with user names where given.
struct ServerTexts {
    std::vector<std::string> addresses;
    std::vector<std::string> userNames;
    ChoiceServers list;
    explicit ServerTexts(const std::vector<std::string>& servers, const std::vector<std::string>& users = {})
        : addresses(servers), userNames(users) {
        userNames.resize(addresses.size());
        list.count = (int)addresses.size();
        for (int i = 0; i < list.count; ++i) {
            list.address[i] = addresses[i].c_str();
            list.userName[i] = userNames[i].c_str();
        }
    }
};

class ServerChoiceTest : public ::testing::Test {
protected:
    void SetUp() override { state.reset(new ServerChoiceState); }
    // The order of a new connection, by index.
    std::vector<int> Order(const ServerTexts& servers, const char* host = nullptr) {
        int order[RouteServerCount];
        int count = ChooseServerOrder(state.get(), &servers.list, host, now, order);
        return std::vector<int>(order, order + count);
    }
    int Chosen(const ServerTexts& servers, const char* host = nullptr) { return Order(servers, host).at(0); }
    // A short connection: chosen, and ended at once.
    int Visit(const ServerTexts& servers, const char* host) {
        int chosen = Chosen(servers, host);
        NoteSiteConnectionEnded(state.get(), host, now);
        return chosen;
    }
    std::unique_ptr<ServerChoiceState> state;  // large: not on the stack
    RelayTicks now = 0xFFFF0000u;              // the clock wraps around during the tests
};

TEST_F(ServerChoiceTest, StayAndFastestTryTheCurrentServerFirstThenTheOthersInOrder) {
    ServerTexts servers({"a:1", "b:2", "c:3"});
    for (int choice : {(int)ChoiceStay, (int)ChoiceFastest, 17}) {
        InitServerChoice(state.get(), choice);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Order(servers, "example.com"), (std::vector<int>{0, 1, 2}));
    }
    EXPECT_TRUE(Order(ServerTexts({})).empty());
}

TEST_F(ServerChoiceTest, RotateSpreadsConnectionsEvenlyInTurn) {
    InitServerChoice(state.get(), ChoiceRotate);
    ServerTexts servers({"a:1", "b:2", "c:3"});
    const std::vector<std::vector<int>> orders = {{0, 1, 2}, {1, 0, 2}, {2, 0, 1}};
    std::map<int, int> connections;
    for (int i = 0; i < 30; ++i) {
        std::vector<int> order = Order(servers);
        EXPECT_EQ(order, orders[i % 3]) << "connection " << i;
        ++connections[order[0]];
    }
    EXPECT_EQ(connections, (std::map<int, int>{{0, 10}, {1, 10}, {2, 10}}));

    // A new list from the manager: the turn goes on over the new count.
    ServerTexts two({"a:1", "c:3"});
    EXPECT_EQ(Chosen(two), 0);
    EXPECT_EQ(Chosen(two), 1);
    EXPECT_EQ(Chosen(two), 0);

    // A count beyond the lists' room is cut to it.
    std::vector<std::string> nine;
    for (int i = 0; i < RouteServerCount; ++i) nine.push_back("s" + std::to_string(i) + ":80");
    ServerTexts full(nine);
    full.list.count = 1000;
    InitServerChoice(state.get(), ChoiceRotate);
    for (int i = 0; i < 2 * RouteServerCount; ++i) {
        std::vector<int> order = Order(full);
        ASSERT_EQ(order.size(), (size_t)RouteServerCount);
        EXPECT_EQ(order[0], i % RouteServerCount);
    }
}

TEST_F(ServerChoiceTest, AServerThatFailedIsPassedOverUntilItServesOrItsTimeIsOut) {
    InitServerChoice(state.get(), ChoiceRotate);
    ServerTexts servers({"a:1", "b:2", "c:3"});
    ASSERT_EQ(Chosen(servers), 0);
    NoteChoiceServerFailed(state.get(), &servers.list, 1, now);
    // Events in order: each line the chosen server, the order of the route.
    struct Step {
        RelayTicks after;
        std::vector<int> order;
    };
    const Step steps[] = {
        {0, {2, 0, 1}},  // b skipped, and tried last
        {0, {0, 2, 1}},
        {0, {2, 0, 1}},
        {FailedSkipMilliseconds - 1, {0, 2, 1}},
        {1, {1, 0, 2}},  // its time is out: back in turn
    };
    for (const Step& step : steps) {
        now += step.after;
        EXPECT_EQ(Order(servers), step.order);
    }
    // Failed again, then serving one connection: back at once.
    NoteChoiceServerFailed(state.get(), &servers.list, 1, now);
    EXPECT_EQ(Order(servers), (std::vector<int>{2, 0, 1}));
    NoteChoiceServerServed(state.get(), &servers.list, 1, nullptr, now);
    EXPECT_EQ(Order(servers), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Order(servers), (std::vector<int>{1, 0, 2}));

    // All failed: the one in turn all the same, the others after it.
    for (int i = 0; i < 3; ++i) NoteChoiceServerFailed(state.get(), &servers.list, i, now);
    EXPECT_EQ(Order(servers), (std::vector<int>{2, 0, 1}));
    // The failure belongs to the server, not to its place in the list.
    NoteChoiceServerServed(state.get(), &servers.list, 0, nullptr, now);
    NoteChoiceServerServed(state.get(), &servers.list, 2, nullptr, now);
    ServerTexts moved({"B:2", "a:1", "c:3"});
    EXPECT_EQ(Order(moved), (std::vector<int>{1, 2, 0}));
}

TEST_F(ServerChoiceTest, ServersWithOneAddressAndTwoLoginsAreTwoServers) {
    InitServerChoice(state.get(), ChoiceRotate);
    ServerTexts servers({"gw:80", "gw:80"}, {"ann", "bob"});
    NoteChoiceServerFailed(state.get(), &servers.list, 0, now);
    EXPECT_EQ(Chosen(servers), 1);
    EXPECT_EQ(Chosen(servers), 1) << "ann's failure is not bob's";
}

TEST_F(ServerChoiceTest, EachSiteKeepsItsServerForTenMinutesAfterItsLastConnection) {
    InitServerChoice(state.get(), ChoiceSite);
    ServerTexts servers({"a:1", "b:2", "c:3"});
    struct Step {
        RelayTicks after;
        const char* host;
        int server;
    };
    const Step steps[] = {
        {0, "one.example", 0},
        {0, "two.example", 1},  // new hosts in turn
        {0, "ONE.Example", 0},  // case does not matter
        {0, "three.example", 2},
        {0, "four.example", 0},
        {9 * Minute, "one.example", 0},
        {9 * Minute, "one.example", 0},  // each connection keeps it ten minutes more
        {0, "two.example", 1},           // 18 minutes after its last: a new one in turn
        {SiteKeepMilliseconds - 1, "two.example", 1},
        {SiteKeepMilliseconds, "two.example", 2},
        {0, nullptr, 0},  // no host known: the current server
        {0, "", 0},
    };
    int i = 0;
    for (const Step& step : steps) {
        now += step.after;
        EXPECT_EQ(Visit(servers, step.host), step.server) << "step " << i++;
    }
}

TEST_F(ServerChoiceTest, ASiteWhoseServerLeftOrFailedGetsAnotherAndKeepsTheOneThatServed) {
    InitServerChoice(state.get(), ChoiceSite);
    ServerTexts servers({"a:1", "b:2", "c:3"});
    ASSERT_EQ(Chosen(servers, "one.example"), 0);
    ASSERT_EQ(Chosen(servers, "two.example"), 1);
    ASSERT_EQ(Chosen(servers, "three.example"), 2);

    // a:1 has left the candidates: one.example moves, the others stay.
    ServerTexts without({"c:3", "b:2"});
    EXPECT_EQ(without.addresses[Chosen(without, "two.example")], "b:2");
    EXPECT_EQ(without.addresses[Chosen(without, "one.example")], "c:3");
    EXPECT_EQ(without.addresses[Chosen(without, "one.example")], "c:3");
    EXPECT_EQ(without.addresses[Chosen(without, "three.example")], "c:3");

    // b:2 fails a connection: two.example's next goes elsewhere, and stays
    // with the server that served it.
    NoteChoiceServerFailed(state.get(), &without.list, 1, now);
    std::vector<int> order = Order(without, "two.example");
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    now += FailedSkipMilliseconds;  // b:2 may be chosen again
    NoteChoiceServerServed(state.get(), &without.list, 0, "two.example", now);
    EXPECT_EQ(Chosen(without, "two.example"), 0);

    // A site keeps its server while a connection to it stays open (two are),
    // and ten minutes after the last one ends.
    now += SiteKeepMilliseconds + 1;
    EXPECT_EQ(without.addresses[Visit(without, "three.example")], "c:3");
    NoteSiteConnectionEnded(state.get(), "three.example", now);
    NoteSiteConnectionEnded(state.get(), "three.example", now);
    now += SiteKeepMilliseconds - 1;
    EXPECT_EQ(without.addresses[Visit(without, "three.example")], "c:3");
}

TEST_F(ServerChoiceTest, TheSiteMapIsBoundedAndForgetsTheHostUsedLongestAgo) {
    InitServerChoice(state.get(), ChoiceSite);
    ServerTexts servers({"a:1", "b:2"});
    auto host = [](int i) { return "host" + std::to_string(i) + ".example"; };
    for (int i = 0; i < SiteMapSize; ++i, ++now) ASSERT_EQ(Chosen(servers, host(i).c_str()), i % 2);
    EXPECT_EQ(state->siteCount, SiteMapSize);
    // One more: host0, the oldest, makes room.
    EXPECT_EQ(Chosen(servers, host(SiteMapSize).c_str()), 0);
    ++now;
    EXPECT_EQ(Chosen(servers, host(2).c_str()), 0) << "still known: a forgotten one would get b:2 in turn";
    EXPECT_EQ(Chosen(servers, host(0).c_str()), 1) << "forgotten: a new server in turn";
    EXPECT_EQ(state->siteCount, SiteMapSize);

    // A hostile host name, far longer than any, costs nothing more.
    std::string huge(100000, 'x');
    EXPECT_EQ(Order(servers, huge.c_str()).size(), 2u);
}

TEST_F(ServerChoiceTest, TheOrderBecomesTheRouteOfTheConnection) {
    InitServerChoice(state.get(), ChoiceRotate);
    FailoverCandidates candidates = CandidatesOf(1, {"b:2", "A:1", "c:3"});
    ChoiceServers servers;
    ChoiceServersOfCandidates(&servers, "a:1", &candidates);
    ASSERT_EQ(servers.count, 3) << "the current server once";
    int order[RouteServerCount];
    ChooseServerOrder(state.get(), &servers, nullptr, now, order);
    int count = ChooseServerOrder(state.get(), &servers, nullptr, now, order);
    char first[PortServerSize];
    FailoverCandidates rest;
    ArrangeCandidates(&servers, order, count, first, &rest);
    UpstreamRoute route;
    PlanRoute(&route, first, &rest);
    ASSERT_EQ(route.count, 3);
    EXPECT_STREQ(route.servers[0], "b:2");
    EXPECT_STREQ(route.servers[1], "a:1");
    EXPECT_STREQ(route.servers[2], "c:3");

    // A port's setting: each server keeps its protocol and login.
    PortServers setting;
    ClearPortServers(&setting);
    setting.proxyMode = 1;
    AddPortServer(&setting, "a:1", ServerProtocolHttp, "", "");
    AddPortServer(&setting, "b:2", ServerProtocolSocks, "bob", "secret");
    setting.count = 1000;  // as a hostile table might claim
    ChoiceServersOfPortServers(&servers, &setting);
    EXPECT_EQ(servers.count, RouteServerCount);
    setting.count = 2;
    ChoiceServersOfPortServers(&servers, &setting);
    InitServerChoice(state.get(), ChoiceRotate);
    ChooseServerOrder(state.get(), &servers, nullptr, now, order);
    count = ChooseServerOrder(state.get(), &servers, nullptr, now, order);
    PortServers arranged;
    ArrangePortServers(&setting, order, count, &arranged);
    ASSERT_EQ(arranged.count, 2);
    EXPECT_EQ(arranged.proxyMode, 1);
    EXPECT_STREQ(arranged.servers[0].address, "b:2");
    EXPECT_EQ(arranged.servers[0].protocol, ServerProtocolSocks);
    EXPECT_STREQ(arranged.servers[0].login.userName, "bob");
    EXPECT_STREQ(arranged.servers[1].address, "a:1");
    EXPECT_EQ(arranged.servers[1].protocol, ServerProtocolHttp);
}
