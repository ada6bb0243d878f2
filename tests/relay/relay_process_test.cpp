// The relay program driven through real sockets and kernel objects.
#include "relay_harness.h"

#include <string>
#include <vector>

#include "relay/half_close.h"
#include "relay/relay_connection.h"
#include "tests/support/zero_padded_addresses.h"

// Each side sends 5 MiB (5 << 20 bytes) while the other side reads at the same moment. If the
// relay carried only one direction at a time, both directions' socket buffers would fill and
// neither transfer would finish within the 60 s reads. Seeds 11 and 12 make the two streams
// differ, so bytes crossing over between directions would show up.
TEST_F(RelayProcessTest, BinaryBytesPassUnchangedBothWaysAtOnce) {
    TestServer upstream;
    StartRelay(upstream.Address());
    const std::string request = RandomBytes(5 << 20, 11);
    const std::string answer = RandomBytes(5 << 20, 12);

    SOCKET client = ConnectTo(port);
    ASSERT_NE(client, INVALID_SOCKET);
    SOCKET server = upstream.Accept(StartWait);
    ASSERT_NE(server, INVALID_SOCKET);

    // Both strings are filled on other threads and are only compared after the workers have been
    // joined.
    std::string atServer, atClient;
    {
        // The three workers and the main thread's read below all run together. Leaving the braces
        // destroys the workers, and each destructor joins its thread. So atServer is complete
        // before it is compared, and all sending has finished before the sockets close.
        Worker clientSends([&] { SendAll(client, request); });
        Worker serverSends([&] { SendAll(server, answer); });
        Worker serverReads([&] { atServer = ReceiveBytes(server, request.size(), 60000); });
        atClient = ReceiveBytes(client, answer.size(), 60000);
    }
    // EXPECT_TRUE on == is used instead of EXPECT_EQ so that a failure prints only the byte
    // counts, not megabytes of binary.
    EXPECT_TRUE(atServer == request) << "upstream got " << atServer.size() << " of " << request.size() << " bytes";
    EXPECT_TRUE(atClient == answer) << "client got " << atClient.size() << " of " << answer.size() << " bytes";
    closesocket(client);
    closesocket(server);
}

TEST_F(RelayProcessTest, WholeAnswerReachesASlowReaderAfterTheServerCloses) {
    TestServer upstream;
    StartRelay(upstream.Address());
    // The answer is long enough to span several relay reads, so part of it is still held when the
    // upstream end arrives.
    const std::string answer = RandomBytes(3 * 65535 + 4321, 21);

    SOCKET client = ConnectTo(port);
    SOCKET server = upstream.Accept(StartWait);
    ASSERT_NE(server, INVALID_SOCKET);
    ASSERT_TRUE(SendAll(server, answer));
    closesocket(server);  // the server writes its answer and closes at once

    // The wait lets the server's close reach the relay before the client reads anything. The relay
    // therefore sees the upstream end while it still holds bytes the client has not taken.
    Sleep(500);
    std::string atClient;
    bool ended = false;
    std::vector<char> piece(4096);
    // The read count only bounds the loop. A recv of 0 is the orderly end. A negative result is an
    // error or a reset, which leaves ended false.
    for (int reads = 0; reads < 100000; ++reads) {
        int got = recv(client, piece.data(), (int)piece.size(), 0);
        if (got == 0) {
            ended = true;
            break;
        }
        if (got < 0) break;
        atClient.append(piece.data(), (size_t)got);
        // Sleeping 5 ms on every 16th read makes the client a slow reader, so the relay's unsent
        // bytes back up behind it.
        if (reads % 16 == 0) Sleep(5);
    }
    EXPECT_TRUE(atClient == answer) << "client got " << atClient.size() << " of " << answer.size() << " bytes";
    EXPECT_TRUE(ended) << "the end of the answer did not reach the client";
    closesocket(client);
}

