// The probe engine: a table of up to 512 probe slots (probe_slots), one
// event per slot, and the threads that drive the probes:
// - ProbeThread, one for every 64 slots (one wait covers 64 events), the
//   slots dealt out to them in turn: each handles its slots' socket notices
//   from the connection to the verdict (the slot's exchange, probe_exchange:
//   its first bytes sent once connected, the login when the server asks for
//   it), and fills each slot it frees with the next waiting server at once;
// - lookup threads, a few: host names are looked up there, so that a slow
//   name service delays only the servers with names;
// - one delivery thread: the verdicts claimed and the rows started reach
//   the window thread through it, in batches, so that no probe waits for
//   the window.
// Whoever frees an armed slot under its lock issues the slot's one verdict
// (or, at closing, none) and closes its socket once; notices are read per
// socket, so a late notice of a closed probe never judges the next one.
// Verdicts reach the rows on the window thread, with a check of their run.
#pragma once

#include <windows.h>

#include "../window_calls.h"
#include "probe_slots.h"
#include "test_run.h"

const int ProbeReplyBytes = 65535;  // what one reception takes

// The run's own callbacks: the engine calls them on the window thread only,
// from the calls it makes there through WindowCalls.
class TestRunWindow {
public:
    virtual ~TestRunWindow() {}
    // The local time of a verdict.
    virtual CheckTime Now() = 0;
    // Status-bar part 0; null gives the default text.
    virtual void ShowStatus(const char* text) = 0;
};

// The slot table, its events and its threads.
struct ProbeEngine;

// The manager's engine, started on the first call: at start-up, before the
// window. It lives as long as the process. (Tests make engines of their own:
// probe_engine_seams_win32.h.)
ProbeEngine* ProcessProbeEngine();

// On the window thread, when a run opens: the engine's threads are given the
// run's orders (a copy: they never read the run), and its probes report to
// the run through calls on the window thread.
void BeginProbing(ProbeEngine* engine, TestRun* run, WindowCalls* calls, TestRunWindow* window);
// On the window thread, at closing: no probe starts any more, the servers
// waiting for a slot or a lookup are dropped, and the probe threads issue
// no more verdicts of their own.
void CancelProbing(ProbeEngine* engine);
// From the batch thread: the run is being closed.
int ProbingCancelled(ProbeEngine* engine);

// From the batch thread: hands the server to the engine. 1 when it is dealt
// with: its probe started, or it waits for a free slot, or its name waits
// for a lookup thread, or its Dead verdict is issued (a port outside 1 to
// 65535, a connection that fails at once). Waits while many servers wait
// for a slot. 0 when the run is being cancelled. The row reads "Testing" on
// the window thread later, but always before its verdict is written.
int StartProbe(ProbeEngine* engine, const ProbeTarget& target);

// From the batch thread, after the last server: waits until every server
// handed over has its probe started (or its verdict). 0 when cancelled.
int WaitProbesStarted(ProbeEngine* engine);

// On the window thread, once per timer tick: the rows started so far read
// "Testing", every slot ages, and an armed slot whose age reaches the run's
// time-out gets its verdict (Dead, unless what arrived of its reply says
// otherwise); the freed slot goes to the next waiting server.
void TickProbes(ProbeEngine* engine);

// On the window thread, at closing, once the batch has ended: every armed
// slot is freed and its socket closed with no verdict; then waits until
// the verdicts claimed before are written, and marks the rows started.
void DropProbes(ProbeEngine* engine);
