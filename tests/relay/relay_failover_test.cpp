// Fail-over inside the connection and the statistics the relay publishes,
// through the real relay program, real sockets and the shared objects.
#include <memory>
#include <string>
#include <vector>

#include "relay_harness.h"
#include "shared/address_text.h"

// Fixture that adds readers for what the relay publishes on its port; the fixture object is
// rebuilt for every test, so each test's cursor starts from zero.
class RelayFailoverTest : public RelayProcessTest {
protected:
    // The reports since the last look, as the port monitor reads them.
    FailoverNews News() {
        // EXPECT rather than ASSERT because an ASSERT cannot be used in a function that returns a
        // value; on a failed read the default news is returned.
        FailoverNews news;
        // ReadNews advances the shared cursor, so a second call in the same test sees only reports
        // published after the first call. Each case below therefore checks moved and failedCount
        // as counts for that case alone.
        EXPECT_TRUE(ManagerSide::ReadNews(portText, &cursor, &news));
        return news;
    }

    RelayCounters Counters() {
        RelayCounters counters;
        EXPECT_TRUE(ManagerSide::ReadCounters(portText, &counters));
        return counters;
    }

    // Scans failed[0..failedCount) and compares with SameAddress rather than as strings; it is
    // false when failedCount is 0.
    static bool Contains(const FailoverNews& news, const std::string& server) {
        for (int i = 0; i < news.failedCount; ++i) {
            if (SameAddress(news.failed[i], server.c_str())) return true;
        }
        return false;
    }

    FailoverCursor cursor = {0, 0, 0};
};

// The current server's ways of failing before it has sent a byte.
enum Failure { Refuses, ClosesAtOnce, ResetsAtOnce, DropsConnectAttempts };

// Plays a current server that fails in the given way for one connection.
class FailingServer {
public:
    // Each failure sets address by its own route. Refuses uses a port from UnusedPort with nothing
    // here listening on it. DropsConnectAttempts uses a DroppingServer. The two closing kinds use
    // a TestServer plus a worker that handles a single connection.
    explicit FailingServer(Failure failure) : failure(failure) {
        if (failure == Refuses) address = "127.0.0.1:" + std::to_string(UnusedPort());
        if (failure == DropsConnectAttempts) {
            dropping.reset(new DroppingServer);
            address = dropping->Address();
        }
        if (failure == ClosesAtOnce || failure == ResetsAtOnce) {
            listening.reset(new TestServer);
            address = listening->Address();
            TestServer* server = listening.get();
            // Only the raw pointer is captured; this relies on worker being declared after
            // listening, so the worker is destroyed first.
            worker.reset(new Worker([server, failure] {
                // If the relay never connects within 20000 ms, the worker returns without acting,
                // so a broken case fails on its checks rather than hanging.
                SOCKET s = server->Accept(20000);
                if (s == INVALID_SOCKET) return;
                if (failure == ResetsAtOnce) {
                    // An abortive close, so the relay sees a reset rather than an orderly end.
                    ResetAndClose(s);
                } else {
                    closesocket(s);
                }
            }));
        }
    }
    std::string address;

private:
    Failure failure;
    std::unique_ptr<TestServer> listening;
    std::unique_ptr<DroppingServer> dropping;
    std::unique_ptr<Worker> worker;  // joined before the server it uses goes
};

