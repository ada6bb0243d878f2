// The fail-over candidates the manager publishes to a port's relay: whether
// the port switches to another alive server when its current one fails, and
// the ordered servers to try after the current one. They lie in the shared
// table's reserved area, one list per port entry: list i belongs to entry i
// and names the port it was written for, so that a list left behind by an
// earlier use of the entry is never taken for another port's. The area is
// zero when the manager creates the mapping, which reads as "no list"; only
// the manager writes it, and it sets the port's event after each change, as
// it does for a switch. The byte layout is fixed (docs/relay.md).
#pragma once

#include <cstddef>
#include <cstdint>

#include "port_table.h"

const int FailoverCandidateCount = 8;
// The current server and its candidates: the most a connection may try.
const int RouteServerCount = 1 + FailoverCandidateCount;

// The lists start here, on a 64-byte boundary after the port entries.
const unsigned FailoverListsOffset = 1280;

struct FailoverList {
    // Even while the list is whole, odd while the manager writes it; each
    // write adds 2. A reader copies the list between two equal even reads.
    uint32_t sequence;
    int32_t port;     // the port value the list was written for; 0: no list
    int32_t enabled;  // nonzero: switch to another alive server when the current one fails
    int32_t count;    // candidates in servers, 0 to FailoverCandidateCount
    char servers[FailoverCandidateCount][PortServerSize];  // "host:port", NUL-terminated
};

static_assert(sizeof(FailoverList) == 528, "a fail-over list is 528 bytes");
static_assert(offsetof(FailoverList, servers) == 16, "servers at offset 16");
static_assert(FailoverListsOffset >= sizeof(SharedPortTable), "the lists lie after the port entries");
static_assert(FailoverListsOffset + PortEntryCount * sizeof(FailoverList) <= SharedTableSize,
              "the lists fit the mapping");

// A port's fail-over setting as plain values: what the manager builds and
// the relay reads.
struct FailoverCandidates {
    int enabled;
    int count;
    char servers[FailoverCandidateCount][PortServerSize];
};

// Empty and off.
void ClearCandidates(FailoverCandidates* candidates);

// Appends a server to the candidates: 0 when they are full, the text is
// empty or too long for a port entry (FitsPortEntry), or it is there already
// (host compared without regard to case).
int AddCandidate(FailoverCandidates* candidates, const char* server);

// Publishes the candidates of the port in the list of entry, in a view of
// viewSize bytes that starts at the mapping's offset 0 (the SharedPortTable).
// Returns 0, writing nothing, when the entry is out of range or the view too
// small to hold the lists. The caller sets the port's event afterwards.
int WriteFailoverList(void* view, unsigned viewSize, int entry, int port, const FailoverCandidates* candidates);

// Empties the list of entry (port 0: no list), as when an entry is freed.
int ClearFailoverList(void* view, unsigned viewSize, int entry);

// Reads the list of entry if it was written for port. Returns 1 with the
// candidates; 0 with empty, off candidates when there is no list for the
// port or no whole copy could be had (a write in progress: the manager's
// signal after it brings the relay back). Counts and texts are checked,
// never trusted: a count beyond the limit is cut, every text is terminated.
int ReadFailoverList(const void* view, unsigned viewSize, int entry, int port, FailoverCandidates* candidates);
