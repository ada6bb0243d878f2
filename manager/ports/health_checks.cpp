/*
 * Keeps the schedule of background server checks as plain data. Each port has a plan listing its
 * servers, and each distinct server has one ServerHealth that every port holding it shares.
 * Callers set plans and report port use. They take the due checks, which marks them running and
 * spends budget, and report each result, which frees budget, sets the next due time and yields a
 * verdict. Rows no plan holds are dropped after each plan change or result, except rows whose
 * check is running, so that the budget stays matched to the results still to come.
 */
#include "health_checks.h"

#include <algorithm>

#include "../../shared/address_text.h"

// The addresses go through SameAddress, while the user names must match exactly.
int SameCheckedServer(const CheckedServerKey& a, const CheckedServerKey& b) {
    return SameAddress(a.address.c_str(), b.address.c_str()) && a.userName == b.userName;
}

static PortCheckPlan* FindPort(HealthChecks* checks, int port) {
    for (PortCheckPlan& plan : checks->ports) {
        if (plan.port == port) return &plan;
    }
    return nullptr;
}

static const PortCheckPlan* FindPort(const HealthChecks* checks, int port) {
    return FindPort(const_cast<HealthChecks*>(checks), port);
}

// Adds a plan that is unchecked and unused when the port has none. The pointer is only valid until
// ports grows again.
static PortCheckPlan* PortOf(HealthChecks* checks, int port) {
    PortCheckPlan* plan = FindPort(checks, port);
    if (plan != nullptr) return plan;
    checks->ports.push_back(PortCheckPlan());
    checks->ports.back().port = port;
    return &checks->ports.back();
}

static ServerHealth* FindServer(HealthChecks* checks, const CheckedServerKey& key) {
    for (ServerHealth& server : checks->servers) {
        if (SameCheckedServer(server.key, key)) return &server;
    }
    return nullptr;
}

static const ServerHealth* FindServer(const HealthChecks* checks, const CheckedServerKey& key) {
    return FindServer(const_cast<HealthChecks*>(checks), key);
}

static int Holds(const std::vector<CheckedServerKey>& servers, const CheckedServerKey& key) {
    for (const CheckedServerKey& server : servers) {
        if (SameCheckedServer(server, key)) return 1;
    }
    return 0;
}

static int InUse(const HealthChecks* checks, const PortCheckPlan& plan, CheckClock now) {
    // A clock before lastUsed still counts as in use. A port that has never been used is idle.
    return plan.used && (now < plan.lastUsed || now - plan.lastUsed < checks->times.inUseWindow);
}

static int IsMarkedDead(const ServerHealth& server) { return server.failures >= FailedChecksToDead; }

// The offset of server index of count within a spread: each its own.
static CheckClock Offset(int index, int count, CheckClock spread) {
    // Example: spread 5000 over 4 servers gives offsets 0, 1250, 2500 and 3750. Multiplying before
    // dividing keeps the steps even.
    return count > 0 ? spread * (CheckClock)index / (CheckClock)count : 0;
}

// The port's servers checked within spread of now, each at its own offset;
// a server backing off keeps a later due time.
static void BringChecksForward(HealthChecks* checks, const PortCheckPlan& plan, CheckClock now, CheckClock spread) {
    int count = (int)plan.servers.size();
    for (int i = 0; i < count; ++i) {
        ServerHealth* server = FindServer(checks, plan.servers[i]);
        if (server == nullptr || server->running) continue;
        CheckClock due = now + Offset(i, count, spread);
        // A server that is backing off keeps the later of its retry time and the new time. Running
        // servers are skipped, because their result will set the due time.
        server->due = server->failures > 0 ? std::max(server->due, due) : due;
    }
}

static int InAnyPlan(const HealthChecks* checks, const CheckedServerKey& key) {
    for (const PortCheckPlan& plan : checks->ports) {
        if (Holds(plan.servers, key)) return 1;
    }
    return 0;
}

// Drops the servers no plan holds, but for those whose check runs: their
// result frees the budget.
static void DropUnplanned(HealthChecks* checks) {
    std::vector<ServerHealth>& servers = checks->servers;
    servers.erase(std::remove_if(servers.begin(), servers.end(),
                                 [&](const ServerHealth& server) {
                                     // A running row is kept so NoteCheckResult can still find it
                                     // and give its place in the budget back.
                                     return !server.running && !InAnyPlan(checks, server.key);
                                 }),
                  servers.end());
}

