// The background checks' own prober: one thread and CheckSlotCount probe
// slots of its own, beside the probe engine of the test runs, so that a
// check never waits for a test run and a test run's slots and time-outs
// stay its own. Each check is the server's ordinary probe (probe_exchange,
// with its login), judged as a test judges it.
//
// The thread sleeps until the window's next due check, an answer of its
// probes, their time-out, or a wake (WakeCheckProber); then, in one call on
// the window thread (CheckWindow::TradeChecks), it hands over the answers
// of the checks that ended and takes the checks to start now, no more than
// its free slots. Every check it takes is answered: a time-out, a name that
// cannot be looked up or a connection that fails is a Dead answer.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../window_calls.h"
#include "probe_exchange.h"

const int CheckSlotCount = 16;

// A check that ended: the server as it was handed over, the outcome and the
// delay (milliseconds to the first bytes of the reply that decided; -1 when
// none came).
struct CheckAnswer {
    ProxyServer server;
    ProbeOutcome outcome;
    int delay;
};

// What the window gives the prober at each call.
struct CheckOrders {
    std::vector<ProxyServer> servers;  // to check now
    DWORD wait = INFINITE;             // milliseconds until the next call, unless woken or answered first
    int timeoutSeconds = 30;           // a check's time-out: the test time-out of the settings
    std::string request;               // the HTTP probe request
};

// The window's side, called on the window thread only, inside the
// prober's calls.
class CheckWindow {
public:
    virtual ~CheckWindow() {}
    // The answers are written first; then at most room servers to check now,
    // and when to call again.
    virtual void TradeChecks(const std::vector<CheckAnswer>& answers, int room, CheckOrders* orders) = 0;
};

struct CheckSlot {
    int busy = 0;
    uintptr_t socket = 0;  // the SOCKET while busy
    HANDLE event = nullptr;  // manual-reset, the socket's notices
    ProxyServer server;
    ProbeExchange exchange;
    uint32_t startTick = 0;  // GetTickCount's
    uint32_t replyTick = 0;
    DWORD deadline = 0;  // ticks from startTick until the time-out
};

struct CheckProber {
    WindowCalls* calls = nullptr;
    CheckWindow* window = nullptr;
    CheckSlot slots[CheckSlotCount];
    HANDLE wake = nullptr;  // auto-reset: the window has news, or the thread is to stop
    HANDLE thread = nullptr;
    volatile LONG stop = 0;
};

// Starts the thread; 0 when it could not be started (no checks then run).
int StartCheckProber(CheckProber* prober, WindowCalls* calls, CheckWindow* window);
// From any thread: the thread calls the window at once.
void WakeCheckProber(CheckProber* prober);
// Asks the thread to end: at once, or after a name lookup under way.
void AskCheckProberToStop(CheckProber* prober);
// Waits at most the time for the thread's end; 1 once it has ended (or
// never started). Its sockets are closed then.
int WaitForCheckProber(CheckProber* prober, DWORD milliseconds);
// The slots busy now (for tests and benchmarks): read without a lock.
int BusyCheckSlots(const CheckProber* prober);
