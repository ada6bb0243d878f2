/*
 * Plays the relay's manager and runs the relay as a real process. ManagerSide creates the named
 * alive event and the shared port table, writes port entries and fail-over lists into it, wakes a
 * relay through its per-port event, and reads the statistics that relay publishes.
 * RelayProcessTest starts Winsock once per suite and, for every test, takes a port and starts
 * ManagerSide. It launches relays against that port and terminates any still running in TearDown.
 * Each table change is followed by a Signal and a 300 ms pause, so a test's next step sees the
 * relay's new state.
 */
#include "relay_harness.h"

#include <iphlpapi.h>

#include "shared/relay_statistics_win32.h"
#include "tests/shared/candidate_lists.h"

// Returns false at the first object it cannot create, leaving earlier handles for End to close.
// With withTable false, only the alive event exists.
bool ManagerSide::Start(bool withTable) {
    aliveEvent = CreateEventA(nullptr, FALSE, FALSE, MainEventName);
    if (aliveEvent == nullptr) return false;
    if (!withTable) return true;
    mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, SharedTableSize, MainMappingName);
    if (mapping == nullptr) return false;
    table = (SharedPortTable*)MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, SharedTableSize);
    if (table == nullptr) return false;
    // The whole mapping, reserved area included: the objects of an earlier
    // test may still be held by a relay that is ending.
    ZeroMemory(table, SharedTableSize);
    // The header goes in after the zeroing, and localOnly is switched on for every test.
    WriteTableHeader(table);
    table->localOnly = 1;
    return true;
}

// Clearing the fields makes a second call a no-op, as when a test ends the manager before TearDown
// does.
void ManagerSide::End() {
    if (table != nullptr) UnmapViewOfFile(table);
    if (mapping != nullptr) CloseHandle(mapping);
    if (aliveEvent != nullptr) CloseHandle(aliveEvent);
    table = nullptr;
    mapping = nullptr;
    aliveEvent = nullptr;
}

void ManagerSide::SetEntry(int index, int port, const char* server, int enabled) {
    PortEntry* entry = &table->ports[index];
    entry->inUse = 1;
    entry->port = port;
    SetEntryServer(entry, server);
    entry->enabled = enabled;
}

void ManagerSide::SetFailover(int index, int port, int enabled, const std::vector<std::string>& candidates) {
    FailoverCandidates list = CandidatesOf(enabled, candidates);
    WriteFailoverList(table, SharedTableSize, index, port, &list);
}

// False when no event of that name can be opened; callers treat that as failure.
bool ManagerSide::Signal(const std::string& portText) {
    char name[KernelNameSize];
    PortEventName(portText.c_str(), name);
    HANDLE event = OpenEventA(EVENT_ALL_ACCESS, FALSE, name);
    if (event == nullptr) return false;
    SetEvent(event);
    CloseHandle(event);
    return true;
}

// Opens the event only to learn whether it exists, and closes it again without setting it.
bool ManagerSide::RelayRunning(const std::string& portText) {
    char name[KernelNameSize];
    PortEventName(portText.c_str(), name);
    HANDLE event = OpenEventA(EVENT_ALL_ACCESS, FALSE, name);
    if (event == nullptr) return false;
    CloseHandle(event);
    return true;
}

bool ManagerSide::ReadCounters(const std::string& portText, RelayCounters* counters) {
    StatisticsView view;
    OpenRelayStatistics(portText.c_str(), &view);
    bool read = ReadRelayCounters(view.view, view.size, counters) != 0;
    CloseRelayStatistics(&view);
    return read;
}

bool ManagerSide::ReadNews(const std::string& portText, FailoverCursor* cursor, FailoverNews* news) {
    StatisticsView view;
    OpenRelayStatistics(portText.c_str(), &view);
    bool read = ReadFailoverNews(view.view, view.size, cursor, news) != 0;
    CloseRelayStatistics(&view);
    return read;
}

// A timeout of 0 only polls whether the process has exited.
bool WaitForExit(HANDLE process, DWORD milliseconds) {
    return WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0;
}

// The first call learns the size; the extra 4096 bytes leave room for rows added before the second
// call. Returns the address of the first listening row on the port, or an empty string if there is
// none or the call fails.
std::string ListeningAddress(int port) {
    ULONG size = 0;
    GetTcpTable(nullptr, &size, FALSE);
    std::vector<char> buffer(size + 4096);
    size = (ULONG)buffer.size();
    MIB_TCPTABLE* rows = (MIB_TCPTABLE*)buffer.data();
    if (GetTcpTable(rows, &size, FALSE) != NO_ERROR) return "";
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
        const MIB_TCPROW& row = rows->table[i];
        // dwLocalPort holds the port in network order in its low 16 bits, hence the cast and
        // ntohs.
        if (row.dwState != MIB_TCP_STATE_LISTEN || ntohs((u_short)row.dwLocalPort) != port) continue;
        in_addr address;
        address.s_addr = row.dwLocalAddr;
        return inet_ntoa(address);
    }
    return "";
}

