#include "manager_workers_win32.h"

void InitWorkers(ManagerWorkers* workers) {
    workers->probeEngine = ProcessProbeEngine();
    workers->shownEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    workers->closingEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

void ReleaseWorkers(ManagerWorkers* workers) {
    CloseHandle(workers->shownEvent);
    CloseHandle(workers->closingEvent);
}

// What remains of the time limit that started at start.
static DWORD Remaining(DWORD start) {
    DWORD spent = GetTickCount() - start;
    return spent < WorkersStopMilliseconds ? WorkersStopMilliseconds - spent : 0;
}

int StopWorkers(ManagerWorkers* workers) {
    CloseWindowCalls(workers->calls.window);
    SetEvent(workers->closingEvent);
    // The offer runs on this thread, inside the update thread's call: it
    // ends with its loop, and that thread only once this one returns there.
    int offerShown = workers->offerDialog != nullptr;
    if (offerShown) EndDialog(workers->offerDialog, IDCANCEL);
    CancelUpdateCheck(&workers->updateCheck);
    if (workers->download != nullptr) CancelListDownload(workers->download);
    if (workers->testBatch != nullptr) CancelTestBatch(workers->testBatch);
    AskPortMonitorToStop(&workers->monitor);
    AskCheckProberToStop(&workers->checkProber);

    DWORD start = GetTickCount();
    int ended = offerShown || EndUpdateCheck(&workers->updateCheck, Remaining(start));
    ended = WaitForListDownloads(Remaining(start)) && ended;
    if (workers->testBatch != nullptr) ended = WaitForTestBatch(workers->testBatch, Remaining(start)) && ended;
    ended = WaitForPortMonitor(&workers->monitor, Remaining(start)) && ended;
    ended = WaitForCheckProber(&workers->checkProber, Remaining(start)) && ended;
    return ended && !offerShown;
}
