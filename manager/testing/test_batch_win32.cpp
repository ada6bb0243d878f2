#include "test_batch_win32.h"

#include "testing_texts.h"

struct StatusText {
    TestRunWindow* window;
    const char* text;
};

// On the window thread.
static void ShowStatusCall(void* argument) {
    StatusText* status = (StatusText*)argument;
    status->window->ShowStatus(status->text);
}

static void ShowStatusFromBatch(TestBatch* batch, const char* text) {
    StatusText status = {batch->window, text};
    batch->calls->RunCall(ShowStatusCall, &status);
}

// The run's servers in list order, handed to the engine as it has room for
// them; ends once the last one's probe has started, or at once when the
// run is cancelled.
static DWORD WINAPI RunTestBatch(void* argument) {
    TestBatch* batch = (TestBatch*)argument;
    ShowStatusFromBatch(batch, TestingStatusText);
    for (const ProbeTarget& target : batch->targets) {
        if (ProbingCancelled(batch->engine) || !StartProbe(batch->engine, target)) break;
    }
    if (!ProbingCancelled(batch->engine)) WaitProbesStarted(batch->engine);
    ShowStatusFromBatch(batch, nullptr);
    return 0;
}

int StartTestBatch(TestBatch* batch, ProbeEngine* engine, TestRun* run, WindowCalls* calls, TestRunWindow* window) {
    batch->engine = engine;
    batch->run = run;
    batch->calls = calls;
    batch->window = window;
    batch->targets = run->targets;
    BeginProbing(engine, run, calls, window);
    batch->thread = CreateThread(nullptr, 0, RunTestBatch, batch, 0, nullptr);
    return batch->thread != nullptr;
}

void CancelTestBatch(TestBatch* batch) {
    if (batch->run != nullptr) CancelProbing(batch->engine);
}

int WaitForTestBatch(TestBatch* batch, DWORD milliseconds) {
    return batch->thread == nullptr || WaitForSingleObject(batch->thread, milliseconds) == WAIT_OBJECT_0;
}

void CloseTestBatch(TestBatch* batch) {
    TestRun* run = batch->run;
    if (run == nullptr) return;
    CancelProbing(batch->engine);
    if (batch->thread != nullptr) {
        batch->calls->WaitServingCalls(batch->thread);
        CloseHandle(batch->thread);
        batch->thread = nullptr;
    }
    DropProbes(batch->engine);
    CloseTestRunRows(run);
    batch->run = nullptr;
}