// The socket is closed and INVALID_SOCKET returned if the connect fails.
SOCKET ConnectToAddress(const char* address, int port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in to;
    ZeroMemory(&to, sizeof to);
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = inet_addr(address);
    to.sin_port = htons((u_short)port);
    if (connect(s, (sockaddr*)&to, sizeof to) == SOCKET_ERROR) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// Binding with port 0 lets the system choose a port, which getsockname then reads. With a backlog
// of 0, `held` connects and is never accepted, so it occupies the queue for the server's lifetime.
DroppingServer::DroppingServer() {
    listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in where;
    ZeroMemory(&where, sizeof where);
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = inet_addr("127.0.0.1");
    bind(listener, (sockaddr*)&where, sizeof where);
    listen(listener, 0);
    int length = sizeof where;
    getsockname(listener, (sockaddr*)&where, &length);
    port = ntohs(where.sin_port);
    held = ConnectTo(port);  // fills the queue of one for good
}

DroppingServer::~DroppingServer() {
    if (held != INVALID_SOCKET) closesocket(held);
    closesocket(listener);
}

std::string DroppingServer::Address() const { return "127.0.0.1:" + std::to_string(port); }

// Linger on with a zero timeout makes closesocket abort the connection with a reset.
void ResetAndClose(SOCKET socket) {
    linger abort = {1, 0};
    setsockopt(socket, SOL_SOCKET, SO_LINGER, (const char*)&abort, sizeof abort);
    closesocket(socket);
}

void RelayProcessTest::SetUpTestSuite() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
}

void RelayProcessTest::SetUp() {
    // A free port of its own for every test: no socket of an earlier test,
    // and no test of another build running meanwhile, stands in the way.
    port = UnusedPort();
    portText = std::to_string(port);
    ASSERT_TRUE(manager.Start());
}

// Relays still running are terminated with code 1. Each is then given EndWait to exit before its
// handle closes, and the manager's objects go last.
void RelayProcessTest::TearDown() {
    for (HANDLE process : relays) {
        if (!WaitForExit(process, 0)) TerminateProcess(process, 1);
        WaitForExit(process, EndWait);
        CloseHandle(process);
    }
    manager.End();
}

// Entry 0 is written before the launch, so the relay finds its server at start. The handle is
// returned even when listening was not seen within StartWait.
HANDLE RelayProcessTest::StartRelay(const std::string& server) {
    manager.SetEntry(0, port, server.c_str());
    HANDLE relay = Launch(portText);
    EXPECT_TRUE(WaitForListening(port, StartWait)) << "the relay does not listen";
    return relay;
}

HANDLE RelayProcessTest::Launch(const std::string& argument) {
    HANDLE relay = LaunchRelay(argument);
    EXPECT_NE(relay, nullptr);
    if (relay != nullptr) relays.push_back(relay);
    return relay;
}

// Writes the server straight into entry 0, then signals and pauses so the relay has reread the
// entry.
void RelayProcessTest::Switch(const std::string& server) {
    SetEntryServer(&manager.table->ports[0], server.c_str());
    ASSERT_TRUE(manager.Signal(portText));
    Sleep(300);
}

void RelayProcessTest::PublishCandidates(int enabled, const std::vector<std::string>& candidates) {
    manager.SetFailover(0, port, enabled, candidates);
    ASSERT_TRUE(manager.Signal(portText));
    Sleep(300);
}

void RelayProcessTest::ChangeLocalOnly(int flag) {
    manager.SetLocalOnly(flag);
    ASSERT_TRUE(manager.Signal(portText));
    Sleep(300);
}

// Connects and accepts one at a time, so servers[i] is the far end of clients[i].
bool RelayProcessTest::ConnectThrough(int count, TestServer& upstream, std::vector<SOCKET>* clients,
                                      std::vector<SOCKET>* servers) {
    for (int i = 0; i < count; ++i) {
        clients->push_back(ConnectTo(port));
        SOCKET server = upstream.Accept(StartWait);
        if (server == INVALID_SOCKET) {
            ADD_FAILURE() << "connection " << i << " did not reach the upstream server";
            return false;
        }
        servers->push_back(server);
    }
    return true;
}

void RelayProcessTest::ExpectRelayedRoundTrip(TestServer& upstream, const std::string& tag, const char* from) {
    SOCKET client = ConnectTo(port, from);
    ASSERT_NE(client, INVALID_SOCKET) << tag;
    SOCKET server = upstream.Accept(StartWait);
    if (server == INVALID_SOCKET) {
        closesocket(client);
        FAIL() << tag << ": the connection did not reach the upstream server";
    }
    ExpectRoundTrip(client, server, tag);
    closesocket(client);
    closesocket(server);
}

// Reads 5 + tag.size() bytes because "ping " and "pong " are 5 characters each.
void RelayProcessTest::ExpectRoundTrip(SOCKET client, SOCKET upstream, const std::string& tag, DWORD milliseconds) {
    ASSERT_TRUE(SendAll(client, "ping " + tag));
    EXPECT_EQ(ReceiveBytes(upstream, 5 + tag.size(), milliseconds), "ping " + tag);
    ASSERT_TRUE(SendAll(upstream, "pong " + tag));
    EXPECT_EQ(ReceiveBytes(client, 5 + tag.size(), milliseconds), "pong " + tag);
}

// If GetExitCodeProcess fails, the initial value is returned; a process still running reports
// STILL_ACTIVE.
int RelayProcessTest::ExitCode(HANDLE process) {
    DWORD code = 1234;
    GetExitCodeProcess(process, &code);
    return (int)code;
}
