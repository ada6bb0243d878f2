// The probe engine's slot rules, without its sockets and threads: which
// thread holds a free slot, the servers waiting for one, the names waiting
// for their lookup, and each probe's one verdict. Built natively too, so
// that the rules are tested under races at full size.
//
// A slot is in one of three states:
// - idle: free and in no thread's hands; the next server offered takes it;
// - held: free and in the hands of exactly one thread, which arms it with
//   the next waiting server or gives it back (NextServer);
// - armed: a probe in flight. The slot's lock guards it; the caller's
//   socket work for the slot happens under that lock.
// Whoever claims an armed slot under its lock (a reply, a close, a failed
// connection, a time-out) takes its one verdict and holds the freed slot,
// so a freed slot goes to the next waiting server at once, on the thread
// that freed it. While servers wait, no slot of the run is idle.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "probe_exchange.h"
#include "test_run.h"
#include "testing_settings.h"

const int ProbeSlotCount = MostProbeCount;
// Servers waiting ready for a slot: the batch hands over no more at once.
const int ReadyServersAhead = 64;
const int NoSlot = -1;
const uintptr_t NoSocket = ~(uintptr_t)0;

// A server whose address is known, ready for a slot.
struct ProbeStart {
    int run;
    int row;
    ServerType type;
    unsigned char address[4];  // IPv4
    int port;                  // 1 to 65535
    ServerLogin login;         // what the probe logs in with; none when empty
};

// A server whose host name is still to be looked up.
struct ProbeName {
    int run;
    int row;
    ServerType type;
    std::string host;
    int port;
    ServerLogin login;
};

struct ProbeSlot {
    std::mutex lock;  // the fields below, and the caller's work on the socket
    // Written under the lock; read without it only to count the armed slots.
    std::atomic<int> armed{0};
    ProbeStart probe = {};
    uintptr_t socket = NoSocket;  // the caller's, while armed
    int age = 0;                  // timer ticks since the probe started
    uint32_t startTick = 0;       // just before the connection attempt
    ProbeExchange exchange;  // what the probe sends and what its replies decide
    uint32_t replyTick = 0;  // when the awaited reply's first bytes arrived (any heard)
    int handedOver = 0;      // a free slot given to the thread that waits on it, to fill
    uintptr_t leftSocket = NoSocket;  // a timed-out probe's socket, for that thread to close
};

struct ProbeSlotTable {
    ProbeSlot slots[ProbeSlotCount];
    // Read without the table's lock under a slot's lock: a slot is armed
    // only for the open run, and never once it is cancelled.
    std::atomic<int> run{0};
    std::atomic<int> cancelled{1};  // no run open yet
    std::atomic<int> timeoutTicks{DefaultProbeTimeoutSeconds};
    std::mutex lock;  // what follows
    std::condition_variable changed;  // room for servers, all started, a name to look up, cancel, stop
    int probes = DefaultProbeCount;   // the run uses slots 0 to probes - 1
    int stopping = 0;
    std::deque<ProbeStart> ready;  // in the order offered
    std::deque<ProbeName> names;
    int lookups = 0;  // the run's names queued or being looked up
    uint64_t idle[ProbeSlotCount / 64];
    ProbeSlotTable();
};

// A run opens: its number, its probes at once and its time-out. Slots held
// or armed for an earlier run are refused to it.
void BeginSlots(ProbeSlotTable* table, int run, int probes, int timeoutTicks);
// The run closes: no slot is armed any more, the waiting servers and names
// are dropped, and every wait below returns.
void CancelSlots(ProbeSlotTable* table);
// The engine ends: the lookup threads' waits return.
void StopSlots(ProbeSlotTable* table);

// ---- the batch and the lookup threads ----

// A server ready for a slot: the slot the caller now holds and must arm
// with it (the lowest idle one), or NoSlot when it waits for a slot (or the
// run it belongs to is closed: then it is dropped).
int OfferServer(ProbeSlotTable* table, const ProbeStart& server);
// Waits while ReadyServersAhead servers wait for a slot. 0 once cancelled.
int WaitForRoom(ProbeSlotTable* table);
// Waits until every server offered has left the queue for a slot and
// every name has been looked up. 0 once cancelled.
int WaitAllStarted(ProbeSlotTable* table);
// A host name for the lookup threads.
void QueueName(ProbeSlotTable* table, const ProbeName& name);
// A lookup thread's next name; waits for one. 0 when the engine stops.
// Names of closed runs are dropped here.
int NextName(ProbeSlotTable* table, ProbeName* name);
// The name has been looked up and its server offered (or judged).
void NameDone(ProbeSlotTable* table, int run);

// ---- the holder of a free slot ----

// 1 with the next waiting server, which the caller arms in the slot it
// holds; 0 when none waits for this slot: it is idle again.
int NextServer(ProbeSlotTable* table, int slot, ProbeStart* next);
// The slot given back without a server (a closing's dropped probe).
void ReleaseSlot(ProbeSlotTable* table, int slot);

// ---- under the slot's lock ----

// 1 when the server may be armed now: its run is open and not cancelled.
int MayArm(const ProbeSlotTable* table, const ProbeStart& server);
// A held slot armed with the server and the caller's socket; request is the
// run's HTTP probe request.
void ArmSlot(ProbeSlotTable* table, int slot, const ProbeStart& server, const std::string& request, uintptr_t socket,
             uint32_t tick);
// Reply bytes for an armed slot: what its replies decide so far, and the
// bytes to send now appended to send (the login a server asked for). The
// first bytes of each reply time the delay.
ProbeOutcome SlotReplied(ProbeSlotTable* table, int slot, const unsigned char* bytes, size_t length, uint32_t tick,
                         std::string* send);
// An armed slot's one verdict: the slot is free and the caller holds it.
// The delay runs to the first bytes of the reply that decided (of the last
// reply that came when none did), -1 when no reply bytes came.
ProbeVerdict ClaimSlot(ProbeSlotTable* table, int slot, ProbeOutcome outcome);
// An armed slot freed without a verdict (the closing): the caller holds it.
void DropSlot(ProbeSlotTable* table, int slot);
// One timer tick for the slot: 1 when an armed probe's time-out came, with
// its verdict claimed (what arrived of its replies judged); the caller then
// holds the slot.
int TickSlot(ProbeSlotTable* table, int slot, ProbeVerdict* verdict);
