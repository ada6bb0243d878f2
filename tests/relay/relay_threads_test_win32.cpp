// The relay's slots and threads inside the test's own process, with a name
// lookup the test holds up for as long as it likes. The relay listens on
// 127.0.0.1; clients and upstream servers come from the loopback sockets.
#include <winsock2.h>
#include <windows.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "relay/connection_slots_win32.h"
#include "relay/host_lookup_win32.h"
#include "relay/listener_win32.h"
#include "relay/relay_state_win32.h"
#include "relay/relay_threads_win32.h"
#include "relay/socket_waiting_win32.h"
#include "tests/support/loopback_sockets.h"

// A host the lookup below holds until the test lets it end; it then gives
// 127.0.0.1. Dotted addresses resolve at once, anything else does not.
static const char SlowHost[] = "slow.test";
static HANDLE LookupStarted;  // set when a lookup of SlowHost begins
static HANDLE LookupMayEnd;   // set by the test to let it end
static const DWORD LookupLimit = 30000;  // a lookup the test forgets ends by itself

u_long ResolveUpstreamHost(const char* host) {
    if (std::strcmp(host, SlowHost) == 0) {
        SetEvent(LookupStarted);
        WaitForSingleObject(LookupMayEnd, LookupLimit);
        return inet_addr("127.0.0.1");
    }
    u_long address = inet_addr(host);
    return address == INADDR_NONE ? 0 : address;
}

static const DWORD ConnectWait = 5000;

class RelayThreadsTest : public ::testing::Test {
protected:
    // The relay's start-up without the shared table: slots, a listening
    // socket on 127.0.0.1 and the threads, once per test program.
    static void SetUpTestSuite() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        LookupStarted = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        LookupMayEnd = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        InitRelayState();
        ASSERT_TRUE(InitConnectionSlots());
        Relay.listenEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        Relay.port = UnusedPort();
        Relay.localOnly = 1;
        ASSERT_TRUE(StartListening(1));
        RelayPort = Relay.port;
        ASSERT_TRUE(StartRelayThreads());
    }

    void TearDown() override { SetEvent(LookupMayEnd); }

    static void UseServer(const std::string& server) {
        FailoverCandidates none;
        ClearCandidates(&none);
        SetUpstreamServer(server.c_str(), &none);
    }

    static bool IsSignalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

    // A request goes up and an answer comes back within the time.
    static void ExpectRoundTrip(SOCKET client, SOCKET upstream, const std::string& tag, DWORD milliseconds) {
        ASSERT_TRUE(SendAll(client, "ping " + tag));
        EXPECT_EQ(ReceiveBytes(upstream, 5 + tag.size(), milliseconds), "ping " + tag);
        ASSERT_TRUE(SendAll(upstream, "pong " + tag));
        EXPECT_EQ(ReceiveBytes(client, 5 + tag.size(), milliseconds), "pong " + tag);
    }

    static int RelayPort;
};

int RelayThreadsTest::RelayPort = 0;

TEST_F(RelayThreadsTest, SlowLookupHoldsUpNoOpenConnection) {
    TestServer upstream;
    UseServer(upstream.Address());
    SOCKET client = ConnectTo(RelayPort);
    SOCKET server = upstream.Accept(ConnectWait);
    ASSERT_NE(server, INVALID_SOCKET);
    ExpectRoundTrip(client, server, "before", ConnectWait);

    // The next client's upstream name takes long to look up.
    int nextSlot = NextFreeSlot();
    ASSERT_GE(nextSlot, 0);
    UseServer(std::string(SlowHost) + ":" + std::to_string(upstream.Port()));
    SOCKET waiting = ConnectTo(RelayPort);
    ASSERT_NE(waiting, INVALID_SOCKET);
    ASSERT_EQ(WaitForSingleObject(LookupStarted, ConnectWait), WAIT_OBJECT_0);

    // The event of the slot the new client gets, left set by its last use,
    // which its waiting thread reaches only now (as under load). It must not
    // make the thread wait for the lookup.
    SetEvent(SlotWakeUpEvent(nextSlot));
    ExpectRoundTrip(client, server, "during the lookup", 3000);

    // Nor does it hold up the next client's accept and connect.
    UseServer(upstream.Address());
    SOCKET third = ConnectTo(RelayPort);
    ASSERT_NE(third, INVALID_SOCKET);
    SOCKET thirdServer = upstream.Accept(3000);
    ASSERT_NE(thirdServer, INVALID_SOCKET) << "a new client waited for the lookup";
    ExpectRoundTrip(third, thirdServer, "a new client during the lookup", 3000);
    closesocket(third);
    closesocket(thirdServer);

    SetEvent(LookupMayEnd);
    SOCKET late = upstream.Accept(ConnectWait);
    ASSERT_NE(late, INVALID_SOCKET);
    ExpectRoundTrip(waiting, late, "after the lookup", ConnectWait);
    for (SOCKET s : {client, server, waiting, late}) closesocket(s);
}

TEST_F(RelayThreadsTest, TakingOrClosingASlotLeavesItsEventUnset) {
    const int i = MaxConnections - 1;
    RelayConnection* slot = &Connections[i];
    // Held throughout, as by the relay itself, so that no waiting thread
    // resets an event before it is looked at.
    EnterCriticalSection(&slot->lock);
    ASSERT_TRUE(PrepareSlotWaiting(i));
    HANDLE event = SlotWakeUpEvent(i);
    SetEvent(event);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_TRUE(TakeSlot(i, s, 0));
    EXPECT_EQ(slot->record.phase, PhaseAccepted);
    EXPECT_FALSE(IsSignalled(event)) << "taken";

    SetEvent(event);
    CloseConnection(i);
    EXPECT_FALSE(IsSignalled(event)) << "closed";
    EXPECT_EQ(slot->inUse, 0);
    EXPECT_EQ(slot->record.phase, PhaseNone);
    LeaveCriticalSection(&slot->lock);
}
