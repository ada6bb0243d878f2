// How a real relay picks each new connection's server by its port's choice:
// the test plays the manager (the port table, the fail-over list and the
// port servers mapping with the choice) and the port's servers, which count
// the connections they get; clients connect one after another.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "port_servers_side.h"
#include "relay_harness.h"
#include "shared/address_text.h"
#include "shared/server_choice_kind.h"

// A server of the port on 127.0.0.1 that counts its connections and echoes
// what it gets; as an HTTP proxy it first reads a CONNECT, records its
// target and opens the tunnel itself. One connection at a time.
class CountingServer {
public:
    explicit CountingServer(bool httpProxy) : httpProxy(httpProxy) {
        InitializeCriticalSection(&lock);
        worker.reset(new Worker([this] { Serve(); }));
    }
    ~CountingServer() {
        InterlockedExchange(&stop, 1);
        worker.reset();
        DeleteCriticalSection(&lock);
    }
    std::string Address() const { return server.Address(); }
    int Connections() {
        EnterCriticalSection(&lock);
        int count = (int)targets.size();
        LeaveCriticalSection(&lock);
        return count;
    }
    // The CONNECT target of each connection ("" for an echo server's).
    std::vector<std::string> Targets() {
        EnterCriticalSection(&lock);
        std::vector<std::string> copy = targets;
        LeaveCriticalSection(&lock);
        return copy;
    }

private:
    void Serve() {
        while (InterlockedCompareExchange(&stop, 0, 0) == 0) {
            SOCKET connection = server.Accept(100);
            if (connection == INVALID_SOCKET) continue;
            std::string target;
            if (httpProxy) {
                std::string head = ReadHead(connection);
                if (head.compare(0, 8, "CONNECT ") == 0) target = head.substr(8, head.find(' ', 8) - 8);
                SendAll(connection, "HTTP/1.1 200 Connection established\r\n\r\n");
            }
            EnterCriticalSection(&lock);
            targets.push_back(target);
            LeaveCriticalSection(&lock);
            char buffer[4096];
            int got;
            while ((got = recv(connection, buffer, sizeof buffer, 0)) > 0) SendAll(connection, std::string(buffer, got));
            closesocket(connection);
        }
    }

    static std::string ReadHead(SOCKET connection) {
        std::string head;
        char c;
        while (head.size() < 16384 && recv(connection, &c, 1, 0) == 1) {
            head += c;
            if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) break;
        }
        return head;
    }

    bool httpProxy;
    TestServer server;
    CRITICAL_SECTION lock;
    std::vector<std::string> targets;
    volatile LONG stop = 0;
    std::unique_ptr<Worker> worker;  // ends before the rest
};

class RelayChoiceTest : public RelayProcessTest {
protected:
    void SetUp() override {
        RelayProcessTest::SetUp();
        ASSERT_TRUE(servers.Start());
    }
    void TearDown() override {
        RelayProcessTest::TearDown();
        servers.End();
    }

    // Publishes the port's servers (the first is the entry's current one)
    // with the choice, and the rest as its fail-over candidates with the
    // list on, as the manager does for every choice but Stay; starts the
    // relay or signals it.
    void UsePort(int choice, bool proxyMode, const std::vector<std::string>& addresses) {
        std::vector<ServerOfPort> list;
        for (const std::string& address : addresses) list.push_back({address, ServerProtocolHttp, "", ""});
        PortServers setting = PortSettingOf(proxyMode, list);
        setting.choice = choice;
        ASSERT_TRUE(servers.Publish(0, port, setting));
        manager.SetFailover(0, port, 1, std::vector<std::string>(addresses.begin() + 1, addresses.end()));
        if (relays.empty()) {
            StartRelay(addresses[0]);
        } else {
            Switch(addresses[0]);
        }
    }

