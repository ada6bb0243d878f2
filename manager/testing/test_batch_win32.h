// A test run's batch: the thread that hands the run's servers one by one to
// the probe engine as it has room for them, and the run's opening and
// closing steps around it.
#pragma once

#include <windows.h>

#include <vector>

#include "probe_engine_win32.h"

struct TestBatch {
    ProbeEngine* engine;
    TestRun* run;                      // the window thread's; the thread never reads it
    WindowCalls* calls;
    TestRunWindow* window;
    std::vector<ProbeTarget> targets;  // the thread's copy of the run's servers
    HANDLE thread;                     // RunTestBatch, until the closing has waited for it
};

// On the window thread, after OpenTestRun: the engine reports to this run
// and RunTestBatch starts. 0 when the thread could not be started (the run
// then tests nothing).
int StartTestBatch(TestBatch* batch, ProbeEngine* engine, TestRun* run, WindowCalls* calls, TestRunWindow* window);

// For a window that goes away while the run is open: the batch stops
// starting probes; WaitForTestBatch waits at most the time for its thread's
// end (1 once ended). The dialog's closing still closes the run.
void CancelTestBatch(TestBatch* batch);
int WaitForTestBatch(TestBatch* batch, DWORD milliseconds);

// On the window thread, at closing: the run is cancelled, the batch thread
// has ended, the probes in flight are dropped with their sockets, the
// verdicts already issued are written, and then the rows are closed
// (CloseTestRunRows). A name lookup under way is not waited for: its
// outcome is dropped. Nothing of the run is touched by another thread
// after this.
void CloseTestBatch(TestBatch* batch);