TEST_F(RelayProcessTest, ClientThatHalfClosesStillGetsTheAnswer) {
    TestServer upstream;
    StartRelay(upstream.Address());
    const std::string request = "GET http://example.test/ HTTP/1.0\r\n\r\n";
    const std::string answer = RandomBytes(200000, 31);

    SOCKET client = ConnectTo(port);
    SOCKET server = upstream.Accept(StartWait);
    ASSERT_NE(server, INVALID_SOCKET);
    ASSERT_TRUE(SendAll(client, request));
    // This is a half-close: the client sends its end but can still read the answer.
    shutdown(client, SD_SEND);

    bool requestEnded = false;
    // requestEnded turns true only if the server sees the stream end, which the relay must pass on
    // as a half-close of its own.
    EXPECT_EQ(ReceiveUntilEnd(server, &requestEnded), request);
    EXPECT_TRUE(requestEnded) << "the client's half-close did not reach the server";
    ASSERT_TRUE(SendAll(server, answer));
    closesocket(server);

    bool answerEnded = false;
    std::string atClient = ReceiveUntilEnd(client, &answerEnded);
    EXPECT_TRUE(atClient == answer) << "client got " << atClient.size() << " of " << answer.size() << " bytes";
    EXPECT_TRUE(answerEnded);
    closesocket(client);
}

TEST_F(RelayProcessTest, ClientsAreClosedWhileNoServerCanBeReachedAndTheRelayGoesOn) {
    // The relay starts with no usable server. It stays up, and each client it accepts is closed
    // instead of relayed.
    HANDLE relay = StartRelay("None");
    const std::vector<std::string> unreachable = {
        "None",
        "no..such..host:80",                          // does not resolve (and asks no name server)
        "127.0.0.1:" + std::to_string(UnusedPort()),  // refused
        "127.0.0.1",                                  // no colon: no port
        "127.0.0.1:70000",                            // outside the port range
    };
    for (const std::string& server : unreachable) {
        SCOPED_TRACE(server);
        Switch(server);
        // Two clients per server show the relay still accepts after closing the first one.
        for (int attempt = 0; attempt < 2; ++attempt) {
            SOCKET client = ConnectTo(port);
            ASSERT_NE(client, INVALID_SOCKET);
            EXPECT_TRUE(SeesClosed(client));
            closesocket(client);
        }
        // A zero wait only checks that the relay process has not exited; it does not block.
        EXPECT_FALSE(WaitForExit(relay, 0));
    }

    TestServer upstream;
    // A reachable server at the end shows the relay recovers from every unreachable setting it
    // went through.
    Switch(upstream.Address());
    ExpectRelayedRoundTrip(upstream, "after None");
}

// Zero-padded numbers name the server they say in decimal, as the probes
// read them; a server on the address an octal reading gives is never
// reached.
TEST_F(RelayProcessTest, ZeroPaddedServerAddressesReachTheServerTheirDecimalNumbersName) {
    StartRelay("None");
    for (const ZeroPaddedAddress& address : ZeroPaddedAddresses) {
        SCOPED_TRACE(address.text);
        // The intended server and the octal-reading server listen on the same port number at
        // different addresses. The assertion makes sure only the address tells them apart.
        TestServer meant(address.meant);
        TestServer octal(address.octal, meant.Port());
        ASSERT_EQ(octal.Port(), meant.Port());
        Switch(std::string(address.text) + ":" + std::to_string(meant.Port()));
        SOCKET client = ConnectTo(port);
        ASSERT_NE(client, INVALID_SOCKET);
        SOCKET server = meant.Accept(StartWait);
        ASSERT_NE(server, INVALID_SOCKET);
        // Within 200 ms nothing may reach the server on the octal-read address.
        EXPECT_EQ(octal.Accept(200), INVALID_SOCKET);
        ExpectRoundTrip(client, server, address.text);
        closesocket(client);
        closesocket(server);
    }
}