    // One connection through the port: in proxy mode a CONNECT to host
    // first; then one round trip. false when it did not go through.
    bool RoundTrip(bool proxyMode, const std::string& host, const std::string& tag) {
        SOCKET client = ConnectTo(port);
        if (client == INVALID_SOCKET) return false;
        bool passed = true;
        if (proxyMode) {
            const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
            passed = SendAll(client, "CONNECT " + host + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n") &&
                     ReceiveBytes(client, established.size()) == established;
        }
        passed = passed && SendAll(client, tag) && ReceiveBytes(client, tag.size()) == tag;
        closesocket(client);
        return passed;
    }

    // The reports since the last look, as the port monitor reads them.
    FailoverNews News() {
        FailoverNews news;
        EXPECT_TRUE(ManagerSide::ReadNews(portText, &cursor, &news));
        return news;
    }

    static bool Failed(const FailoverNews& news, const std::string& server) {
        for (int i = 0; i < news.failedCount; ++i) {
            if (SameAddress(news.failed[i], server.c_str())) return true;
        }
        return false;
    }

    ServersSide servers;
    FailoverCursor cursor = {0, 0, 0};
};

struct ModeCase {
    const char* what;
    bool proxyMode;
};
static const ModeCase EveryMode[] = {{"pass-through", false}, {"proxy mode", true}};

TEST_F(RelayChoiceTest, RotateSpreadsThirtyConnectionsEvenlyOverThreeServersAndNeverMovesThePort) {
    for (const ModeCase& mode : EveryMode) {
        SCOPED_TRACE(mode.what);
        CountingServer a(mode.proxyMode), b(mode.proxyMode), c(mode.proxyMode);
        UsePort(ChoiceRotate, mode.proxyMode, {a.Address(), b.Address(), c.Address()});
        News();  // what earlier cases left
        for (int i = 0; i < 30; ++i)
            ASSERT_TRUE(RoundTrip(mode.proxyMode, "x.example:80", "rotate " + std::to_string(i))) << i;
        EXPECT_EQ(a.Connections(), 10);
        EXPECT_EQ(b.Connections(), 10);
        EXPECT_EQ(c.Connections(), 10);
        FailoverNews news = News();
        EXPECT_EQ(news.moved, 0) << "the rotation moved the port to " << news.servedBy;
        EXPECT_EQ(news.failedCount, 0);
    }
}

TEST_F(RelayChoiceTest, ARotatingPortPassesOverAServerThatIsDownAndReportsOnlyItsFailure) {
    for (const ModeCase& mode : EveryMode) {
        SCOPED_TRACE(mode.what);
        CountingServer a(mode.proxyMode), c(mode.proxyMode);
        const std::string down = "127.0.0.1:" + std::to_string(UnusedPort());
        UsePort(ChoiceRotate, mode.proxyMode, {a.Address(), down, c.Address()});
        News();
        RelayCounters before;
        ASSERT_TRUE(ManagerSide::ReadCounters(portText, &before));
        for (int i = 0; i < 30; ++i)
            ASSERT_TRUE(RoundTrip(mode.proxyMode, "x.example:80", "down " + std::to_string(i))) << i;
        EXPECT_EQ(a.Connections() + c.Connections(), 30);
        EXPECT_GE(a.Connections(), 10);
        EXPECT_GE(c.Connections(), 10);
        // The manager marks the failed server and keeps the port's own.
        FailoverNews news = News();
        EXPECT_TRUE(Failed(news, down)) << "the failed server was not reported";
        EXPECT_FALSE(Failed(news, a.Address()));
        EXPECT_FALSE(Failed(news, c.Address()));
        if (news.moved) {
            EXPECT_TRUE(SameAddress(news.servedBy, a.Address().c_str())) << news.servedBy;
        }
        RelayCounters counters;
        ASSERT_TRUE(ManagerSide::ReadCounters(portText, &counters));
        EXPECT_EQ(counters.failedAttempts - before.failedAttempts, 1u) << "the server that was down was tried again";
    }
}

TEST_F(RelayChoiceTest, ARotatingPortWhoseCurrentServerFailsFollowsTheServerThatTookOver) {
    CountingServer b(false), c(false);
    const std::string down = "127.0.0.1:" + std::to_string(UnusedPort());
    UsePort(ChoiceRotate, false, {down, b.Address(), c.Address()});
    ASSERT_TRUE(RoundTrip(false, "", "first"));  // down's turn: b takes over
    // The relay reports once the connection stays on b, which may come just
    // after the echo reached the client.
    RelayCounters counters = {};
    DWORD start = GetTickCount();
    while (ManagerSide::ReadCounters(portText, &counters) && counters.failovers == 0 && GetTickCount() - start < 5000)
        Sleep(10);
    EXPECT_EQ(counters.failovers, 1u);
    FailoverNews news = News();
    EXPECT_EQ(news.moved, 1);
    EXPECT_TRUE(SameAddress(news.servedBy, b.Address().c_str())) << news.servedBy;
    EXPECT_TRUE(Failed(news, down));
}

TEST_F(RelayChoiceTest, SameServerPerSiteKeepsEachHostOnItsServer) {
    CountingServer a(true), b(true), c(true);
    CountingServer* servers[] = {&a, &b, &c};
    UsePort(ChoiceSite, true, {a.Address(), b.Address(), c.Address()});
    const std::string hosts[] = {"a.example:80", "b.example:80"};
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(RoundTrip(true, hosts[i % 2], "site " + std::to_string(i))) << i;
    std::map<std::string, std::set<int>> serversOf;
    for (int k = 0; k < 3; ++k) {
        for (const std::string& target : servers[k]->Targets()) serversOf[target].insert(k);
    }
    ASSERT_EQ(serversOf.size(), 2u);
    ASSERT_EQ(serversOf[hosts[0]].size(), 1u) << "a.example moved between servers";
    ASSERT_EQ(serversOf[hosts[1]].size(), 1u) << "b.example moved between servers";
    EXPECT_NE(*serversOf[hosts[0]].begin(), *serversOf[hosts[1]].begin()) << "new hosts are spread in turn";
    int carried = 0;
    for (CountingServer* server : servers) carried += server->Connections();
    EXPECT_EQ(carried, 40);
    FailoverNews news = News();
    EXPECT_EQ(news.moved, 0) << "a host's server moved the port to " << news.servedBy;
}

TEST_F(RelayChoiceTest, APassThroughPortPerSiteKnowsNoHostAndStaysOnItsCurrentServer) {
    CountingServer a(false), b(false);
    UsePort(ChoiceSite, false, {a.Address(), b.Address()});
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(RoundTrip(false, "", "stay " + std::to_string(i))) << i;
    EXPECT_EQ(a.Connections(), 6);
    EXPECT_EQ(b.Connections(), 0);
}
