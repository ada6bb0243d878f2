// What a relay tells the manager about its port: its counters and its
// fail-overs. Each relay creates a named mapping of its own,
// "Local\Tessaron10_Port%s_Stats" with the port text in place of "%s" (as in
// the port event's name), after its port event; only the relay writes it,
// the manager's port monitor reads it. A mapping that is missing, too small,
// or of another layout (no relay, a relay of an older build) means "no
// statistics". The byte layout is fixed (docs/relay.md).
#pragma once

#include <cstddef>
#include <cstdint>

#include "failover_list.h"
#include "port_servers.h"
#include "port_table.h"

const char* const StatisticsNameFormat = "Local\\Tessaron10_Port%s_Stats";
const uint32_t StatisticsMagic = 0x54535354;  // "TSST" in the little-endian bytes
const uint32_t StatisticsLayout = 2;

// Distinct servers remembered as failed for connections that moved; the
// oldest is replaced when they are all taken.
const int FailedServerSlots = 32;

struct FailedServer {
    // The newest fail-over report that named the server as failed; 0 while
    // the slot is unused or being rewritten.
    uint32_t report;
    uint32_t unused;
    char server[PortServerSize];
};

// Servers that refused their login for a connection, newest last; a ring
// that the newest refusal overwrites once it has gone round.
const int LoginRefusalSlots = 16;

struct LoginRefusal {
    uint32_t number;  // the refusal's number (1, 2, ...); 0 while unused or being rewritten
    uint32_t reserved;
    char server[PortServerSize];
    char userName[LoginTextSize];
};

struct RelayStatistics {
    uint32_t magic;     // StatisticsMagic, written last at creation
    uint32_t layout;    // StatisticsLayout
    uint32_t size;      // sizeof(RelayStatistics) as the relay knows it
    uint32_t instance;  // the relay's process id: a new relay starts its reports at 1 again
    uint64_t accepted;        // clients taken since the relay started (local-only refusals not counted)
    uint64_t closed;          // of those, the ones that have ended
    uint64_t bytesUp;         // bytes carried from clients to upstream servers
    uint64_t bytesDown;       // bytes carried from upstream servers to clients
    uint64_t failovers;       // connections served by another server than the port's current one
    uint64_t failedAttempts;  // servers that failed for a connection (each failure once)
    // Fail-over reports: the number of the newest (1, 2, ...; 0: none yet),
    // the server that served it, and the failed servers by the newest report
    // that named them.
    uint32_t newestReport;
    uint32_t servedReport;  // newestReport once served holds its text; 0 while it is rewritten
    uint32_t evictedReport; // the newest report whose failed server was replaced in failed
    uint32_t unused;
    char served[PortServerSize];
    FailedServer failed[FailedServerSlots];
    // Login refusals: the number of the newest (0: none yet); refusal n
    // lies in refusals[(n - 1) % LoginRefusalSlots].
    uint32_t newestRefusal;
    uint32_t reserved;
    LoginRefusal refusals[LoginRefusalSlots];
};

static_assert(offsetof(RelayStatistics, accepted) == 16, "counters at offset 16");
static_assert(offsetof(RelayStatistics, newestReport) == 64, "reports at offset 64");
static_assert(offsetof(RelayStatistics, served) == 80, "served at offset 80");
static_assert(offsetof(RelayStatistics, failed) == 144, "failed servers at offset 144");
static_assert(sizeof(FailedServer) == 72, "a failed server is 72 bytes");
static_assert(offsetof(RelayStatistics, newestRefusal) == 2448, "login refusals at offset 2448");
static_assert(sizeof(LoginRefusal) == 328, "a login refusal is 328 bytes");
static_assert(sizeof(RelayStatistics) == 2456 + 16 * 328, "the statistics are 7704 bytes");

// The mapping's name for the port text, in a buffer of KernelNameSize bytes.
void PortStatisticsName(const char* portText, char name[KernelNameSize]);

// --- The relay's side (the writer).

// Clears the block and marks it as this layout's, the magic last.
void StartStatistics(RelayStatistics* statistics, uint32_t instance);

void CountAccepted(RelayStatistics* statistics);
void CountClosed(RelayStatistics* statistics);
void CountCarried(RelayStatistics* statistics, uint32_t up, uint32_t down);
void CountFailedAttempt(RelayStatistics* statistics);

// Reports a connection that moved: the server that served it and the
// servers that failed for it. One writer at a time (the relay holds a lock).
void ReportFailover(RelayStatistics* statistics, const char* served, const char* const failed[], int failedCount);

// Reports that the server refused its login (the user name it was given)
// for a connection, whether or not the connection moved. One writer at a
// time, as for ReportFailover.
void ReportLoginRefused(RelayStatistics* statistics, const char* server, const char* userName);

// --- The manager's side (the reader).

struct RelayCounters {
    uint64_t open;  // connections open now
    uint64_t accepted;
    uint64_t bytesUp;
    uint64_t bytesDown;
    uint64_t failovers;
    uint64_t failedAttempts;
};

// Reads the counters from a view of viewSize bytes; 0 ("no statistics") when
// the view is missing, too small, or not of this layout.
int ReadRelayCounters(const void* view, unsigned viewSize, RelayCounters* counters);

// Where a reader stands in one relay's reports; zero before the first read.
struct FailoverCursor {
    uint32_t instance;
    uint32_t seen;          // the newest report already read
    uint32_t refusalsSeen;  // the newest login refusal already read
};

struct RefusedLogin {
    char server[PortServerSize];
    char userName[LoginTextSize];
};

// The reports since the last read, as the port needs them.
struct FailoverNews {
    int moved;                    // at least one connection moved since the last read
    char servedBy[PortServerSize];  // the server of the newest of them: the port's new server
    int failedCount;
    char failed[FailedServerSlots][PortServerSize];  // every server that failed for them, each once
    int missed;                   // failed servers of some of them were replaced before this read
    // Servers that refused their login since the last read, oldest first,
    // each server and user name once; refusals overwritten before this read
    // are lost (refusalsMissed).
    int refusedCount;
    RefusedLogin refused[LoginRefusalSlots];
    int refusalsMissed;
};

// Reads the reports that came after the cursor and moves it on. A relay
// that has started since (another instance) is read from its first report.
// Returns 0 when the view holds no statistics; then the cursor stays.
int ReadFailoverNews(const void* view, unsigned viewSize, FailoverCursor* cursor, FailoverNews* news);