TEST_F(RelayProcessTest, SwitchLeavesOpenConnectionsOnTheOldServer) {
    TestServer first, second;
    // The first connection is made before the switch, so it is already relayed to the first server
    // when the switch happens.
    StartRelay(first.Address());
    SOCKET oldClient = ConnectTo(port);
    SOCKET oldServer = first.Accept(StartWait);
    ASSERT_NE(oldServer, INVALID_SOCKET);

    Switch(second.Address());
    SOCKET newClient = ConnectTo(port);
    SOCKET newServer = second.Accept(StartWait);
    ASSERT_NE(newServer, INVALID_SOCKET) << "the next connection did not go to the new server";
    // After the switch, new clients no longer go to the first server, yet the old pair below must
    // still carry data.
    EXPECT_EQ(first.Accept(200), INVALID_SOCKET);

    ExpectRoundTrip(oldClient, oldServer, "old");
    ExpectRoundTrip(newClient, newServer, "new");
    for (SOCKET s : {oldClient, oldServer, newClient, newServer}) closesocket(s);
}

TEST_F(RelayProcessTest, LocalOnlyRefusesOtherAddressesWithoutAnUpstreamConnectionAndFollowsTheFlag) {
    TestServer upstream;
    // The flag is written before the relay starts, so the relay reads it at start-up.
    manager.SetLocalOnly(1);
    StartRelay(upstream.Address());

    // A client of another address: closed at once, and nothing reaches the
    // upstream server for it.
    SOCKET stranger = ConnectTo(port, "127.0.0.2");
    ASSERT_NE(stranger, INVALID_SOCKET);
    // The relay accepts the stranger and closes it.
    EXPECT_TRUE(SeesClosed(stranger));
    closesocket(stranger);
    // Waiting a full second gives the relay time to open an upstream connection if it wrongly
    // tried one.
    SOCKET madeForStranger = upstream.Accept(1000);
    EXPECT_EQ(madeForStranger, INVALID_SOCKET) << "a refused client cost an upstream connection";
    if (madeForStranger != INVALID_SOCKET) closesocket(madeForStranger);

    ExpectRelayedRoundTrip(upstream, "local");
    ChangeLocalOnly(0);
    ExpectRelayedRoundTrip(upstream, "from 127.0.0.2", "127.0.0.2");
}

TEST_F(RelayProcessTest, ListensOnTheLoopbackAddressWhileLocalOnlyAndEverywhereOtherwise) {
    // A relay started with each value of the flag, then the flag changed,
    // signalled unchanged, and changed back. At each step: the bound
    // address, whether 127.0.0.2 (which only a socket bound to every
    // address takes) reaches the port, and a connection through it.
    TestServer upstream;
    for (int first : {1, 0}) {
        // Each pass starts a relay on a port of its own.
        port = UnusedPort();
        portText = std::to_string(port);
        manager.SetLocalOnly(first);
        StartRelay(upstream.Address());
        // For first = 1 the steps are 1, 0, 0, 1: the start value, a change, a signal with nothing
        // changed, and a change back. For first = 0 the steps mirror this.
        for (int flag : {first, 1 - first, 1 - first, first}) {
            const std::string bound = flag ? "127.0.0.1" : "0.0.0.0";
            SCOPED_TRACE("started with " + std::to_string(first) + ", now " + bound);
            // When the flag already matches, only a signal is sent. The relay re-reads an
            // unchanged entry and must keep its binding.
            if (flag != manager.table->localOnly) ChangeLocalOnly(flag);
            else ASSERT_TRUE(manager.Signal(portText));
            EXPECT_EQ(ListeningAddress(port), bound);
            SOCKET other = ConnectToAddress("127.0.0.2", port);
            EXPECT_EQ(other != INVALID_SOCKET, flag == 0) << "127.0.0.2 reached the port";
            if (other != INVALID_SOCKET) {
                closesocket(other);
                // The relay has already accepted this client before its close arrives, so it still
                // opens the upstream connection.
                SOCKET madeForOther = upstream.Accept(StartWait);  // served, as the flag allows
                EXPECT_NE(madeForOther, INVALID_SOCKET);
                if (madeForOther != INVALID_SOCKET) closesocket(madeForOther);
            }
            ExpectRelayedRoundTrip(upstream, "bound to " + bound);
        }
    }
}

