// The named mapping of a relay's statistics on Windows: the relay creates
// it, the manager opens it for each read and closes it again, so that the
// statistics of a relay that has ended are gone with it.
#pragma once

#include <windows.h>

#include "relay_statistics.h"

// The relay: creates "Local\Tessaron10_Port<portText>_Stats" and starts the
// block in it (StartStatistics with the process id). nullptr when it cannot
// be had; the relay then counts into a block of its own that nobody reads.
RelayStatistics* CreateRelayStatistics(const char* portText);

// A view of a relay's statistics, read only.
struct StatisticsView {
    HANDLE mapping;
    const void* view;  // nullptr: no statistics
    unsigned size;
};

// The manager: opens the port's statistics for reading. Returns 0 (and a
// view of nothing) when no relay runs for the port text or its relay
// publishes none; ReadRelayCounters and ReadFailoverNews then say so too.
int OpenRelayStatistics(const char* portText, StatisticsView* statistics);
void CloseRelayStatistics(StatisticsView* statistics);
