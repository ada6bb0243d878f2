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

struct TestingSettings {
    int probes = DefaultProbeCount;                   // probes at once
    int timeoutSeconds = DefaultProbeTimeoutSeconds;  // timer ticks a probe may wait for its verdict
    std::string probeHost = DefaultProbeHost;
};

// Keys "probes", "timeout" and "probehost": missing keys take the defaults,
// values out of range go to the nearest limit, an unusable host gives the
// default one.
TestingSettings ReadTestingSettings(ProfileStore* settings);

// Writes "probes" and "timeout" (in their ranges); "probehost" is never
// written.
void WriteTestingSettings(ProfileStore* settings, const TestingSettings& testing);

// The value in its range: the nearest limit when outside.
int ProbeCountInRange(int probes);
int ProbeTimeoutInRange(int seconds);