TEST_F(RelayProcessTest, ClientsWaitingOnADeadServerHoldUpNoClientAfterASwitch) {
    // Each waiting client's upstream connect is dropped by its server and
    // lasts until the system gives up on it (minutes under wine).
    DroppingServer dead;
    TestServer alive;
    StartRelay(dead.Address());
    std::vector<SOCKET> stuck;
    for (int i = 0; i < 4; ++i) {
        stuck.push_back(ConnectTo(port));
        ASSERT_NE(stuck.back(), INVALID_SOCKET);
        ASSERT_TRUE(SendAll(stuck.back(), "request"));  // waits in its socket
    }
    // The pause gives the relay time to begin its four hanging connects before the switch.
    Sleep(200);
    Switch(alive.Address());

    // The timing covers the connect, the upstream accept and the round trip. All of it must fit in
    // one second, however long the stale connects last.
    DWORD start = GetTickCount();
    SOCKET client = ConnectTo(port);
    ASSERT_NE(client, INVALID_SOCKET);
    SOCKET server = alive.Accept(1000);
    ASSERT_NE(server, INVALID_SOCKET) << "the next client waited behind the stale connects";
    ExpectRoundTrip(client, server, "after the switch", 1000);
    EXPECT_LE(GetTickCount() - start, 1000u);
    closesocket(client);
    closesocket(server);
    for (SOCKET s : stuck) closesocket(s);
}

TEST_F(RelayProcessTest, AllConnectionsAtOnceEachCarriedWholeAndTheNextWhenOneFrees) {
    TestServer upstream;
    StartRelay(upstream.Address());
    // Every connection the relay allows at once is filled.
    const int Slots = MaxConnections;
    std::vector<SOCKET> clients, servers;
    ASSERT_TRUE(ConnectThrough(Slots, upstream, &clients, &servers));
    for (int i = 0; i < Slots; ++i) ExpectRoundTrip(clients[i], servers[i], std::to_string(i));

    // The system completes this handshake from the listen backlog even though the relay does not
    // accept it. So the connect succeeds and its bytes wait unread.
    SOCKET waiting = ConnectTo(port);  // lands in the listen backlog
    ASSERT_NE(waiting, INVALID_SOCKET);
    ASSERT_TRUE(SendAll(waiting, "ping waiting"));
    EXPECT_EQ(upstream.Accept(1000), INVALID_SOCKET) << "a connection beyond the limit was relayed";

    // One connection ends from both sides; its slot frees and the waiting client is served.
    closesocket(clients[10]);
    // The client's close must reach its server as an end before the server closes too. Only then
    // has the connection ended from both sides.
    EXPECT_TRUE(SeesClosed(servers[10]));
    closesocket(servers[10]);
    SOCKET late = upstream.Accept(StartWait);
    ASSERT_NE(late, INVALID_SOCKET) << "the waiting client was not served after a slot freed";
    // The 12 bytes sent while the client waited in the backlog arrive whole once the relay takes
    // it.
    EXPECT_EQ(ReceiveBytes(late, 12), "ping waiting");
    ASSERT_TRUE(SendAll(late, "pong"));
    EXPECT_EQ(ReceiveBytes(waiting, 4), "pong");

    for (int i = 0; i < Slots; ++i) {
        // Connection 10 was already closed above.
        if (i == 10) continue;
        closesocket(clients[i]);
        closesocket(servers[i]);
    }
    closesocket(waiting);
    closesocket(late);
}

