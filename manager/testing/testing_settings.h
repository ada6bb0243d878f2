// config.ini's section "testing": how far a user takes the server tests.
// Read once at start-up; Exit writes "probes" and "timeout", which the
// Preferences dialog sets, and leaves "probehost" as the user wrote it.
// Without the keys the tests run as they always have.
#pragma once

#include <string>

#include "../catalogue/profile_store.h"
#include "probe_rules.h"

const int DefaultProbeCount = 8;
const int LeastProbeCount = 1;
const int MostProbeCount = 512;
const int DefaultProbeTimeoutSeconds = 30;
const int LeastProbeTimeoutSeconds = 1;
const int MostProbeTimeoutSeconds = 300;

// The background checks of the ports' servers: "checkinterval" (seconds
// between two checks of a server of a port in use), "checkretry" (the first
// wait after a failed check, doubled after each further failure up to 30
// minutes) and "checkinuse" (how long after its last connection a port
// counts as in use). Only read, like "probehost".
const int DefaultCheckIntervalSeconds = 120;
const int DefaultCheckRetrySeconds = 60;
const int DefaultCheckInUseSeconds = 600;
const int LeastCheckSeconds = 1;
const int MostCheckSeconds = 24 * 60 * 60;

struct TestingSettings {
    int probes = DefaultProbeCount;                   // probes at once
    int timeoutSeconds = DefaultProbeTimeoutSeconds;  // timer ticks a probe may wait for its verdict
    std::string probeHost = DefaultProbeHost;
    int checkIntervalSeconds = DefaultCheckIntervalSeconds;
    int checkRetrySeconds = DefaultCheckRetrySeconds;
    int checkInUseSeconds = DefaultCheckInUseSeconds;
};

// Keys "probes", "timeout", "probehost" and the checks' three: missing keys
// take the defaults,
// values out of range go to the nearest limit, an unusable host gives the
// default one.
TestingSettings ReadTestingSettings(ProfileStore* settings);

// Writes "probes" and "timeout" (in their ranges); "probehost" is never
// written.
void WriteTestingSettings(ProfileStore* settings, const TestingSettings& testing);

// The value in its range: the nearest limit when outside.
int ProbeCountInRange(int probes);
int ProbeTimeoutInRange(int seconds);
