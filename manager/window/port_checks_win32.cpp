/*
 * Runs the window thread's half of the periodic health checks: it converts the settings' seconds
 * to tick milliseconds, trades the prober's answers for new orders, and keeps the prober's next
 * call in step with the schedule. TradeChecks records each answer's verdict in both the schedule
 * and the catalogue and moves "Fastest" ports. It then hands out due checks within the prober's
 * free room and notes when the prober will next call (callPlanned, callAt) and whether it is full
 * (proberFull). FollowPortChecks reads those fields to wake the prober only when it has room and a
 * check falls due earlier than its own next call.
 */
#include "port_checks_win32.h"

#include <algorithm>

#include "../testing/probe_rules.h"
#include "manager_models_win32.h"
#include "port_checks.h"

CheckClock CheckClockNow() { return GetTickCount64(); }

CheckTimes CheckTimesOf(const TestingSettings& settings) {
    CheckTimes times;
    // The cast comes before the multiply, so the product is computed in CheckClock; for example,
    // 30 seconds become 30000 milliseconds.
    times.interval = (CheckClock)settings.checkIntervalSeconds * 1000;
    times.firstRetry = (CheckClock)settings.checkRetrySeconds * 1000;
    times.inUseWindow = (CheckClock)settings.checkInUseSeconds * 1000;
    return times;
}

// Only alive and login-refused carry over; every other probe outcome, whatever it is, counts as
// dead.
static CheckOutcome OutcomeOfProbe(ProbeOutcome outcome) {
    switch (outcome) {
    case ProbeAlive: return CheckAlive;
    case ProbeLoginRefused: return CheckLoginRefused;
    default: return CheckDead;
    }
}

int FollowFastestChoices(ManagerModels* models) {
    int moved = 0;
    for (int row = 0; row < (int)models->ports.rows.size(); ++row) {
        ProxyServer to;
        // FastestMove decides from the schedule whether this row moves and to which server; the
        // move then takes the same path as a user's switch, with a one-row selection.
        if (!FastestMove(&models->checks, models->ports.rows[row], &to)) continue;
        SwitchSelectedPorts(&models->ports, std::vector<int>{row}, to, CandidatesOfServer(&models->catalogue, to),
                            models->table, &models->host);
        moved = 1;
    }
    return moved;
}

// Clamped to 0x7fffffff so the DWORD wait stays below INFINITE, and a time already passed gives 0,
// an immediate call; for example, at 5000 and now 3200 give 1800.
static DWORD MillisecondsUntil(CheckClock at, CheckClock now) {
    if (at <= now) return 0;
    return (DWORD)std::min<CheckClock>(at - now, 0x7fffffff);
}

void WindowPortChecks::TradeChecks(const std::vector<CheckAnswer>& answers, int room, CheckOrders* orders) {
    HealthChecks* checks = &models->checks;
    CheckClock now = CheckClockNow();
    CheckTime time = CheckTimeNow(seams);
    for (const CheckAnswer& answer : answers) {
        CheckedServerKey key = CheckedKeyOf(answer.server);
        CheckVerdict verdict = NoteCheckResult(checks, key, OutcomeOfProbe(answer.outcome), answer.delay, now);
        // The verdict goes into the schedule first, and is then written to the catalogue row with
        // the seams' clock time.
        WriteCheckVerdict(&models->catalogue, key, verdict, answer.delay, time);
    }
    if (!answers.empty()) FollowFastestChoices(models);
    // No more checks than the prober has free slots for.
    int limit = checks->budget.limit;
    // The limit is lowered for TakeDueChecks only, so at most running plus free room are handed
    // out, and a negative room counts as 0; for example, limit 8, running 3 and room 2 give 5. It
    // is restored after the next check time is read.
    checks->budget.limit = std::min(limit, checks->budget.running + std::max(room, 0));
    std::vector<CheckedServerKey> due = TakeDueChecks(checks, now);
    CheckClock at = 0;
    callPlanned = NextCheckAt(checks, now, &at);
    callAt = at;
    checks->budget.limit = limit;
    // Full when the orders take every free slot; for example, room 2 with 2 due.
    proberFull = room - (int)due.size() <= 0;
    for (const CheckedServerKey& key : due) {
        ProxyServer server;
        if (FindCheckedServer(&models->catalogue, &models->ports, key, &server)) orders->servers.push_back(server);
        else NoteCheckResult(checks, key, CheckDead, -1, now);  // nothing holds it: nothing to probe
    }
    // INFINITE when nothing is scheduled, so the prober calls again only with answers or a wake.
    orders->wait = callPlanned ? MillisecondsUntil(at, now) : INFINITE;
    orders->timeoutSeconds = models->testSettings.timeoutSeconds;
    orders->request = HttpProbeRequest(models->testSettings.probeHost.c_str());
}

void FollowPortChecks(WindowPortChecks* window) {
    ManagerModels* models = window->models;
    CheckClock now = CheckClockNow();
    // The second sync runs only when a plan changed and a "Fastest" port then moved, because the
    // move changes which servers that port's plan follows.
    if (SyncPortCheckPlans(&models->checks, &models->checkSync, &models->ports, &models->catalogue, now) &&
        FollowFastestChoices(models))
        SyncPortCheckPlans(&models->checks, &models->checkSync, &models->ports, &models->catalogue, now);
    CheckClock at = 0;
    // No wake without a prober, while its slots are all busy (it calls back with its first
    // answer), or with nothing scheduled.
    if (window->prober == nullptr || window->proberFull || !NextCheckAt(&models->checks, now, &at)) return;
    // Skipped when the prober already plans to call at or before this check's time.
    if (window->callPlanned && at >= window->callAt) return;
    window->callPlanned = 1;
    window->callAt = at;
    WakeCheckProber(window->prober);
}