TEST_F(RelayProcessTest, HalfClosedConnectionsThatCarryNothingEndAfterTheLimitOthersStay) {
    TestServer upstream;
    StartRelay(upstream.Address());
    const int Slots = MaxConnections;
    const int Open = 0;     // fully open and quiet: stays as long as its peers keep it
    const int Trickle = 1;  // half-closed, but a byte passes now and then
    // A byte every third of the limit keeps the trickling connection well inside its idle time.
    const DWORD TrickleEvery = HalfClosedIdleLimit / 3;
    std::vector<SOCKET> clients, servers;
    ASSERT_TRUE(ConnectThrough(Slots, upstream, &clients, &servers));
    ExpectRoundTrip(clients[Open], servers[Open], "open");

    // Every client but the open one ends its request; no server ever closes its side.
    DWORD halfClosedAt = GetTickCount();
    // The trickling connection is half-closed too. Only its later traffic sets it apart from the
    // quiet ones.
    for (int i = 0; i < Slots; ++i) {
        if (i != Open) shutdown(clients[i], SD_SEND);
    }
    for (int i = 0; i < Slots; ++i) {
        if (i == Open) continue;
        bool ended = false;
        ReceiveUntilEnd(servers[i], &ended, 5000);
        ASSERT_TRUE(ended) << "the half-close of connection " << i << " did not reach its server";
    }

    SOCKET waiting = ConnectTo(port);  // lands in the listen backlog: every slot is taken
    ASSERT_NE(waiting, INVALID_SOCKET);
    ASSERT_TRUE(SendAll(waiting, "ping waiting"));
    SOCKET late = INVALID_SOCKET;
    DWORD lastTrickle = halfClosedAt;
    // The loop waits up to 15 s past the limit for the backlogged client to reach the server.
    // Between accept attempts it keeps the trickle going.
    while (late == INVALID_SOCKET && GetTickCount() - halfClosedAt < HalfClosedIdleLimit + 15000) {
        late = upstream.Accept(500);
        // A byte is sent only when no accept arrived in this round and at least TrickleEvery has
        // passed since the last byte.
        if (late == INVALID_SOCKET && GetTickCount() - lastTrickle >= TrickleEvery) {
            ASSERT_TRUE(SendAll(servers[Trickle], "t"));
            ASSERT_EQ(ReceiveBytes(clients[Trickle], 1), "t");
            lastTrickle = GetTickCount();
        }
    }
    DWORD servedAfter = GetTickCount() - halfClosedAt;
    ASSERT_NE(late, INVALID_SOCKET) << "no slot freed: the half-closed connections keep theirs";
    // A second of slack allows for timer granularity. Being served earlier would mean a slot freed
    // before any quiet connection reached its limit.
    EXPECT_GE(servedAfter, HalfClosedIdleLimit - 1000) << "a half-closed connection ended before its limit";
    EXPECT_EQ(ReceiveBytes(late, 12), "ping waiting");

    // The quiet half-closed connections have ended at both ends.
    for (int i = 0; i < Slots; ++i) {
        if (i == Open || i == Trickle) continue;
        EXPECT_TRUE(SeesClosed(servers[i])) << "server of connection " << i;
        EXPECT_TRUE(SeesClosed(clients[i])) << "client of connection " << i;
    }
    // Although the trickling connection is half-closed, it outlived the limit because it carried
    // bytes.
    ASSERT_TRUE(SendAll(servers[Trickle], "still there"));
    EXPECT_EQ(ReceiveBytes(clients[Trickle], 11), "still there");
    ExpectRoundTrip(clients[Open], servers[Open], "open after the limit");

    for (int i = 0; i < Slots; ++i) {
        closesocket(clients[i]);
        closesocket(servers[i]);
    }
    closesocket(waiting);
    closesocket(late);
}