// Each case points the current server at a failing one and publishes one candidate. It passes only
// if the candidate gets the whole request, the answer reaches the client within the time window,
// and one move is reported. After the loop, the failover counter must equal the number of cases,
// which is 6.
TEST_F(RelayFailoverTest, AFailingCurrentServerHandsTheClientWithItsFirstBytesToTheNextCandidate) {
    struct Case {
        const char* what;
        Failure failure;
        bool clientHalfCloses;  // sends its request and its end, as HTTP/1.0 clients do
        // Used both as the candidate's accept timeout and as the upper bound on the whole
        // exchange.
        DWORD within;           // from the connect to the answer
        // Lower bound on the exchange. For the dropping server the exchange must take at least
        // 2500 ms and at most 6000 ms.
        DWORD notBefore;
    };
    const Case cases[] = {
        {"refused", Refuses, false, 2000, 0},
        {"refused, the client half-closed", Refuses, true, 2000, 0},
        {"closes at once", ClosesAtOnce, false, 2000, 0},
        {"closes at once, the client half-closed", ClosesAtOnce, true, 2000, 0},
        {"resets at once", ResetsAtOnce, false, 2000, 0},
        {"drops connection attempts", DropsConnectAttempts, false, 6000, 2500},
    };
    StartRelay("None");
    // The 40000 bytes of body must still be replayable to the candidate. In the next test, a
    // 200000-byte upload is more than the relay keeps.
    const std::string request = "POST / HTTP/1.0\r\n\r\n" + RandomBytes(40000, 41);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new failing server and a new candidate for every case; both go when the iteration
        // ends.
        FailingServer current(c.failure);
        TestServer next;
        // Switch and PublishCandidates each signal the relay and pause, so the relay has read both
        // before the client connects.
        Switch(current.address);
        PublishCandidates(1, {next.Address()});

        DWORD start = GetTickCount();
        SOCKET client = ConnectTo(port);
        ASSERT_NE(client, INVALID_SOCKET);
        ASSERT_TRUE(SendAll(client, request));
        // With a half-close, the relay must also carry the client's end to the candidate after
        // replaying the bytes; `ended` checks this.
        if (c.clientHalfCloses) shutdown(client, SD_SEND);
        SOCKET server = next.Accept(c.within);
        ASSERT_NE(server, INVALID_SOCKET) << "the candidate saw no connection";
        if (c.clientHalfCloses) {
            bool ended = false;
            EXPECT_TRUE(ReceiveUntilEnd(server, &ended, 5000) == request) << "the request did not arrive whole";
            EXPECT_TRUE(ended) << "the client's end did not reach the candidate";
        } else {
            // The client never ends its side here, so exactly request.size() bytes are read.
            EXPECT_TRUE(ReceiveBytes(server, request.size(), 5000) == request) << "the request did not arrive whole";
        }
        ASSERT_TRUE(SendAll(server, "HTTP/1.0 200 OK\r\n\r\nanswer"));
        closesocket(server);
        bool ended = false;
        EXPECT_EQ(ReceiveUntilEnd(client, &ended, 5000), "HTTP/1.0 200 OK\r\n\r\nanswer");
        // Unsigned subtraction, so a wrap of GetTickCount between the two reads still gives the
        // right duration.
        DWORD took = GetTickCount() - start;
        EXPECT_LE(took, c.within);
        EXPECT_GE(took, c.notBefore);
        closesocket(client);

        FailoverNews news = News();
        EXPECT_EQ(news.moved, 1);
        EXPECT_STREQ(news.servedBy, next.Address().c_str());
        EXPECT_TRUE(Contains(news, current.address)) << "the failed server was not reported";
        EXPECT_EQ(news.failedCount, 1);
    }
    RelayCounters counters = Counters();
    EXPECT_EQ(counters.failovers, (uint64_t)(sizeof cases / sizeof cases[0]));
}

