// What the port monitor finds of each port's relay once a second, and how
// the rows follow it on the window thread: the status, the statistics cells
// and the fail-overs. Free of Windows headers: the monitor thread gathers
// the readings through the system, the rows take them here.
#pragma once

#include <string>
#include <vector>

#include "../../shared/relay_statistics.h"
#include "mapped_ports.h"

// One port's relay as the monitor found it.
struct PortReading {
    int running = 0;     // its event can be opened
    int published = 0;   // it publishes statistics: counters and news below
    RelayCounters counters = {};
    FailoverNews news = {};  // news.moved: connections stayed on another server than the port's
};

// Where the monitor stands in each port's fail-over reports, by port text:
// each report is taken once.
struct FailoverCursors {
    std::vector<std::string> ports;
    std::vector<FailoverCursor> cursors;
};

// The cursor of the port text, zero for one not seen before.
FailoverCursor* CursorOfPort(FailoverCursors* cursors, const char* portText);
// Forgets the ports not among those of the last pass.
void KeepCursorsOf(FailoverCursors* cursors, const std::vector<std::string>& ports);

// What the window does when a port's relay reports fail-overs or login
// refusals: marks the servers that refused their login and those that
// failed, and switches the port to the server that served. Called on the
// window thread, inside the monitor's call.
class FailoverFollower {
public:
    virtual ~FailoverFollower() {}
    virtual void FollowFailover(MappedPortList* list, int row, const FailoverNews& news) = 0;
    // The row's port carries connections: its relay accepted some since
    // the last pass, or has some open.
    virtual void PortUsed(const MappedPortList* list, int row) {}
};

// Whether the port carried connections between the statistics shown and
// those read: the accepted count grew, or connections are open.
int PortWasUsed(const PortStatistics& shown, const PortStatistics& read);

// The statistics a reading shows: none when the relay does not run or
// publishes nothing.
PortStatistics StatisticsOf(const PortReading& reading);

// On the window thread: each row that still holds the port text it was read
// for (rows added or removed meanwhile wait for the next pass) takes its
// status and statistics, each only where it changed; then the follower, if
// there is one, hears of the rows whose port was used (PortWasUsed), and
// then of those whose relay reported fail-overs or login refusals.
void ApplyPortReadings(MappedPortList* list, const std::vector<std::string>& ports,
                       const std::vector<PortReading>& readings, FailoverFollower* follower);
