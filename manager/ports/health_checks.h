// The schedule of the background checks of mapped ports' servers: which
// servers are due, how many run at once, the back-off of failing servers,
// the marks their results come to and their smoothed delays. Plain values
// on a clock the caller gives; the caller runs each check as an ordinary
// probe and reports its result.
//
// A port is checked while its plan says so (fail-over on, or a choice other
// than Stay) and it is in use: it has carried a connection within
// InUseWindowMs. An idle port's servers are not checked at all; its first
// connection after a pause brings their checks within FirstCheckWithinMs.
// A server is one identity (address, host compared without regard to case,
// and user name, exact); ports that share a server share its checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Milliseconds of a clock that does not wrap (GetTickCount64 in the manager).
typedef uint64_t CheckClock;

const CheckClock CheckIntervalMs = 2 * 60 * 1000;
const CheckClock InUseWindowMs = 10 * 60 * 1000;
const CheckClock FirstCheckWithinMs = 5 * 1000;
// After a failed check: 1, 2, 4, ... minutes, never more than 30.
const CheckClock FirstRetryMs = 60 * 1000;
const CheckClock LongestRetryMs = 30 * 60 * 1000;
const int MostChecksAtOnce = 16;
// Failed checks in a row that make a server Dead.
const int FailedChecksToDead = 2;
// Delays of the last good checks that the smoothed delay averages.
const int SmoothedCheckCount = 5;
const int NoSmoothedDelay = -1;

struct CheckedServerKey {
    std::string address;
    std::string userName;
};

int SameCheckedServer(const CheckedServerKey& a, const CheckedServerKey& b);

enum CheckOutcome { CheckAlive, CheckDead, CheckLoginRefused };

// What a check's result makes of the server's row.
enum CheckVerdict {
    VerdictNone,              // nothing yet: a first failed check leaves the row as it is
    VerdictMarkAlive,         // status Alive, the check's delay and time
    VerdictMarkDead,          // status Dead and the check's time
    VerdictMarkLoginRefused   // status Login refused and the check's time
};

// Checks under way, across all ports, and how many may be.
struct CheckBudget {
    int limit = MostChecksAtOnce;
    int running = 0;
};

struct ServerHealth {
    CheckedServerKey key;
    CheckClock due = 0;  // when its next check is due
    int running = 0;     // a check has been handed out and its result not come
    int failures = 0;    // failed checks in a row
    int delays[SmoothedCheckCount] = {};
    int delayCount = 0;  // good checks' delays held, at most SmoothedCheckCount
    int newestDelay = 0;  // where the next delay goes
};

struct PortCheckPlan {
    int port = 0;     // the port's value
    int checked = 0;  // fail-over on, or a choice other than Stay
    int used = 0;     // it has carried a connection since the manager started
    CheckClock lastUsed = 0;
    std::vector<CheckedServerKey> servers;
};

// The schedule's times: the defaults above, or config.ini's for a user
// (or a test) who wants checks more or less often.
struct CheckTimes {
    CheckClock interval = CheckIntervalMs;
    CheckClock inUseWindow = InUseWindowMs;
    CheckClock firstRetry = FirstRetryMs;
};

struct HealthChecks {
    CheckTimes times;
    std::vector<PortCheckPlan> ports;
    std::vector<ServerHealth> servers;  // those of some plan, and those whose check runs
    CheckBudget budget;
};

// The port's plan: whether it is checked and its servers (its current server
// and candidates). A server the checks marked Dead stays in the plan, though
// the list given no longer holds it, so that a good check can make it Alive
// again; ForgetCheckedServer ends that. Servers new to the schedule of a port
// in use are spread over the interval; a port that becomes checked while in
// use has its first checks within FirstCheckWithinMs.
void SetPortCheckPlan(HealthChecks* checks, int port, int checked, const std::vector<CheckedServerKey>& servers,
                      CheckClock now);
// The port is gone: its plan and the servers only it held.
void RemovePortCheckPlan(HealthChecks* checks, int port);
// The server is gone from the catalogue (or its identity changed): no plan
// holds it any more and its state is dropped.
void ForgetCheckedServer(HealthChecks* checks, const CheckedServerKey& server);

// The port carries a connection at now: called for each new connection and,
// while connections stay open, at least once a minute. The first use after
// an idle spell makes its servers' checks due within FirstCheckWithinMs.
void NotePortUsed(HealthChecks* checks, int port, CheckClock now);
// Whether the port has carried a connection within InUseWindowMs of now.
int IsPortInUse(const HealthChecks* checks, int port, CheckClock now);

// The servers whose checks are due at now, earliest due first, no more than
// the budget has free: each is now running, and its result must be reported
// (NoteCheckResult) to free its place.
std::vector<CheckedServerKey> TakeDueChecks(HealthChecks* checks, CheckClock now);

// A check's result: its delay (milliseconds, negative when no reply came) and
// the verdict to write into the server's row. A good check makes the server
// Alive, ends its back-off and adds its delay to the smoothed one. A failed
// check retries after 1, 2, 4, ... minutes up to 30; from FailedChecksToDead
// in a row on, the server is Dead and has no smoothed delay. A refused login
// marks it at once (the server has answered) and backs off as a failure.
CheckVerdict NoteCheckResult(HealthChecks* checks, const CheckedServerKey& server, CheckOutcome outcome, int delay,
                             CheckClock now);

// The server failed a real connection of a port: it is checked at once (at
// the next TakeDueChecks with room in the budget).
void NoteFailedConnection(HealthChecks* checks, const CheckedServerKey& server, CheckClock now);

// When the next check falls due, for the caller to sleep until then (or until
// a connection or a result comes): 1 with at set, 0 when no port in use has
// a server to check or the budget is spent (a result frees it). A time
// before now means at once.
int NextCheckAt(const HealthChecks* checks, CheckClock now, CheckClock* at);

// The average of the delays of the server's last SmoothedCheckCount good
// checks, rounded; NoSmoothedDelay when it has none (never checked good, or
// Dead or Login refused since).
int SmoothedDelay(const HealthChecks* checks, const CheckedServerKey& server);