// Three current servers that each break off only after the request arrived whole. None may be
// replaced, and the candidate must never see a connection.
TEST_F(RelayFailoverTest, ServersThatAnswerOrStaySilentKeepTheirConnection) {
    // The current server's answer, after the request has reached it whole.
    struct Case {
        const char* what;
        std::string request;
        DWORD silence;       // before the server answers
        std::string answer;  // then it closes
    };
    const Case cases[] = {
        // Silence is not failure.
        {"silent for 10 s, then answers", "GET / HTTP/1.0\r\n\r\n", 10000, "late answer"},
        // A byte has reached the client: nothing may be sent again elsewhere.
        {"answers a byte, then closes", "GET / HTTP/1.0\r\n\r\n", 0, "x"},
        // More than the relay keeps has gone up: the connection cannot move.
        {"takes a large upload, then closes", RandomBytes(200000, 42), 0, ""},
    };
    // One current server and one candidate serve all three cases in turn.
    TestServer current, next;
    StartRelay(current.Address());
    PublishCandidates(1, {next.Address()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SOCKET client = ConnectTo(port);
        ASSERT_NE(client, INVALID_SOCKET);
        SOCKET server = current.Accept(StartWait);
        ASSERT_NE(server, INVALID_SOCKET);
        std::string atServer;
        {
            // The upload is sent from a worker because 200000 bytes may not fit in the socket
            // buffers while nobody reads. The closing brace destroys the worker before the
            // comparison.
            Worker sending([&] { SendAll(client, c.request); });
            atServer = ReceiveBytes(server, c.request.size(), 20000);
        }
        EXPECT_TRUE(atServer == c.request);
        // Sleep(0) for every case but the first.
        Sleep(c.silence);
        // For the upload case the answer is empty, so the server only closes.
        ASSERT_TRUE(SendAll(server, c.answer));
        closesocket(server);
        bool ended = false;
        EXPECT_EQ(ReceiveUntilEnd(client, &ended, 5000), c.answer);
        EXPECT_TRUE(ended);
        closesocket(client);
        // Any connection at the candidate within 1000 ms means the request was sent again.
        SOCKET elsewhere = next.Accept(1000);
        EXPECT_EQ(elsewhere, INVALID_SOCKET) << "the connection was sent again to the candidate";
        if (elsewhere != INVALID_SOCKET) closesocket(elsewhere);
    }
    EXPECT_EQ(News().moved, 0);
    RelayCounters counters = Counters();
    EXPECT_EQ(counters.failovers, 0u);
    EXPECT_EQ(counters.failedAttempts, 0u);
}

// The client gives up while its server is silent. The closes on both sides must pass through, the
// request must not go to the candidate, and no failure may be counted.
TEST_F(RelayFailoverTest, ARequestItsClientGaveUpOnIsNeverSentAgainAndItsServersCloseIsNoFailure) {
    // The current server takes the request and stays silent; the client
    // waits, then closes; the server closes in turn. How the client ends.
    struct Case {
        const char* what;
        bool fullClose;  // closesocket, as an application giving up; else its sending side only
    };
    const Case cases[] = {
        {"closes", true},
        {"ends its sending side", false},
    };
    TestServer current, next;
    StartRelay(current.Address());
    PublishCandidates(1, {next.Address()});
    const std::string request = "POST /order HTTP/1.1\r\nHost: shop.test\r\nContent-Length: 5\r\n\r\nitems";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SOCKET client = ConnectTo(port);
        ASSERT_NE(client, INVALID_SOCKET);
        SOCKET server = current.Accept(StartWait);
        ASSERT_NE(server, INVALID_SOCKET);
        ASSERT_TRUE(SendAll(client, request));
        EXPECT_EQ(ReceiveBytes(server, request.size(), 5000), request);
        Sleep(1000);  // the application waits for an answer that does not come
        if (c.fullClose) {
            closesocket(client);
        } else {
            shutdown(client, SD_SEND);
        }
        bool ended = false;
        // The server must see the client's end without any further bytes.
        EXPECT_EQ(ReceiveUntilEnd(server, &ended, 5000), "");
        EXPECT_TRUE(ended) << "the client's end did not reach its server";
        closesocket(server);  // the silent server closes in turn
        // After only a half-close the client can still receive, so the server's close must also
        // reach it.
        if (!c.fullClose) {
            EXPECT_TRUE(SeesClosed(client)) << "the server's end did not reach the client";
            closesocket(client);
        }
        SOCKET elsewhere = next.Accept(2000);
        EXPECT_EQ(elsewhere, INVALID_SOCKET) << "the abandoned request was sent again to the candidate";
        if (elsewhere != INVALID_SOCKET) closesocket(elsewhere);
    }
    EXPECT_EQ(News().moved, 0) << "the silent server was reported as failed";
    RelayCounters counters = Counters();
    EXPECT_EQ(counters.failovers, 0u);
    EXPECT_EQ(counters.failedAttempts, 0u);
    // Both connections must have released their slots.
    EXPECT_EQ(counters.open, 0u);
}

// Nine servers alternate Refuses (even i) and ClosesAtOnce (odd i). Index 0 is the current server;
// indices 1 to 8 are the eight candidates. All nine attempts must fail, the client must be closed
// without a byte within 10000 ms, and no move may be counted.
TEST_F(RelayFailoverTest, WhenTheCurrentServerAndEightCandidatesFailTheClientIsClosed) {
    std::vector<std::unique_ptr<FailingServer>> failing;
    std::vector<std::string> candidates;
    for (int i = 0; i < 9; ++i) {
        failing.emplace_back(new FailingServer(i % 2 ? ClosesAtOnce : Refuses));
        if (i > 0) candidates.push_back(failing.back()->address);
    }
    StartRelay(failing[0]->address);
    PublishCandidates(1, candidates);
    SOCKET client = ConnectTo(port);
    ASSERT_NE(client, INVALID_SOCKET);
    ASSERT_TRUE(SendAll(client, "GET / HTTP/1.0\r\n\r\n"));
    bool ended = false;
    EXPECT_EQ(ReceiveUntilEnd(client, &ended, 10000), "");
    EXPECT_TRUE(ended) << "the client was not closed";
    closesocket(client);
    // Gives the relay time to finish with the connection before the counters are read.
    Sleep(200);
    RelayCounters counters = Counters();
    EXPECT_EQ(counters.failedAttempts, 9u);
    EXPECT_EQ(counters.failovers, 0u);
    EXPECT_EQ(counters.open, 0u);
    EXPECT_EQ(News().moved, 0);
}

