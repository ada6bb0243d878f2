// The manager's workers: the one way they reach the window thread, their
// threads' records, the window's callbacks for each, and the one shutdown
// that Exit, the end of the Windows session and a window that goes away all
// run.
#pragma once

#include <windows.h>

#include "../ports/relay_host_win32.h"
#include "../testing/probe_engine_win32.h"
#include "../testing/test_batch_win32.h"
#include "../webservice/proxy_list_download_win32.h"
#include "../webservice/update_check_win32.h"
#include "download_dialog_win32.h"
#include "failover_follower_win32.h"
#include "port_checks_win32.h"
#include "testing_dialog_win32.h"
#include "update_offer_dialog_win32.h"
#include "window_thread_win32.h"

struct ManagerWorkers {
    WindowThreadCalls calls;  // every worker's one way to the window thread
    PortMonitor monitor;
    WindowFailoverFollower failoverFollower;  // the ports follow their relays' fail-overs
    CheckProber checkProber;            // the background checks' probes, while the monitor runs
    WindowPortChecks checkWindow;       // the window's side of them
    ProbeEngine* probeEngine;  // the process's: it lives as long as the process
    TestBatch* testBatch;      // while the Testing Servers dialog is open
    WindowTestRun testRunWindow;
    ListDownload* download;  // while the Downloading Proxy List dialog is open
    HWND downloadDialog;
    WindowListDownload downloadWindow;
    UpdateCheck updateCheck;
    WindowUpdateCheck updateWindow;
    HWND offerDialog;     // the update offer while it is open
    HANDLE shownEvent;    // set once the manager has been shown
    HANDLE closingEvent;  // set when the workers stop
};

// The window's workers, none started: the two events made, the process's
// probe engine taken.
void InitWorkers(ManagerWorkers* workers);
// The events let go of, once every worker has ended.
void ReleaseWorkers(ManagerWorkers* workers);

// How long the shutdown waits, in all, for the workers' threads to end:
// a WinINet call blocked under wine may not end when its handle closes.
const DWORD WorkersStopMilliseconds = 1000;

// Stops every worker, in this order: no worker's call runs on the window
// thread from now on (those waiting are released), the update check stops
// waiting to be shown and its offer closes, then the update check's
// transfer, the list download, the test batch, the port monitor and the
// checks' prober are
// asked to stop; then their threads are waited for in the same order,
// within WorkersStopMilliseconds in all. Returns 1 when every thread has
// ended (a thread that has not may still reach the workers' records, which
// must then stay). A second call does no more.
int StopWorkers(ManagerWorkers* workers);
