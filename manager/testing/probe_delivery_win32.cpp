/*
 * Verdicts and started rows are queued from any thread under one lock, and one delivery thread
 * hands them to the window thread through WindowCalls::RunCall, in batches of at most
 * VerdictsPerCall. The delivery thread wakes when a queue stops being empty, waits GatherMs, then
 * swaps both queues out and writes them until nothing is left. On the window thread, each batch
 * marks its started rows before it applies its verdicts. pending counts verdicts not yet written,
 * and the done event follows it so the window can wait for them.
 */
#include "probe_delivery_win32.h"

#include "probe_engine_win32.h"

// The most verdicts one call writes: the window answers other messages
// between two calls.
const size_t VerdictsPerCall = 256;
// Once woken, the delivery lets verdicts gather this long before its call:
// at a thousand verdicts a second, a call for every few of them would cost
// the window thread and the wineserver more than the rows themselves.
const DWORD GatherMs = 10;

// verdicts points into the delivery thread's own vector, which it swapped out of the queue.
struct DeliveryCall {
    ProbeDelivery* delivery;
    const ProbeVerdict* verdicts;
    size_t count;
};

// The rows are swapped out so that MarkRowTesting runs without the lock. Rows of another run
// number, and every row when no run is set, are dropped.
void MarkStartedRows(ProbeDelivery* delivery) {
    std::vector<StartedRow> rows;
    EnterCriticalSection(&delivery->lock);
    rows.swap(delivery->started);
    LeaveCriticalSection(&delivery->lock);
    TestRun* run = delivery->run;
    if (run == nullptr) return;
    for (const StartedRow& started : rows)
        if (started.run == run->number) MarkRowTesting(run, started.row);
}

static void WriteVerdicts(ProbeDelivery* delivery, const ProbeVerdict* verdicts, size_t count) {
    // Marks go first, so a row reads "Testing" before its verdict overwrites it. This happens even
    // when count is 0, which is a call for started rows alone.
    MarkStartedRows(delivery);
    if (count == 0 || delivery->run == nullptr || delivery->window == nullptr) return;
    CheckTime now = delivery->window->Now();
    for (size_t i = 0; i < count; ++i) ApplyVerdict(delivery->run, verdicts[i], now);
}

void WriteVerdictsNow(ProbeDelivery* delivery, const std::vector<ProbeVerdict>& verdicts) {
    WriteVerdicts(delivery, verdicts.data(), verdicts.size());
}

// On the window thread.
static void WriteCall(void* argument) {
    DeliveryCall* call = (DeliveryCall*)argument;
    WriteVerdicts(call->delivery, call->verdicts, call->count);
}

// For example, with 300 verdicts queued, the first call ends 256 (pending 44) and the second ends
// 44. pending is then 0 and done is set.
static void EndPending(ProbeDelivery* delivery, int count) {
    if (count == 0) return;
    EnterCriticalSection(&delivery->lock);
    delivery->pending -= count;
    if (delivery->pending == 0) SetEvent(delivery->done);
    LeaveCriticalSection(&delivery->lock);
}

// Hands over what is queued until nothing is; a batch that gathers while
// the window is busy goes in the next call.
static void DeliverQueued(ProbeDelivery* delivery, std::vector<ProbeVerdict>* verdicts) {
    for (;;) {
        verdicts->clear();
        EnterCriticalSection(&delivery->lock);
        verdicts->swap(delivery->verdicts);
        // Started rows alone still need a call. The do loop then runs once with count 0.
        int rows = !delivery->started.empty();
        LeaveCriticalSection(&delivery->lock);
        if (verdicts->empty() && !rows) return;
        WindowCalls* calls = delivery->calls;
        size_t first = 0;
        do {
            size_t count = verdicts->size() - first;
            if (count > VerdictsPerCall) count = VerdictsPerCall;
            DeliveryCall call = {delivery, verdicts->data() + first, count};
            // With no calls set, the verdicts are dropped but still counted off, so done can still
            // be set.
            if (calls != nullptr) calls->RunCall(WriteCall, &call);
            EndPending(delivery, (int)count);
            first += count;
        } while (first < verdicts->size());
    }
}

static DWORD WINAPI DeliveryThread(void* argument) {
    ProbeDelivery* delivery = (ProbeDelivery*)argument;
    std::vector<ProbeVerdict> verdicts;
    for (;;) {
        WaitForSingleObject(delivery->wake, INFINITE);
        if (delivery->stopping) return 0;
        // Verdicts that arrive during this sleep join the same swap.
        Sleep(GatherMs);
        DeliverQueued(delivery, &verdicts);
    }
}

int StartDelivery(ProbeDelivery* delivery) {
    InitializeCriticalSection(&delivery->lock);
    // Starts signalled because pending starts at 0.
    delivery->done = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    delivery->wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (delivery->done == nullptr || delivery->wake == nullptr) return 0;
    delivery->thread = CreateThread(nullptr, 0, DeliveryThread, delivery, 0, nullptr);
    return delivery->thread != nullptr;
}

void StopDelivery(ProbeDelivery* delivery) {
    if (delivery->thread != nullptr) {
        delivery->stopping = 1;
        SetEvent(delivery->wake);
        WaitForSingleObject(delivery->thread, INFINITE);
        CloseHandle(delivery->thread);
        delivery->thread = nullptr;
    }
    if (delivery->done != nullptr) CloseHandle(delivery->done);
    if (delivery->wake != nullptr) CloseHandle(delivery->wake);
    delivery->done = delivery->wake = nullptr;
    DeleteCriticalSection(&delivery->lock);
}

void QueueVerdict(ProbeDelivery* delivery, const ProbeVerdict& verdict) {
    EnterCriticalSection(&delivery->lock);
    // The event is set only when the queues go from empty to non-empty: the woken thread takes
    // everything queued, so more sets would only add calls.
    int wake = delivery->verdicts.empty() && delivery->started.empty();
    delivery->verdicts.push_back(verdict);
    // done is reset only when pending goes from 0 to 1.
    if (delivery->pending++ == 0) ResetEvent(delivery->done);
    LeaveCriticalSection(&delivery->lock);
    if (wake) SetEvent(delivery->wake);
}

void QueueStartedRow(ProbeDelivery* delivery, int run, int row) {
    EnterCriticalSection(&delivery->lock);
    int wake = delivery->verdicts.empty() && delivery->started.empty();
    delivery->started.push_back(StartedRow{run, row});
    LeaveCriticalSection(&delivery->lock);
    if (wake) SetEvent(delivery->wake);
}

void WaitVerdictsWritten(ProbeDelivery* delivery) {
    WindowCalls* calls = delivery->calls;
    // With no calls set, this returns at once without waiting.
    if (calls != nullptr) calls->WaitServingCalls(delivery->done);
}
