#include "test_run.h"

#include <cstdio>

#include "probe_rules.h"
#include "testing_texts.h"

void OpenTestRun(TestRun* run, ProxyCatalogue* catalogue, const std::vector<int>& selectedRows,
                 const TestingSettings& settings) {
    run->number += 1;
    run->open = 1;
    run->tested = run->alive = run->dead = run->loginRefused = 0;
    run->catalogue = catalogue;
    run->slot = catalogue->currentSlot;
    run->targets.clear();
    const ServerList& list = catalogue->lists[run->slot];
    for (int row : selectedRows) {
        if (row < 0 || row >= list.Count()) continue;
        const ProxyServer& server = list.Row(row);
        run->targets.push_back(ProbeTarget{row, server});
    }
    run->request = HttpProbeRequest(settings.probeHost.c_str());
    run->probes = settings.probes;
    run->timeoutTicks = settings.timeoutSeconds;
}

ProbeOrders OrdersOf(const TestRun& run) {
    ProbeOrders orders;
    orders.run = run.number;
    orders.request = run.request;
    orders.probes = run.probes;
    orders.timeoutTicks = run.timeoutTicks;
    return orders;
}

static int HoldsRow(const TestRun* run, int row) {
    return run->open && run->catalogue != nullptr && row >= 0 && row < run->catalogue->lists[run->slot].Count();
}

int MarkRowTesting(TestRun* run, int row) {
    if (!HoldsRow(run, row)) return 0;
    SetServerStatus(run->catalogue, run->slot, row, StatusTesting);
    SetServerDelay(run->catalogue, run->slot, row, NoDelay);
    return 1;
}

// The status of an outcome, and the run's count of it.
static ServerStatus CountOutcome(TestRun* run, ProbeOutcome outcome) {
    run->tested += 1;
    switch (outcome) {
    case ProbeAlive: run->alive += 1; return StatusAlive;
    case ProbeLoginRefused: run->loginRefused += 1; return StatusLoginRefused;
    default: run->dead += 1; return StatusDead;
    }
}

void ApplyVerdict(TestRun* run, const ProbeVerdict& verdict, const CheckTime& time) {
    if (verdict.run != run->number || !HoldsRow(run, verdict.row)) return;
    if (verdict.delay >= 0) SetServerDelay(run->catalogue, run->slot, verdict.row, verdict.delay);
    SetServerStatus(run->catalogue, run->slot, verdict.row, CountOutcome(run, verdict.outcome));
    SetServerLastCheck(run->catalogue, run->slot, verdict.row, time);
}

void CloseTestRunRows(TestRun* run) {
    if (run->catalogue == nullptr) return;
    run->open = 0;
    ProxyCatalogue* catalogue = run->catalogue;
    const ServerList& list = catalogue->lists[run->slot];
    for (const ProbeTarget& target : run->targets)
        if (target.row < list.Count() && list.Row(target.row).status == StatusTesting)
            SetServerStatus(catalogue, run->slot, target.row, StatusUntested);
    if (run->slot == DeadSlot || catalogue->currentSlot != run->slot) return;
    std::vector<int> deadRows;
    for (int row = 0; row < list.Count(); ++row)
        if (list.Row(row).status == StatusDead) deadRows.push_back(row);
    MoveServersToCategory(catalogue, deadRows, DeadSlot);
}

std::string TestingProgressText(int tested, int selected) {
    char text[RowTextSize];
    snprintf(text, sizeof text, TestingProgressFormat, tested, selected);
    return text;
}

std::string TestingCountsText(int alive, int dead) {
    char text[RowTextSize];
    snprintf(text, sizeof text, TestingCountsFormat, alive, dead);
    return text;
}

std::string TestingLoginRefusedText(int loginRefused) {
    char text[RowTextSize];
    snprintf(text, sizeof text, TestingLoginRefusedFormat, loginRefused);
    return text;
}
