// What the tests and benchmarks reach of the probe engine beyond what the
// manager uses: engines of their own, and a look at the slots.
#pragma once

#include "probe_engine_win32.h"

// Creates the slots and their events, and starts the engine's threads; null
// on failure. (ProcessProbeEngine makes the manager's engine this way.)
ProbeEngine* CreateProbeEngine();
// Ends the engine's threads and releases the engine. No run may be open.
void DestroyProbeEngine(ProbeEngine* engine);
// The number of slots armed now, read without the slots' locks.
int ArmedProbeCount(ProbeEngine* engine);