void SetPortCheckPlan(HealthChecks* checks, int port, int checked, const std::vector<CheckedServerKey>& servers,
                      CheckClock now) {
    PortCheckPlan* plan = PortOf(checks, port);
    int wasChecked = plan->checked;
    std::vector<CheckedServerKey> planned;
    for (const CheckedServerKey& key : servers) {
        // Drops duplicates and keeps the first occurrence, so the given order decides the offsets
        // below.
        if (!Holds(planned, key)) planned.push_back(key);
    }
    // Servers the checks marked Dead have left the candidates: keep checking them.
    for (const CheckedServerKey& key : plan->servers) {
        const ServerHealth* server = FindServer(checks, key);
        if (server != nullptr && IsMarkedDead(*server) && !Holds(planned, key)) planned.push_back(key);
    }
    plan->checked = checked;
    plan->servers = planned;
    int inUse = InUse(checks, *plan, now);
    int count = (int)planned.size();
    for (int i = 0; i < count; ++i) {
        if (FindServer(checks, planned[i]) != nullptr) continue;
        ServerHealth server;
        server.key = planned[i];
        // Example: 3 new servers and an interval of 120000 give 0, 40000 and 80000. An idle port's
        // servers are due at once but are not taken until the port is in use.
        server.due = now + (inUse ? Offset(i, count, checks->times.interval) : 0);
        checks->servers.push_back(server);
    }
    // Runs only when the port turns checked while in use. It also moves the new rows just added
    // into FirstCheckWithinMs.
    if (checked && !wasChecked && inUse) BringChecksForward(checks, *plan, now, FirstCheckWithinMs);
    // Removes the servers that left this plan and that no other plan holds.
    DropUnplanned(checks);
}

void RemovePortCheckPlan(HealthChecks* checks, int port) {
    std::vector<PortCheckPlan>& ports = checks->ports;
    ports.erase(std::remove_if(ports.begin(), ports.end(), [&](const PortCheckPlan& plan) { return plan.port == port; }),
                ports.end());
    DropUnplanned(checks);
}

void ForgetCheckedServer(HealthChecks* checks, const CheckedServerKey& key) {
    for (PortCheckPlan& plan : checks->ports) {
        std::vector<CheckedServerKey>& servers = plan.servers;
        servers.erase(std::remove_if(servers.begin(), servers.end(),
                                     [&](const CheckedServerKey& server) { return SameCheckedServer(server, key); }),
                      servers.end());
    }
    ServerHealth* server = FindServer(checks, key);
    // The budget is given back here because, once running is cleared, DropUnplanned removes the
    // row.
    if (server != nullptr && server->running) {
        // Its result, when it comes, finds no server and frees nothing.
        --checks->budget.running;
        server->running = 0;
    }
    DropUnplanned(checks);
}

void NotePortUsed(HealthChecks* checks, int port, CheckClock now) {
    PortCheckPlan* plan = PortOf(checks, port);
    // Read before lastUsed changes, so only the first use after an idle spell brings the checks
    // forward.
    int wasInUse = InUse(checks, *plan, now);
    plan->used = 1;
    plan->lastUsed = now;
    if (!wasInUse && plan->checked) BringChecksForward(checks, *plan, now, FirstCheckWithinMs);
}

int IsPortInUse(const HealthChecks* checks, int port, CheckClock now) {
    const PortCheckPlan* plan = FindPort(checks, port);
    return plan != nullptr && InUse(checks, *plan, now);
}

// Whether some checked port in use at now holds the server.
static int IsWanted(const HealthChecks* checks, const CheckedServerKey& key, CheckClock now) {
    for (const PortCheckPlan& plan : checks->ports) {
        if (plan.checked && InUse(checks, plan, now) && Holds(plan.servers, key)) return 1;
    }
    return 0;
}

