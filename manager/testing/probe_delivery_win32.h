// The way the probe engine's threads reach the window thread: verdicts and
// started rows are queued here, and one thread of the delivery hands them
// to the window thread in batches (WindowCalls). No probe thread waits for
// the window; the window writes what has gathered while it was busy.
#pragma once

#include <windows.h>

#include <atomic>
#include <vector>

#include "../window_calls.h"
#include "test_run.h"

class TestRunWindow;

// A row whose probe has started, to read "Testing".
struct StartedRow {
    int run;
    int row;
};

struct ProbeDelivery {
    CRITICAL_SECTION lock;  // the queues and the count
    std::vector<ProbeVerdict> verdicts;
    std::vector<StartedRow> started;
    int pending = 0;         // verdicts queued or being written
    HANDLE done = nullptr;   // manual-reset, set while pending is 0
    HANDLE wake = nullptr;   // auto-reset: something was queued
    HANDLE thread = nullptr;
    std::atomic<int> stopping{0};
    std::atomic<WindowCalls*> calls{nullptr};  // null until a run opens
    // The window thread's alone: the calls write through them into the run.
    TestRun* run = nullptr;
    TestRunWindow* window = nullptr;
};

// Creates the delivery's events and starts its thread; 0 on failure.
int StartDelivery(ProbeDelivery* delivery);
// Ends its thread (what is queued is not written).
void StopDelivery(ProbeDelivery* delivery);

// From any thread.
void QueueVerdict(ProbeDelivery* delivery, const ProbeVerdict& verdict);
void QueueStartedRow(ProbeDelivery* delivery, int run, int row);

// On the window thread: the rows started so far read "Testing" (those of
// the run the delivery reports to).
void MarkStartedRows(ProbeDelivery* delivery);
// On the window thread: verdicts of its own (time-outs), after the rows
// started so far are marked.
void WriteVerdictsNow(ProbeDelivery* delivery, const std::vector<ProbeVerdict>& verdicts);
// On the window thread: waits, serving the workers' calls, until every
// verdict queued so far is written.
void WaitVerdictsWritten(ProbeDelivery* delivery);
