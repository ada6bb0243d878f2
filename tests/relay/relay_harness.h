// Plays the manager around a real relay process; clients and upstream
// servers on 127.0.0.1 come from the loopback sockets.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shared/failover_list.h"
#include "shared/port_table.h"
#include "shared/relay_statistics.h"
#include "tests/support/loopback_sockets.h"
#include "tests/support/programs.h"

// The manager's side of the contract: the shared table and the
// manager-alive event, as the manager creates them at start-up.
class ManagerSide {
public:
    bool Start(bool withTable = true);
    void End();  // the manager's end: its objects go away
    void SetEntry(int index, int port, const char* server, int enabled = 1);
    void SetLocalOnly(int flag) { table->localOnly = (uint8_t)flag; }
    // Publishes the port's fail-over setting in the entry's list.
    void SetFailover(int index, int port, int enabled, const std::vector<std::string>& candidates);
    bool Signal(const std::string& portText);  // sets the port's event, as a switch does
    static bool RelayRunning(const std::string& portText);
    // The relay's statistics as the port monitor reads them; false: none.
    static bool ReadCounters(const std::string& portText, RelayCounters* counters);
    static bool ReadNews(const std::string& portText, FailoverCursor* cursor, FailoverNews* news);
    SharedPortTable* table = nullptr;

private:
    HANDLE mapping = nullptr;
    HANDLE aliveEvent = nullptr;
};

bool WaitForExit(HANDLE process, DWORD milliseconds);

// The address a TCP socket listens on at the port ("127.0.0.1",
// "0.0.0.0"), or "" when none does.
std::string ListeningAddress(int port);

// A connect from 127.0.0.1 to the address and port; INVALID_SOCKET when refused.
SOCKET ConnectToAddress(const char* address, int port);

// An upstream server that drops connection attempts, as a host gone off
// line does: it listens with a backlog of 0 and holds one connection it never
// accepts, so the system drops every further handshake.
class DroppingServer {
public:
    DroppingServer();
    ~DroppingServer();
    std::string Address() const;

private:
    SOCKET listener;
    SOCKET held;
    int port;
};

// Closes the socket with a reset rather than an orderly close.
void ResetAndClose(SOCKET socket);

// Runs a function on a thread of its own; Join waits for it.
class Worker {
public:
    template <typename F>
    explicit Worker(F function) : call(new Call<F>(function)) {
        thread = CreateThread(nullptr, 0, Run, call, 0, nullptr);
    }
    ~Worker() { Join(); }
    void Join() {
        if (thread != nullptr) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
            thread = nullptr;
            delete call;
            call = nullptr;
        }
    }

private:
    struct CallBase {
        virtual ~CallBase() {}
        virtual void Invoke() = 0;
    };
    template <typename F>
    struct Call : CallBase {
        explicit Call(F f) : function(f) {}
        void Invoke() override { function(); }
        F function;
    };
    static DWORD WINAPI Run(LPVOID parameter) {
        static_cast<CallBase*>(parameter)->Invoke();
        return 0;
    }
    CallBase* call;
    HANDLE thread;
};

// A real relay for a port of its own, with the test playing its manager.
class RelayProcessTest : public ::testing::Test {
protected:
    static const DWORD StartWait = 15000;
    static const DWORD EndWait = 5000;

    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Launches a relay for the test's port with the given server and waits
    // until it listens.
    HANDLE StartRelay(const std::string& server);
    HANDLE Launch(const std::string& argument);

    // Points the relay at another server and gives it time to re-read its entry.
    void Switch(const std::string& server);
    // Publishes the port's candidates (fail-over on or off) and signals the relay.
    void PublishCandidates(int enabled, const std::vector<std::string>& candidates);
    // Writes the local-only flag and signals the relay.
    void ChangeLocalOnly(int flag);

    // Connects count clients through the relay, each taken by the upstream
    // server before the next; false at the first that does not arrive.
    bool ConnectThrough(int count, TestServer& upstream, std::vector<SOCKET>* clients, std::vector<SOCKET>* servers);

    // A client connects from the address, its connection reaches the
    // upstream server, one request and one answer pass, and both close.
    void ExpectRelayedRoundTrip(TestServer& upstream, const std::string& tag, const char* from = "127.0.0.1");

    // One request passes up and one answer comes back through a relayed connection.
    static void ExpectRoundTrip(SOCKET client, SOCKET upstream, const std::string& tag, DWORD milliseconds = 10000);

    static int ExitCode(HANDLE process);

    ManagerSide manager;
    int port = 0;
    std::string portText;
    std::vector<HANDLE> relays;
};