std::vector<CheckedServerKey> TakeDueChecks(HealthChecks* checks, CheckClock now) {
    // Indices are collected because the rows are not reordered. The stable sort keeps the vector's
    // order among equal due times.
    std::vector<int> due;
    for (int i = 0; i < (int)checks->servers.size(); ++i) {
        const ServerHealth& server = checks->servers[i];
        if (!server.running && server.due <= now && IsWanted(checks, server.key, now)) due.push_back(i);
    }
    std::stable_sort(due.begin(), due.end(),
                     [&](int a, int b) { return checks->servers[a].due < checks->servers[b].due; });
    std::vector<CheckedServerKey> taken;
    for (int i : due) {
        // When the budget is full the loop stops; the rest stay due and are taken by a later call.
        if (checks->budget.running >= checks->budget.limit) break;
        ServerHealth& server = checks->servers[i];
        server.running = 1;
        ++checks->budget.running;
        taken.push_back(server.key);
    }
    return taken;
}

static CheckClock RetryAfter(const CheckTimes& times, int failures) {
    CheckClock wait = times.firstRetry;
    // Example with firstRetry 60000: failures 1, 2 and 3 give 60000, 120000 and 240000. Failure 6
    // reaches 1920000, which is capped at 1800000.
    for (int i = 1; i < failures && wait < LongestRetryMs; ++i) wait *= 2;
    return std::min(wait, LongestRetryMs);
}

static void AddDelay(ServerHealth* server, int delay) {
    // A ring of SmoothedCheckCount slots where the newest delay overwrites the oldest. Until the
    // ring is full, the held delays sit in slots 0 to delayCount-1.
    server->delays[server->newestDelay] = delay;
    server->newestDelay = (server->newestDelay + 1) % SmoothedCheckCount;
    if (server->delayCount < SmoothedCheckCount) ++server->delayCount;
}

static void ClearDelays(ServerHealth* server) {
    server->delayCount = 0;
    server->newestDelay = 0;
}

CheckVerdict NoteCheckResult(HealthChecks* checks, const CheckedServerKey& key, CheckOutcome outcome, int delay,
                             CheckClock now) {
    ServerHealth* server = FindServer(checks, key);
    // A result for a forgotten server changes nothing, because ForgetCheckedServer has already
    // given its budget back.
    if (server == nullptr) return VerdictNone;
    if (server->running) {
        server->running = 0;
        --checks->budget.running;
    }
    CheckVerdict verdict = VerdictNone;
    if (outcome == CheckAlive) {
        server->failures = 0;
        // A negative delay still marks the server Alive but leaves the average unchanged.
        if (delay >= 0) AddDelay(server, delay);
        server->due = now + checks->times.interval;
        verdict = VerdictMarkAlive;
    } else {
        ++server->failures;
        server->due = now + RetryAfter(checks->times, server->failures);
        // A refused login is marked at the first failure. A plain first failure gives VerdictNone,
        // because a failure count of 1 is not yet Dead.
        if (outcome == CheckLoginRefused) {
            ClearDelays(server);
            verdict = VerdictMarkLoginRefused;
        } else if (IsMarkedDead(*server)) {
            ClearDelays(server);
            verdict = VerdictMarkDead;
        }
    }
    // A result for a server no plan holds any more removes its row now that running is cleared.
    DropUnplanned(checks);
    return verdict;
}

void NoteFailedConnection(HealthChecks* checks, const CheckedServerKey& key, CheckClock now) {
    ServerHealth* server = FindServer(checks, key);
    // Never moves a check later, and a check that is already running is left alone.
    if (server != nullptr && !server->running) server->due = std::min(server->due, now);
}

int NextCheckAt(const HealthChecks* checks, CheckClock now, CheckClock* at) {
    // A full budget frees a place only with a result, which wakes the caller.
    if (checks->budget.running >= checks->budget.limit) return 0;
    int found = 0;
    for (const ServerHealth& server : checks->servers) {
        if (server.running || !IsWanted(checks, server.key, now)) continue;
        // Only servers of checked ports that are in use count. The earliest due time may already
        // be past.
        if (!found || server.due < *at) *at = server.due;
        found = 1;
    }
    return found;
}

int SmoothedDelay(const HealthChecks* checks, const CheckedServerKey& key) {
    const ServerHealth* server = FindServer(checks, key);
    if (server == nullptr || server->delayCount == 0) return NoSmoothedDelay;
    long long sum = 0;
    for (int i = 0; i < server->delayCount; ++i) sum += server->delays[i];
    // Rounds half up; for example, 100 and 101 give (201 + 1) / 2 = 101.
    return (int)((sum + server->delayCount / 2) / server->delayCount);
}
