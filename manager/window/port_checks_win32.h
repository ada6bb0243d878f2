// The health checks on the window thread: the schedule (HealthChecks, in
// the models) driven by the ports and the catalogue, and the window's side
// of the checks' prober (CheckWindow): the answers written into the rows,
// the ports with "Fastest" moved, the next checks handed out.
#pragma once

#include "../ports/health_checks.h"
#include "../testing/check_prober_win32.h"
#include "../testing/testing_settings.h"
#include "platform_seams_win32.h"

struct ManagerModels;

struct WindowPortChecks : public CheckWindow {
    ManagerModels* models = nullptr;
    const PlatformSeams* seams = nullptr;
    CheckProber* prober = nullptr;  // null while no prober runs
    // When the prober calls next unless woken: at callAt (callPlanned 1), or
    // only with answers or a wake (0).
    int callPlanned = 0;
    CheckClock callAt = 0;
    // Every slot of the prober was busy after the last call: it calls again
    // with the first answer, and a wake would find no room.
    int proberFull = 0;
    void TradeChecks(const std::vector<CheckAnswer>& answers, int room, CheckOrders* orders) override;
};

// The checks' clock: milliseconds of GetTickCount64.
CheckClock CheckClockNow();

// The schedule's times from config.ini's.
CheckTimes CheckTimesOf(const TestingSettings& settings);

// After every command and every batch of workers' calls, once the
// candidates are refreshed: each port's plan follows its servers, a port
// with "Fastest" moves when a plan changed, and the prober is woken when a
// check falls due before it would call.
void FollowPortChecks(WindowPortChecks* checks);

// Every port whose choice is "Fastest" moves to the candidate FastestMove
// names, as "Switch to this Server" moves it. 1 when any moved.
int FollowFastestChoices(ManagerModels* models);
