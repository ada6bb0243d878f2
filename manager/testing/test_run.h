// One run of "Test Server": the servers it tests, its counts, and what it
// writes into their rows. The run and the functions here are the window
// thread's alone; the batch and probe threads are given copies of what they
// need when the run opens (ProbeOrders, the targets).
#pragma once

#include <string>
#include <vector>

#include "../catalogue/proxy_catalogue.h"
#include "testing_settings.h"

// A server of a run, as the batch thread is handed it: its row in the list
// under test and the row's record at opening (the address, the type, Socks
// for the SOCKS greeting, and the login).
struct ProbeTarget {
    int row;
    ProxyServer server;
};

// What the probe engine's threads are given of a run when it opens.
struct ProbeOrders {
    int run = 0;          // the run's number: every verdict names it
    std::string request;  // the HTTP probe request
    int probes = DefaultProbeCount;
    int timeoutTicks = DefaultProbeTimeoutSeconds;
};

struct TestRun {
    int number = 0;  // bumped at each opening; a verdict names its run
    int open = 0;    // verdicts may still be written into the rows
    int tested = 0;  // verdicts issued in this run
    int alive = 0;
    int dead = 0;
    int loginRefused = 0;
    ProxyCatalogue* catalogue = nullptr;
    int slot = 0;                      // the list under test: the current one at opening
    std::vector<ProbeTarget> targets;  // its selected rows, ascending
    std::string request;               // the HTTP probe request
    int probes = DefaultProbeCount;
    int timeoutTicks = DefaultProbeTimeoutSeconds;
};

// The copy of the run the probe engine's threads work from.
ProbeOrders OrdersOf(const TestRun& run);

// A probe's outcome on its way to the row.
struct ProbeVerdict {
    int run;
    int row;
    ProbeOutcome outcome;  // Alive, Dead or LoginRefused
    int delay;             // milliseconds to the deciding reply's first bytes; -1 when none arrived
};

// Clears the counts and takes the selected rows of the current list, with
// their addresses and types, as the run's servers.
void OpenTestRun(TestRun* run, ProxyCatalogue* catalogue, const std::vector<int>& selectedRows,
                 const TestingSettings& settings);

// A probe starts: the row reads "Testing" and its delay is emptied. Returns
// 0 when the run no longer holds the row.
int MarkRowTesting(TestRun* run, int row);

// Writes a verdict into its row (delay when one came, status Alive, Dead or
// Login refused, last check) and counts it. A verdict of another run, or
// one arriving after the run gave its rows up, changes nothing.
void ApplyVerdict(TestRun* run, const ProbeVerdict& verdict, const CheckTime& time);

// The closing of the run's rows: no verdict is written any more, the run's
// rows still "Testing" read "Untested" again, and unless the list under test
// is "Dead" every Dead row of it moves to "Dead" in one pass, in the order
// in which they stand (a server "Dead" holds already is dropped). A row
// whose login was refused stays: its server lives.
void CloseTestRunRows(TestRun* run);

// The dialog's three lines: "Testing %d of %d servers" with the verdicts
// issued and the rows selected, "Alive: %d    Dead: %d", and
// "Login refused: %d".
std::string TestingProgressText(int tested, int selected);
std::string TestingCountsText(int alive, int dead);
std::string TestingLoginRefusedText(int loginRefused);