// Each case gets a new port and starts a further relay, and TearDown ends all of them. The server
// given to StartRelay has nothing here listening on it.
TEST_F(RelayFailoverTest, APortWithoutFailOverClosesTheClientOfAFailedServerAsBefore) {
    // No list, a list that is off, and a list left in the entry for another port.
    enum List { NoList, ListOff, OtherPortsList };
    const List cases[] = {NoList, ListOff, OtherPortsList};
    for (List list : cases) {
        // The enum value is printed as a number.
        SCOPED_TRACE(list);
        port = UnusedPort();
        portText = std::to_string(port);
        // Clears entry 0's list, because the table persists across the cases of this loop.
        manager.SetFailover(0, 0, 0, {});
        TestServer next;
        StartRelay("127.0.0.1:" + std::to_string(UnusedPort()));
        if (list == ListOff) PublishCandidates(0, {next.Address()});
        if (list == OtherPortsList) {
            // The list is for port + 1, so this relay must ignore it.
            manager.SetFailover(0, port + 1, 1, {next.Address()});
            ASSERT_TRUE(manager.Signal(portText));
            Sleep(300);
        }
        SOCKET client = ConnectTo(port);
        ASSERT_NE(client, INVALID_SOCKET);
        EXPECT_TRUE(SeesClosed(client));
        closesocket(client);
        SOCKET elsewhere = next.Accept(500);
        EXPECT_EQ(elsewhere, INVALID_SOCKET) << "a port without fail-over moved the connection";
        if (elsewhere != INVALID_SOCKET) closesocket(elsewhere);
    }
}

// Counters exist only while a relay runs. They follow three connections, 1000 bytes up and 5000
// bytes down each, so the totals are 3000 up and 15000 down.
TEST_F(RelayFailoverTest, StatisticsFollowTheConnectionsAndGoWithTheRelay) {
    TestServer upstream;
    RelayCounters none;
    EXPECT_FALSE(ManagerSide::ReadCounters(portText, &none)) << "no relay yet";
    StartRelay(upstream.Address());
    RelayCounters counters = Counters();
    EXPECT_EQ(counters.accepted, 0u);

    std::vector<SOCKET> clients, servers;
    ASSERT_TRUE(ConnectThrough(3, upstream, &clients, &servers));
    const std::string up(1000, 'u'), down(5000, 'd');
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(SendAll(clients[i], up));
        EXPECT_EQ(ReceiveBytes(servers[i], up.size()).size(), up.size());
        ASSERT_TRUE(SendAll(servers[i], down));
        EXPECT_EQ(ReceiveBytes(clients[i], down.size()).size(), down.size());
    }
    // A client the local-only rule refuses is not counted.
    SOCKET stranger = ConnectTo(port, "127.0.0.2");
    EXPECT_TRUE(SeesClosed(stranger));
    closesocket(stranger);
    counters = Counters();
    EXPECT_EQ(counters.open, 3u);
    EXPECT_EQ(counters.accepted, 3u);
    EXPECT_EQ(counters.bytesUp, 3000u);
    EXPECT_EQ(counters.bytesDown, 15000u);

    for (int i = 0; i < 3; ++i) {
        closesocket(clients[i]);
        EXPECT_TRUE(SeesClosed(servers[i]));
        closesocket(servers[i]);
    }
    // Lets the relay notice the closes before the counters are read.
    Sleep(300);
    counters = Counters();
    EXPECT_EQ(counters.open, 0u);
    EXPECT_EQ(counters.accepted, 3u);

    // End is called here and again in TearDown; the second call does nothing because End clears
    // its handles.
    manager.End();  // the relay ends with its manager, and its statistics with it
    ASSERT_TRUE(WaitForExit(relays.back(), EndWait));
    EXPECT_FALSE(ManagerSide::ReadCounters(portText, &none));
}

// Three clients wait on a connect that does not complete. Two of them give up, one with a close
// and one with a reset, and only the client still waiting may keep a slot.
TEST_F(RelayFailoverTest, AClientThatGivesUpBeforeItsServerConnectsFreesItsSlot) {
    // The server drops connection attempts: connects last minutes.
    DroppingServer dead;
    StartRelay(dead.Address());
    SOCKET gone = ConnectTo(port);  // closes without a byte: it has given up
    ASSERT_NE(gone, INVALID_SOCKET);
    SOCKET reset = ConnectTo(port);
    ASSERT_NE(reset, INVALID_SOCKET);
    SOCKET waiting = ConnectTo(port);  // sends its request and its end: it waits for the answer
    ASSERT_NE(waiting, INVALID_SOCKET);
    ASSERT_TRUE(SendAll(waiting, "GET / HTTP/1.0\r\n\r\n"));
    shutdown(waiting, SD_SEND);
    Sleep(300);
    closesocket(gone);
    ResetAndClose(reset);
    Sleep(500);
    RelayCounters counters = Counters();
    EXPECT_EQ(counters.accepted, 3u);
    EXPECT_EQ(counters.open, 1u) << "the clients that gave up still hold their slots";
    closesocket(waiting);
}