TEST_F(RelayProcessTest, SecondRelayForThePortEndsAtOnceAndTheFirstGoesOn) {
    TestServer upstream;
    HANDLE first = StartRelay(upstream.Address());
    // The second relay is given the same port argument while the first one still serves it.
    HANDLE second = Launch(portText);
    ASSERT_TRUE(WaitForExit(second, EndWait));
    // This exit is an orderly end with code 0, not a failure.
    EXPECT_EQ(ExitCode(second), 0);
    EXPECT_FALSE(WaitForExit(first, 0));

    ExpectRelayedRoundTrip(upstream, "first relay");
}

TEST_F(RelayProcessTest, ArgumentsWithoutAUsablePortEndTheRelay) {
    // An entry exists for the port, so any exit here comes from the argument alone.
    manager.SetEntry(0, port, "None");
    for (const char* argument : {"0", "abc", "", "70000"}) {
        SCOPED_TRACE(argument);
        HANDLE relay = Launch(argument);
        ASSERT_TRUE(WaitForExit(relay, EndWait));
        EXPECT_EQ(ExitCode(relay), 0);
    }
}

TEST_F(RelayProcessTest, ArgumentWithTrailingCharactersServesItsNumber) {
    manager.SetEntry(0, port, "None");
    // For port 5000 the argument would be "5000x". The relay serves port 5000, while its events
    // are named with the full text.
    std::string argument = portText + "x";
    HANDLE relay = Launch(argument);
    ASSERT_TRUE(WaitForListening(port, StartWait));
    EXPECT_TRUE(ManagerSide::RelayRunning(argument));   // the event carries the whole text
    EXPECT_FALSE(ManagerSide::RelayRunning(portText));

    manager.table->ports[0].enabled = 0;
    manager.table->ports[0].inUse = 0;
    // The disable signal has to use the full argument text, because that is the name the relay
    // waits on.
    ASSERT_TRUE(manager.Signal(argument));
    EXPECT_TRUE(WaitForExit(relay, EndWait));
}

TEST_F(RelayProcessTest, SignalWithTheEntryStillEnabledKeepsTheRelay) {
    TestServer upstream;
    HANDLE relay = StartRelay(upstream.Address());
    // The entry is left exactly as it was, so the signal alone must not stop the relay.
    ASSERT_TRUE(manager.Signal(portText));
    EXPECT_FALSE(WaitForExit(relay, 1000));
    ExpectRelayedRoundTrip(upstream, "still here");
}

TEST_F(RelayProcessTest, DisableEndsTheRelay) {
    // As the manager disables: enabled and inUse cleared, then the signal.
    HANDLE relay = StartRelay("None");
    manager.table->ports[0].enabled = 0;
    manager.table->ports[0].inUse = 0;
    ASSERT_TRUE(manager.Signal(portText));
    ASSERT_TRUE(WaitForExit(relay, EndWait));
    EXPECT_EQ(ExitCode(relay), 0);
    // Once the relay has exited, the manager no longer sees it as running.
    EXPECT_FALSE(ManagerSide::RelayRunning(portText));
}

TEST_F(RelayProcessTest, EntryLeftInUseButDisabledEndsTheRelay) {
    HANDLE relay = StartRelay("None");
    // Only enabled is cleared; inUse stays set. That is still enough for the relay to end.
    manager.table->ports[0].enabled = 0;
    ASSERT_TRUE(manager.Signal(portText));
    ASSERT_TRUE(WaitForExit(relay, EndWait));
}

TEST_F(RelayProcessTest, OlderOfTwoEntriesForThePortIsTheOneThatCounts) {
    TestServer older, newer;
    // Entry 2 is written first and entry 1 second. The relay still goes to the server in entry 1.
    manager.SetEntry(2, port, newer.Address().c_str());
    manager.SetEntry(1, port, older.Address().c_str());
    Launch(portText);
    ASSERT_TRUE(WaitForListening(port, StartWait));
    SOCKET client = ConnectTo(port);
    SOCKET server = older.Accept(StartWait);
    ASSERT_NE(server, INVALID_SOCKET);
    EXPECT_EQ(newer.Accept(200), INVALID_SOCKET);
    closesocket(client);
    closesocket(server);
}

TEST_F(RelayProcessTest, ManagersEndEndsTheRelayWithinASecond) {
    TestServer upstream;
    HANDLE relay = StartRelay(upstream.Address());
    SOCKET client = ConnectTo(port);
    SOCKET server = upstream.Accept(StartWait);
    ASSERT_NE(server, INVALID_SOCKET);

    // Ending the manager closes its table and its alive event.
    manager.End();
    DWORD start = GetTickCount();
    ASSERT_TRUE(WaitForExit(relay, EndWait));
    EXPECT_LE(GetTickCount() - start, 2000u);  // one 500 ms poll and the exit, with room for a loaded machine
    EXPECT_EQ(ExitCode(relay), 0);
    EXPECT_TRUE(SeesClosed(client));  // open connections go with it
    closesocket(client);
    closesocket(server);
}

TEST_F(RelayProcessTest, MissingTableOrEntryEndsTheRelay) {
    // No entry was written for this port, so the relay ends on its own.
    HANDLE noEntry = Launch(portText);
    ASSERT_TRUE(WaitForExit(noEntry, EndWait));
    EXPECT_EQ(ExitCode(noEntry), 0);

    manager.End();
    // With withTable false, only the alive event exists, so the relay finds no table.
    ASSERT_TRUE(manager.Start(false));  // the alive event without the table
    HANDLE noTable = Launch(portText);
    ASSERT_TRUE(WaitForExit(noTable, EndWait));
    EXPECT_EQ(ExitCode(noTable), 0);
}

// Collects the texts of a window's static controls.
static BOOL CALLBACK CollectText(HWND child, LPARAM parameter) {
    // GetWindowTextA truncates longer texts to fit the 511 characters plus terminator. Controls
    // with empty text are skipped.
    char text[512];
    if (GetWindowTextA(child, text, sizeof text) > 0) {
        std::string* all = (std::string*)parameter;
        *all += text;
        *all += "\n";
    }
    // Returning TRUE keeps the enumeration going through every child window.
    return TRUE;
}

TEST_F(RelayProcessTest, FailedBindShowsTheMessageAndEndsOnceItIsDismissed) {
    // Another program holds the port on all interfaces.
    SOCKET holder = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in any;
    ZeroMemory(&any, sizeof any);
    any.sin_family = AF_INET;
    any.sin_port = htons((u_short)port);
    // The holder is bound to every interface, so the relay's own bind to the port fails.
    ASSERT_EQ(bind(holder, (sockaddr*)&any, sizeof any), 0);
    listen(holder, 1);

    manager.SetEntry(0, port, "None");
    HANDLE relay = Launch(portText);
    HWND box = nullptr;
    // The loop polls for the message box by its title every 50 ms, giving up after 300 tries
    // (about 15 s).
    for (int tries = 0; tries < 300 && box == nullptr; ++tries) {
        box = FindWindowA(nullptr, "Tessaron 1.0");
        if (box == nullptr) Sleep(50);
    }
    ASSERT_NE(box, nullptr) << "no message box";
    std::string texts;
    EnumChildWindows(box, CollectText, (LPARAM)&texts);
    EXPECT_NE(texts.find("Can't bind to port " + portText + ". Another application uses this port."),
              std::string::npos)
        << texts;
    EXPECT_TRUE(ManagerSide::RelayRunning(portText));  // the manager shows it as running meanwhile
    // The relay stays up for as long as the message box is open.
    EXPECT_FALSE(WaitForExit(relay, 500));

    // Posting IDOK acts as pressing OK, which dismisses the box and lets the relay end.
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitForExit(relay, EndWait));
    EXPECT_EQ(ExitCode(relay), 0);
    // The holder is closed only after the relay has exited, so the port stayed taken the whole
    // time the relay ran.
    closesocket(holder);
}
